// CAlignedBuffer and the pixel block converters: alignment and failure
// rules of the buffer; converters checked against a per-pixel model and the
// SSE2 versions against the plain loops, with sentinel-filled destinations
// proving that nothing outside the converted pixels is written.
#include "view/AlignedBuffer.h"
#include "view/PixelConvert.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- CAlignedBuffer ----

TEST(AlignedBuffer, DataIsAlignedAndWholeSizeUsable)
{
    CAlignedBuffer buffer;
    EXPECT_EQ(nullptr, buffer.Data());
    EXPECT_EQ(0, buffer.Size());
    // One buffer is reused for every size, so each Allocate also has to replace what the previous
    // pass held. Size 0 must still give a non-null aligned pointer, while 127, 128 and 129
    // straddle the 128-byte alignment unit.
    for (int nSize : {0, 1, 4, 127, 128, 129, 1000, 800 * 50, 1 << 20}) {
        SCOPED_TRACE("size " + std::to_string(nSize));
        ASSERT_TRUE(buffer.Allocate(nSize));
        const auto address = reinterpret_cast<std::uintptr_t>(buffer.Data());
        ASSERT_NE(0u, address);
        EXPECT_EQ(0u, address % 128) << "data at " << std::hex << address;
        EXPECT_EQ(nSize, buffer.Size());
        // The whole usable range must be ours: writing it must not disturb
        // the heap's block (Release below would then misbehave).
        std::memset(buffer.Data(), 0xEE, static_cast<std::size_t>(nSize));
    }
    buffer.Release();
    EXPECT_EQ(nullptr, buffer.Data());
    EXPECT_EQ(0, buffer.Size());
    buffer.Release();  // nothing held: harmless
    EXPECT_EQ(nullptr, buffer.Data());
}

TEST(AlignedBuffer, BadSizeFailsAndHoldsNothing)
{
    // Each size gets a fresh buffer that first holds 64 bytes, so the null pointer and size 0
    // checked afterwards can't just be the state of a buffer that never held anything.
    for (int nSize : {-1, INT_MIN, INT_MAX, INT_MAX - 131}) {
        SCOPED_TRACE("size " + std::to_string(nSize));
        CAlignedBuffer buffer;
        ASSERT_TRUE(buffer.Allocate(64));
        // What was held is released even though the new size is refused.
        EXPECT_FALSE(buffer.Allocate(nSize));
        EXPECT_EQ(nullptr, buffer.Data());
        EXPECT_EQ(0, buffer.Size());
    }
}

// ---- Converters ----

using ConvertFn = void (*)(std::uint8_t*, const std::uint8_t*, int, int, int, int) noexcept;
using PixelModel = void (*)(std::uint8_t* d, const std::uint8_t* s);

void Model32To24(std::uint8_t* d, const std::uint8_t* s)
{
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
}

// The fourth byte is 0 whatever the source held there; a plain copy of the pixel would fail
// against this model.
void Model32To32(std::uint8_t* d, const std::uint8_t* s)
{
    Model32To24(d, s);
    d[3] = 0;
}

void Model16To24(std::uint8_t* d, const std::uint8_t* s)
{
    // The pixel is read low byte first, and bit 15 takes no part. Multiplying by 8 leaves the low
    // three bits clear, so a full channel gives 248, not 255. For 0x1234 the fields are 20, 17 and
    // 4, which become 0xA0, 0x88 and 0x20.
    const unsigned p = s[0] | (s[1] << 8);
    d[0] = static_cast<std::uint8_t>((p & 0x1F) * 8);
    d[1] = static_cast<std::uint8_t>(((p >> 5) & 0x1F) * 8);
    d[2] = static_cast<std::uint8_t>(((p >> 10) & 0x1F) * 8);
}

void Model16To32(std::uint8_t* d, const std::uint8_t* s)
{
    Model16To24(d, s);
    // Unlike the 32-bit source, which gets 0 here, a 16-bit source fills the fourth byte with
    // 0xFF.
    d[3] = 0xFF;
}

// One block conversion: where the pixels sit in the source and in a host
// destination surrounded by guard bytes.
struct Block {
    int nWidth;
    int nHeight;
    int nSrcBytes;  // bytes per source pixel
    int nDstBytes;  // bytes per destination pixel
    int nSrcStride;
    int nDstStride;
    int nDstColumn;  // byte offset of the block inside each host row
    static constexpr int kGuard = 64;

    // Layout is guard, nHeight rows of nDstStride bytes, guard, so a write before the first row or
    // after the last still lands in memory the comparison covers.
    std::size_t DstSize() const { return kGuard + static_cast<std::size_t>(nHeight) * nDstStride + kGuard; }
    std::size_t DstStart() const { return kGuard + nDstColumn; }
    // Classifies a buffer offset for the failure text. With 4 pixels of 4 bytes, stride 24 and
    // column 0, offset 88 is row 1, byte 0 and lies inside, while offset 80 is row 0, byte 16,
    // past the 16 pixel bytes, and lies outside.
    bool InsidePixels(std::size_t offset) const
    {
        // Offsets are unsigned, so subtracting the guard from a smaller offset would wrap to a
        // huge value.
        if (offset < kGuard)
            return false;
        const std::size_t inHost = offset - kGuard;
        const std::size_t row = inHost / nDstStride;
        const std::size_t col = inHost % nDstStride;
        return row < static_cast<std::size_t>(nHeight) && col >= static_cast<std::size_t>(nDstColumn) &&
               col < static_cast<std::size_t>(nDstColumn + nWidth * nDstBytes);
    }
    std::string Label() const
    {
        char text[128];
        std::snprintf(text, sizeof text, "%dx%d src stride %d, dst stride %d at column byte %d", nWidth,
                      nHeight, nSrcStride, nDstStride, nDstColumn);
        return text;
    }
};

// The generator is taken by reference, so successive blocks get different pixels, while the
// callers' fixed seeds make every run repeat the same sequence.
Bytes RandomBytes(std::size_t size, std::mt19937& rng)
{
    Bytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    return bytes;
}

// Guard/padding pattern that varies by offset, so a shifted or stray write
// cannot match it by chance.
Bytes SentinelBytes(std::size_t size)
{
    // Since 37 is odd, the low byte of i * 37 takes all 256 values before it repeats, so two
    // offsets less than 256 apart never hold the same pattern byte.
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 37));
    return bytes;
}

// Returns the whole host, guards included, rather than just the pixels. Note the argument order:
// the converters take the destination stride before the source stride.
Bytes ConvertBlock(ConvertFn fn, const Block& block, const Bytes& src)
{
    Bytes dst = SentinelBytes(block.DstSize());
    fn(dst.data() + block.DstStart(), src.data(), block.nWidth, block.nHeight, block.nDstStride,
       block.nSrcStride);
    return dst;
}

// Starts from the same sentinel pattern as ConvertBlock and writes only pixel bytes, so comparing
// the two full buffers checks the converted values and the untouched surroundings at once.
Bytes ConvertBlockByModel(PixelModel model, const Block& block, const Bytes& src)
{
    Bytes dst = SentinelBytes(block.DstSize());
    for (int y = 0; y < block.nHeight; ++y) {
        for (int x = 0; x < block.nWidth; ++x)
            model(dst.data() + block.DstStart() + static_cast<std::size_t>(y) * block.nDstStride +
                      x * block.nDstBytes,
                  src.data() + static_cast<std::size_t>(y) * block.nSrcStride + x * block.nSrcBytes);
    }
    return dst;
}

::testing::AssertionResult SameBytes(const Block& block, const Bytes& actual, const Bytes& expected)
{
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The counter is incremented only when the bytes differ, so first is set once, at the
        // lowest differing offset.
        if (actual[i] != expected[i] && differing++ == 0)
            first = i;
    }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    char text[256];
    // The offset is counted from the first host row. It is negative in the leading guard, where
    // the message shows row -1 and the negative offset itself.
    const long rel = static_cast<long>(first) - Block::kGuard;
    std::snprintf(
        text, sizeof text,
        "%zu bytes differ; first at host offset %ld (row %ld, byte %ld), %s the pixels: got 0x%02X, "
        "expected 0x%02X",
        differing, rel, rel >= 0 ? rel / block.nDstStride : -1L, rel >= 0 ? rel % block.nDstStride : rel,
        block.InsidePixels(first) ? "inside" : "outside", actual[first], expected[first]);
    return ::testing::AssertionFailure() << text;
}

std::vector<Block> BlockTable(int nSrcBytes, int nDstBytes)
{
    std::vector<Block> table;
    // Widths sit just below, on and just above multiples of 16, so a converter that works in
    // groups of pixels meets both exact fits and leftovers of several lengths.
    const int widths[] = {1,  2,  3,  4,  5,  7,  8,  11, 15, 16, 17,  19,
                          20, 31, 32, 33, 47, 48, 49, 63, 64, 65, 200, 641};
    for (int w : widths) {
        for (int h : {1, 3}) {
            for (int srcPad : {0, 6}) {
                // Host row: block at a column (unaligned in the second case),
                // pixels right of it and the row's padding up to 4 bytes.
                for (int column : {0, 5 * nDstBytes + 1}) {
                    // Rounds the row up to a multiple of 4: 5 pixels of 2 bytes take 10 bytes and
                    // become 12. A srcPad of 6 then gives a stride that is not a multiple of 4.
                    const int srcRow = (w * nSrcBytes + 3) & ~3;
                    // Seven spare pixels follow the block. For w 5, 3-byte pixels and column 16,
                    // 16 + 15 + 21 = 52 is already a multiple of 4, and the 2 added below makes
                    // the stride 54, so consecutive rows start at different alignments.
                    const int dstRow = (column + w * nDstBytes + 7 * nDstBytes + 3) & ~3;
                    table.push_back({w, h, nSrcBytes, nDstBytes, srcRow + srcPad, dstRow + 2, column});
                }
            }
        }
    }
    // A larger block placed 37 pixels into a 641-pixel-wide host; at 3 bytes per pixel the host
    // row is 1923 bytes, rounded up to 1924.
    table.push_back(
        {200, 50, nSrcBytes, nDstBytes, 200 * nSrcBytes, (641 * nDstBytes + 3) & ~3, 37 * nDstBytes});
    return table;
}

struct FastCase {
    const char* name;
    ConvertFn fast;
    ConvertFn plain;
    PixelModel model;
    int nDstBytes;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the struct's raw bytes.
void PrintTo(const FastCase& c, std::ostream* os)
{
    *os << c.name;
}

class FastConvert : public ::testing::TestWithParam<FastCase> {};

// The plain loop is checked against the model, then the SSE2 version must
// give the same bytes everywhere, guard and padding included.
TEST_P(FastConvert, EqualsPlainReferenceAndWritesOnlyThePixels)
{
    const FastCase& c = GetParam();
    std::mt19937 rng(20240611);
    for (const Block& block : BlockTable(4, c.nDstBytes)) {
        SCOPED_TRACE(block.Label());
        const Bytes src = RandomBytes(static_cast<std::size_t>(block.nHeight) * block.nSrcStride, rng);
        const Bytes plain = ConvertBlock(c.plain, block, src);
        // The plain loop is judged first, and ASSERT stops the test there, so a "fast" failure is
        // always measured against a plain result that already matched the model.
        ASSERT_TRUE(SameBytes(block, plain, ConvertBlockByModel(c.model, block, src))) << "plain";
        ASSERT_TRUE(SameBytes(block, ConvertBlock(c.fast, block, src), plain)) << "fast";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pixel,
    FastConvert,
    ::testing::Values(FastCase{"To24", qz::Convert32To24, qz::Convert32To24_Plain, Model32To24, 3},
                      FastCase{"To32", qz::Convert32To32, qz::Convert32To32_Plain, Model32To32, 4}),
    [](const ::testing::TestParamInfo<FastCase>& info) { return std::string(info.param.name); });

TEST(PixelConvert, NothingWrittenForEmptyBlock)
{
    const Block block{4, 2, 4, 4, 16, 24, 0};
    const Bytes src(64, 0x11);
    const Bytes untouched = SentinelBytes(block.DstSize());
    for (ConvertFn fn : {qz::Convert32To24, qz::Convert32To32, qz::Convert32To24_Plain,
                         qz::Convert32To32_Plain, qz::Convert16To24, qz::Convert16To32}) {
        // Zero and negative counts are tried for width and height separately; comparing the full
        // host against the untouched pattern also catches a write that lands in a guard.
        for (auto [w, h] : {std::pair{0, 2}, std::pair{4, 0}, std::pair{-1, 2}, std::pair{4, -3}}) {
            Bytes dst = untouched;
            fn(dst.data() + block.DstStart(), src.data(), w, h, block.nDstStride, block.nSrcStride);
            EXPECT_TRUE(SameBytes(block, dst, untouched)) << "w " << w << " h " << h;
        }
    }
}

// ---- 16-bit 5-5-5 expansion ----

struct Expansion {
    std::uint16_t pixel;
    std::uint8_t blue, green, red;
};

TEST(PixelConvert, Expands555Channels)
{
    // The rows cover all channels full, each channel alone, black, bit 15 alone (which must also
    // give black), the smallest step (1 becomes 8), equal middle values and three different ones.
    const Expansion table[] = {
        {0x7FFF, 0xF8, 0xF8, 0xF8}, {0x001F, 0xF8, 0x00, 0x00}, {0x03E0, 0x00, 0xF8, 0x00},
        {0x7C00, 0x00, 0x00, 0xF8}, {0x0000, 0x00, 0x00, 0x00}, {0x8000, 0x00, 0x00, 0x00},
        {0x0421, 0x08, 0x08, 0x08}, {0x5294, 0xA0, 0xA0, 0xA0}, {0x1234, 0xA0, 0x88, 0x20},
    };
    constexpr int w = static_cast<int>(sizeof table / sizeof table[0]);
    // Nine pixels take 18 bytes, rounded up to a 20-byte row. The bytes are stored low half first
    // below, matching how the converters read a pixel.
    Bytes src((w * 2 + 3) & ~3, 0);
    for (int x = 0; x < w; ++x) {
        src[2 * x] = static_cast<std::uint8_t>(table[x].pixel);
        src[2 * x + 1] = static_cast<std::uint8_t>(table[x].pixel >> 8);
    }
    // Both targets are exactly one row long, with no guard; stray writes are the concern of the
    // block test that follows.
    Bytes dst24(w * 3, 0x5A), dst32(w * 4, 0x5A);
    qz::Convert16To24(dst24.data(), src.data(), w, 1, w * 3, static_cast<int>(src.size()));
    qz::Convert16To32(dst32.data(), src.data(), w, 1, w * 4, static_cast<int>(src.size()));
    for (int x = 0; x < w; ++x) {
        const Expansion& e = table[x];
        SCOPED_TRACE(::testing::Message() << "pixel 0x" << std::hex << e.pixel);
        EXPECT_EQ(e.blue, dst24[3 * x]);
        EXPECT_EQ(e.green, dst24[3 * x + 1]);
        EXPECT_EQ(e.red, dst24[3 * x + 2]);
        EXPECT_EQ(e.blue, dst32[4 * x]);
        EXPECT_EQ(e.green, dst32[4 * x + 1]);
        EXPECT_EQ(e.red, dst32[4 * x + 2]);
        EXPECT_EQ(0xFF, dst32[4 * x + 3]);
    }
}

// Source rows of odd widths are padded to 4 bytes; the stride passed in is
// what steps rows, and the host keeps everything outside the pixels.
TEST(PixelConvert, Expands555BlocksWithinThePixels)
{
    struct Target {
        const char* name;
        ConvertFn fn;
        PixelModel model;
        int nDstBytes;
    };
    std::mt19937 rng(555);
    // Each 16-bit converter is compared directly with its per-pixel model, without the
    // intermediate plain-loop step used for 32-bit sources.
    for (const Target& t : {Target{"16-to-24", qz::Convert16To24, Model16To24, 3},
                            Target{"16-to-32", qz::Convert16To32, Model16To32, 4}}) {
        SCOPED_TRACE(t.name);
        for (const Block& block : BlockTable(2, t.nDstBytes)) {
            SCOPED_TRACE(block.Label());
            const Bytes src = RandomBytes(static_cast<std::size_t>(block.nHeight) * block.nSrcStride, rng);
            ASSERT_TRUE(
                SameBytes(block, ConvertBlock(t.fn, block, src), ConvertBlockByModel(t.model, block, src)));
        }
    }
}

}  // namespace
