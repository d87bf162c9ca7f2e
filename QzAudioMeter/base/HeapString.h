// CHeapString: a growable wide string whose every allocation reports failure
// by returning false, for code that must not throw. Move-only: a copy is an
// allocation, so it is spelled Assign and checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <utility>

namespace qz {

class CHeapString {
public:
    CHeapString() noexcept = default;
    CHeapString(const CHeapString&) = delete;
    CHeapString& operator=(const CHeapString&) = delete;
    CHeapString(CHeapString&& other) noexcept { Swap(other); }
    CHeapString& operator=(CHeapString&& other) noexcept
    {
        CHeapString(std::move(other)).Swap(*this);
        return *this;
    }
    ~CHeapString() { std::free(m_p); }

    // Room for n characters and the terminating NUL without allocating again.
    bool Reserve(size_t n) noexcept
    {
        if (n < m_capacity)
            return true;
        if (n >= SIZE_MAX / sizeof(wchar_t) - 1)
            return false;
        size_t capacity = m_capacity < kMinCapacity ? kMinCapacity : m_capacity;
        while (capacity <= n)
            capacity = capacity > SIZE_MAX / sizeof(wchar_t) / 2 ? n + 1 : capacity * 2;
        auto* p = static_cast<wchar_t*>(std::realloc(m_p, capacity * sizeof(wchar_t)));
        if (!p)
            return false;
        m_p = p;
        m_p[m_length] = L'\0';  // a string that only reserved reads empty
        m_capacity = capacity;
        return true;
    }
    // On failure the string is unchanged.
    bool Assign(const wchar_t* p, size_t n) noexcept
    {
        if (!Reserve(n))
            return false;
        if (n)
            std::wmemmove(m_p, p, n);
        m_p[n] = L'\0';
        m_length = n;
        return true;
    }
    // A null psz is the empty string.
    bool Assign(const wchar_t* psz) noexcept { return Assign(psz ? psz : L"", psz ? std::wcslen(psz) : 0); }
    bool Append(const wchar_t* p, size_t n) noexcept
    {
        if (n > SIZE_MAX - m_length || !Reserve(m_length + n))
            return false;
        if (n)
            std::wmemcpy(m_p + m_length, p, n);
        m_length += n;
        m_p[m_length] = L'\0';
        return true;
    }
    bool Append(const wchar_t* psz) noexcept { return Append(psz, std::wcslen(psz)); }
    bool Append(const CHeapString& s) noexcept { return Append(s.c_str(), s.Length()); }
    bool Append(wchar_t c) noexcept { return Append(&c, 1); }
    // Makes the first n (at most Length()) characters the whole string.
    void Truncate(size_t n) noexcept
    {
        if (n < m_length) {
            m_length = n;
            m_p[n] = L'\0';
        }
    }
    void Clear() noexcept { Truncate(0); }

    // For filling from an API: after Reserve(n), write up to n characters
    // into Buffer() and call SetLength with how many were written.
    wchar_t* Buffer() noexcept { return m_p; }
    void SetLength(size_t n) noexcept
    {
        if (m_p && n < m_capacity) {
            m_length = n;
            m_p[n] = L'\0';
        }
    }

    // Never null: an empty string that never allocated gives L"".
    const wchar_t* c_str() const noexcept { return m_p ? m_p : L""; }
    size_t Length() const noexcept { return m_length; }
    bool Empty() const noexcept { return m_length == 0; }
    wchar_t operator[](size_t i) const noexcept { return m_p[i]; }
    bool Equals(const wchar_t* p, size_t n) const noexcept
    {
        return n == m_length && (n == 0 || std::wmemcmp(m_p, p, n) == 0);
    }
    bool operator==(const CHeapString& other) const noexcept { return Equals(other.c_str(), other.Length()); }
    bool operator!=(const CHeapString& other) const noexcept { return !(*this == other); }

    void Swap(CHeapString& other) noexcept
    {
        std::swap(m_p, other.m_p);
        std::swap(m_length, other.m_length);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    static constexpr size_t kMinCapacity = 16;

    wchar_t* m_p = nullptr;
    size_t m_length = 0;
    size_t m_capacity = 0;  // characters, including room for the NUL
};

}  // namespace qz
