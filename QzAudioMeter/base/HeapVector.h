// CHeapVector: a growable array whose allocation reports failure by
// returning false instead of throwing. Elements move with their noexcept
// move constructor; nothing in it can throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace qz {

// T may still be incomplete where a vector of it is declared (a tree node
// holding its children); what T must satisfy is checked in the destructor,
// where it is complete.
template <class T>
class CHeapVector {
public:
    CHeapVector() noexcept = default;
    CHeapVector(const CHeapVector&) = delete;
    CHeapVector& operator=(const CHeapVector&) = delete;
    CHeapVector(CHeapVector&& other) noexcept { Swap(other); }
    CHeapVector& operator=(CHeapVector&& other) noexcept
    {
        CHeapVector(std::move(other)).Swap(*this);
        return *this;
    }
    ~CHeapVector()
    {
        static_assert(std::is_nothrow_move_constructible<T>::value, "elements move without throwing");
        static_assert(std::is_nothrow_destructible<T>::value, "elements are destroyed without throwing");
        static_assert(alignof(T) <= alignof(std::max_align_t), "malloc's alignment is enough");
        Clear();
        std::free(m_p);
    }

    // Room for n elements without allocating again; false, unchanged, when
    // the heap has none.
    bool Reserve(size_t n) noexcept
    {
        if (n <= m_capacity)
            return true;
        if (n > SIZE_MAX / sizeof(T))
            return false;
        auto* p = static_cast<T*>(std::malloc(n * sizeof(T)));
        if (!p)
            return false;
        for (size_t i = 0; i < m_size; ++i) {
            ::new (static_cast<void*>(p + i)) T(std::move(m_p[i]));
            m_p[i].~T();
        }
        std::free(m_p);
        m_p = p;
        m_capacity = n;
        return true;
    }
    // Constructs an element at the end (the constructor must not throw);
    // returns it, or null with nothing changed when there is no room.
    template <class... Args>
    T* Emplace(Args&&... args) noexcept
    {
        static_assert(std::is_nothrow_constructible<T, Args...>::value, "constructed without throwing");
        if (m_size == m_capacity && !Reserve(Grown()))
            return nullptr;
        T* p = ::new (static_cast<void*>(m_p + m_size)) T(std::forward<Args>(args)...);
        ++m_size;
        return p;
    }
    bool Append(T&& v) noexcept { return Emplace(std::move(v)) != nullptr; }
    void PopBack() noexcept { m_p[--m_size].~T(); }
    // Removes element i, moving the later ones down.
    void Erase(size_t i) noexcept
    {
        for (; i + 1 < m_size; ++i)
            m_p[i] = std::move(m_p[i + 1]);
        PopBack();
    }
    void Clear() noexcept
    {
        while (m_size)
            PopBack();
    }
    void Swap(CHeapVector& other) noexcept
    {
        std::swap(m_p, other.m_p);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

    size_t Size() const noexcept { return m_size; }
    bool Empty() const noexcept { return m_size == 0; }
    T* begin() noexcept { return m_p; }
    T* end() noexcept { return m_p + m_size; }
    const T* begin() const noexcept { return m_p; }
    const T* end() const noexcept { return m_p + m_size; }
    T& operator[](size_t i) noexcept { return m_p[i]; }
    const T& operator[](size_t i) const noexcept { return m_p[i]; }
    T& Back() noexcept { return m_p[m_size - 1]; }

private:
    static constexpr size_t kMinCapacity = 4;

    size_t Grown() const noexcept
    {
        if (m_capacity < kMinCapacity)
            return kMinCapacity;
        return m_capacity > SIZE_MAX / sizeof(T) / 2 ? SIZE_MAX / sizeof(T) : m_capacity * 2;
    }

    T* m_p = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

}  // namespace qz
