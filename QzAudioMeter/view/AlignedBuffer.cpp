#include "AlignedBuffer.h"

#include <climits>
#include <cstdlib>

namespace {
constexpr int kAlignment = 128;
// The worst-case distance from the block's start to the next boundary.
constexpr int kOverhead = kAlignment - 1;
// Larger sizes are refused: rows of such a size are no meter's.
constexpr int kMaxSize = INT_MAX - 2 * kAlignment;
}  // namespace

bool CAlignedBuffer::Allocate(int nSize) noexcept
{
    Release();
    if (nSize < 0 || nSize > kMaxSize)
        return false;

    void* pBlock = std::malloc(static_cast<std::size_t>(nSize) + kOverhead);
    if (!pBlock)
        return false;

    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(pBlock);
    const std::uintptr_t data = (address + kOverhead) & ~static_cast<std::uintptr_t>(kAlignment - 1);

    m_pBlock = pBlock;
    m_pData = reinterpret_cast<std::uint8_t*>(data);
    m_nSize = nSize;
    return true;
}

void CAlignedBuffer::Release() noexcept
{
    std::free(m_pBlock);
    m_pBlock = nullptr;
    m_pData = nullptr;
    m_nSize = 0;
}
