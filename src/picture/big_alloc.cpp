#include "picture/big_alloc.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdlib>

namespace tavorn {

namespace {
// The libraries' own big buffers (libjpeg's coefficient arrays among them)
// come from malloc. glibc's sliding threshold would keep a freed one in the
// heap for the next of its size, so a generation's buffers stayed resident
// between generations; a fixed threshold maps each and gives it back when freed.
[[maybe_unused]] const bool bigBuffersUnmapped = mallopt(M_MMAP_THRESHOLD, int(kBigBlock)) == 1;

constexpr size_t kHuge = size_t(2) << 20;

// Only whole 2 MiB pages are huge: a tail of a megabyte or more is mapped up
// to the next one (at most half of it unused), since its 4 KiB pages would
// cost some 256 faults or more; a shorter tail stays in small pages.
size_t mappedLength(size_t size) {
    const size_t tail = size % kHuge;
    if (tail >= kHuge / 2) return size - tail + kHuge;
    return (size + 4095) & ~size_t(4095);
}
} // namespace

void* allocateBlock(size_t size) {
    if (size == 0) size = 1;
    if (size >= kBigBlock) {
        // Huge pages only back 2 MiB-aligned ranges: map a little more and trim.
        const size_t length = mappedLength(size);
        const size_t span = length + kHuge;
        void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        auto base = reinterpret_cast<uintptr_t>(p);
        uintptr_t aligned = (base + kHuge - 1) & ~(kHuge - 1);
        if (aligned > base) munmap(p, aligned - base);
        uintptr_t pageEnd = aligned + length;
        uintptr_t mapEnd = base + span;
        if (mapEnd > pageEnd) munmap(reinterpret_cast<void*>(pageEnd), mapEnd - pageEnd);
#if defined(MADV_HUGEPAGE)
        madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
#endif
        return reinterpret_cast<void*>(aligned);
    }
    return std::calloc(size, 1);
}

void releaseTail(void* p, size_t size, size_t used) noexcept {
    if (!p || size < kBigBlock || used >= size) return;
    const auto base = reinterpret_cast<uintptr_t>(p);
    const uintptr_t from = (base + used + 4095) & ~uintptr_t(4095), end = base + mappedLength(size);
    if (from < end) madvise(reinterpret_cast<void*>(from), end - from, MADV_DONTNEED);
}

void freeBlock(void* p, size_t size) noexcept {
    if (!p) return;
    if (size == 0) size = 1;
    if (size >= kBigBlock) munmap(p, mappedLength(size));
    else std::free(p);
}

} // namespace tavorn
