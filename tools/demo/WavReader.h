// RIFF/WAVE input for the demo host: decodes a recording into at most two
// channels of normalised samples and cuts it into fixed-length blocks of peaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace demo {

enum class WavError {
    None,
    OpenFailed,         // the file could not be opened
    ReadFailed,         // the file could not be read completely
    TooLarge,           // the file does not fit the reader's size limit
    NotRiffWave,        // no "RIFF" ... "WAVE" header
    MissingFmt,         // no "fmt " chunk
    MissingData,        // no "data" chunk
    BadFmtChunk,        // "fmt " too short for its format tag, or cut off
    UnsupportedFormat,  // a format tag or sample width this reader does not decode
    NoChannels,         // nChannels is zero
    BadSampleRate,      // nSamplesPerSec is zero
    BadBlockAlign,      // nBlockAlign differs from channels x bytes per sample
    TruncatedData,      // the data chunk claims more bytes than the file holds
    PartialFrame,       // the data size is not a multiple of the block align
    OutOfMemory,
};

// A decoded recording. Samples are normalised to full scale 1.0: integer PCM
// as v / 2^(bits-1) (8-bit after removing the 128 offset), float as stored.
// Every 8-, 16- and 24-bit value is exact in a float, so the integer value is
// recoverable (see ComputeBlockPeaks). Sources with more than two channels
// keep the first two; right is empty for mono.
struct WavData {
    unsigned sampleRate = 0;
    unsigned channels = 0;        // channels kept: 1 or 2
    unsigned sourceChannels = 0;  // nChannels of the file
    unsigned bitsPerSample = 0;   // container width: 8, 16, 24, 32 (float) or 64 (float)
    bool isFloat = false;         // IEEE float source, directly or through WAVE_FORMAT_EXTENSIBLE
    std::vector<float> left;
    std::vector<float> right;

    size_t FrameCount() const noexcept { return left.size(); }
};

// Decodes a whole RIFF/WAVE image held in memory. Supported: PCM 8 (unsigned),
// 16 and 24 bit; IEEE float 32 and 64 bit; WAVE_FORMAT_EXTENSIBLE whose
// SubFormat is PCM or IEEE float (decoded by container width). 32-bit integer
// PCM, compressed formats and widths that are not whole bytes are rejected
// as unsupported. Chunks may come in any order; unknown chunks are skipped
// with their pad byte. The RIFF size field is not trusted (streaming writers
// leave it wrong): chunks are walked up to the end of the buffer.
// On failure `out` is emptied and `error` holds a one-line reason; on
// success `error` is cleared. Never reads outside [bytes, bytes + size).
WavError ParseWav(const uint8_t* bytes, size_t size, WavData& out, std::wstring& error);

// Reads the file at `path` (at most 512 MiB) and decodes it with ParseWav.
WavError ReadWavFile(const std::wstring& path, WavData& out, std::wstring& error);

// Peaks of one block. The integer peaks are magnitudes on the 16-bit scale
// (0..32767): 8-bit as (v-128)*256, 24-bit as v>>8, -32768 clamped to 32767.
// The double peaks are |sample| as a fraction of full scale and may exceed
// 1.0 for float sources. Both are filled for every source; for a float
// source the integer peak is floor(|x| * 32768) clamped to 32767. NaN
// samples are ignored. Mono sources repeat left in right.
struct BlockPeak {
    int intLeft = 0;
    int intRight = 0;
    double dLeft = 0.0;
    double dRight = 0.0;
};

struct BlockPeaks {
    bool isFloat = false;  // which of the two peak kinds the source calls for
    std::vector<BlockPeak> blocks;
};

// Cuts the recording into blocks of blockMs milliseconds; block k covers
// frames [k*rate*ms/1000, (k+1)*rate*ms/1000) rounded down, so block lengths
// never drift from the clock. The last partial block counts. A zero blockMs
// or an empty recording gives no blocks.
BlockPeaks ComputeBlockPeaks(const WavData& wav, unsigned blockMs);

}  // namespace demo
