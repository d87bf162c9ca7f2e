// The cache line size that keeps a value an audio thread writes apart from
// the fields a frame writes: their stores would otherwise evict its line.
#pragma once

#include <cstddef>

namespace qz {

constexpr std::size_t kCacheLineBytes = 64;

// A value alone on its cache line.
template <class T>
struct CacheLineAlone {
    char before[kCacheLineBytes];
    T value;
    char after[kCacheLineBytes > sizeof(T) ? kCacheLineBytes - sizeof(T) : 1];
};

}  // namespace qz
