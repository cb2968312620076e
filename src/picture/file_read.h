#pragma once
// Positioned reads of an open regular file of known size.
#include <cstddef>
#include <cstdint>

namespace tavorn {

// Reads n bytes at offset `at`; false when they do not all lie within the file
// or the system reads short.
bool readFileAt(int fd, int64_t fileSize, int64_t at, void* out, size_t n);

} // namespace tavorn
