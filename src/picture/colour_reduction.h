#pragma once
// The popularity reduction of a picture to 256 colours, for the GIF writer.

#include "picture/bitmap.h"

namespace tavorn {

// Colours are counted at full precision; as soon as more than 2,049 distinct
// ones turn up the count restarts with one more low bit dropped from each
// channel. The 256 most frequent colours (or reduced colours, as their mean)
// become the table, most frequent first, and each pixel takes the entry nearest
// to its own full colour. 1/4/8 bpp input is returned as it is.
Bitmap reduceToPalette256(const Bitmap& bmp);

} // namespace tavorn
