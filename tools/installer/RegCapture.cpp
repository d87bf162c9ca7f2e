// qz_reg_capture DLL OUTDIR: the registry entries of a per-machine and of a
// per-user install, taken from what the DLL's own registration writes. The
// DLL is loaded and registered with the predefined keys HKEY_CLASSES_ROOT,
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER redirected to a scratch key, so
// the real registry is not touched; the scratch tree is read back, written as
// .reg files, WiX fragments and key lists, and deleted.
//
// Built for the DLL's own bitness (a process loads only DLLs of its own), so
// the entries are those of that build: x86 or x64.
//
// Writes to OUTDIR: QzAudioMeter-ARCH-machine.reg / .wxs / .keys and
// QzAudioMeter-ARCH-user.reg / .wxs / .keys. A .keys file lists every key of
// the install, parents first, one a line (ROOT\path), for tests.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

#include "RegistryEntries.h"
#include "Win32Handles.h"

using win32::UniqueKey;
using win32::UniqueModule;
using namespace qzinst;

namespace {

constexpr bool kWin64 = sizeof(void*) == 8;
const wchar_t* const kArch = kWin64 ? L"x64" : L"x86";

// Component GUIDs: one per bitness and scope, fixed for the life of the
// product so that upgrades keep counting the same component.
constexpr const wchar_t* kComponentGuid[2][2] = {
    {L"{5B3A5DEE-FC5B-46EC-BFB8-71EBAD77784E}",
     L"{C1ADB931-33CB-438E-B681-7B1BBDAB3B18}"},  // x86 machine, user
    {L"{4F46BC42-5895-4C12-BE4D-958439364398}",
     L"{732C82A0-3A67-4FCD-9FF1-850E3C06B075}"},  // x64 machine, user
};

constexpr wchar_t kScratchPath[] = L"Software\\QzRegCapture";

using DllRegisterServerFn = HRESULT(STDAPICALLTYPE*)();
using DllInstallFn = HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR);

void Fail(const std::wstring& what, long code)
{
    std::fwprintf(stderr, L"qz_reg_capture: %ls (0x%08lX)\n", what.c_str(), static_cast<unsigned long>(code));
}

// RegCreateKeyExW / RegOpenKeyExW into an owning key; `out` changes only on success.
LONG CreateKey(HKEY parent, const wchar_t* name, UniqueKey& out)
{
    HKEY key = nullptr;
    const LONG err = ::RegCreateKeyExW(parent, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (err == ERROR_SUCCESS)
        out.reset(key);
    return err;
}

LONG OpenKey(HKEY parent, const wchar_t* name, UniqueKey& out)
{
    HKEY key = nullptr;
    const LONG err = ::RegOpenKeyExW(parent, name, 0, KEY_READ, &key);
    if (err == ERROR_SUCCESS)
        out.reset(key);
    return err;
}

// Redirects the three predefined keys for one registration and undoes it on
// every path out.
class PredefinedOverride {
public:
    PredefinedOverride() = default;
    PredefinedOverride(const PredefinedOverride&) = delete;
    PredefinedOverride& operator=(const PredefinedOverride&) = delete;
    ~PredefinedOverride()
    {
        for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
            ::RegOverridePredefKey(root, nullptr);
    }
    LONG Redirect(HKEY root, HKEY to) { return ::RegOverridePredefKey(root, to); }
};

// Scratch keys of one capture: where the three roots land.
struct Scratch {
    UniqueKey classes;
    UniqueKey machine;
    UniqueKey user;
};

LONG CreateScratch(HKEY parent, const wchar_t* name, bool perUser, Scratch& s)
{
    UniqueKey base;
    LONG err = CreateKey(parent, name, base);
    if (err != ERROR_SUCCESS)
        return err;
    err = CreateKey(base.get(), L"HKLM", s.machine);
    if (err == ERROR_SUCCESS)
        err = CreateKey(base.get(), L"HKCU", s.user);
    if (err != ERROR_SUCCESS)
        return err;
    // Per machine, HKEY_CLASSES_ROOT stands for HKLM\Software\Classes. Per
    // user it stands for HKCU\Software\Classes: Windows' per-user type
    // library registration writes there, and Wine's (which writes to
    // HKEY_CLASSES_ROOT) is made to land in the same place.
    return CreateKey(perUser ? s.user.get() : s.machine.get(), L"Software\\Classes", s.classes);
}

bool LessNoCase(const std::wstring& a, const std::wstring& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
        return std::towlower(x) < std::towlower(y);
    });
}

// Reads key and everything below it, parents first, subkeys in name order.
LONG ReadTree(HKEY key, const std::wstring& root, const std::wstring& path, RegEntries& out)
{
    DWORD nSubkeys = 0, maxSubkey = 0, nValues = 0, maxName = 0, maxData = 0;
    LONG err = ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &nSubkeys, &maxSubkey, nullptr, &nValues,
                                  &maxName, &maxData, nullptr, nullptr);
    if (err != ERROR_SUCCESS)
        return err;
    RegKey entry;
    entry.root = root;
    entry.path = path;
    entry.hasSubkeys = nSubkeys != 0;
    for (DWORD i = 0; i < nValues; ++i) {
        std::vector<wchar_t> name(maxName + 2);
        DWORD cchName = static_cast<DWORD>(name.size());
        RegValue value;
        value.data.resize(maxData + 2);
        DWORD cbData = static_cast<DWORD>(value.data.size());
        err =
            ::RegEnumValueW(key, i, name.data(), &cchName, nullptr, &value.type, value.data.data(), &cbData);
        if (err != ERROR_SUCCESS)
            return err;
        value.name.assign(name.data(), cchName);
        value.data.resize(cbData);
        entry.values.push_back(std::move(value));
    }
    std::sort(entry.values.begin(), entry.values.end(),
              [](const RegValue& a, const RegValue& b) { return LessNoCase(a.name, b.name); });
    if (!path.empty())
        out.push_back(std::move(entry));

    std::vector<std::wstring> names;
    for (DWORD i = 0; i < nSubkeys; ++i) {
        std::vector<wchar_t> name(maxSubkey + 2);
        DWORD cch = static_cast<DWORD>(name.size());
        err = ::RegEnumKeyExW(key, i, name.data(), &cch, nullptr, nullptr, nullptr, nullptr);
        if (err != ERROR_SUCCESS)
            return err;
        names.emplace_back(name.data(), cch);
    }
    std::sort(names.begin(), names.end(), LessNoCase);
    for (const std::wstring& name : names) {
        UniqueKey sub;
        err = OpenKey(key, name.c_str(), sub);
        if (err == ERROR_SUCCESS)
            err = ReadTree(sub.get(), root, path.empty() ? name : path + L"\\" + name, out);
        if (err != ERROR_SUCCESS)
            return err;
    }
    return ERROR_SUCCESS;
}

bool WriteFile(const std::wstring& path, const std::wstring& text, bool utf16)
{
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f)
        return false;
    bool ok = true;
    if (utf16) {
        // .reg files in the form regedit writes them: UTF-16LE with a BOM.
        const unsigned char bom[2] = {0xFF, 0xFE};
        ok = std::fwrite(bom, 1, 2, f) == 2;
        for (const wchar_t ch : text) {
            const unsigned char le[2] = {static_cast<unsigned char>(ch & 0xFF),
                                         static_cast<unsigned char>(ch >> 8)};
            ok = ok && std::fwrite(le, 1, 2, f) == 2;
        }
    } else {
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr,
                                            0, nullptr, nullptr);
        std::string utf8(static_cast<size_t>(n), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &utf8[0], n, nullptr,
                              nullptr);
        ok = std::fwrite(utf8.data(), 1, utf8.size(), f) == utf8.size();
    }
    return std::fclose(f) == 0 && ok;
}

// Registers through register() with the roots redirected into a fresh
// scratch key, then reads what landed there.
template <class Register>
bool Capture(bool perUser, Register doRegister, RegEntries& entries)
{
    UniqueKey top;
    LONG err = CreateKey(HKEY_CURRENT_USER, kScratchPath, top);
    if (err != ERROR_SUCCESS) {
        Fail(L"cannot create the scratch key", err);
        return false;
    }
    const wchar_t* name = perUser ? L"user" : L"machine";
    ::RegDeleteTreeW(top.get(), name);
    Scratch s;
    err = CreateScratch(top.get(), name, perUser, s);
    if (err != ERROR_SUCCESS) {
        Fail(L"cannot create the scratch keys", err);
        return false;
    }

    HRESULT hr;
    {
        PredefinedOverride redirect;
        err = redirect.Redirect(HKEY_CLASSES_ROOT, s.classes.get());
        if (err == ERROR_SUCCESS)
            err = redirect.Redirect(HKEY_LOCAL_MACHINE, s.machine.get());
        if (err == ERROR_SUCCESS)
            err = redirect.Redirect(HKEY_CURRENT_USER, s.user.get());
        if (err != ERROR_SUCCESS) {
            Fail(L"cannot redirect the predefined keys", err);
            return false;
        }
        hr = doRegister();
    }
    if (FAILED(hr)) {
        Fail(perUser ? L"per-user registration failed" : L"per-machine registration failed", hr);
        ::RegDeleteTreeW(top.get(), name);
        return false;
    }

    err = ReadTree(s.machine.get(), L"HKEY_LOCAL_MACHINE", L"", entries);
    if (err == ERROR_SUCCESS)
        err = ReadTree(s.user.get(), L"HKEY_CURRENT_USER", L"", entries);
    s = Scratch();
    ::RegDeleteTreeW(top.get(), name);
    top.reset();
    ::RegDeleteKeyW(HKEY_CURRENT_USER, kScratchPath);
    if (err != ERROR_SUCCESS) {
        Fail(L"cannot read the scratch keys back", err);
        return false;
    }
    return true;
}

bool WriteOutputs(const std::wstring& outDir, const RegEntries& entries, const Target& target)
{
    const std::wstring base =
        outDir + L"\\QzAudioMeter-" + target.arch + (target.scope == Scope::Machine ? L"-machine" : L"-user");
    std::wstring wxs;
    std::wstring error;
    if (!WixFragmentText(entries, target, wxs, error)) {
        Fail(error, E_INVALIDARG);
        return false;
    }
    std::wstring keys;
    for (const RegKey& key : entries)
        keys += key.root + L"\\" + key.path + L"\n";
    if (!WriteFile(base + L".reg", RegFileText(entries, target), true) ||
        !WriteFile(base + L".wxs", wxs, false) || !WriteFile(base + L".keys", keys, false)) {
        Fail(L"cannot write " + base + L".*", static_cast<long>(::GetLastError()));
        return false;
    }
    std::fwprintf(stdout, L"QzAudioMeter-%ls-%ls: %u keys\n", target.arch.c_str(),
                  target.scope == Scope::Machine ? L"machine" : L"user",
                  static_cast<unsigned>(entries.size()));
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fwprintf(stderr, L"usage: qz_reg_capture DLL OUTDIR\n");
        return 2;
    }
    UniqueModule dll(::LoadLibraryW(argv[1]));
    if (!dll) {
        Fail(std::wstring(L"cannot load ") + argv[1], static_cast<long>(::GetLastError()));
        return 1;
    }
    auto pfnRegister = reinterpret_cast<DllRegisterServerFn>(
        reinterpret_cast<void*>(::GetProcAddress(dll.get(), "DllRegisterServer")));
    auto pfnInstall =
        reinterpret_cast<DllInstallFn>(reinterpret_cast<void*>(::GetProcAddress(dll.get(), "DllInstall")));
    if (!pfnRegister || !pfnInstall) {
        Fail(L"the DLL lacks DllRegisterServer or DllInstall", static_cast<long>(::GetLastError()));
        return 1;
    }
    // The path as the DLL sees it, which is what its registration writes.
    wchar_t modulePath[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(dll.get(), modulePath, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        Fail(L"cannot read the DLL's path", static_cast<long>(::GetLastError()));
        return 1;
    }

    // Per machine first: DllInstall's "user" switch lasts for the process.
    RegEntries machine;
    RegEntries user;
    if (!Capture(
            false, [&] { return pfnRegister(); }, machine) ||
        !Capture(
            true, [&] { return pfnInstall(TRUE, L"user"); }, user))
        return 1;

    for (int k = 0; k < 2; ++k) {
        Target target;
        target.scope = k == 0 ? Scope::Machine : Scope::User;
        target.win64 = kWin64;
        target.arch = kArch;
        target.modulePath = modulePath;
        target.componentGuid = kComponentGuid[kWin64 ? 1 : 0][k];
        if (!WriteOutputs(argv[2], k == 0 ? machine : user, target))
            return 1;
    }
    return 0;
}
