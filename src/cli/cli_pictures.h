#pragma once
// Option values shared by the commands that write pictures.

#include "picture/picture.h"

#include <string>

namespace tavorn::cli {

// "retangular" ... "mitchell", letter case ignored; UsageError otherwise.
int parseResizeFilter(const std::string& text);
// The kind of picture an output file's extension names; UsageError otherwise.
PictureKind kindForOutput(const std::string& path);

} // namespace tavorn::cli
