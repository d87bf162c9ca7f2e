// Heap block whose data starts on a 128-byte boundary, for pixel rows that
// SSE code reads and writes.
#pragma once

#include <cstdint>

// Owns one heap block with at least Size() bytes of data behind an aligned
// pointer. Release() (also run by the destructor) frees it. Copy is deleted.
class CAlignedBuffer {
public:
    CAlignedBuffer() noexcept = default;
    CAlignedBuffer(const CAlignedBuffer&) = delete;
    CAlignedBuffer& operator=(const CAlignedBuffer&) = delete;
    ~CAlignedBuffer() { Release(); }

    // Drops what is held, then takes a new block for nSize bytes. Returns
    // false (holding nothing) for a negative or too large size or when the
    // heap has no block to give.
    bool Allocate(int nSize) noexcept;
    void Release() noexcept;

    std::uint8_t* Data() const noexcept { return m_pData; }
    int Size() const noexcept { return m_nSize; }

private:
    void* m_pBlock = nullptr;
    std::uint8_t* m_pData = nullptr;
    std::int32_t m_nSize = 0;
};
