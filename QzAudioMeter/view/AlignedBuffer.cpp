#include "AlignedBuffer.h"

#include <climits>
#include <cstdlib>

namespace {
constexpr int kAlignment = 128;
// The count in front plus the worst-case distance to the next boundary.
constexpr int kOverhead = kAlignment + 4;
}  // namespace

CAlignedBuffer::~CAlignedBuffer()
{
    Release();
}

bool CAlignedBuffer::Allocate(int nSize) noexcept
{
    Release();
    if (nSize < 0 || nSize > INT_MAX - kOverhead)
        return false;

    void* pBlock = std::malloc(static_cast<std::size_t>(nSize) + kOverhead);
    if (!pBlock)
        return false;

    // Rounding block + 131 down keeps at least 4 bytes in front for the count
    // and at least nSize bytes behind the data pointer.
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(pBlock);
    const std::uintptr_t data = (address + kOverhead - 1) & ~static_cast<std::uintptr_t>(kAlignment - 1);

    m_pBlock = static_cast<std::int32_t*>(pBlock);
    *m_pBlock = 1;
    m_pData = reinterpret_cast<std::uint8_t*>(data);
    m_nSize = nSize;
    return true;
}

void CAlignedBuffer::Release() noexcept
{
    if (m_pBlock) {
        if (--*m_pBlock <= 0)
            std::free(m_pBlock);
    }
    m_pBlock = nullptr;
    m_pData = nullptr;
    m_nSize = 0;
}
