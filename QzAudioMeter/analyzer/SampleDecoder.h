// Interleaved little-endian frames of any of the five sample types into
// planar floats, the form every measuring stage reads.
#pragma once

#include "AnalyzerFormat.h"

namespace qz {

// Integers scale so that the most negative code is -1.0 (x / 2^(bits-1)).
// A 32-bit integer keeps a float's 24 bits: the codes within 64 of the
// highest round to exactly 1.0. 64-bit floats beyond the float range become
// +-FLT_MAX. A NaN or infinite sample becomes 0.
//
// Decodes nFrames (0 < nFrames <= kAnalyzerBlockFrames) frames of a valid
// format from pFrames into ppOut[c][0 .. nFrames) for c < f.nChannels.
// Returns false when any sample was NaN or infinite.
//
// Stereo and 8-channel 16-bit and 32-bit float frames go through SSE2
// de-interleaving (floats: a call with a NaN or infinite sample a second
// time, zeroing them); the rest, and DecodeFramesPlain (the reference the
// tests compare with), sample by sample.
bool DecodeFrames(const AnalyzerFormat& f,
                  const void* pFrames,
                  int32_t nFrames,
                  float* const* ppOut) noexcept;
bool DecodeFramesPlain(const AnalyzerFormat& f,
                       const void* pFrames,
                       int32_t nFrames,
                       float* const* ppOut) noexcept;

// The highest positive sample value as decoded (the clip level of integers).
float HighestCode(int32_t nSampleType) noexcept;

}  // namespace qz
