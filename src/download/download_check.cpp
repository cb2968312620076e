/*
 * Decodes the whole file just to learn whether that throws, then drops the picture. A PictureError
 * refuses the file, but a shortage of memory, in any of its three forms, does not.
 */
#include "download/download_check.h"

#include "picture/picture.h"

#include <new>
#include <stdexcept>

namespace tavorn {

bool DownloadIsPictureOfItsKind(const std::string& path, const std::string& extension) {
    std::string ext = lowerExtension("x." + extension);
    if (!isPictureExtension(ext)) return true;
    try {
        Picture::decode(readFile(path), ext);
        return true;
    } catch (const PictureMemoryError&) {
        return true;
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const std::length_error&) {
        return true;
    } catch (const PictureError&) {
        return false;
    }
}

} // namespace tavorn
