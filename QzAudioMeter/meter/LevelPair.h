// CLevelPair: the two levels (dB) as one 64-bit atomic. A setter stores
// both at once and a frame reads both at once, so no pair is ever torn and
// neither side waits for the other. The value sits alone on its cache line:
// the padding keeps the painter's writes to the fields around it from
// invalidating the line an audio thread stores into.
#pragma once

#include <atomic>
#include <cstdint>

#include "../base/CacheLine.h"

namespace qz {

class CLevelPair {
public:
    explicit CLevelPair(int32_t nLeft, int32_t nRight) noexcept { m_line.value.store(Pack(nLeft, nRight)); }
    CLevelPair(const CLevelPair&) = delete;
    CLevelPair& operator=(const CLevelPair&) = delete;

    void Store(int32_t nLeft, int32_t nRight) noexcept
    {
        m_line.value.store(Pack(nLeft, nRight), std::memory_order_release);
    }
    void Load(int32_t* pnLeft, int32_t* pnRight) const noexcept
    {
        const uint64_t v = m_line.value.load(std::memory_order_acquire);
        *pnLeft = static_cast<int32_t>(static_cast<uint32_t>(v));
        *pnRight = static_cast<int32_t>(static_cast<uint32_t>(v >> 32));
    }

    static constexpr uint64_t Pack(int32_t nLeft, int32_t nRight) noexcept
    {
        return static_cast<uint64_t>(static_cast<uint32_t>(nLeft)) |
               (static_cast<uint64_t>(static_cast<uint32_t>(nRight)) << 32);
    }

private:
    CacheLineAlone<std::atomic<uint64_t>> m_line = {};
};

static_assert(std::atomic<uint64_t>::is_always_lock_free,
              "the level pair must be one lock-free 64-bit value");

}  // namespace qz
