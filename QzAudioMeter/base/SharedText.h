// CSharedText: an immutable wide string shared by reference count, so values
// that carry it (a settings snapshot) copy without allocating. Only Make
// allocates, and it reports failure by returning false.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <utility>

namespace qz {

class CSharedText {
public:
    CSharedText() noexcept = default;
    CSharedText(const CSharedText& other) noexcept : m_p(other.m_p)
    {
        if (m_p)
            ::InterlockedIncrement(&m_p->nRefs);
    }
    CSharedText(CSharedText&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    CSharedText& operator=(CSharedText other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~CSharedText()
    {
        if (m_p && ::InterlockedDecrement(&m_p->nRefs) == 0)
            std::free(m_p);
    }

    // out holds a copy of the n characters at p; on failure out is unchanged.
    static bool Make(const wchar_t* p, size_t n, CSharedText& out) noexcept
    {
        if (n > (SIZE_MAX - sizeof(Block)) / sizeof(wchar_t))
            return false;
        auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + n * sizeof(wchar_t)));
        if (!b)
            return false;
        b->nRefs = 1;
        b->nLength = n;
        if (n)
            std::wmemcpy(b->szText, p, n);
        b->szText[n] = L'\0';
        CSharedText made;
        made.m_p = b;
        out = std::move(made);
        return true;
    }

    // Never null: a text never made is L"".
    const wchar_t* c_str() const noexcept { return m_p ? m_p->szText : L""; }
    size_t Length() const noexcept { return m_p ? m_p->nLength : 0; }
    bool Empty() const noexcept { return Length() == 0; }
    bool operator==(const CSharedText& other) const noexcept
    {
        return Length() == other.Length() && std::wmemcmp(c_str(), other.c_str(), Length()) == 0;
    }
    bool operator!=(const CSharedText& other) const noexcept { return !(*this == other); }

private:
    struct Block {
        LONG nRefs;
        size_t nLength;
        wchar_t szText[1];
    };

    Block* m_p = nullptr;
};

}  // namespace qz
