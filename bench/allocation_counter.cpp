/*
 * Replaces the global operator new and delete with versions over malloc and free that count each
 * request as it comes in. The throwing forms go through two helpers, while the non-throwing ones
 * count for themselves. Each request raises a total shared by all threads and a count of the
 * calling thread's own. Deletes touch neither, so a caller measures a stretch of code by
 * subtracting an earlier reading from a later one.
 */
#include "bench/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> counted{0};
thread_local std::uint64_t countedHere = 0;

void* allocate(std::size_t size) {
    // Relaxed order is enough, as the count guards no other memory. Counting comes before malloc,
    // so a failed request is counted too.
    counted.fetch_add(1, std::memory_order_relaxed);
    ++countedHere;
    // malloc(0) may return null, which would pass for exhausted memory here.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void* allocate_aligned(std::size_t size, std::align_val_t align) {
    counted.fetch_add(1, std::memory_order_relaxed);
    ++countedHere;
    const auto alignment = static_cast<std::size_t>(align);
    // aligned_alloc is given a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 =
    // 128.
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    if (void* memory = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded)) {
        return memory;
    }
    throw std::bad_alloc();
}

}  // namespace

namespace bench {

std::uint64_t allocations() {
    return counted.load(std::memory_order_relaxed);
}

std::uint64_t allocationsOfThisThread() {
    return countedHere;
}

}  // namespace bench

// Kept in this file alone so that no benchmark's own code sees both halves of
// a replaced new/delete pair.
void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
// The non-throwing forms too: a library's own would pair with the delete
// below, which a sanitizer reports as a mismatch.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // Counts here instead of calling allocate, whose bad_alloc would end the program on leaving a
    // noexcept function.
    counted.fetch_add(1, std::memory_order_relaxed);
    ++countedHere;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    counted.fetch_add(1, std::memory_order_relaxed);
    ++countedHere;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t align) {
    return allocate_aligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return allocate_aligned(size, align);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
