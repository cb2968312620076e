#pragma once
// Memory for pictures and encoded files. Blocks of a megabyte or more come
// straight from the kernel, 2 MiB-aligned and marked for huge pages: a 4K photo
// otherwise pays one page fault per 4 KiB on first touch, which costs more than
// most of the work done on it.

#include <cstddef>
#include <cstdint>
#include <new>

namespace tavorn {

inline constexpr size_t kBigBlock = size_t(1) << 20;

// Zero-filled block of `size` bytes; nullptr when the system has no memory.
// Blocks of at least kBigBlock are mapped (already zero, nothing written).
void* allocateBlock(size_t size);
// `size` must be the size given to allocateBlock.
void freeBlock(void* p, size_t size) noexcept;
// Gives the memory of a block past its first `used` bytes back to the system
// without moving it: those pages read as zero when next touched. Nothing for
// a block smaller than kBigBlock.
void releaseTail(void* p, size_t size, size_t used) noexcept;

template <class T>
struct BigAllocator {
    using value_type = T;
    BigAllocator() noexcept = default;
    template <class U>
    BigAllocator(const BigAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
        void* p = allocateBlock(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept { freeBlock(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const BigAllocator<U>&) const noexcept { return true; }
};

} // namespace tavorn
