/*
 * Fills a buffer by positioned reads, repeating pread after partial ones, so the descriptor's own
 * file position is neither used nor moved.
 */
#include "picture/file_read.h"

#include <unistd.h>

namespace tavorn {

bool readFileAt(int fd, int64_t fileSize, int64_t at, void* out, size_t n) {
    if (at < 0 || at > fileSize || int64_t(n) > fileSize - at) return false;
    auto* p = static_cast<uint8_t*>(out);
    while (n > 0) {
        const ssize_t got = ::pread(fd, p, n, off_t(at));
        if (got <= 0) return false;
        p += got;
        at += got;
        n -= size_t(got);
    }
    return true;
}

} // namespace tavorn
