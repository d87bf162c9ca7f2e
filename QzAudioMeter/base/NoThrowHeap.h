// NoThrowHeap: class-scope allocation for objects made with
// new (std::nothrow): straight from the C heap, so a failed allocation is a
// null pointer and never reaches the C++ runtime's throwing operator new
// (which the library's nothrow form wraps). Plain new is deleted, so an
// allocation that could throw does not compile.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace qz {

struct NoThrowHeap {
    static void* operator new(std::size_t n, const std::nothrow_t&) noexcept
    {
        return std::malloc(n ? n : 1);
    }
    static void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
    {
        return ::_aligned_malloc(n ? n : 1, static_cast<std::size_t>(a));
    }
    static void operator delete(void* p) noexcept { std::free(p); }
    static void operator delete(void* p, std::align_val_t) noexcept { ::_aligned_free(p); }
    // Called when a constructor run by the forms above throws.
    static void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
    static void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
    {
        ::_aligned_free(p);
    }

    static void* operator new(std::size_t) = delete;
    static void* operator new(std::size_t, std::align_val_t) = delete;
    static void* operator new[](std::size_t) = delete;
};

}  // namespace qz
