// CHeapArray: a fixed-size heap array of trivially copyable elements whose
// allocation reports failure by returning false instead of throwing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>

namespace qz {

template <class T>
class CHeapArray {
    static_assert(std::is_trivially_copyable<T>::value, "elements are copied as bytes");

public:
    CHeapArray() noexcept = default;
    CHeapArray(const CHeapArray&) = delete;
    CHeapArray& operator=(const CHeapArray&) = delete;
    CHeapArray(CHeapArray&& other) noexcept { Swap(other); }
    CHeapArray& operator=(CHeapArray&& other) noexcept
    {
        CHeapArray(std::move(other)).Swap(*this);
        return *this;
    }
    ~CHeapArray() { std::free(m_p); }

    // Holds n uninitialised elements; false, holding nothing, when the heap
    // has no room or n elements do not fit the address space.
    bool Allocate(size_t n) noexcept
    {
        std::free(m_p);
        m_p = nullptr;
        m_n = 0;
        if (n == 0)
            return true;
        if (n > SIZE_MAX / sizeof(T))
            return false;
        m_p = static_cast<T*>(std::malloc(n * sizeof(T)));
        if (!m_p)
            return false;
        m_n = n;
        return true;
    }
    void Swap(CHeapArray& other) noexcept
    {
        std::swap(m_p, other.m_p);
        std::swap(m_n, other.m_n);
    }

    size_t Size() const noexcept { return m_n; }
    T* begin() noexcept { return m_p; }
    T* end() noexcept { return m_p + m_n; }
    const T* begin() const noexcept { return m_p; }
    const T* end() const noexcept { return m_p + m_n; }
    T& operator[](size_t i) noexcept { return m_p[i]; }
    const T& operator[](size_t i) const noexcept { return m_p[i]; }

private:
    T* m_p = nullptr;
    size_t m_n = 0;
};

}  // namespace qz
