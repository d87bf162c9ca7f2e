// Writes pictures through WIC and decodes them again to check every pixel,
// the GIF frame count and the per-frame delay.
#include <gtest/gtest.h>

#include "../tools/demo/ImageWriter.h"

#include <propidl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using demo::ComPtr;

// Patterned pictures go out through WritePng or WriteAnimatedGif, come back through ReadPng or
// DecodeGif, and are compared with the source held in memory. Picture makes the input,
// ExpectPixels compares one decoded image, and ExpectGif adds the frame count, delays and loop
// block. The ImageWriterTest fixture keeps COM open while a test runs and hands out temporary
// paths that it deletes afterwards. The GifBlocks tests need neither: they give
// AddGifAnimationBlocks a small byte stream and compare the bytes. Refused calls are checked by
// their result and by what they must not leave behind or alter.
std::string Hex(HRESULT hr)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
    return buf;
}

// Asks for the attributes, so a directory counts as existing too, and a query that fails for
// whatever reason counts as missing.
bool FileExists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Top-down BGRX picture with a pattern that differs in every channel and
// garbage in the unused fourth byte.
struct Picture {
    int width;
    int height;
    // Bytes from one row to the next, padding included: 3 pixels with 8 bytes of padding give 20.
    int stride;
    std::vector<BYTE> bits;

    Picture(int w, int h, int padding, unsigned seed) : width(w), height(h), stride(w * 4 + padding)
    {
        // The padding gets a non-zero value too, so a writer that steps by width * 4 instead of
        // stride picks up 0xCD bytes and fails the comparison.
        bits.assign(size_t(stride) * size_t(h), 0xCD);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                BYTE* p = Pixel(x, y);
                // The casts wrap modulo 256. With seed 11, pixel (1, 0) gets 48, 33 and 106, so
                // swapped channels show up.
                p[0] = BYTE(x * 37 + seed);
                p[1] = BYTE(y * 53 + seed * 3);
                p[2] = BYTE((x ^ y) * 29 + seed * 7);
                p[3] = 0x5A;
            }
    }
    BYTE* Pixel(int x, int y) { return bits.data() + size_t(y) * size_t(stride) + size_t(x) * 4; }
    const BYTE* Pixel(int x, int y) const { return bits.data() + size_t(y) * size_t(stride) + size_t(x) * 4; }

    // The same picture stored bottom-up, as in a bottom-up DIB.
    std::vector<BYTE> BottomUp() const
    {
        // Row y moves to height - 1 - y with its padding, so the stride stays positive and
        // unchanged. Of 5 rows, row 0 becomes row 4 and row 2 stays.
        std::vector<BYTE> flipped(bits.size());
        for (int y = 0; y < height; ++y)
            std::copy_n(bits.data() + size_t(y) * stride, stride,
                        flipped.data() + size_t(height - 1 - y) * stride);
        return flipped;
    }
};

// Compares decoded BGRA against the BGRX source; tolerance 0 means exact.
// Reports the first differing pixel only, with both values.
void ExpectPixels(const Picture& want, const std::vector<BYTE>& bgra, int tolerance, const char* label)
{
    // The decoded rows are tight, without the source's padding. A wrong size ends this helper
    // before the indexing below could run past the buffer; the calling test itself goes on.
    ASSERT_EQ(bgra.size(), size_t(want.width) * want.height * 4) << label;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x) {
            const BYTE* w = want.Pixel(x, y);
            const BYTE* g = &bgra[(size_t(y) * want.width + x) * 4];
            // Alpha must be 255 whatever the tolerance is. The source's own fourth byte is left
            // out of the comparison, as it holds garbage.
            bool same = g[3] == 0xFF;
            for (int c = 0; c < 3; ++c)
                same = same && std::abs(int(g[c]) - int(w[c])) <= tolerance;
            if (!same) {
                ADD_FAILURE() << label << ": pixel (" << x << "," << y << ") BGRA is " << int(g[0]) << ","
                              << int(g[1]) << "," << int(g[2]) << "," << int(g[3]) << ", want " << int(w[0])
                              << "," << int(w[1]) << "," << int(w[2]) << ",255 (tolerance " << tolerance
                              << ")";
                return;
            }
        }
}

// COM has to outlive the interface pointers. Those are locals of the test body or its helpers, so
// they are released before TearDown calls CoUninitialize.
class ImageWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_TRUE(SUCCEEDED(hr)) << "CoInitializeEx " << Hex(hr);
        // Set only after success, since CoUninitialize must balance a successful CoInitializeEx
        // and TearDown also runs when SetUp stops at an assertion.
        m_comInit = true;
        wchar_t dir[MAX_PATH];
        ASSERT_NE(::GetTempPathW(MAX_PATH, dir), 0u);
        // The process id keeps test processes that run at the same time from sharing files.
        // GetTempPathW ends its result with a backslash, so the name can follow directly.
        m_base = std::wstring(dir) + L"qzdemo_img_" + std::to_wstring(::GetCurrentProcessId()) + L"_";
    }
    void TearDown() override
    {
        // The result is ignored because many of these paths never became files.
        for (const auto& path : m_files)
            ::DeleteFileW(path.c_str());
        if (m_comInit)
            ::CoUninitialize();
    }

    // Registers the path for TearDown and removes a leftover file at once, so that a later
    // existence check speaks only about the current call. Asking for the same name again is fine:
    // it is listed twice and the second delete finds nothing.
    std::wstring TempPath(const wchar_t* name)
    {
        m_files.push_back(m_base + name);
        ::DeleteFileW(m_files.back().c_str());
        return m_files.back();
    }

private:
    bool m_comInit = false;
    std::wstring m_base;
    std::vector<std::wstring> m_files;
};

TEST_F(ImageWriterTest, PngRoundTripsEveryPixel)
{
    struct Case {
        const char* label;
        int width, height, padding;
        // Tells WritePng that the first row in memory is the lowest one. The stride passed along
        // is positive in both orders.
        bool bottomUp;
    } const cases[] = {
        {"7x5 top-down, tight stride", 7, 5, 0, false},
        {"7x5 bottom-up, tight stride", 7, 5, 0, true},
        {"3x4 top-down, padded stride", 3, 4, 8, false},
        {"3x4 bottom-up, padded stride", 3, 4, 8, true},
        {"1x1", 1, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Picture pic(c.width, c.height, c.padding, 11);
        // Only the memory order changes. The comparison below uses the top-down pic in both
        // orders, so a flip that is missed or done twice fails.
        const std::vector<BYTE> source = c.bottomUp ? pic.BottomUp() : pic.bits;
        const std::wstring path = TempPath(L"roundtrip.png");

        HRESULT hr = demo::WritePng(path, c.width, c.height, source.data(), pic.stride, c.bottomUp);
        ASSERT_EQ(hr, S_OK) << Hex(hr);

        // Impossible sizes, so a read that succeeds without setting them is noticed.
        int width = -1, height = -1;
        std::vector<BYTE> bgra;
        hr = demo::ReadPng(path, width, height, bgra);
        ASSERT_EQ(hr, S_OK) << Hex(hr);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        ExpectPixels(pic, bgra, 0, c.label);
    }
}

TEST_F(ImageWriterTest, PngRejectsBadArgumentsAndWritesNothing)
{
    const Picture pic(4, 3, 0, 1);
    const std::wstring path = TempPath(L"rejected.png");
    // A row of 4 pixels takes 16 bytes, which makes 15 the largest stride that is too short. Each
    // row has one wrong argument and is otherwise valid.
    struct Case {
        const char* label;
        std::wstring path;
        int width, height;
        const BYTE* bits;
        int stride;
    } const cases[] = {
        {"empty path", L"", 4, 3, pic.bits.data(), 16},
        {"null pixels", path, 4, 3, nullptr, 16},
        {"zero width", path, 0, 3, pic.bits.data(), 16},
        {"negative height", path, 4, -3, pic.bits.data(), 16},
        {"stride shorter than a row", path, 4, 3, pic.bits.data(), 15},
        {"negative stride", path, 4, 3, pic.bits.data(), -16},
    };
    for (const Case& c : cases) {
        HRESULT hr = demo::WritePng(c.path, c.width, c.height, c.bits, c.stride, false);
        EXPECT_EQ(hr, E_INVALIDARG) << c.label << ": " << Hex(hr);
        // Looks at the shared path and not at c.path, because the first case has no file name to
        // look for.
        EXPECT_FALSE(FileExists(path)) << c.label;
    }
}

TEST_F(ImageWriterTest, FailuresReturnAnHresultAndLeaveOutputsAlone)
{
    const Picture pic(2, 2, 0, 1);
    // The file name is valid but its folder does not exist, so the failure comes from creating the
    // file and not from the argument checks. Its exact code is left open.
    const std::wstring missingDir = TempPath(L"no_such_dir\\x.png");
    HRESULT hr = demo::WritePng(missingDir, 2, 2, pic.bits.data(), pic.stride, false);
    EXPECT_TRUE(FAILED(hr)) << Hex(hr);

    // Recognisable values in all three outputs, to prove that a failed read assigns none of them.
    int width = 0xdead, height = 0xbeef;
    std::vector<BYTE> bgra(3, 0x77);
    hr = demo::ReadPng(TempPath(L"missing.png"), width, height, bgra);
    EXPECT_TRUE(FAILED(hr)) << Hex(hr);
    EXPECT_EQ(width, 0xdead);
    EXPECT_EQ(height, 0xbeef);
    EXPECT_EQ(bgra, std::vector<BYTE>(3, 0x77));
}

// Reads a GIF back: frame count, each frame's delay and pixels.
struct DecodedGif {
    UINT frameCount = 0;
    std::vector<int> delays;  // -1 where the frame had no readable delay
    std::vector<std::vector<BYTE>> frames;
    bool loopExtension = false;
};

// Stops at the first failing call and returns its code, leaving gif partly filled, so callers must
// check the result first. Metadata that can't be read is no failure: it shows as a delay of -1 or
// loopExtension false.
HRESULT DecodeGif(const std::wstring& path, DecodedGif& gif)
{
    ComPtr<IWICImagingFactory> factory;
    HRESULT hr = demo::CreateWicFactory(factory);
    if (FAILED(hr))
        return hr;
    ComPtr<IWICBitmapDecoder> decoder;
    hr = factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnLoad,
                                            &decoder);
    if (FAILED(hr))
        return hr;
    hr = decoder->GetFrameCount(&gif.frameCount);
    if (FAILED(hr))
        return hr;

    ComPtr<IWICMetadataQueryReader> global;
    if (SUCCEEDED(decoder->GetMetadataQueryReader(&global))) {
        PROPVARIANT v;
        PropVariantInit(&v);
        // The type is checked before the union member is read. The identifier is 11 bytes without
        // a terminator, hence the length test and memcmp. Only the name is examined, not the loop
        // count.
        if (SUCCEEDED(global->GetMetadataByName(L"/appext/application", &v)) && v.vt == (VT_UI1 | VT_VECTOR))
            gif.loopExtension = v.caub.cElems == 11 && std::memcmp(v.caub.pElems, "NETSCAPE2.0", 11) == 0;
        // Frees the byte vector that the query allocated. It also runs after a failed query, which
        // is why the value was initialised first.
        PropVariantClear(&v);
    }

    for (UINT i = 0; i < gif.frameCount; ++i) {
        ComPtr<IWICBitmapFrameDecode> frame;
        hr = decoder->GetFrame(i, &frame);
        if (FAILED(hr))
            return hr;
        // Kept apart from 0, which a file can really store as a delay.
        int delay = -1;
        ComPtr<IWICMetadataQueryReader> reader;
        if (SUCCEEDED(frame->GetMetadataQueryReader(&reader))) {
            PROPVARIANT v;
            PropVariantInit(&v);
            if (SUCCEEDED(reader->GetMetadataByName(L"/grctlext/Delay", &v)) && v.vt == VT_UI2)
                delay = v.uiVal;
            PropVariantClear(&v);
        }
        gif.delays.push_back(delay);

        UINT w = 0, h = 0;
        frame->GetSize(&w, &h);
        ComPtr<IWICFormatConverter> converter;
        hr = factory->CreateFormatConverter(&converter);
        // GIF frames are palette-based, so they are converted to 32-bit BGRA before the comparison
        // with the pictures.
        if (SUCCEEDED(hr))
            hr = converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                       nullptr, 0.0, WICBitmapPaletteTypeCustom);
        std::vector<BYTE> bgra(size_t(w) * h * 4);
        // A null rectangle copies the whole frame, and w * 4 packs the rows tightly, the layout
        // that ExpectPixels expects.
        if (SUCCEEDED(hr))
            hr = converter->CopyPixels(nullptr, w * 4, UINT(bgra.size()), bgra.data());
        if (FAILED(hr))
            return hr;
        // One entry per frame, as with delays, so the same index fits both vectors.
        gif.frames.push_back(std::move(bgra));
    }
    return S_OK;
}

// Copies the raw rows with their padding, so the caller must pass the pictures' stride along with
// them.
std::vector<std::vector<BYTE>> Buffers(const std::vector<Picture>& pics)
{
    std::vector<std::vector<BYTE>> frames;
    for (const auto& p : pics)
        frames.push_back(p.bits);
    return frames;
}

// Three frames, each with its own pattern, so a frame written twice or lost
// shows up in the pixels.
std::vector<Picture> Frames(int width, int height, int padding, unsigned seedStep)
{
    std::vector<Picture> pics;
    // A step of 40 gives the seeds 0, 40 and 80.
    for (unsigned i = 0; i < 3; ++i)
        pics.emplace_back(width, height, padding, i * seedStep);
    return pics;
}

// Decodes what was written and checks it against the source and against
// what the writer said it stored.
void ExpectGif(const std::wstring& path,
               const std::vector<Picture>& pics,
               UINT delay,
               int tolerance,
               const demo::GifOutcome& outcome)
{
    DecodedGif gif;
    HRESULT hr = DecodeGif(path, gif);
    ASSERT_EQ(hr, S_OK) << Hex(hr);
    // Ends the helper on a wrong count, which keeps the indexing of delays and frames below in
    // range.
    ASSERT_EQ(gif.frameCount, UINT(pics.size()));
    for (size_t i = 0; i < pics.size(); ++i) {
        const std::string label = "frame " + std::to_string(i);
        // If the writer says it stored no delay, the decoder must find none either, so a wrong
        // report fails in both directions.
        EXPECT_EQ(gif.delays[i], outcome.delayWritten ? int(delay) : -1) << label;
        ExpectPixels(pics[i], gif.frames[i], tolerance, label.c_str());
    }
    EXPECT_EQ(gif.loopExtension, outcome.loopWritten);
}

// With the metadata required, the result is either a complete animation or
// a failure HRESULT with no file left behind (Wine 8 cannot store the delay
// and answers E_NOTIMPL).
TEST_F(ImageWriterTest, GifWithRequiredMetadataIsCompleteOrFailsCleanly)
{
    const auto pics = Frames(6, 4, 4, 40);
    const std::wstring path = TempPath(L"required.gif");
    demo::GifOutcome outcome;
    // Starts as true so that the failure branch proves the writer cleared both flags.
    outcome.delayWritten = outcome.loopWritten = true;
    HRESULT hr = demo::WriteAnimatedGif(path, 6, 4, Buffers(pics), pics[0].stride, 7,
                                        demo::GifMetadata::Required, &outcome);
    // This code is a failure as well, so it must be tested before the general FAILED branch, which
    // would otherwise pass the test without an encoder.
    if (hr == WINCODEC_ERR_COMPONENTNOTFOUND)
        GTEST_SKIP() << "no GIF encoder on this platform";
    if (FAILED(hr)) {
        EXPECT_FALSE(outcome.delayWritten);
        EXPECT_FALSE(outcome.loopWritten);
        EXPECT_FALSE(FileExists(path)) << "a failed write left " << Hex(hr) << " behind a file";
        // Leaves a trace in the output, because the test passes on this branch without checking
        // any frame.
        std::printf("note: GIF metadata not writable here, WriteAnimatedGif returned %s\n", Hex(hr).c_str());
        return;
    }
    EXPECT_TRUE(outcome.delayWritten);
    EXPECT_TRUE(outcome.loopWritten);
    ExpectGif(path, pics, 7, 0, outcome);
}

// Best effort always writes the frames, and the delay and loop blocks: by
// the encoder, or added to the file afterwards (Wine 8's encoder stores
// neither). The outcome must match what a decoder reads back.
TEST_F(ImageWriterTest, GifBestEffortKeepsEveryFrame)
{
    struct Case {
        const char* label;
        int width, height, padding;
        unsigned seedStep;
        UINT delay;
        // The largest allowed difference per channel. Half a step of 51 is 25.5, rounded up to 26;
        // the smaller picture allows none.
        int tolerance;
    } const cases[] = {
        // 3 x 24 pixels: at most 72 colours, kept exactly.
        {"few colours", 6, 4, 4, 40, 7, 0},
        // 3 x 1024 distinct colours overflow 256: each channel may move by
        // half a cube step (51 / 2 for red and blue, 42.5 / 2 for green).
        {"many colours", 32, 32, 0, 5, 25, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto pics = Frames(c.width, c.height, c.padding, c.seedStep);
        // Both cases use one name, and TempPath removes the first case's file before the second is
        // written.
        const std::wstring path = TempPath(L"besteffort.gif");
        demo::GifOutcome outcome;
        HRESULT hr = demo::WriteAnimatedGif(path, c.width, c.height, Buffers(pics), pics[0].stride, c.delay,
                                            demo::GifMetadata::BestEffort, &outcome);
        if (hr == WINCODEC_ERR_COMPONENTNOTFOUND)
            GTEST_SKIP() << "no GIF encoder on this platform";
        ASSERT_EQ(hr, S_OK) << Hex(hr);
        EXPECT_TRUE(outcome.delayWritten);
        EXPECT_TRUE(outcome.loopWritten);
        ExpectGif(path, pics, c.delay, c.tolerance, outcome);
    }
}

// A 1 x 1 GIF87a with a 2-colour global table and one image.
std::vector<BYTE> TinyGif(bool withControl)
{
    // The header takes 13 bytes and the two colours 6, so the first block starts at offset 19. The
    // tests below rely on that offset.
    std::vector<BYTE> gif = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    auto append = [&gif](std::initializer_list<BYTE> bytes) {
        for (BYTE b : bytes)
            gif.push_back(b);
    };
    if (withControl)
        append({0x21, 0xF9, 4, 0, 9, 0, 0, 0});
    append({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0, 0x3B});
    return gif;
}

TEST(GifBlocks, AddsLoopAndDelayOnlyWhereMissing)
{
    std::vector<BYTE> gif = TinyGif(false);
    ASSERT_TRUE(demo::AddGifAnimationBlocks(gif, 5, true, true));
    const std::vector<BYTE> loop = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                    'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
    const std::vector<BYTE> control = {0x21, 0xF9, 4, 0, 5, 0, 0, 0};
    std::vector<BYTE> expected = TinyGif(false);
    expected[4] = '9';
    // Both inserts use offset 19, so the one made last comes first: loop block, control block,
    // image. The 35 bytes grow by 8 and 19 to 62.
    expected.insert(expected.begin() + 19, control.begin(), control.end());
    expected.insert(expected.begin() + 19, loop.begin(), loop.end());
    EXPECT_EQ(gif, expected);

    // An image that has its control block keeps it, and gets no second one.
    gif = TinyGif(true);
    ASSERT_TRUE(demo::AddGifAnimationBlocks(gif, 5, false, true));
    expected = TinyGif(true);
    // The version still rises from 87a to 89a although no block is added, and the stored delay
    // stays 9.
    expected[4] = '9';
    EXPECT_EQ(gif, expected);
}

TEST(GifBlocks, MalformedStreamsAreLeftAlone)
{
    const std::vector<BYTE> good = TinyGif(false);
    std::vector<std::vector<BYTE>> bad = {
        {}, {'G', 'I', 'F'}, {'P', 'N', 'G', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}};
    // Gives the prefixes of 0 to 33 bytes of the 35-byte stream.
    for (size_t n = 0; n + 1 < good.size(); ++n)
        bad.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(n));  // cut before the trailer
    std::vector<BYTE> unknownBlock = good;
    // Offset 19 holds the byte that introduces the image, so the header stays valid and only the
    // block type is unknown.
    unknownBlock[19] = 0x99;
    bad.push_back(unknownBlock);
    for (const auto& stream : bad) {
        std::vector<BYTE> copy = stream;
        EXPECT_FALSE(demo::AddGifAnimationBlocks(copy, 5, true, true)) << stream.size() << " bytes";
        // A stream that is refused halfway must not keep a changed version or an inserted block.
        EXPECT_EQ(copy, stream);
    }
}

TEST_F(ImageWriterTest, GifRejectsBadArguments)
{
    const Picture pic(4, 3, 0, 1);
    const std::wstring path = TempPath(L"rejected.gif");
    // 47 bytes instead of 48. It comes second in its case, after a valid frame, so checking only
    // the first frame would not be enough.
    std::vector<BYTE> shortFrame(pic.bits.begin(), pic.bits.end() - 1);
    struct Case {
        const char* label;
        std::vector<std::vector<BYTE>> frames;
        int stride;
        // 0x10000 is one more than the largest 16-bit value, 65535.
        UINT delay;
    } const cases[] = {
        {"no frames", {}, 16, 10},
        {"frame shorter than the picture", {pic.bits, shortFrame}, 16, 10},
        {"stride shorter than a row", {pic.bits}, 12, 10},
        {"delay over 16 bits", {pic.bits}, 16, 0x10000},
    };
    for (const Case& c : cases) {
        demo::GifOutcome outcome;
        outcome.delayWritten = outcome.loopWritten = true;
        HRESULT hr = demo::WriteAnimatedGif(path, 4, 3, c.frames, c.stride, c.delay,
                                            demo::GifMetadata::BestEffort, &outcome);
        EXPECT_EQ(hr, E_INVALIDARG) << c.label << ": " << Hex(hr);
        EXPECT_FALSE(outcome.delayWritten || outcome.loopWritten) << c.label;
        EXPECT_FALSE(FileExists(path)) << c.label;
    }
}

}  // namespace
