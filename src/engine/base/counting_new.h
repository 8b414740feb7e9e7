// For test programs that count allocations: replaces the program's global operator new and
// delete with ones that count every new and every delete of memory. Include it in exactly one
// source file of the program.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace engine::testing {
inline std::atomic<long> g_allocations{0};
inline std::atomic<long> g_frees{0};
// Allocations made so far by the whole program.
inline long allocations() { return g_allocations.load(); }
// Allocations not freed yet.
inline long liveAllocations() { return g_allocations.load() - g_frees.load(); }
inline void countedFree(void* p) noexcept {
    if (p) ++g_frees;
    std::free(p);
}
}  // namespace engine::testing

void* operator new(std::size_t size) {
    ++engine::testing::g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++engine::testing::g_allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept { engine::testing::countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { engine::testing::countedFree(p); }
void operator delete[](void* p) noexcept { engine::testing::countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { engine::testing::countedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { engine::testing::countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { engine::testing::countedFree(p); }
