// The installer forms of captured registry entries: the .reg text and the WiX
// fragment, with the module's path replaced and every value escaped so that
// it reaches the registry unchanged.
#include <gtest/gtest.h>

#include <string>

#include "RegistryEntries.h"

using namespace qzinst;

namespace {

// Registry entries built by hand go through RegFileText and WixFragmentText, and the resulting
// text is searched for the expected pieces. Sz, Dword and Key build the entries, Sample combines
// them into one set, and MachineTarget describes the module they belong to. The tests cover both
// output forms, the values that the WiX form refuses, and the two string helpers ReplaceFolder and
// EscapeFormatted. The module's folder in kModule must match the paths in Sample, apart from case,
// or nothing would be replaced.
const std::wstring kModule = L"Z:\\build\\bin\\QzAudioMeter.dll";

RegValue Sz(const std::wstring& name, const std::wstring& text, DWORD type = REG_SZ)
{
    RegValue v;
    v.name = name;
    v.type = type;
    // Stores the text as the registry does: two bytes per character, low byte first, with the
    // terminator. "Both" takes 10 bytes, and an empty text still takes 2.
    for (const wchar_t ch : text + L'\0') {
        v.data.push_back(static_cast<BYTE>(ch & 0xFF));
        v.data.push_back(static_cast<BYTE>(ch >> 8));
    }
    return v;
}

RegValue Dword(const std::wstring& name, DWORD dw)
{
    RegValue v;
    v.name = name;
    v.type = REG_DWORD;
    // Low byte first, so 0xFFFFFFFD becomes FD FF FF FF.
    for (int i = 0; i < 4; ++i)
        v.data.push_back(static_cast<BYTE>(dw >> (8 * i)));
    return v;
}

RegKey Key(const std::wstring& path, std::vector<RegValue> values, bool hasSubkeys = false)
{
    RegKey k;
    k.root = L"HKEY_LOCAL_MACHINE";
    k.path = path;
    k.values = std::move(values);
    // Set for a key that has others below it. Without values such a key gets no line of its own,
    // while an empty key without subkeys does.
    k.hasSubkeys = hasSubkeys;
    return k;
}

Target MachineTarget(bool win64)
{
    Target t;
    t.scope = Scope::Machine;
    t.win64 = win64;
    t.arch = win64 ? L"x64" : L"x86";
    t.modulePath = kModule;
    t.componentGuid = L"{00000000-0000-0000-0000-000000000001}";
    return t;
}

// WixFragmentText takes its key path from this key, so a set of entries without it is refused.
const std::wstring kServer =
    L"Software\\Classes\\CLSID\\{29C3929B-DB3D-4317-9F1C-40CD588576B6}\\InprocServer32";

// Each entry has its purpose: a mere parent, the server with the module path, the folder in
// another case, characters that need escaping with a negative number, and an empty leaf.
RegEntries Sample()
{
    return {
        Key(L"Software\\Classes\\CLSID", {}, true),
        Key(kServer, {Sz(L"", kModule), Sz(L"ThreadingModel", L"Both")}),
        Key(L"Software\\Classes\\Typelib\\{L}\\1.0\\HELPDIR", {Sz(L"", L"z:\\BUILD\\bin")}),
        Key(L"Software\\Classes\\Odd", {Sz(L"Say \"hi\"", L"a\\b [x] & <y>"), Dword(L"N", 0xFFFFFFFD)}),
        Key(L"Software\\Classes\\Empty", {}),
    };
}

bool Has(const std::wstring& text, const std::wstring& part)
{
    return text.find(part) != std::wstring::npos;
}

}  // namespace

TEST(InstallerEntries, RegFileQuotesValuesAndNamesTheFolderByItsToken)
{
    const std::wstring text = RegFileText(Sample(), MachineTarget(false));
    // Searching backwards from position 0 can match only there, so the header must open the text.
    EXPECT_EQ(text.rfind(L"Windows Registry Editor Version 5.00\r\n", 0), 0u);
    const struct {
        const wchar_t* line;
        bool present;
    } cases[] = {
        {L"[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID]\r\n", false},  // only a parent
        {L"@=\"%QZAUDIOMETER_DIR%\\\\QzAudioMeter.dll\"\r\n", true},
        {L"\"ThreadingModel\"=\"Both\"\r\n", true},
        {L"@=\"%QZAUDIOMETER_DIR%\"\r\n", true},  // the folder in another case
        {L"\"Say \\\"hi\\\"\"=\"a\\\\b [x] & <y>\"\r\n", true},
        {L"\"N\"=dword:fffffffd\r\n", true},
        {L"[HKEY_LOCAL_MACHINE\\Software\\Classes\\Empty]\r\n", true},  // an empty leaf is created
        {L"reg import FILE /reg:32", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Has(text, c.line), c.present) << testing::PrintToString(std::wstring(c.line));
    // The hint about the 32-bit registry view belongs to the 32-bit module alone.
    EXPECT_FALSE(Has(RegFileText(Sample(), MachineTarget(true)), L"/reg:32"));
}

TEST(InstallerEntries, WixFragmentEscapesFormattedTextAndXml)
{
    std::wstring text, error;
    ASSERT_TRUE(WixFragmentText(Sample(), MachineTarget(false), text, error))
        << testing::PrintToString(error);
    // Brackets are escaped for formatted text, then &, < and quotes for XML. The DWORD 0xFFFFFFFD
    // appears as the signed number -3.
    const wchar_t* parts[] = {
        L"Win64=\"no\"",
        L"Key=\""
        L"Software\\Classes\\CLSID\\{29C3929B-DB3D-4317-9F1C-40CD588576B6}\\InprocServer32\" Type=\"string\" "
        L"Value=\"[#QzAudioMeterDll]\" KeyPath=\"yes\"",
        L"Value=\"[QZAUDIOMETERDIR]\"",
        L"Name=\"Say &quot;hi&quot;\" Type=\"string\" Value=\"a\\b [\\[]x[\\]] &amp; &lt;y&gt;\"",
        L"Name=\"N\" Type=\"integer\" Value=\"-3\"",
        L"<RegistryKey Root=\"HKLM\" Key=\"Software\\Classes\\Empty\" ForceCreateOnInstall=\"yes\" />",
        L"<ComponentGroup Id=\"QzAudioMeterMachineRegistry\" Directory=\"QZAUDIOMETERDIR\">",
    };
    for (const wchar_t* part : parts)
        EXPECT_TRUE(Has(text, part)) << testing::PrintToString(std::wstring(part));
    // First and last match coincide only if the word occurs once; the loop above has already shown
    // that it occurs.
    EXPECT_EQ(text.find(L"KeyPath"), text.rfind(L"KeyPath")) << "one key path";

    ASSERT_TRUE(WixFragmentText(Sample(), MachineTarget(true), text, error));
    EXPECT_TRUE(Has(text, L"Win64=\"yes\""));
}

TEST(InstallerEntries, WixFragmentRefusesWhatTheRegistryTableCannotHold)
{
    RegValue binary;
    binary.type = REG_BINARY;
    binary.data = {1, 2};
    const RegValue refused[] = {Sz(L"x", L""), Sz(L"x", L"#12"), binary};
    // Each value joins a sample that is accepted without it, so the refusal can only come from
    // that value: an empty string, a text starting with #, or binary data.
    for (const RegValue& value : refused) {
        RegEntries entries = Sample();
        entries.push_back(Key(L"Software\\Classes\\Bad", {value}));
        std::wstring text = L"untouched", error;
        EXPECT_FALSE(WixFragmentText(entries, MachineTarget(false), text, error));
        EXPECT_EQ(text, L"untouched");
        EXPECT_FALSE(error.empty());
    }
    // Without the class's server there is no key path.
    std::wstring text, error;
    EXPECT_FALSE(
        WixFragmentText({Key(L"Software\\Classes\\X", {Sz(L"", L"y")})}, MachineTarget(false), text, error));
}

TEST(InstallerEntries, FolderReplacementIgnoresCase)
{
    // Both spellings of the folder are replaced, and the text around them keeps its case.
    EXPECT_EQ(ReplaceFolder(L"C:\\A\\b.dll;c:\\a", L"c:\\A", L"%D%"), L"%D%\\b.dll;%D%");
    // An empty folder name must replace nothing, though an empty string would match at any
    // position.
    EXPECT_EQ(ReplaceFolder(L"C:\\Ab", L"", L"%D%"), L"C:\\Ab");
    // Only square brackets are escaped; braces stay as they are.
    EXPECT_EQ(EscapeFormatted(L"{g}[p]"), L"{g}[\\[]p[\\]]");
}
