// Picture output for the demo host through the platform's image codecs (WIC).
// COM must already be initialised on the calling thread (CoInitializeEx is
// the caller's job). Every function returns an HRESULT and throws nothing.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <string>
#include <utility>
#include <vector>

namespace demo {

// The platform's COM reference. &ptr releases what ptr holds and hands out
// its slot for an out-parameter; Get() lends the interface.
using Microsoft::WRL::ComPtr;

HRESULT CreateWicFactory(ComPtr<IWICImagingFactory>& factory) noexcept;

// Writes a PNG from 32bpp BGRX pixels (the fourth byte is ignored). Row y of
// the picture starts at bgr32Pixels + y * stride, or at row height-1-y when
// bottomUp (a bottom-up DIB). The file holds 32bpp BGR, or 24bpp BGR / 32bpp
// BGRA with opaque alpha when the encoder offers only those. On failure a
// file this call created is deleted. E_INVALIDARG for an empty path, a null
// buffer, a non-positive size or a stride shorter than a row.
HRESULT WritePng(const std::wstring& path,
                 int width,
                 int height,
                 const BYTE* bgr32Pixels,
                 int stride,
                 bool bottomUp) noexcept;

// What WriteAnimatedGif does when the encoder cannot store a piece of
// metadata (the frame delay or the loop extension): fail, or write the
// frames and then add the missing blocks to the file itself (see
// AddGifAnimationBlocks), saying in GifOutcome what the file holds.
enum class GifMetadata { Required, BestEffort };

struct GifOutcome {
    bool delayWritten = false;  // every frame carries delayCentiseconds
    bool loopWritten = false;   // NETSCAPE2.0 extension, loop forever
    bool addedToFile = false;   // some of it was added after the encoder had finished
};

// Adds to a GIF stream what an encoder left out: with addLoop the
// NETSCAPE2.0 extension (loop forever) after the global colour table, with
// addDelay a graphic control extension of delayCentiseconds before every
// image that has none. A GIF87a header becomes GIF89a. False, leaving the
// bytes as they were, for a stream that is not a well-formed GIF.
bool AddGifAnimationBlocks(std::vector<BYTE>& gif, UINT delayCentiseconds, bool addLoop, bool addDelay);

// Writes an animated GIF, one image per frame, each shown delayCentiseconds
// and looping forever. Frames are top-down 32bpp BGRX buffers of at least
// stride * (height - 1) + width * 4 bytes (E_INVALIDARG otherwise, or for no
// frames or a delay over 65535). Up to 256 distinct colours over all frames
// are kept exactly; more are mapped to a fixed 6x7x6 colour cube. Each frame
// gets its own colour table (some encoders write no pixels for a frame that
// relies on the global one). With GifMetadata::Required a missing delay or
// loop extension fails the call with the encoder's HRESULT; with BestEffort
// a "not supported" answer is tolerated and the missing blocks are added to
// the file afterwards. On failure a file this call created is deleted and
// *outcome says nothing was written.
HRESULT WriteAnimatedGif(const std::wstring& path,
                         int width,
                         int height,
                         const std::vector<std::vector<BYTE>>& frames,
                         int stride,
                         UINT delayCentiseconds,
                         GifMetadata metadata = GifMetadata::Required,
                         GifOutcome* outcome = nullptr) noexcept;

// Decodes the first frame of an image file into top-down 32bpp BGRA with a
// stride of width * 4. On failure the outputs are left unchanged.
HRESULT ReadPng(const std::wstring& path, int& width, int& height, std::vector<BYTE>& bgra) noexcept;

}  // namespace demo
