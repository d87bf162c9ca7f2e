// The dB conversions and the level-to-pixel mapping, tested directly.
#include <gtest/gtest.h>

#include "meter/LevelConversion.h"
#include "view/ViewGeometry.h"

namespace {

// Peaks and linear fractions are converted to whole dB and levels to pixels, and the results are
// compared with fixed tables. The table-based PeakToLevel_dB is also compared with its formula
// version. MixColors is tested on its own.
TEST(LevelConversion, IntegerPeaksTruncateTowardZero)
{
    struct Row {
        int32_t peak;
        int32_t level;
    };
    // The positive rows up to 32767 fit 20 * log10(peak / 32767) + 0.5 with the fraction cut off:
    // 16384 gives -5.52 and so -5.
    const Row rows[] = {
        {-5, -96},   {0, -96},   {1, -89},   {3, -80},   {100, -49}, {3277, -19}, {16384, -5},
        {23170, -2}, {27570, 0}, {30000, 0}, {32766, 0}, {32767, 0}, {40000, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(qz::PeakToLevel_dB(r.peak), r.level) << "peak " << r.peak;
    // Below 27570 the level leaves 0.
    EXPECT_EQ(qz::PeakToLevel_dB(27569), -1);
}

TEST(LevelConversion, TheTableGivesTheFormulasLevelForEveryPeak)
{
    // Runs a little past both ends of 0 to 32767, where the clamping starts. The two extremes
    // follow separately.
    for (int32_t peak = -2; peak <= 32769; ++peak)
        ASSERT_EQ(qz::PeakToLevel_dB(peak), qz::PeakToLevel_dB_Reference(peak)) << "peak " << peak;
    for (int32_t peak : {INT32_MIN, INT32_MAX})
        EXPECT_EQ(qz::PeakToLevel_dB(peak), qz::PeakToLevel_dB_Reference(peak)) << "peak " << peak;
}

TEST(LevelConversion, LinearFractionsHaveNoLowerClamp)
{
    struct Row {
        double value;
        int32_t level;
    };
    // Zero and negative values give -96, yet a tiny positive one goes below that: 0.00001 gives
    // -99.
    const Row rows[] = {
        {-0.5, -96}, {-0.0, -96},    {0.0, -96},       {0.5, -5}, {0.25, -11}, {0.1, -19},
        {0.01, -39}, {0.00001, -99}, {0.000001, -119}, {1.0, 0},  {1.5, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(qz::LinearToLevel_dB(r.value), r.level) << "value " << r.value;
    // The exact result for NaN is left open; it only must not be above 0.
    const int32_t nan = qz::LinearToLevel_dB(std::numeric_limits<double>::quiet_NaN());
    EXPECT_LE(nan, 0);
}

TEST(LevelToPixel, DefaultMeterZonePositions)
{
    // 200 long: bars 4 .. 196, low bound -96.
    struct Row {
        int32_t level;
        int32_t pixel;
    };
    // 192 pixels for 96 dB make 2 pixels per dB: -3 lies 93 above the low bound, so 4 + 186 = 190.
    // Levels outside the range are not clamped.
    const Row rows[] = {{-3, 190}, {-12, 172}, {-48, 100}, {-60, 76}, {-96, 4},
                        {0, 196},  {-1, 194},  {-100, -4}, {6, 208}};
    for (const Row& r : rows)
        EXPECT_EQ(qz::LevelToPixel(r.level, 4, 196, -96), r.pixel) << "level " << r.level;
    EXPECT_EQ(qz::LevelToPixel(-50, 4, 196, 0), 196) << "a low bound of 0 puts every level at the bar end";
}

TEST(MixColors, PerChannelMeanWithTopByteCleared)
{
    // The inner mix gives red 0xBF, and its mean with 0xFF is 0xDF.
    EXPECT_EQ(qz::MixColors(0x00FF0000, qz::MixColors(0x00FF0000, 0x007F0000)), 0x00DF0000u);
    EXPECT_EQ(qz::MixColors(0xFF0000FF, 0x00FFFFFF), 0x007F7FFFu);
    // The mean of 1 and 0 is rounded down to 0.
    EXPECT_EQ(qz::MixColors(0x00010101, 0x00000000), 0x00000000u);
}

}  // namespace
