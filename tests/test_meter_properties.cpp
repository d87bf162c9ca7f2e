// The property interface through the DLL: defaults, the argument rules of all
// 48 methods, flags stored as passed, placement coupling, levels, limits and
// the placement grid.
#include "TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <limits>
#include <vector>

using namespace qztest;

namespace {

// The bit pattern does not fit a signed 32-bit LONG as a positive number, so the cast makes it
// -559038737. Tests place it in out parameters before a call; finding it there afterwards shows
// that the call left the parameter alone.
constexpr LONG kSentinel = static_cast<LONG>(0xdeadbeef);

// Everything the getters report, to prove a failing call changed nothing.
struct Snapshot {
    // A getter added to the interface is covered by the comparison only once it has a field here
    // and a call in Take.
    LONG locale, vertical, length, thickness, x, y, placement, offset, before, after;
    LONG rect[4], enable, stereo, minLimit, limits[6], labels, changeVertical, changePlacement;
    ULONG bg, text;

    // The byte comparison is valid because each field is a 4-byte LONG or ULONG, which leaves no
    // padding between them. A wider or non-trivial field would need a member-by-member comparison
    // or care with the gaps.
    bool operator==(const Snapshot& o) const { return memcmp(this, &o, sizeof(*this)) == 0; }
};

// Results of the getters are ignored on purpose of comparison: two snapshots differ only through
// the values written. Because the struct is zeroed first, a getter that fails leaves 0 in its
// field instead of stack garbage, so two snapshots of an unchanged meter compare equal.
Snapshot Take(IQzAudioMeter* m)
{
    Snapshot s;
    memset(&s, 0, sizeof(s));
    m->GetLocale(&s.locale);
    m->GetVertical(&s.vertical);
    m->GetSize(&s.length, &s.thickness);
    m->GetPosition(&s.x, &s.y);
    m->GetPlacement(&s.placement);
    m->GetOffsets(&s.offset, &s.before, &s.after);
    m->GetWndRect(&s.rect[0], &s.rect[1], &s.rect[2], &s.rect[3]);
    m->GetEnable(&s.enable);
    m->GetStereo(&s.stereo);
    m->GetMinLimit_dB(&s.minLimit);
    m->GetLimits_dB(6, s.limits);
    m->GetEnableLabels(&s.labels);
    m->GetChangeVertical(&s.changeVertical);
    m->GetChangePlacement(&s.changePlacement);
    m->GetColor(0, &s.bg);
    m->GetColor(1, &s.text);
    return s;
}

class PropertyTest : public ComTest {
protected:
    // The base fixture is set up before the meter is created, and TearDown runs in the reverse
    // order. A fatal failure here makes GoogleTest skip the test body, so tests can use m without
    // checking it for null.
    void SetUp() override
    {
        ComTest::SetUp();
        m = CreateMeter();
        ASSERT_TRUE(m);
    }
    // The interface must be released while whatever the base class set up still exists, hence the
    // reset before ComTest::TearDown. Left to the fixture's destructor, the release would come
    // after it.
    void TearDown() override
    {
        m.reset();
        ComTest::TearDown();
    }
    ComPtr<IQzAudioMeter> m;
};

TEST_F(PropertyTest, FreshMeterHasTheDefaults)
{
    const Snapshot s = Take(m.get());
    EXPECT_EQ(s.length, 200);
    EXPECT_EQ(s.thickness, 50);
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.y, 0);
    EXPECT_EQ(s.placement, 0);
    EXPECT_EQ(s.offset, 0);
    EXPECT_EQ(s.before, 0);
    EXPECT_EQ(s.after, 0);
    EXPECT_EQ(s.vertical, 0);
    EXPECT_EQ(s.stereo, 1);
    EXPECT_EQ(s.enable, 1);
    EXPECT_EQ(s.labels, 1);
    EXPECT_EQ(s.minLimit, -96);
    // Entry 4 is the minimum limit, the same value GetMinLimit_dB reports, so both checks must
    // change together if that default changes.
    const LONG limits[6] = {-3, -12, -48, -60, -96, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s.limits[i], limits[i]) << "limit " << i;
    EXPECT_EQ(s.locale, 0);
    EXPECT_EQ(s.changeVertical, 0);
    EXPECT_EQ(s.changePlacement, 0);
    // The default colours come from the system settings, so they are compared with GetSysColor on
    // the running machine and not with fixed numbers.
    EXPECT_EQ(s.bg, ::GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(s.text, ::GetSysColor(COLOR_BTNTEXT));
    // With placement 0, position 0, 0 and horizontal orientation, right is 0 + length 200 and
    // bottom is 0 + thickness 50.
    EXPECT_EQ(s.rect[2], 200);
    EXPECT_EQ(s.rect[3], 50);
    LONG n = 0;
    EXPECT_EQ(m->GetNumLimits(&n), S_OK);
    EXPECT_EQ(n, 6);
}

// Every argument rule of the interface: the call, its result, and that the
// meter is unchanged afterwards. Pointer rules use sentinels to show that a
// failing getter wrote nothing.
TEST_F(PropertyTest, ArgumentRulesOfAllMethods)
{
    LONG a = kSentinel, b = kSentinel, c = kSentinel, d = kSentinel;
    ULONG u = 0xdeadbeef;
    // The array serves both directions. A SetLimits_dB call that wrongly accepted a count of 5 or
    // 7 would carry sentinels into the snapshot, and a failing GetLimits_dB that wrote would
    // overwrite them here.
    LONG limits[6] = {kSentinel, kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
    byte header[40] = {};
    byte bits[16] = {};
    // A real device context lets the rows that test another argument get past the handle check,
    // for example GetLabelThickness with a null pointer or DrawInBitmap with a header size of 12.
    Dib dib(8, 8);
    const LONG hdc = dib.dcArg();
    struct Row {
        const char* call;
        std::function<HRESULT(IQzAudioMeter*)> fn;
        HRESULT expected;
    };
    // Rows with two bad arguments fix the order of checks: GetLabelThickness(0, null) reports the
    // handle, GetTextLabelWidth(0, null) the pointer, and SetLimits_dB(5, null) and GetColor(2,
    // null) the count or index. Some rows rely on the fresh meter's state: no parent window for
    // the timer and the popup menu, no settings path for save and load, and stereo for the
    // negative right level.
    const std::vector<Row> rows = {
        {"GetLocale(null)", [&](IQzAudioMeter* p) { return p->GetLocale(nullptr); }, E_POINTER},
        {"GetVertical(null)", [&](IQzAudioMeter* p) { return p->GetVertical(nullptr); }, E_POINTER},
        {"SetSize(-1, 5)", [&](IQzAudioMeter* p) { return p->SetSize(-1, 5); }, E_INVALIDARG},
        {"SetSize(5, -1)", [&](IQzAudioMeter* p) { return p->SetSize(5, -1); }, E_INVALIDARG},
        {"GetSize(null, &b)", [&](IQzAudioMeter* p) { return p->GetSize(nullptr, &b); }, E_POINTER},
        {"GetSize(&a, null)", [&](IQzAudioMeter* p) { return p->GetSize(&a, nullptr); }, E_POINTER},
        {"GetPosition(null, &b)", [&](IQzAudioMeter* p) { return p->GetPosition(nullptr, &b); }, E_POINTER},
        {"GetPosition(&a, null)", [&](IQzAudioMeter* p) { return p->GetPosition(&a, nullptr); }, E_POINTER},
        {"SetPlacement(10)", [&](IQzAudioMeter* p) { return p->SetPlacement(10); }, E_INVALIDARG},
        {"SetPlacement(-1)", [&](IQzAudioMeter* p) { return p->SetPlacement(-1); }, E_INVALIDARG},
        {"GetPlacement(null)", [&](IQzAudioMeter* p) { return p->GetPlacement(nullptr); }, E_POINTER},
        {"SetOffsets(-1, 0, 0)", [&](IQzAudioMeter* p) { return p->SetOffsets(-1, 0, 0); }, E_INVALIDARG},
        {"SetOffsets(0, -1, 0)", [&](IQzAudioMeter* p) { return p->SetOffsets(0, -1, 0); }, E_INVALIDARG},
        {"SetOffsets(0, 0, -1)", [&](IQzAudioMeter* p) { return p->SetOffsets(0, 0, -1); }, E_INVALIDARG},
        {"GetOffsets(null x3)", [&](IQzAudioMeter* p) { return p->GetOffsets(nullptr, nullptr, nullptr); },
         E_POINTER},
        {"GetWndRect(null, ...)", [&](IQzAudioMeter* p) { return p->GetWndRect(nullptr, &b, &c, &d); },
         E_POINTER},
        {"GetWndRect(..., null)", [&](IQzAudioMeter* p) { return p->GetWndRect(&a, &b, &c, nullptr); },
         E_POINTER},
        {"GetLabelThickness(0, &a)", [&](IQzAudioMeter* p) { return p->GetLabelThickness(0, &a); },
         E_INVALIDARG},
        {"GetLabelThickness(0, null)", [&](IQzAudioMeter* p) { return p->GetLabelThickness(0, nullptr); },
         E_INVALIDARG},
        {"GetLabelThickness(dc, null)", [&](IQzAudioMeter* p) { return p->GetLabelThickness(hdc, nullptr); },
         E_POINTER},
        {"SetParentSize(0, 100)", [&](IQzAudioMeter* p) { return p->SetParentSize(0, 100); }, E_INVALIDARG},
        {"SetParentSize(100, 0)", [&](IQzAudioMeter* p) { return p->SetParentSize(100, 0); }, E_INVALIDARG},
        {"GetEnable(null)", [&](IQzAudioMeter* p) { return p->GetEnable(nullptr); }, E_POINTER},
        {"GetStereo(null)", [&](IQzAudioMeter* p) { return p->GetStereo(nullptr); }, E_POINTER},
        {"SetMinLimit_dB(0)", [&](IQzAudioMeter* p) { return p->SetMinLimit_dB(0); }, E_INVALIDARG},
        {"SetMinLimit_dB(5)", [&](IQzAudioMeter* p) { return p->SetMinLimit_dB(5); }, E_INVALIDARG},
        {"GetMinLimit_dB(null)", [&](IQzAudioMeter* p) { return p->GetMinLimit_dB(nullptr); }, E_POINTER},
        {"GetNumLimits(null)", [&](IQzAudioMeter* p) { return p->GetNumLimits(nullptr); }, E_POINTER},
        {"SetLimits_dB(5, array)", [&](IQzAudioMeter* p) { return p->SetLimits_dB(5, limits); },
         E_INVALIDARG},
        {"SetLimits_dB(5, null)", [&](IQzAudioMeter* p) { return p->SetLimits_dB(5, nullptr); },
         E_INVALIDARG},
        {"SetLimits_dB(7, array)", [&](IQzAudioMeter* p) { return p->SetLimits_dB(7, limits); },
         E_INVALIDARG},
        {"SetLimits_dB(6, null)", [&](IQzAudioMeter* p) { return p->SetLimits_dB(6, nullptr); }, E_POINTER},
        {"GetLimits_dB(5, array)", [&](IQzAudioMeter* p) { return p->GetLimits_dB(5, limits); },
         E_INVALIDARG},
        {"GetLimits_dB(-6, null)", [&](IQzAudioMeter* p) { return p->GetLimits_dB(-6, nullptr); },
         E_INVALIDARG},
        {"GetLimits_dB(6, null)", [&](IQzAudioMeter* p) { return p->GetLimits_dB(6, nullptr); }, E_POINTER},
        {"GetEnableLabels(null)", [&](IQzAudioMeter* p) { return p->GetEnableLabels(nullptr); }, E_POINTER},
        {"StartMeterTimer without parent", [&](IQzAudioMeter* p) { return p->StartMeterTimer(7, &a); },
         E_ACCESSDENIED},
        {"Draw(0)", [&](IQzAudioMeter* p) { return p->Draw(0); }, E_INVALIDARG},
        {"SetLevels(-1, 100)", [&](IQzAudioMeter* p) { return p->SetLevels(-1, 100); }, E_INVALIDARG},
        {"SetLevels(100, -5) stereo", [&](IQzAudioMeter* p) { return p->SetLevels(100, -5); }, E_INVALIDARG},
        {"SetLevelsDouble(-0.5, 0.5)", [&](IQzAudioMeter* p) { return p->SetLevelsDouble(-0.5, 0.5); },
         E_INVALIDARG},
        {"SetLevelsDouble(0.5, -0.5)", [&](IQzAudioMeter* p) { return p->SetLevelsDouble(0.5, -0.5); },
         E_INVALIDARG},
        {"SaveSettings without path", [&](IQzAudioMeter* p) { return p->SaveSettings(); }, S_FALSE},
        {"LoadSettings without path", [&](IQzAudioMeter* p) { return p->LoadSettings(); }, S_FALSE},
        {"PopupMenu without parent", [&](IQzAudioMeter* p) { return p->PopupMenu(0, 0, 0, 1000); },
         E_ACCESSDENIED},
        {"GetChangeVertical(null)", [&](IQzAudioMeter* p) { return p->GetChangeVertical(nullptr); },
         E_POINTER},
        {"GetChangePlacement(null)", [&](IQzAudioMeter* p) { return p->GetChangePlacement(nullptr); },
         E_POINTER},
        {"OnMinLimit(6)", [&](IQzAudioMeter* p) { return p->OnMinLimit(6); }, E_INVALIDARG},
        {"OnMinLimit(-1)", [&](IQzAudioMeter* p) { return p->OnMinLimit(-1); }, E_INVALIDARG},
        {"SetColor(2, ...)", [&](IQzAudioMeter* p) { return p->SetColor(2, 0x123456); }, E_INVALIDARG},
        {"SetColor(-1, ...)", [&](IQzAudioMeter* p) { return p->SetColor(-1, 0x123456); }, E_INVALIDARG},
        {"GetColor(2, null)", [&](IQzAudioMeter* p) { return p->GetColor(2, nullptr); }, E_INVALIDARG},
        {"GetColor(-1, &u)", [&](IQzAudioMeter* p) { return p->GetColor(-1, &u); }, E_INVALIDARG},
        {"GetColor(0, null)", [&](IQzAudioMeter* p) { return p->GetColor(0, nullptr); }, E_POINTER},
        {"GetTextLabelWidth(0, null)", [&](IQzAudioMeter* p) { return p->GetTextLabelWidth(0, nullptr); },
         E_POINTER},
        {"GetTextLabelWidth(0, &a)", [&](IQzAudioMeter* p) { return p->GetTextLabelWidth(0, &a); },
         E_INVALIDARG},
        {"DrawInBitmap(null header)",
         [&](IQzAudioMeter* p) { return p->DrawInBitmap(hdc, 40, nullptr, 16, bits); }, E_POINTER},
        {"DrawInBitmap(null bits)",
         [&](IQzAudioMeter* p) { return p->DrawInBitmap(hdc, 40, header, 16, nullptr); }, E_POINTER},
        {"DrawInBitmap(0 dc)", [&](IQzAudioMeter* p) { return p->DrawInBitmap(0, 40, header, 16, bits); },
         E_INVALIDARG},
        {"DrawInBitmap(header 12)",
         [&](IQzAudioMeter* p) { return p->DrawInBitmap(hdc, 12, header, 16, bits); }, E_INVALIDARG},
        {"DrawInBitmap(size 0)", [&](IQzAudioMeter* p) { return p->DrawInBitmap(hdc, 40, header, 0, bits); },
         E_INVALIDARG},
    };
    // One snapshot serves all rows, which run on the same meter. If a row changes the meter, the
    // rows after it fail the comparison as well, so the first one reported is the cause.
    const Snapshot before = Take(m.get());
    for (const Row& row : rows) {
        EXPECT_EQ(row.fn(m.get()), row.expected) << row.call;
        EXPECT_TRUE(Take(m.get()) == before) << row.call << " changed the meter";
    }
    // The lambdas capture these variables by reference and share them, so this check after the
    // loop shows that some row wrote to one, but not which row. It also covers StartMeterTimer,
    // which must leave the id alone when it returns E_ACCESSDENIED.
    EXPECT_EQ(a, kSentinel);
    EXPECT_EQ(b, kSentinel);
    EXPECT_EQ(c, kSentinel);
    EXPECT_EQ(d, kSentinel);
    EXPECT_EQ(u, 0xdeadbeefu);
    for (LONG v : limits)
        EXPECT_EQ(v, kSentinel);
}

TEST_F(PropertyTest, CallsWithoutChecksAcceptEveryValue)
{
    EXPECT_EQ(m->SetParentHwnd(0x1234), S_OK);  // any handle
    EXPECT_EQ(m->SetParentHwnd(0), S_OK);
    EXPECT_EQ(m->SetPosition(-30, -40), S_OK);
    LONG x = 0, y = 0;
    m->GetPosition(&x, &y);
    EXPECT_EQ(x, -30);
    EXPECT_EQ(y, -40);
    EXPECT_EQ(m->SetOffsets(0, 0, 0), S_OK);
    // The value has its top byte set as well, beyond the three colour bytes of a COLORREF, and
    // must come back whole.
    EXPECT_EQ(m->SetColor(0, 0xFFFFFFFF), S_OK);
    ULONG cr = 0;
    EXPECT_EQ(m->GetColor(0, &cr), S_OK);
    EXPECT_EQ(cr, 0xFFFFFFFFu);
    // -1 is the highest value accepted here, since 0 is refused with E_INVALIDARG in the argument
    // rules.
    EXPECT_EQ(m->SetMinLimit_dB(-1), S_OK);

    // Flags are stored as passed; SetStereo reduces to a channel count.
    struct Flag {
        const char* name;
        // The calling convention is part of the pointer-to-member type. In 32-bit builds COM
        // methods do not use the default convention for members, so without STDMETHODCALLTYPE the
        // addresses in the table would not convert.
        HRESULT (STDMETHODCALLTYPE IQzAudioMeter::*set)(LONG);
        HRESULT (STDMETHODCALLTYPE IQzAudioMeter::*get)(LONG*);
        LONG expected;
    };
    // 7 tells a flag stored as passed from one reduced to 0 or 1: the first five must return 7,
    // while stereo must return 1.
    const Flag flags[] = {
        {"Vertical", &IQzAudioMeter::SetVertical, &IQzAudioMeter::GetVertical, 7},
        {"Enable", &IQzAudioMeter::SetEnable, &IQzAudioMeter::GetEnable, 7},
        {"EnableLabels", &IQzAudioMeter::SetEnableLabels, &IQzAudioMeter::GetEnableLabels, 7},
        {"ChangeVertical", &IQzAudioMeter::SetChangeVertical, &IQzAudioMeter::GetChangeVertical, 7},
        {"ChangePlacement", &IQzAudioMeter::SetChangePlacement, &IQzAudioMeter::GetChangePlacement, 7},
        {"Stereo", &IQzAudioMeter::SetStereo, &IQzAudioMeter::GetStereo, 1},
    };
    for (const Flag& f : flags) {
        // The parentheses around the ->* expression are required, because a function call binds
        // tighter than ->*.
        EXPECT_EQ((m.get()->*f.set)(7), S_OK) << f.name;
        LONG v = 0;
        EXPECT_EQ((m.get()->*f.get)(&v), S_OK) << f.name;
        EXPECT_EQ(v, f.expected) << f.name;
    }
    EXPECT_EQ(m->SetStereo(0), S_OK);
    // Starting from 1 means the check passes only if the getter really writes 0.
    LONG stereo = 1;
    m->GetStereo(&stereo);
    EXPECT_EQ(stereo, 0);

    LONG locale = 0;
    for (LONG value : {1049L, 1033L, 0L, -1L}) {
        EXPECT_EQ(m->SetLocale(value), S_OK);
        m->GetLocale(&locale);
        EXPECT_EQ(locale, value);
    }
}

TEST_F(PropertyTest, GetOffsetsWritesOnlyTheGivenPointers)
{
    // Three different values make a mix-up between offset, before and after visible. Unlike
    // GetSize and GetPosition, which refuse a single null pointer, GetOffsets refuses only when
    // all three are null.
    ASSERT_EQ(m->SetOffsets(3, 4, 5), S_OK);
    LONG before = kSentinel;
    EXPECT_EQ(m->GetOffsets(nullptr, &before, nullptr), S_OK);
    EXPECT_EQ(before, 4);
    LONG offset = kSentinel, after = kSentinel;
    EXPECT_EQ(m->GetOffsets(&offset, nullptr, &after), S_OK);
    EXPECT_EQ(offset, 3);
    EXPECT_EQ(after, 5);
}

TEST_F(PropertyTest, PlacementAndItsPermissionAreCoupled)
{
    // On a fresh meter both placement and permission are 0. The rule this test follows is that
    // placement 0 and a granted permission do not stay together: granting moves placement 0 to 1,
    // and setting placement 0 takes the permission back.
    EXPECT_EQ(m->SetChangePlacement(1), S_OK);
    LONG placement = -1, change = -1;
    m->GetPlacement(&placement);
    EXPECT_EQ(placement, 1) << "permission moves placement 0 to top left";

    // A placement other than 0 already agrees with the permission, so granting it again leaves 5
    // in place.
    EXPECT_EQ(m->SetPlacement(5), S_OK);
    EXPECT_EQ(m->SetChangePlacement(1), S_OK);
    m->GetPlacement(&placement);
    EXPECT_EQ(placement, 5);
    EXPECT_EQ(m->SetChangePlacement(0), S_OK);
    m->GetPlacement(&placement);
    EXPECT_EQ(placement, 5) << "withdrawing the permission never moves the meter";

    // The permission was withdrawn just above and has to be granted again, or the 0 read after
    // SetPlacement(0) would prove nothing.
    m->SetChangePlacement(1);
    EXPECT_EQ(m->SetPlacement(0), S_OK);
    m->GetChangePlacement(&change);
    EXPECT_EQ(change, 0) << "placement 0 withdraws the permission";

    // Granting moves the placement from 0 to 1, and 7 then differs from both possible defaults.
    // SetDefaults keeps the permission and picks the placement from it: 1 while it is granted, 0
    // once it is withdrawn.
    m->SetChangePlacement(1);
    m->SetPlacement(7);
    EXPECT_EQ(m->SetDefaults(), S_OK);
    m->GetPlacement(&placement);
    EXPECT_EQ(placement, 1) << "defaults with permission";
    m->SetChangePlacement(0);
    m->SetDefaults();
    m->GetPlacement(&placement);
    EXPECT_EQ(placement, 0) << "defaults without permission";
}

TEST_F(PropertyTest, DefaultsResetOnlyWhatTheyOwn)
{
    // Each property checked below first gets a value other than its default, so a kept value and a
    // reset one cannot look alike. Size, offsets, colours, enable and locale survive SetDefaults;
    // position, orientation, stereo, labels and limits go back.
    m->SetSize(300, 20);
    m->SetOffsets(1, 2, 3);
    m->SetColor(0, 0x112233);
    m->SetColor(1, 0x445566);
    m->SetEnable(0);
    m->SetParentHwnd(0x55);
    m->SetPosition(9, 9);
    m->SetVertical(1);
    m->SetStereo(0);
    m->SetEnableLabels(0);
    // All six entries differ from the defaults. The checks below sample two of them: entry 0 must
    // go from -1 back to -3, and entry 4, the minimum limit, from -5 back to -96.
    LONG limits[6] = {-1, -2, -3, -4, -5, -6};
    m->SetLimits_dB(6, limits);
    m->SetLocale(1049);
    ASSERT_EQ(m->SetDefaults(), S_OK);

    const Snapshot s = Take(m.get());
    EXPECT_EQ(s.length, 300);
    EXPECT_EQ(s.thickness, 20);
    EXPECT_EQ(s.offset, 1);
    EXPECT_EQ(s.before, 2);
    EXPECT_EQ(s.after, 3);
    EXPECT_EQ(s.bg, 0x112233u);
    EXPECT_EQ(s.text, 0x445566u);
    EXPECT_EQ(s.enable, 0);
    EXPECT_EQ(s.locale, 1049);
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.y, 0);
    EXPECT_EQ(s.vertical, 0);
    EXPECT_EQ(s.stereo, 1);
    EXPECT_EQ(s.labels, 1);
    EXPECT_EQ(s.limits[0], -3);
    EXPECT_EQ(s.limits[4], -96);
    // The view rectangle follows the kept size.
    EXPECT_EQ(s.rect[2] - s.rect[0], 300);
    EXPECT_EQ(s.rect[3] - s.rect[1], 20);
}

TEST_F(PropertyTest, LimitsTravelUncheckedAndOnMinLimitPicksFromTheTable)
{
    // SetLimits_dB accepts a minimum of 0 that SetMinLimit_dB refuses, and it does not ask for
    // descending values either. The minimum read back below is 0 because it is entry 4 of the same
    // array.
    LONG zeros[6] = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(m->SetLimits_dB(6, zeros), S_OK);
    LONG out[6] = {1, 1, 1, 1, 1, 1}, minLimit = 1;
    m->GetLimits_dB(6, out);
    for (LONG v : out)
        EXPECT_EQ(v, 0);
    m->GetMinLimit_dB(&minLimit);
    EXPECT_EQ(minLimit, 0);

    m->SetDefaults();
    // Only entry 4 changes. -40 lies above entries 2 and 3, -48 and -60, which shows that the
    // setter neither sorts nor adjusts its neighbours.
    EXPECT_EQ(m->SetMinLimit_dB(-40), S_OK);
    m->GetLimits_dB(6, out);
    const LONG expected[6] = {-3, -12, -48, -60, -40, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], expected[i]) << "limit " << i;

    // The item number is an index into this table, so item 0 gives -96 and item 5 gives -24. The
    // numbers just outside, -1 and 6, are refused in the argument rules.
    const LONG table[6] = {-96, -72, -60, -48, -36, -24};
    for (LONG item = 0; item < 6; ++item) {
        EXPECT_EQ(m->OnMinLimit(item), S_OK);
        m->GetMinLimit_dB(&minLimit);
        EXPECT_EQ(minLimit, table[item]) << "item " << item;
    }
}

TEST_F(PropertyTest, SizeZeroMakesDrawDoNothingBeforeTheHandleIsChecked)
{
    // SetSize refuses only negative numbers, so 0 is a legal size. One zero dimension is enough
    // for Draw to return S_FALSE, where the same null handle gives E_INVALIDARG on a meter with
    // its default size.
    EXPECT_EQ(m->SetSize(0, 0), S_OK);
    EXPECT_EQ(m->Draw(0), S_FALSE);
    EXPECT_EQ(m->SetSize(10, 0), S_OK);
    EXPECT_EQ(m->Draw(0), S_FALSE);
    // The variables start equal, so a getter that wrote nothing would give a width of 0 and fail
    // the check for 10.
    LONG l = 1, t = 1, r = 1, b = 1;
    EXPECT_EQ(m->GetWndRect(&l, &t, &r, &b), S_OK);
    EXPECT_EQ(r - l, 10);
    EXPECT_EQ(b - t, 0);
}

// Every method that takes a device context, called with one handle: a
// handle that is no DC gets E_INVALIDARG as 0 does, with each method's order
// of checks kept, and nothing written or changed; a real DC gets S_OK.
void CheckDcMethods(LONG hdc, bool bRealDC, const std::string& what)
{
    constexpr int kHostSide = 8;
    // With 32 bits per pixel and BI_RGB no colour table follows the header, and a row of 8 pixels
    // takes 32 bytes, already a multiple of 4. The pixel data is therefore exactly 8 * 8 * 4 = 256
    // bytes.
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = kHostSide;
    header.biHeight = kHostSide;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    struct Row {
        const char* name;
        // An empty setup means the row uses the meter as the loop prepared it; the loop tests for
        // that before calling, since calling an empty std::function throws.
        std::function<void(IQzAudioMeter*)> setup;
        std::function<HRESULT(IQzAudioMeter*, LONG*, byte*)> call;
        // Each row carries both results because the order of checks can make them equal: a null
        // pointer in GetTextLabelWidth gives E_POINTER with or without a real DC.
        HRESULT forNoDC;
        HRESULT forDC;
    };
    const std::vector<Row> rows = {
        {"GetLabelThickness", nullptr,
         [&](IQzAudioMeter* p, LONG* out, byte*) { return p->GetLabelThickness(hdc, out); }, E_INVALIDARG,
         S_OK},
        {"GetLabelThickness with a null pointer: the handle first", nullptr,
         [&](IQzAudioMeter* p, LONG*, byte*) { return p->GetLabelThickness(hdc, nullptr); }, E_INVALIDARG,
         E_POINTER},
        {"GetTextLabelWidth", nullptr,
         [&](IQzAudioMeter* p, LONG* out, byte*) { return p->GetTextLabelWidth(hdc, out); }, E_INVALIDARG,
         S_OK},
        {"GetTextLabelWidth with a null pointer: the pointer first", nullptr,
         [&](IQzAudioMeter* p, LONG*, byte*) { return p->GetTextLabelWidth(hdc, nullptr); }, E_POINTER,
         E_POINTER},
        {"Draw", nullptr, [&](IQzAudioMeter* p, LONG*, byte*) { return p->Draw(hdc); }, E_INVALIDARG, S_OK},
        {"Draw at size 0: the size first", [](IQzAudioMeter* p) { p->SetSize(0, 0); },
         [&](IQzAudioMeter* p, LONG*, byte*) { return p->Draw(hdc); }, S_FALSE, S_FALSE},
        {"DrawInBitmap", nullptr,
         [&](IQzAudioMeter* p, LONG*, byte* bits) {
             return p->DrawInBitmap(hdc, sizeof header, reinterpret_cast<byte*>(&header),
                                    kHostSide * kHostSide * 4, bits);
         },
         E_INVALIDARG, S_OK},
    };
    // Each row gets its own meter, so the size 0 set for one Draw row cannot turn the DrawInBitmap
    // row after it into a call that draws nothing.
    for (const Row& row : rows) {
        SCOPED_TRACE(what + ", " + row.name);
        ComPtr<IQzAudioMeter> meter = CreateMeter();
        // A fatal assertion leaves only this function, not the test that called it, so callers go
        // on with their next handle and their cleanup.
        ASSERT_TRUE(meter);
        meter->SetSize(4, 2);  // fits the host's bitmap
        if (row.setup)
            row.setup(meter.get());
        // The snapshot is taken after the setup step, so the size it sets does not count as a
        // change made by the call.
        const Snapshot before = Take(meter.get());
        LONG out = kSentinel;
        std::vector<byte> bits(kHostSide * kHostSide * 4, 0xA5);
        const HRESULT expected = bRealDC ? row.forDC : row.forNoDC;
        EXPECT_EQ(row.call(meter.get(), &out, bits.data()), expected);
        EXPECT_TRUE(Take(meter.get()) == before) << "the meter changed";
        // FAILED is false for S_FALSE, which is a success code. The second condition brings in
        // Draw at size 0 with a handle that is no DC, so there too the outputs must be untouched.
        if (FAILED(expected) || !bRealDC) {
            EXPECT_EQ(out, kSentinel);
            // All 256 bytes must still hold the fill value 0xA5; one overwritten byte lowers the
            // count.
            EXPECT_EQ(std::count(bits.begin(), bits.end(), 0xA5), static_cast<std::ptrdiff_t>(bits.size()))
                << "the host's bits were written";
        }
    }
}

TEST_F(PropertyTest, HandlesThatAreNoDeviceContext)
{
    Dib dib(8, 8);
    // The real DC is the counterpart to the handles below: it shows that the same calls succeed
    // once the handle is right, so their refusals come from the handle alone.
    CheckDcMethods(dib.dcArg(), true, "a memory DC");
    const HBITMAP bitmap = ::CreateBitmap(4, 4, 1, 32, nullptr);
    ASSERT_NE(bitmap, nullptr);
    // Stock objects belong to the system and are not deleted here. The bitmap created above is,
    // after its last use.
    CheckDcMethods(HandleArg(::GetStockObject(GRAY_BRUSH)), false, "a brush");
    CheckDcMethods(HandleArg(::GetStockObject(ANSI_VAR_FONT)), false, "a font");
    CheckDcMethods(HandleArg(bitmap), false, "a bitmap");
    CheckDcMethods(0x00BADDC0, false, "an arbitrary value");
    ::DeleteObject(bitmap);
}

// Values with bit 31 set are no handles here, and a 64-bit build widens them
// with the sign: every DC method refuses them; the parent window takes any
// value, and the platform then refuses the timer on it.
TEST_F(PropertyTest, HandlesWithBit31Set)
{
    for (const ULONG value : {0x80001234UL, 0x80000000UL, 0xFFFFFFFEUL}) {
        // LONG has 32 bits, so these values become negative. Widened to 64 bits, 0x80001234 turns
        // into 0xFFFFFFFF80001234.
        const LONG h = static_cast<LONG>(value);
        char name[32];
        snprintf(name, sizeof name, "0x%08lX", value);
        CheckDcMethods(h, false, name);

        SCOPED_TRACE(name);
        ComPtr<IQzAudioMeter> meter = CreateMeter();
        ASSERT_TRUE(meter);
        EXPECT_EQ(meter->SetParentHwnd(h), S_OK);
        // StartMeterTimer returns S_OK even when the platform refuses the timer, so the id is what
        // tells the caller: 0 means none runs. The sentinel proves that the 0 was written, and it
        // is restored before the second call for the same reason.
        LONG id = kSentinel;
        EXPECT_EQ(meter->StartMeterTimer(7, &id), S_OK);
        EXPECT_EQ(id, 0) << "the platform refused the timer";
        id = kSentinel;
        EXPECT_EQ(meter->StartMeterTimer(7, &id), S_OK) << "no timer runs, so it is tried again";
        EXPECT_EQ(id, 0);
        // Stopping succeeds although no timer was ever started on this meter.
        EXPECT_EQ(meter->StopMeterTimer(), S_OK);
    }
}

// The grid for a 400 x 300 host, size 200 x 20, offsets 10, 5, 15 and position
// 30, 40 for placement 0, in both orientations.
TEST_F(PropertyTest, PlacementGrid)
{
    struct Cell {
        LONG placement;
        RECT horizontal;
        RECT vertical;
    };
    // Placements 1 to 9 run left to right, then top to bottom. Along the length the margin is the
    // offset, 10; across it, before or after is added, giving 10 + 5 = 15 at the near edge and 10
    // + 15 = 25 at the far one. Horizontal placement 9 thus ends at 400 - 10 = 390 and 300 - 25 =
    // 275. Centring across counts before and after as part of the meter: (300 - 40) / 2 + 5 = 135
    // for placement 4.
    const Cell grid[] = {
        {0, {30, 40, 230, 60}, {30, 40, 50, 240}},      {1, {10, 15, 210, 35}, {15, 10, 35, 210}},
        {2, {100, 15, 300, 35}, {185, 10, 205, 210}},   {3, {190, 15, 390, 35}, {355, 10, 375, 210}},
        {4, {10, 135, 210, 155}, {15, 50, 35, 250}},    {5, {100, 135, 300, 155}, {185, 50, 205, 250}},
        {6, {190, 135, 390, 155}, {355, 50, 375, 250}}, {7, {10, 255, 210, 275}, {15, 90, 35, 290}},
        {8, {100, 255, 300, 275}, {185, 90, 205, 290}}, {9, {190, 255, 390, 275}, {355, 90, 375, 290}},
    };
    ASSERT_EQ(m->SetParentSize(400, 300), S_OK);
    ASSERT_EQ(m->SetSize(200, 20), S_OK);
    ASSERT_EQ(m->SetOffsets(10, 5, 15), S_OK);
    ASSERT_EQ(m->SetPosition(30, 40), S_OK);
    // The same meter goes through both orientations. The second pass starts at placement 0 again
    // after 9, so it also shows that the position 30, 40 outlives the other placements, which do
    // not use it.
    for (LONG vertical : {0L, 1L}) {
        m->SetVertical(vertical);
        for (const Cell& cell : grid) {
            ASSERT_EQ(m->SetPlacement(cell.placement), S_OK);
            LONG l, t, r, b;
            ASSERT_EQ(m->GetWndRect(&l, &t, &r, &b), S_OK);
            const RECT& e = vertical ? cell.vertical : cell.horizontal;
            EXPECT_TRUE(l == e.left && t == e.top && r == e.right && b == e.bottom)
                << "placement " << cell.placement << (vertical ? " vertical" : " horizontal") << ": got " << l
                << ", " << t << ", " << r << ", " << b;
        }
    }
    // The meter is still vertical after the loop, so a GetSize that reported width and height
    // would return 20 and 200 here.
    LONG length = 0, thickness = 0;
    m->GetSize(&length, &thickness);
    EXPECT_EQ(length, 200) << "GetSize reports length and thickness in either orientation";
    EXPECT_EQ(thickness, 20);
}

TEST_F(PropertyTest, PlacementEdgeCases)
{
    struct Case {
        const char* name;
        LONG parentW, parentH;  // 0: no SetParentSize
        LONG length, thickness, offset, before, after, placement;
        RECT expected;
    };
    // Spare room is never negative: a 200 long meter in a 100 wide host starts at 0, not -50, and
    // with no parent size the far margins alone give -10 and 5 - 10 = -5. An odd spare of 401 -
    // 200 = 201 halves to 100 on the left. The wrapped edges are written from -0x7FFFFFFF because
    // 0x80000000 would be an unsigned literal; -0x7FFFFFFF + 198 equals INT_MIN + 199.
    const Case cases[] = {
        {"no parent size, bottom right", 0, 0, 200, 20, 10, 5, 15, 9, {-10, -5, 190, 15}},
        {"host narrower than meter", 100, 50, 200, 20, 0, 0, 0, 5, {0, 15, 200, 35}},
        {"odd spare width goes right", 401, 50, 200, 20, 0, 0, 0, 2, {100, 0, 300, 20}},
        // The sums are 32-bit and wrap: INT_MAX + 200 reads as INT_MIN + 199.
        {"margin INT_MAX wraps the right and bottom edges",
         64,
         48,
         200,
         50,
         0x7FFFFFFF,
         0,
         0,
         1,
         {0x7FFFFFFF, 0x7FFFFFFF, -0x7FFFFFFF + 198, -0x7FFFFFFF + 48}},
    };
    for (const Case& c : cases) {
        // A new meter per case is needed for the one without a parent size: SetParentSize refuses
        // 0, so a size once set could not be taken back that way.
        ComPtr<IQzAudioMeter> meter = CreateMeter();
        if (c.parentW)
            meter->SetParentSize(c.parentW, c.parentH);
        meter->SetSize(c.length, c.thickness);
        meter->SetOffsets(c.offset, c.before, c.after);
        meter->SetPlacement(c.placement);
        LONG l, t, r, b;
        meter->GetWndRect(&l, &t, &r, &b);
        EXPECT_TRUE(l == c.expected.left && t == c.expected.top && r == c.expected.right &&
                    b == c.expected.bottom)
            << c.name << ": got " << l << ", " << t << ", " << r << ", " << b;
    }
}

TEST_F(PropertyTest, LevelRulesFollowTheChannelCount)
{
    EXPECT_EQ(m->SetLevels(0, 0), S_OK);
    EXPECT_EQ(m->SetLevelsDouble(-0.0, 1.5), S_OK) << "negative zero is not below 0";
    // From here on the meter is mono. The right value is ignored by both level setters, while a
    // negative left value is still refused.
    EXPECT_EQ(m->SetStereo(0), S_OK);
    EXPECT_EQ(m->SetLevels(100, -5), S_OK) << "mono does not check the right value";
    EXPECT_EQ(m->SetLevelsDouble(0.5, -0.5), S_OK);
    EXPECT_EQ(m->SetLevelsDouble(-0.5, 0.5), E_INVALIDARG);
    // Comparisons with NaN are false, so it does not count as below 0 and is accepted, like
    // negative zero above.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(m->SetLevelsDouble(nan, nan), S_OK);
}

}  // namespace
