#pragma once
// Whether a finished download may replace the stored picture. No Qt here.

#include <string>

namespace tavorn {

// True when the file at `path` decodes as the kind its extension names, so
// that a web page or a cut-off file never takes the place of an earlier
// picture. A picture too large for memory passes: it is a picture, and the
// workbench says so itself. An extension the workbench does not read (such
// as "jpe") is not checked: the file is kept as it came, and the workbench
// then reports that it cannot open it.
bool DownloadIsPictureOfItsKind(const std::string& path, const std::string& extension);

} // namespace tavorn
