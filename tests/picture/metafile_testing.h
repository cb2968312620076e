#pragma once
// Small metafiles built by hand for the header checks.
#include "picture/bmp_pcx_testing.h"

namespace tavorn::test {

// An EMF: the header record with bounds (0, 0)-(w-1, h-1) and the end-of-file record.
inline Bytes emfFile(int w, int h) {
    ByteWriter f;
    f.u32(1).u32(88);
    f.u32(0).u32(0).u32(uint32_t(w - 1)).u32(uint32_t(h - 1)); // bounds, pixels
    f.u32(0).u32(0).u32(uint32_t(w * 26)).u32(uint32_t(h * 26)); // frame, 0.01 mm
    f.u32(0x464D4520u).u32(0x10000u).u32(0).u32(2).u16(1).u16(0).u32(0).u32(0).u32(0);
    f.u32(1920).u32(1080).u32(508).u32(286);
    f.u32(14).u32(20).u32(0).u32(16).u32(20); // EMR_EOF
    f.set32(48, uint32_t(f.bytes.size()));
    return f.bytes;
}

// A WMF: the placeable header (box of w x h units at `inch` units per inch) when
// inch > 0, the standard header and the end-of-file record.
inline Bytes wmfFile(int w, int h, unsigned inch) {
    ByteWriter f;
    if (inch > 0) {
        f.u32(0x9AC6CDD7u).u16(0).u16(0).u16(0).u16(unsigned(w)).u16(unsigned(h)).u16(inch).u32(0);
        unsigned sum = 0;
        for (size_t i = 0; i < 20; i += 2) sum ^= unsigned(f.bytes[i]) | unsigned(f.bytes[i + 1]) << 8;
        f.u16(sum);
    }
    f.u16(1).u16(9).u16(0x0300).u32(12).u16(0).u32(3).u16(0);
    f.u32(3).u16(0); // META_EOF
    return f.bytes;
}

} // namespace tavorn::test
