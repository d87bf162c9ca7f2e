// SaveSettings / LoadSettings against the real registry: what is written, the
// checks and per-value fallbacks on load, a missing key, round trips. Every
// key lives below HKCU\Software\Orvanta\QzPersistTest<pid> and is removed
// again, so parallel test programs never meet.
#include "TestSupport.h"

#include "RegistryHelpers.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace qztest;

namespace {

// Relative to HKEY_CURRENT_USER. It is the parent that the tests expect in front of whatever path
// a host passes to SetRegPath.
const std::wstring kOrvanta = L"Software\\Orvanta";

// The six limits in the order of the registry values: v[0] is Limit1 and v[5] is Limit6. v[4] is
// also what GetMinLimit_dB is expected to report.
struct Limits {
    LONG v[6];
};
// What a meter is expected to hold after SetDefaults, after loading from a missing key, and for
// each limit that a loaded key lacks or holds with the wrong type.
const Limits kDefaultLimits = {{-3, -12, -48, -60, -96, 0}};

// Owns a BSTR for the length of a call. Copying is disabled because two owners would free the same
// string twice.
class BstrArg {
public:
    explicit BstrArg(const std::wstring& s) : m_b(SysAllocString(s.c_str())) {}
    BstrArg(const BstrArg&) = delete;
    BstrArg& operator=(const BstrArg&) = delete;
    ~BstrArg() { SysFreeString(m_b); }
    // Lends the string; it stays owned by this object and must not be freed or kept by the caller.
    BSTR get() const { return m_b; }

private:
    BSTR m_b;
};

// Gives each test a new meter in m and an empty registry branch. Tests reach the registry in two
// ways: through a meter, which is given HostPath, and directly, with FullPath, which names the
// same key from HKEY_CURRENT_USER.
class PersistenceTest : public ComTest {
protected:
    void SetUp() override
    {
        ComTest::SetUp();
        m_base = L"QzPersistTest" + std::to_wstring(GetCurrentProcessId());
        // Process ids are reused, so keys left by a run that broke off could otherwise be taken
        // for this run's.
        RemoveTestKeys();
        m = CreateMeter();
        ASSERT_TRUE(m);
    }
    void TearDown() override
    {
        // The meter is released before ComTest tears down, the reverse of the order in SetUp.
        m.reset();
        RemoveTestKeys();
        ComTest::TearDown();
    }

    void RemoveTestKeys()
    {
        // The results are ignored in this method because the keys are often absent: SetUp calls it
        // before a test has written any.
        RegDeleteTreeW(HKEY_CURRENT_USER, FullPath(L"").c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, FullPath(L"").c_str());
        // Fails, as it should, while any other program keeps keys there.
        RegDeleteKeyW(HKEY_CURRENT_USER, kOrvanta.c_str());
    }

    // The host's path (what SetRegPath receives) for a sub-path of ours.
    std::wstring HostPath(const std::wstring& sub) const
    {
        // With process id 42, the sub-path Load gives QzPersistTest42\Load, and an empty one gives
        // QzPersistTest42 without a trailing backslash.
        return sub.empty() ? m_base : m_base + L"\\" + sub;
    }
    std::wstring FullPath(const std::wstring& sub) const { return kOrvanta + L"\\" + HostPath(sub); }

    void SetPath(IQzAudioMeter* meter, const std::wstring& sub)
    {
        // The string is freed when this helper returns, while the tests save and load later. They
        // therefore count on the meter holding its own copy of the path.
        BstrArg path(HostPath(sub));
        ASSERT_EQ(meter->SetRegPath(path.get()), S_OK);
    }

    // Writes a value by hand, creating the key and missing levels above it. A failed ASSERT leaves
    // only this helper, not the test that called it.
    void WriteDword(const std::wstring& sub, const wchar_t* name, LONG value)
    {
        qz::UniqueKey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, FullPath(sub).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                  key.put(), nullptr),
                  ERROR_SUCCESS);
        // Negative values are stored as their 32-bit pattern: -1 becomes 0xFFFFFFFF. The checks
        // cast the expected value the same way before comparing.
        const DWORD dw = static_cast<DWORD>(value);
        ASSERT_EQ(
            RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dw), sizeof(dw)),
            ERROR_SUCCESS);
    }

    void WriteString(const std::wstring& sub, const wchar_t* name, const std::wstring& value)
    {
        qz::UniqueKey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, FullPath(sub).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                  key.put(), nullptr),
                  ERROR_SUCCESS);
        // The size is in bytes and includes the terminator: the text -20 is three characters, so 4
        // * 2 = 8 bytes.
        ASSERT_EQ(RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }

    static Limits LimitsOf(IQzAudioMeter* meter)
    {
        Limits l = {};
        meter->GetLimits_dB(6, l.v);
        return l;
    }
    static void ExpectLimits(IQzAudioMeter* meter, const Limits& expected, const char* context)
    {
        const Limits l = LimitsOf(meter);
        // Uses EXPECT, so one wrong limit does not hide the others. The message counts from 1 to
        // match the value names.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(l.v[i], expected.v[i]) << context << ": limit " << i + 1;
    }
    // Reads one LONG property through whichever getter is passed in. The HRESULT is dropped on
    // purpose of the start value: a getter that writes nothing leaves 0x7eadbeef, which matches
    // none of the expected values.
    static LONG Get(IQzAudioMeter* meter, HRESULT (STDMETHODCALLTYPE IQzAudioMeter::*getter)(LONG*))
    {
        LONG v = 0x7eadbeef;
        (meter->*getter)(&v);
        return v;
    }

    std::wstring m_base;
    ComPtr<IQzAudioMeter> m;
};

TEST_F(PersistenceTest, WithoutPathNothingIsSavedOrLoaded)
{
    // Away from the default, like the limits below, so that a LoadSettings that reset the meter
    // before returning S_FALSE would be noticed at the end.
    ASSERT_EQ(m->SetVertical(1), S_OK);
    LONG limits[6] = {-1, -2, -3, -4, -50, -6};
    ASSERT_EQ(m->SetLimits_dB(6, limits), S_OK);

    EXPECT_EQ(m->SaveSettings(), S_FALSE) << "no path yet";
    EXPECT_EQ(m->LoadSettings(), S_FALSE) << "no path yet";
    BstrArg empty(L"");
    ASSERT_EQ(m->SetRegPath(empty.get()), S_OK);
    EXPECT_EQ(m->SaveSettings(), S_FALSE) << "empty path";
    EXPECT_EQ(m->LoadSettings(), S_FALSE) << "empty path";
    // A real path is set first, so that the null string has something to switch off.
    SetPath(m.get(), L"");
    ASSERT_EQ(m->SetRegPath(nullptr), S_OK);  // a null string turns persistence off again
    EXPECT_EQ(m->SaveSettings(), S_FALSE) << "null path";
    EXPECT_EQ(m->LoadSettings(), S_FALSE) << "null path";

    EXPECT_EQ(Get(m.get(), &IQzAudioMeter::GetVertical), 1);
    ExpectLimits(m.get(), {{-1, -2, -3, -4, -50, -6}}, "after S_FALSE");
    // Checks the base key itself: none of the refused saves may have created even the top level.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, FullPath(L"")));
}

TEST_F(PersistenceTest, SaveCreatesNestedKeyWithEightDwords)
{
    SetPath(m.get(), L"Host\\Meter");
    ASSERT_EQ(m->SetVertical(5), S_OK);
    ASSERT_EQ(m->SetChangePlacement(1), S_OK);
    ASSERT_EQ(m->SetPlacement(7), S_OK);
    LONG limits[6] = {-1, -10, -20, -30, -80, -5};
    ASSERT_EQ(m->SetLimits_dB(6, limits), S_OK);
    EXPECT_EQ(m->SaveSettings(), S_OK);

    const std::wstring key = FullPath(L"Host\\Meter");
    ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, key)) << "the two-level key was not created";
    struct Expected {
        const wchar_t* name;
        LONG value;
    };
    const Expected expected[] = {
        {L"Vertical", 5},  // stored as set, not reduced
        {L"Placement", 7}, {L"Limit1", -1},  {L"Limit2", -10}, {L"Limit3", -20},
        {L"Limit4", -30},  {L"Limit5", -80}, {L"Limit6", -5},
    };
    for (const Expected& e : expected)
        EXPECT_EQ(QueryDword(HKEY_CURRENT_USER, key, e.name), static_cast<DWORD>(e.value))
            << "value " << e.name;

    // Exactly these eight, each a 4-byte REG_DWORD.
    qz::UniqueKey hKey;
    // A fresh handle, separate from the reads above, is used to list the key; UniqueKey closes it
    // when the test ends.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, hKey.put()), ERROR_SUCCESS);
    DWORD count = 0;
    ASSERT_EQ(RegQueryInfoKeyW(hKey.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(count, 8u);
    for (DWORD i = 0; i < count; ++i) {
        wchar_t name[64];
        // cchName goes in as the buffer size and comes back as the name's length, so it is set
        // again for each value. With a null data pointer, cb returns the size of the data without
        // reading it.
        DWORD cchName = 64, type = 0, cb = 0;
        ASSERT_EQ(RegEnumValueW(hKey.get(), i, name, &cchName, nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD)) << "value " << i;
        EXPECT_EQ(cb, 4u) << "value " << i;
    }
}

TEST_F(PersistenceTest, DefaultMeterWritesTheDefaults)
{
    struct Row {
        const char* context;
        LONG changePlacement;
        DWORD placement;
    };
    // The default placement depends on the permission: 0 while changes are forbidden, 1 once they
    // are allowed.
    const Row rows[] = {{"placement fixed", 0, 0}, {"placement changes allowed", 1, 1}};
    for (const Row& row : rows) {
        ComPtr<IQzAudioMeter> meter = CreateMeter();
        ASSERT_TRUE(meter);
        ASSERT_EQ(meter->SetChangePlacement(row.changePlacement), S_OK);
        // Has to follow SetChangePlacement, since the permission in force at this moment decides
        // which placement is the default.
        ASSERT_EQ(meter->SetDefaults(), S_OK);
        // Both rows save to the same key, so the second also shows that an existing Placement of 0
        // is overwritten with 1.
        SetPath(meter.get(), L"Defaults");
        EXPECT_EQ(meter->SaveSettings(), S_OK) << row.context;
        const std::wstring key = FullPath(L"Defaults");
        EXPECT_EQ(QueryDword(HKEY_CURRENT_USER, key, L"Vertical"), 0u) << row.context;
        EXPECT_EQ(QueryDword(HKEY_CURRENT_USER, key, L"Placement"), row.placement) << row.context;
        const wchar_t* names[6] = {L"Limit1", L"Limit2", L"Limit3", L"Limit4", L"Limit5", L"Limit6"};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(QueryDword(HKEY_CURRENT_USER, key, names[i]), static_cast<DWORD>(kDefaultLimits.v[i]))
                << row.context << ": " << names[i];
    }
}

// Each row writes some values by hand (the rest stay absent) and loads them
// into a meter whose state differs from the defaults everywhere.
TEST_F(PersistenceTest, LoadChecksAndFallsBackValueByValue)
{
    struct Value {
        const wchar_t* name;
        LONG value;
        // True writes the number as decimal text in a REG_SZ, which gives the value the right name
        // but the wrong type.
        bool asString;
    };
    // The inputs are the permission and the values in the key; the last three fields are what the
    // meter must report after loading.
    struct Row {
        const char* context;
        LONG changePlacement;
        std::vector<Value> values;
        LONG vertical;
        LONG placement;
        Limits limits;
    };
    // A bad number and a missing value are treated differently. With changes allowed, Placement 12
    // or -1 becomes 0, while an absent Placement, or one stored as a string, takes the default 1.
    // Vertical becomes 1 for any of the non-zero numbers tried here. The Placement 9 row loads
    // without the permission, which therefore does not restrict loading.
    const std::vector<Row> rows = {
        {"Vertical 5 reads as 1", 0, {{L"Vertical", 5, false}}, 1, 0, kDefaultLimits},
        {"Vertical -1 reads as 1", 0, {{L"Vertical", -1, false}}, 1, 0, kDefaultLimits},
        {"Vertical 0", 0, {{L"Vertical", 0, false}}, 0, 0, kDefaultLimits},
        {"Placement 12 reads as 0", 1, {{L"Placement", 12, false}}, 0, 0, kDefaultLimits},
        {"Placement -1 reads as 0", 1, {{L"Placement", -1, false}}, 0, 0, kDefaultLimits},
        {"Placement 9", 0, {{L"Placement", 9, false}}, 0, 9, kDefaultLimits},
        {"no Placement, changes allowed", 1, {{L"Vertical", 1, false}}, 1, 1, kDefaultLimits},
        {"Placement as a string", 1, {{L"Placement", 4, true}}, 0, 1, kDefaultLimits},
        {"Limit3 as a string is ignored",
         0,
         {{L"Limit1", -1, false},
          {L"Limit2", -2, false},
          {L"Limit3", -20, true},
          {L"Limit4", -40, false},
          {L"Limit5", -70, false},
          {L"Limit6", -6, false}},
         0,
         0,
         {{-1, -2, -48, -40, -70, -6}}},
        {"only Limit2", 0, {{L"Limit2", -15, false}}, 0, 0, {{-3, -15, -48, -60, -96, 0}}},
        {"limits are not range-checked",
         0,
         {{L"Limit1", 50, false}, {L"Limit5", -200, false}},
         0,
         0,
         {{50, -12, -48, -60, -200, 0}}},
    };
    for (const Row& row : rows) {
        // Values from the row before must not remain, or a value meant to be absent would be
        // found.
        RemoveTestKeys();
        for (const Value& v : row.values) {
            if (v.asString)
                WriteString(L"Load", v.name, std::to_wstring(v.value));
            else
                WriteDword(L"Load", v.name, v.value);
        }
        ComPtr<IQzAudioMeter> meter = CreateMeter();
        ASSERT_TRUE(meter);
        ASSERT_EQ(meter->SetChangePlacement(row.changePlacement), S_OK);
        ASSERT_EQ(meter->SetVertical(7), S_OK);
        // The placement is set only in rows whose permission allows it; the other rows leave it as
        // the meter was created.
        if (row.changePlacement) {
            ASSERT_EQ(meter->SetPlacement(5), S_OK);
        }
        // None of these equals its default, so a limit that loading failed to reset would show up
        // as the odd number.
        LONG odd[6] = {-4, -5, -6, -7, -30, -9};
        ASSERT_EQ(meter->SetLimits_dB(6, odd), S_OK);
        SetPath(meter.get(), L"Load");

        EXPECT_EQ(meter->LoadSettings(), S_OK) << row.context;
        EXPECT_EQ(Get(meter.get(), &IQzAudioMeter::GetVertical), row.vertical) << row.context;
        EXPECT_EQ(Get(meter.get(), &IQzAudioMeter::GetPlacement), row.placement) << row.context;
        EXPECT_EQ(Get(meter.get(), &IQzAudioMeter::GetChangePlacement), row.changePlacement)
            << row.context << ": loading never touches the permission";
        ExpectLimits(meter.get(), row.limits, row.context);
        // The minimum has to follow the fifth limit whatever was loaded, including the -200 of the
        // last row.
        EXPECT_EQ(Get(meter.get(), &IQzAudioMeter::GetMinLimit_dB), row.limits.v[4]) << row.context;
    }
}

TEST_F(PersistenceTest, MissingKeyResetsToDefaults)
{
    // The size is no setting either: it is expected to survive the load and serves to read the
    // orientation from the rectangle.
    ASSERT_EQ(m->SetSize(120, 30), S_OK);
    ASSERT_EQ(m->SetVertical(1), S_OK);
    LONG limits[6] = {-1, -2, -3, -4, -50, -6};
    ASSERT_EQ(m->SetLimits_dB(6, limits), S_OK);
    ASSERT_EQ(m->SetStereo(0), S_OK);
    SetPath(m.get(), L"Nowhere");

    // A path whose key is missing counts as a successful load of defaults, unlike having no path,
    // which gives S_FALSE and changes nothing.
    EXPECT_EQ(m->LoadSettings(), S_OK);
    EXPECT_EQ(Get(m.get(), &IQzAudioMeter::GetVertical), 0);
    EXPECT_EQ(Get(m.get(), &IQzAudioMeter::GetPlacement), 0);
    ExpectLimits(m.get(), kDefaultLimits, "missing key");
    EXPECT_EQ(Get(m.get(), &IQzAudioMeter::GetStereo), 0) << "the channel count is not a setting";
    // The geometry follows the restored orientation.
    LONG l = 0, t = 0, r = 0, b = 0;
    ASSERT_EQ(m->GetWndRect(&l, &t, &r, &b), S_OK);
    // Length 120 lies along the width again. Had the meter stayed vertical, the rectangle would be
    // 30 wide and 120 high.
    EXPECT_EQ(r - l, 120);
    EXPECT_EQ(b - t, 30);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, FullPath(L"Nowhere"))) << "loading must not create the key";
}

TEST_F(PersistenceTest, SaveThenLoadOnAFreshMeterRoundTrips)
{
    SetPath(m.get(), L"Round");
    // Saved as 3 and loaded as 1: saving keeps the number as set, loading reduces it.
    ASSERT_EQ(m->SetVertical(3), S_OK);
    ASSERT_EQ(m->SetChangePlacement(1), S_OK);
    ASSERT_EQ(m->SetPlacement(8), S_OK);
    LONG limits[6] = {-2, -9, -33, -70, -84, -10};
    ASSERT_EQ(m->SetLimits_dB(6, limits), S_OK);
    ASSERT_EQ(m->SaveSettings(), S_OK);

    // Nothing but the key links the two meters, so what the new one reports afterwards was really
    // stored.
    ComPtr<IQzAudioMeter> fresh = CreateMeter();
    ASSERT_TRUE(fresh);
    ASSERT_EQ(fresh->SetSize(100, 20), S_OK);
    SetPath(fresh.get(), L"Round");
    EXPECT_EQ(fresh->LoadSettings(), S_OK);
    EXPECT_EQ(Get(fresh.get(), &IQzAudioMeter::GetVertical), 1);
    // The new meter was not given the permission to change its placement, yet it takes the stored
    // 8.
    EXPECT_EQ(Get(fresh.get(), &IQzAudioMeter::GetPlacement), 8);
    EXPECT_EQ(Get(fresh.get(), &IQzAudioMeter::GetChangePlacement), 0) << "the permission is not saved";
    ExpectLimits(fresh.get(), {{-2, -9, -33, -70, -84, -10}}, "round trip");
    LONG l = 0, t = 0, r = 0, b = 0;
    ASSERT_EQ(fresh->GetWndRect(&l, &t, &r, &b), S_OK);
    // Length 100 and thickness 20 change places when the loaded orientation is vertical: 20 wide
    // and 100 high.
    EXPECT_EQ(r - l, 20) << "loaded vertical orientation reaches the geometry";
    EXPECT_EQ(b - t, 100);
}

TEST_F(PersistenceTest, LoadedPlacementZeroKeepsThePermission)
{
    // A stored 0 is not the same as no value. With changes allowed, a missing Placement would load
    // as 1; this one must stay 0 without switching the permission off.
    WriteDword(L"Zero", L"Placement", 0);
    ASSERT_EQ(m->SetChangePlacement(1), S_OK);
    SetPath(m.get(), L"Zero");
    EXPECT_EQ(m->LoadSettings(), S_OK);
    EXPECT_EQ(Get(m.get(), &IQzAudioMeter::GetPlacement), 0);
    EXPECT_EQ(Get(m.get(), &IQzAudioMeter::GetChangePlacement), 1);
}

}  // namespace

namespace {

// Gives the second interface of the same object, with a reference of its own. The result is empty
// if the query fails, which is why callers check it before use.
ComPtr<IQzAudioMeter2> Second(IQzAudioMeter* meter)
{
    ComPtr<IQzAudioMeter2> meter2;
    meter->QueryInterface(IID_IQzAudioMeter2, meter2.put_void());
    return meter2;
}

// The number of values in a key.
DWORD ValueCount(const std::wstring& key)
{
    qz::UniqueKey hKey;
    DWORD count = 0;
    // A key that cannot be opened or queried gives 0xdeadbeef instead of 0, so a missing key is
    // not mistaken for an empty one and fails the checks for 8 and 12.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, hKey.put()) != ERROR_SUCCESS ||
        RegQueryInfoKeyW(hKey.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return 0xdeadbeef;
    return count;
}

constexpr DWORD kAbsent = 0xdeadbeef;  // QueryDword's answer for a missing value

// IQzAudioMeter2's settings under their own value names: written while they
// differ from their defaults, loaded by a fresh meter as saved, and removed
// one by one as each goes back to its default, until the key is today's
// eight values again.
TEST_F(PersistenceTest, NewSettingsAreKeptOnlyAwayFromTheirDefaults)
{
    SetPath(m.get(), L"New");
    const ComPtr<IQzAudioMeter2> m2 = Second(m.get());
    ASSERT_TRUE(m2);
    ASSERT_EQ(m2->SetChannels(6), S_OK);
    ASSERT_EQ(m2->SetPeakHold(1500, 24), S_OK);
    ASSERT_EQ(m2->SetClipIndicator(-1), S_OK);
    // The DPI is changed only to show that it stays out of the key: it adds no thirteenth value,
    // and the fresh meter below still reports 96.
    ASSERT_EQ(m2->SetDpi(192), S_OK);
    ASSERT_EQ(m->SaveSettings(), S_OK);
    const std::wstring key = FullPath(L"New");
    struct Expected {
        const wchar_t* name;
        DWORD value;
    };
    const Expected saved[] = {
        {L"Channels", 6}, {L"PeakHoldMs", 1500}, {L"PeakFall_dBps", 24}, {L"ClipHoldMs", 0xFFFFFFFF}};
    for (const Expected& e : saved)
        EXPECT_EQ(QueryDword(HKEY_CURRENT_USER, key, e.name), e.value) << "value " << e.name;
    // The eight values that are written in any case, plus the four new ones.
    EXPECT_EQ(ValueCount(key), 12u) << "the DPI is not saved";

    // A fresh meter takes them all, and saves them as they were saved.
    ComPtr<IQzAudioMeter> fresh = CreateMeter();
    ASSERT_TRUE(fresh);
    SetPath(fresh.get(), L"New");
    ASSERT_EQ(fresh->LoadSettings(), S_OK);
    const ComPtr<IQzAudioMeter2> fresh2 = Second(fresh.get());
    LONG channels = 0, hold = 0, fall = 0, dpi = 0;
    ASSERT_EQ(fresh2->GetChannels(&channels), S_OK);
    ASSERT_EQ(fresh2->GetPeakHold(&hold, &fall), S_OK);
    ASSERT_EQ(fresh2->GetDpi(&dpi), S_OK);
    EXPECT_EQ(channels, 6);
    EXPECT_EQ(hold, 1500);
    EXPECT_EQ(fall, 24);
    EXPECT_EQ(dpi, 96);
    // Saving goes to a second, empty key, so the values found there must come from the meter and
    // cannot be left from the first save.
    SetPath(fresh.get(), L"Copy");
    ASSERT_EQ(fresh->SaveSettings(), S_OK);
    for (const Expected& e : saved)
        EXPECT_EQ(QueryDword(HKEY_CURRENT_USER, FullPath(L"Copy"), e.name), e.value) << "resaved " << e.name;

    struct Back {
        const char* call;
        std::function<HRESULT(IQzAudioMeter2*)> fn;
        // Lists all values absent after this step, not just those it removes. Those not listed
        // must still be in the key, so a step that removes too much fails as well.
        std::vector<const wchar_t*> gone;
    };
    // The steps work on one meter and build on each other. Channels goes away at 1, since that
    // count belongs to the stereo flag, comes back at 8, and goes away again with SetStereo(1).
    // The hold and fall disappear together, and the lamp's value last.
    const Back steps[] = {
        {"one channel is the stereo flag's",
         [](IQzAudioMeter2* p) { return p->SetChannels(1); },
         {L"Channels"}},
        {"eight channels again", [](IQzAudioMeter2* p) { return p->SetChannels(8); }, {}},
        {"SetStereo(1)", [](IQzAudioMeter2* p) { return p->SetStereo(1); }, {L"Channels"}},
        {"the per-frame hold",
         [](IQzAudioMeter2* p) { return p->SetPeakHold(0, 0); },
         {L"Channels", L"PeakHoldMs", L"PeakFall_dBps"}},
        {"the lamp off",
         [](IQzAudioMeter2* p) { return p->SetClipIndicator(0); },
         {L"Channels", L"PeakHoldMs", L"PeakFall_dBps", L"ClipHoldMs"}},
    };
    for (const Back& step : steps) {
        // The change is made through the second interface and saved through the first, into the
        // key that still holds the previous step's values. An outdated value therefore has to be
        // deleted, not merely left unwritten.
        ASSERT_EQ(step.fn(m2.get()), S_OK) << step.call;
        ASSERT_EQ(m->SaveSettings(), S_OK);
        for (const Expected& e : saved) {
            // Compares the text and not the pointers, because equal literals need not share an
            // address.
            const bool gone = std::find_if(step.gone.begin(), step.gone.end(), [&](const wchar_t* name) {
                                  return std::wstring(name) == e.name;
                              }) != step.gone.end();
            const DWORD value = QueryDword(HKEY_CURRENT_USER, key, e.name);
            if (gone)
                EXPECT_EQ(value, kAbsent)
                    << step.call << ": " << testing::PrintToString(std::wstring(e.name));
            else
                EXPECT_NE(value, kAbsent)
                    << step.call << ": " << testing::PrintToString(std::wstring(e.name));
        }
    }
    EXPECT_EQ(QueryDword(HKEY_CURRENT_USER, key, L"Channels"), kAbsent);
    EXPECT_EQ(ValueCount(key), 8u) << "back at the defaults, the key is today's";
}

// Loading into a meter whose new settings are all away from their defaults:
// a new value applies only where present and valid, anything else leaves
// its setting alone; a key of today's DLL changes only what it always
// changed. What the meter holds after loading is read back by saving it.
TEST_F(PersistenceTest, NewValuesLoadOnlyWherePresentAndValid)
{
    struct Value {
        const wchar_t* name;
        LONG value;
        bool asString;
    };
    struct Row {
        const char* context;
        std::vector<Value> values;
        // Expected after loading. The meter starts at 5 channels, a hold of 700 and a fall of 30,
        // so those numbers in a row mean that the stored value was ignored.
        LONG channels, hold, fall;
        DWORD clip;  // the saved ClipHoldMs afterwards, kAbsent for off
        LONG vertical;
    };
    // Channels applies at 3 and 8 but not at 1, 2 or 9. Hold and fall apply only as a pair: 60001
    // with 10 leaves 700 and 30, although 10 alone would be in range, and a lone value is ignored
    // too. ClipHoldMs applies at -1, 0 and 60000, but not at -2 or 60001. A value of the wrong
    // type is treated like an absent one.
    const Row rows[] = {
        {"a key of today's DLL",
         {{L"Vertical", 1, false},
          {L"Placement", 0, false},
          {L"Limit1", -1, false},
          {L"Limit2", -15, false},
          {L"Limit3", -48, false},
          {L"Limit4", -60, false},
          {L"Limit5", -96, false},
          {L"Limit6", 0, false}},
         5,
         700,
         30,
         2500,
         1},
        {"an empty key", {}, 5, 700, 30, 2500, 0},
        {"Channels 8", {{L"Channels", 8, false}}, 8, 700, 30, 2500, 0},
        {"Channels 3", {{L"Channels", 3, false}}, 3, 700, 30, 2500, 0},
        {"Channels 2 is the stereo flag's", {{L"Channels", 2, false}}, 5, 700, 30, 2500, 0},
        {"Channels 1", {{L"Channels", 1, false}}, 5, 700, 30, 2500, 0},
        {"Channels 9", {{L"Channels", 9, false}}, 5, 700, 30, 2500, 0},
        {"Channels as a string", {{L"Channels", 6, true}}, 5, 700, 30, 2500, 0},
        {"the hold alone", {{L"PeakHoldMs", 900, false}}, 5, 700, 30, 2500, 0},
        {"the fall alone", {{L"PeakFall_dBps", 90, false}}, 5, 700, 30, 2500, 0},
        {"hold and fall at their ends",
         {{L"PeakHoldMs", 60000, false}, {L"PeakFall_dBps", 1000, false}},
         5,
         60000,
         1000,
         2500,
         0},
        {"the per-frame hold written by hand",
         {{L"PeakHoldMs", 0, false}, {L"PeakFall_dBps", 0, false}},
         5,
         0,
         0,
         2500,
         0},
        {"a hold out of range",
         {{L"PeakHoldMs", 60001, false}, {L"PeakFall_dBps", 10, false}},
         5,
         700,
         30,
         2500,
         0},
        {"a fall out of range",
         {{L"PeakHoldMs", 100, false}, {L"PeakFall_dBps", 1001, false}},
         5,
         700,
         30,
         2500,
         0},
        {"ClipHoldMs -1", {{L"ClipHoldMs", -1, false}}, 5, 700, 30, 0xFFFFFFFF, 0},
        {"ClipHoldMs 60000", {{L"ClipHoldMs", 60000, false}}, 5, 700, 30, 60000, 0},
        {"ClipHoldMs 0 turns the lamp off", {{L"ClipHoldMs", 0, false}}, 5, 700, 30, kAbsent, 0},
        {"ClipHoldMs -2", {{L"ClipHoldMs", -2, false}}, 5, 700, 30, 2500, 0},
        {"ClipHoldMs 60001", {{L"ClipHoldMs", 60001, false}}, 5, 700, 30, 2500, 0},
        {"ClipHoldMs as a string", {{L"ClipHoldMs", -1, true}}, 5, 700, 30, 2500, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.context);
        RemoveTestKeys();
        // Keeps the row without values from testing a missing key instead of an empty one.
        // Placement is harmless here, since no row checks it.
        WriteDword(L"Load", L"Placement", 0);  // the key exists
        for (const Value& v : row.values) {
            if (v.asString)
                WriteString(L"Load", v.name, std::to_wstring(v.value));
            else
                WriteDword(L"Load", v.name, v.value);
        }
        ComPtr<IQzAudioMeter> meter = CreateMeter();
        ASSERT_TRUE(meter);
        const ComPtr<IQzAudioMeter2> meter2 = Second(meter.get());
        ASSERT_TRUE(meter2);
        // These calls come before loading, so that a value which is ignored can be told from one
        // that is reset: 5 channels must remain 5 and not fall back to the default.
        ASSERT_EQ(meter2->SetChannels(5), S_OK);
        ASSERT_EQ(meter2->SetPeakHold(700, 30), S_OK);
        ASSERT_EQ(meter2->SetClipIndicator(2500), S_OK);
        ASSERT_EQ(meter2->SetDpi(120), S_OK);
        SetPath(meter.get(), L"Load");

        ASSERT_EQ(meter->LoadSettings(), S_OK);
        LONG channels = 0, hold = 0, fall = 0, dpi = 0;
        ASSERT_EQ(meter2->GetChannels(&channels), S_OK);
        ASSERT_EQ(meter2->GetPeakHold(&hold, &fall), S_OK);
        ASSERT_EQ(meter2->GetDpi(&dpi), S_OK);
        EXPECT_EQ(channels, row.channels);
        EXPECT_EQ(hold, row.hold);
        EXPECT_EQ(fall, row.fall);
        EXPECT_EQ(dpi, 120) << "loading never touches the DPI";
        // Vertical still follows the older rule: absent means 0, even in the rows where the new
        // settings are left alone.
        EXPECT_EQ(Get(meter.get(), &IQzAudioMeter::GetVertical), row.vertical);
        // The save goes back into the loaded key, so it also replaces what was written by hand: a
        // rejected -2 or a string becomes 2500, and a loaded 0 makes the value disappear, which
        // reads as kAbsent.
        ASSERT_EQ(meter->SaveSettings(), S_OK);
        EXPECT_EQ(QueryDword(HKEY_CURRENT_USER, FullPath(L"Load"), L"ClipHoldMs"), row.clip);
    }
}

}  // namespace
