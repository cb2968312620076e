// Big blocks: zero, usable to their last byte, and gone from the address
// space once freed, whatever part of a 2 MiB page their end falls in.
#include "picture/big_alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace tavorn {
namespace {

// True when any mapping of this process overlaps [from, to).
bool anythingMapped(uintptr_t from, uintptr_t to) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        uintptr_t start = 0, end = 0;
        char dash = 0;
        in >> std::hex >> start >> dash >> end;
        if (start < to && end > from) return true;
    }
    return false;
}

TEST(BigAlloc, BlocksAreZeroUsableAndUnmappedWhenFreed) {
    constexpr size_t MiB = size_t(1) << 20;
    for (const size_t size : {MiB, MiB + 1, 2 * MiB - 1, 2 * MiB, 2 * MiB + 1, 3 * MiB - 1, 3 * MiB, size_t(3943425) /* a photo */,
                              4 * MiB + 4095, 9 * MiB + MiB / 2}) {
        SCOPED_TRACE(size);
        auto* p = static_cast<uint8_t*>(allocateBlock(size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (2 * MiB), 0u);
        size_t nonzero = 0;
        for (size_t i = 0; i < size; i += 4096) nonzero += p[i] != 0;
        EXPECT_EQ(nonzero + (p[size - 1] != 0), 0u);
        p[0] = 1;
        p[size - 1] = 2;
        EXPECT_EQ(p[size - 1], 2);
        const auto at = reinterpret_cast<uintptr_t>(p);
        freeBlock(p, size);
        // Nothing of it left; a tail of half a huge page or more is mapped
        // to that page's end, and goes too.
        const uintptr_t end = size % (2 * MiB) >= MiB ? (at + size + 2 * MiB - 1) & ~uintptr_t(2 * MiB - 1) : at + size;
        EXPECT_FALSE(anythingMapped(at, end));
    }
}

TEST(BigAlloc, SmallBlocksAreZero) {
    for (const size_t size : {size_t(0), size_t(1), size_t(4096), (size_t(1) << 20) - 1}) {
        auto* p = static_cast<uint8_t*>(allocateBlock(size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[size ? size - 1 : 0], 0);
        freeBlock(p, size);
    }
}

} // namespace
} // namespace tavorn
