/*
 * Turns the bytes of a WAV recording into float samples, and those samples into one pair of peaks
 * per block of time. ReadWavFile loads the file and hands it to ParseWav, which walks the chunks,
 * has ParseFmt check the format and calls Decode once both the format and the samples are found.
 * Errors travel back as a WavError with a one-line text, and the caller's WavData is filled only
 * on success. ComputeBlockPeaks is a separate second step that works on the decoded samples alone.
 * There is no shared state between calls.
 */
#include "WavReader.h"

#include <windows.h>

#include <cmath>
#include <cstdarg>
#include <cwchar>
#include <cstring>
#include <exception>
#include <utility>

#include "Win32Handles.h"

namespace demo {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatIeeeFloat = 3;
// This tag only says that the real format is in the SubFormat GUID; ParseFmt replaces it with the
// tag found there.
constexpr uint16_t kFormatExtensible = 0xFFFE;

// Bytes 4..15 shared by the KSDATAFORMAT_SUBTYPE_* GUIDs that wrap a plain
// format tag ({tag-0000-0010-8000-00AA00389B71}, little-endian fields).
constexpr uint8_t kSubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                        0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// 536,870,912 bytes. It also keeps the byte count within the DWORD that ReadFile takes. The error
// text in ReadWavFile spells the limit out, so change both together.
constexpr size_t kMaxFileBytes = size_t(512) << 20;

// Put together byte by byte, so neither the alignment of p nor the host's byte order matters: 0x34
// 0x12 gives 0x1234. The caller checks that the bytes exist.
uint16_t Read16(const uint8_t* p) noexcept
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t Read32(const uint8_t* p) noexcept
{
    // The casts come before the shifts because a top byte of 0x80 or more shifted by 24 would
    // overflow an int.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The array type admits only four-letter literals (plus the terminator), which matches the four
// bytes compared. Case and the trailing blank of "fmt " count.
bool IsId(const uint8_t* p, const char (&id)[5]) noexcept
{
    return std::memcmp(p, id, 4) == 0;
}

// Nothing converts the arguments to the types the format names, so callers cast where needed, as
// with %lu and unsigned long.
std::wstring Format(const wchar_t* fmt, ...)
{
    wchar_t buf[512] = {};
    va_list args;
    va_start(args, fmt);
    std::vswprintf(buf, sizeof buf / sizeof buf[0], fmt, args);
    va_end(args);
    buf[sizeof buf / sizeof buf[0] - 1] = L'\0';  // a very long path is cut, never overrun
    return buf;
}

// The checked format. After ParseFmt succeeds, channels and blockAlign are not zero and bits is 8,
// 16, 24, 32 or 64; Decode and DecodeSample rely on that.
struct SampleFormat {
    unsigned channels = 0;
    unsigned sampleRate = 0;
    unsigned blockAlign = 0;
    unsigned bits = 0;
    bool isFloat = false;
};

// Lets a caller set the message and return the code in one statement.
WavError Fail(WavError code, std::wstring message, std::wstring& error)
{
    error = std::move(message);
    return code;
}

// Validates a "fmt " chunk body of `size` bytes (all present in memory).
WavError ParseFmt(const uint8_t* p, uint32_t size, SampleFormat& fmt, std::wstring& error)
{
    if (size < 16)
        return Fail(WavError::BadFmtChunk, Format(L"'fmt ' chunk too short: %u bytes", size), error);

    uint16_t tag = Read16(p);
    fmt.channels = Read16(p + 2);
    fmt.sampleRate = Read32(p + 4);
    fmt.blockAlign = Read16(p + 12);
    fmt.bits = Read16(p + 14);

    if (tag == kFormatExtensible) {
        // 40 bytes are the 16 basic ones, the 2-byte extension size and the 22-byte extension, so
        // the 16 GUID bytes read from offset 24 are inside the chunk.
        if (size < 40 || Read16(p + 16) < 22)
            return Fail(WavError::BadFmtChunk,
                        Format(L"WAVE_FORMAT_EXTENSIBLE 'fmt ' chunk too short: %u bytes", size), error);
        const uint8_t* guid = p + 24;
        uint32_t sub = Read32(guid);
        if (std::memcmp(guid + 4, kSubFormatTail, sizeof(kSubFormatTail)) != 0 ||
            (sub != kFormatPcm && sub != kFormatIeeeFloat))
            return Fail(WavError::UnsupportedFormat, L"unsupported WAVE_FORMAT_EXTENSIBLE sub-format", error);
        // From here on both ways of naming a format go through the same checks. The container
        // width in bits decides the decoding.
        tag = uint16_t(sub);
    }

    if (fmt.channels == 0)
        return Fail(WavError::NoChannels, L"channel count is zero", error);
    if (fmt.sampleRate == 0)
        return Fail(WavError::BadSampleRate, L"sample rate is zero", error);

    if (tag == kFormatPcm) {
        if (fmt.bits != 8 && fmt.bits != 16 && fmt.bits != 24)
            return Fail(WavError::UnsupportedFormat,
                        Format(L"unsupported PCM sample width: %u bits", fmt.bits), error);
    } else if (tag == kFormatIeeeFloat) {
        if (fmt.bits != 32 && fmt.bits != 64)
            return Fail(WavError::UnsupportedFormat,
                        Format(L"unsupported float sample width: %u bits", fmt.bits), error);
        // Set only here; the caller passes a fresh SampleFormat, so PCM keeps false.
        fmt.isFloat = true;
    } else {
        return Fail(WavError::UnsupportedFormat, Format(L"unsupported format tag 0x%04X", tag), error);
    }

    // Decode steps by blockAlign and finds the second channel by sample width, so the two must
    // agree: 2 channels of 16 bits need 4. It also rules out a zero divisor later.
    if (fmt.blockAlign != fmt.channels * (fmt.bits / 8))
        return Fail(WavError::BadBlockAlign,
                    Format(L"block align %u does not match %u channels x %u bits", fmt.blockAlign,
                           fmt.channels, fmt.bits),
                    error);
    return WavError::None;
}

// Integer formats divide by 2^(bits-1), so the lowest value is exactly -1.0 and the highest stays
// just below 1.0: 8-bit 0 gives -1.0, 128 gives 0, 255 gives 127/128.
float DecodeSample(const uint8_t* p, const SampleFormat& fmt) noexcept
{
    switch (fmt.bits) {
        case 8:
            return float(int(p[0]) - 128) / 128.0f;
        case 16:
            return float(int16_t(Read16(p))) / 32768.0f;
        case 24: {
            int32_t v = int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16));
            // Extends the sign from bit 23: 0xFFFFFF is 16777215 and becomes -1, 0x800000 becomes
            // -8388608.
            if (v & 0x800000)
                v -= 0x1000000;
            return float(v) / 8388608.0f;
        }
        case 32: {
            float f;
            // Copied, not cast, because a sample may sit at an unaligned address in the file
            // image.
            std::memcpy(&f, p, sizeof f);
            return f;
        }
        // ParseFmt lets no other width through, so this is the 64-bit float.
        default: {
            double d;
            std::memcpy(&d, p, sizeof d);
            return float(d);
        }
    }
}

// Expects a format accepted by ParseFmt and a dataSize that is a whole number of frames. Zero
// bytes give a valid recording without samples. The resizes may throw; ParseWav catches that.
WavError Decode(const uint8_t* data, uint32_t dataSize, const SampleFormat& fmt, WavData& wav)
{
    const size_t frames = dataSize / fmt.blockAlign;
    const size_t bytesPerSample = fmt.bits / 8;
    wav.sampleRate = fmt.sampleRate;
    wav.sourceChannels = fmt.channels;
    wav.channels = fmt.channels >= 2 ? 2 : 1;
    wav.bitsPerSample = fmt.bits;
    wav.isFloat = fmt.isFloat;
    wav.left.resize(frames);
    if (wav.channels == 2)
        wav.right.resize(frames);

    const uint8_t* frame = data;
    // Stepping by the whole frame skips the channels after the second.
    for (size_t i = 0; i < frames; ++i, frame += fmt.blockAlign) {
        wav.left[i] = DecodeSample(frame, fmt);
        if (wav.channels == 2)
            wav.right[i] = DecodeSample(frame + bytesPerSample, fmt);
    }
    return WavError::None;
}

WavError ParseWavImpl(const uint8_t* bytes, size_t size, WavData& out, std::wstring& error)
{
    if (!bytes || size < 12 || !IsId(bytes, "RIFF") || !IsId(bytes + 8, "WAVE"))
        return Fail(WavError::NotRiffWave, L"not a RIFF/WAVE file", error);

    SampleFormat fmt;
    bool haveFmt = false;
    const uint8_t* data = nullptr;
    uint32_t dataSize = 0;

    size_t pos = 12;
    // pos never passes size, because a chunk that does not fit ends the walk; the unsigned
    // difference therefore cannot wrap.
    while (size - pos >= 8) {
        const uint8_t* header = bytes + pos;
        const uint32_t chunkSize = Read32(header + 4);
        pos += 8;
        const size_t avail = size - pos;
        // Compared with what is left, not as pos + chunkSize, which could wrap where size_t has 32
        // bits.
        const bool fits = chunkSize <= avail;

        if (IsId(header, "fmt ") && !haveFmt) {
            if (!fits)
                return Fail(WavError::BadFmtChunk, L"truncated 'fmt ' chunk", error);
            WavError e = ParseFmt(bytes + pos, chunkSize, fmt, error);
            if (e != WavError::None)
                return e;
            haveFmt = true;
        } else if (IsId(header, "data") && !data) {
            if (!fits)
                return Fail(WavError::TruncatedData,
                            Format(L"truncated data chunk: claims %lu bytes, file holds %lu",
                                   (unsigned long)chunkSize, (unsigned long)avail),
                            error);
            // Only noted for now: the "fmt " chunk may come later, and the samples cannot be
            // decoded without it.
            data = bytes + pos;
            dataSize = chunkSize;
        } else if (!fits) {
            break;  // a cut-off trailing chunk hides nothing further
        }
        if (haveFmt && data)
            break;

        pos += chunkSize;
        // Chunks start at even offsets: a 5-byte body is followed by one pad byte. The pad may be
        // absent at the end of the buffer.
        if ((chunkSize & 1) && pos < size)
            ++pos;
    }

    if (!haveFmt)
        return Fail(WavError::MissingFmt, L"no 'fmt ' chunk", error);
    if (!data)
        return Fail(WavError::MissingData, L"no 'data' chunk", error);
    if (dataSize % fmt.blockAlign != 0)
        return Fail(WavError::PartialFrame,
                    Format(L"data size %lu is not a multiple of the block align %u", (unsigned long)dataSize,
                           fmt.blockAlign),
                    error);

    return Decode(data, dataSize, fmt, out);
}

}  // namespace

// Decodes into a local and moves it to out at the end, so a failure halfway, even an exception,
// leaves out empty.
WavError ParseWav(const uint8_t* bytes, size_t size, WavData& out, std::wstring& error)
{
    out = WavData();
    error.clear();
    WavData wav;
    WavError e;
    try {
        e = ParseWavImpl(bytes, size, wav, error);
    } catch (const std::exception&) {
        e = WavError::OutOfMemory;
        error = L"out of memory decoding the samples";
    }
    if (e == WavError::None)
        out = std::move(wav);
    return e;
}

// An empty file needs no case of its own: it reaches ParseWav with size 0 and comes back as
// NotRiffWave.
WavError ReadWavFile(const std::wstring& path, WavData& out, std::wstring& error)
{
    out = WavData();
    error.clear();

    const win32::UniqueHandle file =
        win32::FileHandle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file)
        return Fail(WavError::OpenFailed,
                    Format(L"cannot open '%ls' (Win32 error %lu)", path.c_str(), ::GetLastError()), error);

    LARGE_INTEGER fileSize = {};
    if (!::GetFileSizeEx(file.get(), &fileSize))
        return Fail(WavError::ReadFailed,
                    Format(L"cannot read '%ls' (Win32 error %lu)", path.c_str(), ::GetLastError()), error);
    if (fileSize.QuadPart > LONGLONG(kMaxFileBytes))
        return Fail(WavError::TooLarge, Format(L"'%ls' is larger than 512 MiB", path.c_str()), error);

    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size_t(fileSize.QuadPart));
    } catch (const std::exception&) {
        return Fail(WavError::OutOfMemory, L"out of memory reading the file", error);
    }

    size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        // Cannot be cut by the cast, since the size was held to kMaxFileBytes above.
        const DWORD want = DWORD(bytes.size() - done);
        if (!::ReadFile(file.get(), bytes.data() + done, want, &got, nullptr))
            return Fail(WavError::ReadFailed,
                        Format(L"cannot read '%ls' (Win32 error %lu)", path.c_str(), ::GetLastError()),
                        error);
        if (got == 0)
            break;  // the file shrank while we read it; parse what is there
        done += got;
    }
    // Drops the zero bytes that were never read, so they are not taken for samples.
    bytes.resize(done);
    return ParseWav(bytes.data(), bytes.size(), out, error);
}

BlockPeaks ComputeBlockPeaks(const WavData& wav, unsigned blockMs)
{
    BlockPeaks result;
    result.isFloat = wav.isFloat;
    const uint64_t frames = wav.FrameCount();
    if (blockMs == 0 || wav.sampleRate == 0 || frames == 0)
        return result;

    // Frames per block scaled by 1000; rate and blockMs are 32-bit, so exact.
    const uint64_t perBlock1000 = uint64_t(wav.sampleRate) * blockMs;
    const uint64_t total1000 = frames * 1000;
    // Rounds up, so a remainder gets its own block: 2300 frames at 11025 Hz and 50 ms are 2300000
    // / 551250, that is 4 and a rest, so 5 blocks.
    const uint64_t count = total1000 / perBlock1000 + (total1000 % perBlock1000 != 0 ? 1 : 0);
    // k * perBlock1000 / 1000 without overflowing 64 bits.
    auto blockStart = [&](uint64_t k) {
        // Splits the product into whole and leftover thousandths. At 11025 Hz and 50 ms these are
        // 551 and 250, so blocks start at 0, 551, 1102, 1653 and 2205: the fourth is one frame
        // longer. The result is held to frames, which ends the last block.
        uint64_t start = k * (perBlock1000 / 1000) + k * (perBlock1000 % 1000) / 1000;
        return start < frames ? start : frames;
    };

    // Mono reads left twice through the reference, without a copy.
    const std::vector<float>& right = wav.channels == 2 ? wav.right : wav.left;
    const bool intSource = !wav.isFloat;
    // The floor comes before the magnitude for integers: a 24-bit -1 scales to -1/256, floors to
    // -1 and counts as 1, while +1 counts as 0. Float samples lose their sign first.
    auto intMagnitude = [intSource](float x) {
        // Integer sources are exact in the float, so floor(x * 32768) is the
        // 16-bit-scale value (v>>8 for 24-bit, (v-128)*256 for 8-bit).
        double scaled =
            intSource ? std::floor(double(x) * 32768.0) : std::floor(std::fabs(double(x)) * 32768.0);
        double mag = std::fabs(scaled);
        // Also catches infinity and float samples above full scale before the conversion to int,
        // which would be undefined for them.
        return mag >= 32767.0 ? 32767 : int(mag);
    };

    result.blocks.resize(size_t(count));
    for (uint64_t k = 0; k < count; ++k) {
        BlockPeak& peak = result.blocks[size_t(k)];
        // One block's end is the next one's start, so no frame is missed or counted twice.
        const size_t end = size_t(blockStart(k + 1));
        for (size_t i = size_t(blockStart(k)); i < end; ++i) {
            const float l = wav.left[i];
            const float r = right[i];
            // NaN must not reach intMagnitude, where its conversion to int is undefined. A block
            // of nothing but NaN keeps its zero peaks.
            if (!std::isnan(l)) {
                double a = std::fabs(double(l));
                if (a > peak.dLeft)
                    peak.dLeft = a;
                int m = intMagnitude(l);
                if (m > peak.intLeft)
                    peak.intLeft = m;
            }
            if (!std::isnan(r)) {
                double a = std::fabs(double(r));
                if (a > peak.dRight)
                    peak.dRight = a;
                int m = intMagnitude(r);
                if (m > peak.intRight)
                    peak.intRight = m;
            }
        }
    }
    return result;
}

}  // namespace demo
