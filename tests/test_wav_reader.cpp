// The demo host's WAV reader on small files written here: every supported
// format decoded to the exact sample values, chunk layout variations, each
// kind of bad input refused with its own code and one line of reason, and
// the 50 ms block peaks that the host hands to the meters.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "WavReader.h"

namespace {

using Bytes = std::vector<uint8_t>;
using demo::WavError;

// Appends the low 16 bits of v, low byte first, the order RIFF uses for numbers; higher bits are
// dropped. 8000, which is 0x1F40, becomes 40 1F.
void Put16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// The low half goes first, so all four bytes come out in little-endian order: 44100, which is
// 0xAC44, becomes 44 AC 00 00.
void Put32(Bytes& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Copies exactly four characters and no terminator, so id needs at least four. That is why "fmt "
// carries its trailing space.
void PutId(Bytes& b, const char* id)
{
    b.insert(b.end(), id, id + 4);
}

// The size field counts the body alone, never the pad byte. A body of 5 bytes is written as size
// 5, the 5 bytes and one zero, so the next chunk starts at an even offset.
void PutChunk(Bytes& b, const char* id, const Bytes& body, bool pad = true)
{
    PutId(b, id);
    Put32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (pad && (body.size() & 1))
        b.push_back(0);
}

constexpr uint16_t kPcm = 1;
constexpr uint16_t kFloat = 3;
constexpr uint16_t kExtensible = 0xFFFE;

// Filled by position in the tests, so the order of the members matters; the last two may be left
// out. {kPcm, 2, 8000, 16, 0, 2} sets blockAlignDelta to 2.
struct Format {
    uint16_t tag;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    uint16_t subFormat = 0;  // for kExtensible
    // Added to the computed block align to write a wrong one on purpose: 16-bit stereo gives 4,
    // and a delta of 2 stores 6.
    int blockAlignDelta = 0;
};

// Gives a body of 16 bytes for a plain tag and 40 for kExtensible, whose extra fields follow the
// common ones.
Bytes FmtBody(const Format& f)
{
    Bytes b;
    // The division drops a remainder, so 12 bits count as 1 byte and 4 bits as 0. The cases with
    // such widths therefore carry an odd block align too, yet expect UnsupportedFormat.
    const uint16_t align = uint16_t(f.channels * (f.bits / 8) + f.blockAlignDelta);
    Put16(b, f.tag);
    Put16(b, f.channels);
    Put32(b, f.rate);
    Put32(b, f.rate * align);
    Put16(b, align);
    Put16(b, f.bits);
    if (f.tag == kExtensible) {
        // Size of the extension after this field: 2 bytes of valid bits, 4 of channel mask and 16
        // of sub-format GUID.
        Put16(b, 22);
        Put16(b, f.bits);  // valid bits
        Put32(b, 0);       // channel mask
        // {subFormat-0000-0010-8000-00AA00389B71}
        Put32(b, f.subFormat);
        // The GUID's two 16-bit fields are stored low byte first, which turns 0010 into 10 00; the
        // last eight bytes stand in the order they are written in text.
        const uint8_t tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        b.insert(b.end(), tail, tail + 12);
    }
    return b;
}

// RIFF/WAVE around the given chunks, with a correct RIFF size.
Bytes Riff(const Bytes& chunks)
{
    Bytes b;
    PutId(b, "RIFF");
    // The RIFF size leaves out its own 8 bytes of id and size but includes the 4 bytes of "WAVE".
    Put32(b, uint32_t(4 + chunks.size()));
    PutId(b, "WAVE");
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

Bytes Wave(const Format& f, const Bytes& data)
{
    Bytes chunks;
    PutChunk(chunks, "fmt ", FmtBody(f));
    PutChunk(chunks, "data", data);
    return Riff(chunks);
}

// Values are given interleaved, frame by frame. The casts keep the two's complement bits: -1000
// becomes 0xFC18, stored as 18 FC.
Bytes Samples16(const std::vector<int>& values)
{
    Bytes b;
    for (int v : values)
        Put16(b, uint32_t(uint16_t(int16_t(v))));
    return b;
}

// Keeps the low three bytes of the two's complement value, low byte first: -256 becomes 00 FF FF.
Bytes Samples24(const std::vector<int>& values)
{
    Bytes b;
    for (int v : values) {
        const uint32_t u = uint32_t(v) & 0xFFFFFF;
        b.push_back(uint8_t(u));
        b.push_back(uint8_t(u >> 8));
        b.push_back(uint8_t(u >> 16));
    }
    return b;
}

// Copies the floats as they lie in memory, which matches the file's byte order because Windows is
// little-endian.
Bytes SamplesFloat(const std::vector<float>& values)
{
    Bytes b(values.size() * 4);
    std::memcpy(b.data(), values.data(), b.size());
    return b;
}

Bytes SamplesDouble(const std::vector<double>& values)
{
    Bytes b(values.size() * 8);
    std::memcpy(b.data(), values.data(), b.size());
    return b;
}

// Files in the temp folder, removed when the test ends.
class WavReaderTest : public ::testing::Test {
protected:
    // The process id in the name keeps test runs going on at the same time from overwriting each
    // other's files. If the assertion fails, the test body does not run.
    void SetUp() override
    {
        wchar_t dir[MAX_PATH];
        ASSERT_NE(::GetTempPathW(MAX_PATH, dir), 0u);
        m_base = std::wstring(dir) + L"qzdemo_wav_" + std::to_wstring(::GetCurrentProcessId()) + L"_";
    }
    void TearDown() override
    {
        for (const auto& path : m_files)
            ::DeleteFileW(path.c_str());
    }

    // The number of paths so far names the file, so each call in a test gets a new one. The path
    // is recorded before the file is created, so TearDown also covers a write that failed.
    std::wstring Write(const Bytes& bytes)
    {
        const std::wstring path = m_base + std::to_wstring(m_files.size()) + L".wav";
        m_files.push_back(path);
        // Share mode 0 locks others out while the handle is open, so it must be closed before the
        // reader opens the path. CREATE_ALWAYS replaces a leftover file of the same name.
        HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        // With no bytes the file still exists at length zero, which the "empty file" case needs.
        if (!bytes.empty()) {
            EXPECT_TRUE(::WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr));
        }
        ::CloseHandle(h);
        return path;
    }

    WavError Read(const Bytes& bytes, demo::WavData& wav, std::wstring& error)
    {
        return demo::ReadWavFile(Write(bytes), wav, error);
    }

    std::wstring m_base;
    std::vector<std::wstring> m_files;
};

// channels is the number kept after decoding, sourceChannels the number in the file. For mono,
// right stays empty.
struct Decoded {
    const char* name;
    Bytes file;
    unsigned rate, channels, sourceChannels, bits;
    bool isFloat;
    std::vector<float> left, right;
};

// Samples are compared for exact equality. That works because integer samples of up to 24 bits
// divided by a power of two fit a float without rounding.
TEST_F(WavReaderTest, DecodesEverySupportedFormat)
{
    Bytes lpcm;  // a list chunk of odd size before the format, with its pad byte
    // The reader must step over 6 bytes here, not 5, or it would look for the next id one byte too
    // early.
    PutChunk(lpcm, "LIST", Bytes{'I', 'N', 'F', 'O', 'x'});
    PutChunk(lpcm, "fmt ", FmtBody({kPcm, 1, 8000, 16}));
    PutChunk(lpcm, "data", Samples16({1000, -1000}));

    Bytes dataFirst;  // data before fmt, and a wrong RIFF size as streaming writers leave it
    PutChunk(dataFirst, "data", Samples16({7, -7}));
    PutChunk(dataFirst, "fmt ", FmtBody({kPcm, 1, 8000, 16}));
    Bytes streamed = Riff(dataFirst);
    // Bytes 4 to 7 hold the RIFF size, so it now claims far more than the file has; the read must
    // still succeed.
    streamed[4] = streamed[5] = streamed[6] = streamed[7] = 0xFF;

    // 8-bit samples are unsigned around 128, so 64 gives (64 - 128) / 128 = -0.5. 16-bit ones are
    // divided by 32768 and 24-bit ones by 8388608. Stereo is split by frame: -32768, 32767, 16384,
    // -1 puts the first and third values in left. Float values beyond 1.0, such as -1.5, are kept
    // unclamped.
    const std::vector<Decoded> cases = {
        {"8-bit mono",
         Wave({kPcm, 1, 8000, 8}, Bytes{0, 128, 255, 64}),
         8000,
         1,
         1,
         8,
         false,
         {-1.0f, 0.0f, 127 / 128.0f, -0.5f},
         {}},
        {"16-bit stereo",
         Wave({kPcm, 2, 44100, 16}, Samples16({-32768, 32767, 16384, -1})),
         44100,
         2,
         2,
         16,
         false,
         {-1.0f, 0.5f},
         {32767 / 32768.0f, -1 / 32768.0f}},
        {"24-bit stereo",
         Wave({kPcm, 2, 48000, 24}, Samples24({-8388608, 8388607, 4194304, -256})),
         48000,
         2,
         2,
         24,
         false,
         {-1.0f, 0.5f},
         {8388607 / 8388608.0f, -256 / 8388608.0f}},
        {"32-bit float stereo",
         Wave({kFloat, 2, 22050, 32}, SamplesFloat({0.25f, -1.5f, 1.0f, 0.0f})),
         22050,
         2,
         2,
         32,
         true,
         {0.25f, 1.0f},
         {-1.5f, 0.0f}},
        {"64-bit float mono",
         Wave({kFloat, 1, 11025, 64}, SamplesDouble({0.125, -0.75})),
         11025,
         1,
         1,
         64,
         true,
         {0.125f, -0.75f},
         {}},
        {"extensible PCM, 4 channels keep the first two",
         Wave({kExtensible, 4, 8000, 16, kPcm}, Samples16({100, 200, 300, 400, -100, -200, -300, -400})),
         8000,
         2,
         4,
         16,
         false,
         {100 / 32768.0f, -100 / 32768.0f},
         {200 / 32768.0f, -200 / 32768.0f}},
        {"extensible float stereo",
         Wave({kExtensible, 2, 8000, 32, kFloat}, SamplesFloat({0.5f, -0.5f})),
         8000,
         2,
         2,
         32,
         true,
         {0.5f},
         {-0.5f}},
        {"odd chunk before fmt", Riff(lpcm), 8000, 1, 1, 16, false, {1000 / 32768.0f, -1000 / 32768.0f}, {}},
        {"data first, RIFF size wrong", streamed, 8000, 1, 1, 16, false, {7 / 32768.0f, -7 / 32768.0f}, {}},
    };
    for (const Decoded& c : cases) {
        SCOPED_TRACE(c.name);
        demo::WavData wav;
        // Old text in error shows that a successful read clears it.
        std::wstring error = L"stale";
        // Stops the whole test on a failure, since the fields below mean nothing without a decoded
        // file.
        ASSERT_EQ(Read(c.file, wav, error), WavError::None);
        EXPECT_TRUE(error.empty());
        EXPECT_EQ(wav.sampleRate, c.rate);
        EXPECT_EQ(wav.channels, c.channels);
        EXPECT_EQ(wav.sourceChannels, c.sourceChannels);
        EXPECT_EQ(wav.bitsPerSample, c.bits);
        EXPECT_EQ(wav.isFloat, c.isFloat);
        EXPECT_EQ(wav.left, c.left);
        EXPECT_EQ(wav.right, c.right);
    }
}

struct Bad {
    const char* name;
    Bytes file;
    WavError expected;
};

TEST_F(WavReaderTest, RefusesBadInputWithOneLineOfReason)
{
    const Bytes good = Wave({kPcm, 2, 8000, 16}, Samples16({1, 2, 3, 4}));
    Bytes truncatedData = good;
    truncatedData.resize(truncatedData.size() - 3);  // the data chunk claims 8 bytes, 5 remain
    Bytes noData;
    PutChunk(noData, "fmt ", FmtBody({kPcm, 1, 8000, 16}));
    Bytes noFmt;
    PutChunk(noFmt, "data", Samples16({1, 2}));
    Bytes shortFmt;
    // 14 bytes end just before the bits-per-sample field, two short of the smallest format body.
    PutChunk(shortFmt, "fmt ", Bytes(14, 0));
    PutChunk(shortFmt, "data", Samples16({1, 2}));
    // The fmt header is appended after the RIFF size was set to 4, and claims 16 bytes where 6
    // follow. Expecting BadFmtChunk, not MissingFmt, means the reader must look beyond the stated
    // RIFF size.
    Bytes cutFmt = Riff(Bytes{});
    PutId(cutFmt, "fmt ");
    Put32(cutFmt, 16);
    cutFmt.resize(cutFmt.size() + 6);
    Bytes notWave = good;
    std::memcpy(notWave.data() + 8, "AVI ", 4);

    // Each file aims at one fault. For the wrong block align, 12 data bytes are whole frames at
    // both the stored 6 and the correct 4, so PartialFrame cannot apply. In the last case 6 bytes
    // are one and a half frames of 4.
    const std::vector<Bad> cases = {
        {"empty file", Bytes{}, WavError::NotRiffWave},
        {"text file", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'a', 'v', 'e', '!', '\n'},
         WavError::NotRiffWave},
        {"RIFF but not WAVE", notWave, WavError::NotRiffWave},
        {"header only", Bytes(good.begin(), good.begin() + 12), WavError::MissingFmt},
        {"no fmt chunk", Riff(noFmt), WavError::MissingFmt},
        {"no data chunk", Riff(noData), WavError::MissingData},
        {"fmt chunk too short", Riff(shortFmt), WavError::BadFmtChunk},
        {"fmt chunk cut off", cutFmt, WavError::BadFmtChunk},
        {"ADPCM", Wave({2, 1, 8000, 4}, Bytes(8, 0)), WavError::UnsupportedFormat},
        {"32-bit integer PCM", Wave({kPcm, 1, 8000, 32}, Bytes(8, 0)), WavError::UnsupportedFormat},
        {"12-bit PCM", Wave({kPcm, 1, 8000, 12}, Bytes(8, 0)), WavError::UnsupportedFormat},
        {"16-bit float", Wave({kFloat, 1, 8000, 16}, Bytes(8, 0)), WavError::UnsupportedFormat},
        {"extensible with another sub-format", Wave({kExtensible, 1, 8000, 16, 2}, Bytes(8, 0)),
         WavError::UnsupportedFormat},
        {"no channels", Wave({kPcm, 0, 8000, 16}, Bytes(8, 0)), WavError::NoChannels},
        {"sample rate 0", Wave({kPcm, 1, 0, 16}, Bytes(8, 0)), WavError::BadSampleRate},
        {"block align wrong", Wave({kPcm, 2, 8000, 16, 0, 2}, Bytes(12, 0)), WavError::BadBlockAlign},
        {"truncated data", truncatedData, WavError::TruncatedData},
        {"half a frame of data", Wave({kPcm, 2, 8000, 16}, Bytes(6, 0)), WavError::PartialFrame},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        demo::WavData wav;
        // Filled beforehand so that the checks below prove a failed read resets the output.
        wav.sampleRate = 1;
        wav.left = {0.5f};
        std::wstring error;
        EXPECT_EQ(Read(c.file, wav, error), c.expected);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find(L'\n'), std::wstring::npos);
        // Nothing of a failed read is left behind.
        EXPECT_EQ(wav.sampleRate, 0u);
        EXPECT_TRUE(wav.left.empty());
    }

    demo::WavData wav;
    std::wstring error;
    // Write names its files by number, so this name is never created by the fixture.
    EXPECT_EQ(demo::ReadWavFile(m_base + L"missing.wav", wav, error), WavError::OpenFailed);
    EXPECT_NE(error.find(L"missing.wav"), std::wstring::npos);
}

// A file cut anywhere before its last byte is refused, whatever chunk the
// cut falls in.
TEST_F(WavReaderTest, EveryShortenedFileIsRefused)
{
    const Bytes good = Wave({kPcm, 2, 8000, 16}, Samples16({1, 2, 3, 4}));
    for (size_t n = 0; n < good.size(); ++n) {
        Bytes prefix(good.begin(), good.begin() + n);
        // Drops spare capacity, so a read past the prefix leaves the buffer, where a memory
        // checker can notice it. At n = 0 the data pointer may be null.
        prefix.shrink_to_fit();
        demo::WavData wav;
        std::wstring error;
        EXPECT_NE(demo::ParseWav(prefix.data(), prefix.size(), wav, error), WavError::None) << n << " bytes";
    }
}

// Builds decoded audio without a file. An empty right means mono; otherwise both sides should have
// the same length. Integer recordings are marked 16-bit, even when a test uses a value from
// another width.
demo::WavData Recording(unsigned rate, bool isFloat, std::vector<float> left, std::vector<float> right = {})
{
    demo::WavData wav;
    wav.sampleRate = rate;
    wav.channels = right.empty() ? 1 : 2;
    wav.sourceChannels = wav.channels;
    wav.bitsPerSample = isFloat ? 32 : 16;
    wav.isFloat = isFloat;
    wav.left = std::move(left);
    wav.right = std::move(right);
    return wav;
}

TEST(BlockPeaks, BlocksFollowTheClockAndTheLastPartialCounts)
{
    // 1000 frames a second: 50 per block; 120 frames are 3 blocks (50, 50, 20).
    std::vector<float> left(120, 0.0f);
    // One peak per block: frame 10 falls in 0 to 49, 60 in 50 to 99, and 119 is the last frame of
    // the short block. Times 32768 they give 8192, 16384 and 4096; the sign is dropped.
    left[10] = 0.25f;
    left[60] = -0.5f;
    left[119] = 0.125f;
    const demo::BlockPeaks peaks = demo::ComputeBlockPeaks(Recording(1000, false, left), 50);
    // An assertion, because the lines below index up to blocks[2].
    ASSERT_EQ(peaks.blocks.size(), 3u);
    EXPECT_FALSE(peaks.isFloat);
    EXPECT_EQ(peaks.blocks[0].intLeft, 8192);
    EXPECT_EQ(peaks.blocks[1].intLeft, 16384);
    EXPECT_EQ(peaks.blocks[2].intLeft, 4096);
    // Mono repeats left in right.
    EXPECT_EQ(peaks.blocks[1].intRight, 16384);
    EXPECT_DOUBLE_EQ(peaks.blocks[1].dRight, 0.5);

    // 44100 a second: blocks of 2205 frames, no drift.
    const demo::BlockPeaks cd =
        demo::ComputeBlockPeaks(Recording(44100, false, std::vector<float>(44100)), 50);
    // 44100 / 2205 is exactly 20. A block even one frame shorter would leave a remainder and make
    // a 21st.
    EXPECT_EQ(cd.blocks.size(), 20u);
    // No frames, or a block length of 0 ms, give an empty list.
    EXPECT_TRUE(demo::ComputeBlockPeaks(Recording(44100, false, {}), 50).blocks.empty());
    EXPECT_TRUE(demo::ComputeBlockPeaks(Recording(44100, false, {0.5f}), 0).blocks.empty());
}

// At 20 frames a second, 50 ms is exactly one frame, so each one-frame recording here makes one
// block.
TEST(BlockPeaks, IntegerPeaksOnThe16BitScale)
{
    // Full-scale negative clamps to 32767; 24-bit and 8-bit land on the
    // 16-bit scale; float is |x| x 32768, clamped.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // -1.0 scales to 32768, one above the 16-bit maximum, so only the integer peak is clamped. 256
    // / 8388608 equals 1 / 32768, which gives 1.
    const demo::BlockPeaks pcm =
        demo::ComputeBlockPeaks(Recording(20, false, {-1.0f}, {-256 / 8388608.0f}), 50);
    ASSERT_EQ(pcm.blocks.size(), 1u);
    EXPECT_EQ(pcm.blocks[0].intLeft, 32767);
    EXPECT_EQ(pcm.blocks[0].intRight, 1);
    EXPECT_DOUBLE_EQ(pcm.blocks[0].dLeft, 1.0);

    const demo::BlockPeaks eight = demo::ComputeBlockPeaks(Recording(20, false, {127 / 128.0f}), 50);
    EXPECT_EQ(eight.blocks[0].intLeft, 127 * 256);

    // NaN counts as silence in both peaks. For -1.5 the integer peak stops at 32767 while the
    // double keeps 1.5, so the overshoot is not lost.
    const demo::BlockPeaks flt = demo::ComputeBlockPeaks(Recording(20, true, {nan}, {-1.5f}), 50);
    ASSERT_EQ(flt.blocks.size(), 1u);
    EXPECT_TRUE(flt.isFloat);
    EXPECT_EQ(flt.blocks[0].intLeft, 0);
    EXPECT_DOUBLE_EQ(flt.blocks[0].dLeft, 0.0);
    EXPECT_EQ(flt.blocks[0].intRight, 32767);
    EXPECT_DOUBLE_EQ(flt.blocks[0].dRight, 1.5);
}

}  // namespace
