#pragma once
// Option values shared by the commands that write pictures.

#include "picture/picture.h"

#include <string>

namespace tavorn::cli {

// "retangular" ... "mitchell", letter case ignored; UsageError otherwise.
int parseResizeFilter(const std::string& text);
// The kind of picture an output file's extension names; UsageError otherwise.
PictureKind kindForOutput(const std::string& path);
// The picture at path for a command that converts it: icons and metafiles are
// refused naming the file ("x.emf é um metarquivo EMF e não pode ser convertido").
Picture loadConvertible(const std::string& path);
// "não pode ser convertido": the note `info` gives icons and metafiles.
inline constexpr const char* kCannotConvertNote = "não pode ser convertido";

} // namespace tavorn::cli
