// The x86 and the x64 DLL registered side by side per machine on 64-bit
// Windows: each bitness's host creates its own DLL by the same ProgID and
// calls it through its own proxy/stub, and unregistering one bitness, in
// either order, leaves the other fully working. The two hosts are
// qz_sxs_host.exe of the x64 build (beside this test) and of the x86 build.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "RegistryHelpers.h"

using namespace qztest;

namespace {

const std::wstring kClsidKey = L"Software\\Classes\\CLSID\\{29C3929B-DB3D-4317-9F1C-40CD588576B6}";
const std::wstring kLibKey = L"Software\\Classes\\TypeLib\\{7BA3C4B9-516E-4705-B0A8-4479DD184E14}";
// Each view has its own Interface keys; the proxy/stub registers both.
const std::wstring kInterfaceKeys[] = {
    L"Software\\Classes\\Interface\\{83EFD8C1-ADD7-4444-892D-40149BDBCCD1}",
    L"Software\\Classes\\Interface\\{891375BE-E82F-44C1-BB77-DC62D77548E0}",
};
const std::wstring kShared[] = {
    L"Software\\Classes\\QzAudioMeter.QzAudioMeter",
    L"Software\\Classes\\QzAudioMeter.QzAudioMeter.1",
    L"Software\\Classes\\AppID\\{FF4AF0B9-64B7-4C31-B785-DCF04D215B8C}",
    L"Software\\Classes\\AppID\\QzAudioMeter.DLL",
};

std::wstring OwnFolder()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring s = path;
    s.resize(s.find_last_of(L"\\/") + 1);
    return s;
}

struct Host {
    const char* name;
    std::wstring folder;
    REGSAM view;
};

const Host& Host64()
{
    static const Host h{"x64", OwnFolder(), KEY_WOW64_64KEY};
    return h;
}

const Host& Host32()
{
    static const Host h = [] {
        Host host{"x86", QZ_PEER_X86_BIN, KEY_WOW64_32KEY};
        for (wchar_t& c : host.folder)
            c = c == L'/' ? L'\\' : c;
        return host;
    }();
    return h;
}

// Runs the host with one command; its exit code.
DWORD RunHost(const Host& host, const wchar_t* command)
{
    std::wstring line = L"\"" + host.folder + L"qz_sxs_host.exe\" " + command;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!::CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return 0xFFFFFFFF;
    ::WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 0xFFFFFFFE;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return code;
}

bool KeyIn(REGSAM view, const std::wstring& path)
{
    qz::UniqueKey key;
    return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, key.put()) == ERROR_SUCCESS;
}

// The class's server path in one view.
std::wstring ServerIn(REGSAM view)
{
    qz::UniqueKey key;
    wchar_t path[MAX_PATH] = {};
    DWORD size = sizeof path - sizeof(wchar_t);
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kClsidKey + L"\\InprocServer32").c_str(), 0, KEY_READ | view,
                        key.put()) != ERROR_SUCCESS ||
        ::RegQueryValueExW(key.get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size) !=
            ERROR_SUCCESS)
        return L"<none>";
    return path;
}

void ExpectWorking(const Host& host)
{
    SCOPED_TRACE(host.name);
    EXPECT_EQ(RunHost(host, L"create"), 0u) << "created by ProgID and called through its proxy/stub";
    EXPECT_TRUE(KeyIn(host.view, kClsidKey + L"\\InprocServer32"));
    for (const std::wstring& key : kInterfaceKeys)
        EXPECT_TRUE(KeyIn(host.view, key + L"\\ProxyStubClsid32")) << testing::PrintToString(key);
    EXPECT_TRUE(KeyIn(KEY_WOW64_64KEY,
                      kLibKey + (host.view == KEY_WOW64_64KEY ? L"\\1.0\\0\\win64" : L"\\1.0\\0\\win32")));
    // The shared keys, read in the native view: Wine (8) shows the AppID
    // keys in the 32-bit view of HKLM\\Software\\Classes but not the ProgIDs,
    // although a 32-bit CLSIDFromProgID finds them ("create" above).
    for (const std::wstring& key : kShared)
        EXPECT_TRUE(KeyIn(KEY_WOW64_64KEY, key)) << testing::PrintToString(key);
}

void ExpectGone(const Host& host)
{
    SCOPED_TRACE(host.name);
    EXPECT_EQ(RunHost(host, L"absent"), 0u);
    EXPECT_FALSE(KeyIn(host.view, kClsidKey));
    for (const std::wstring& key : kInterfaceKeys)
        EXPECT_FALSE(KeyIn(host.view, key)) << testing::PrintToString(key);
    EXPECT_FALSE(KeyIn(KEY_WOW64_64KEY,
                       kLibKey + (host.view == KEY_WOW64_64KEY ? L"\\1.0\\0\\win64" : L"\\1.0\\0\\win32")));
}

void ExpectNothingLeft()
{
    for (const std::wstring& key : kShared)
        EXPECT_FALSE(KeyIn(KEY_WOW64_64KEY, key)) << testing::PrintToString(key);
    EXPECT_FALSE(KeyIn(KEY_WOW64_64KEY, kLibKey));
}

class SideBySide : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RunHost(Host64(), L"register"), 0u);
        ASSERT_EQ(RunHost(Host32(), L"register"), 0u);
    }
    void TearDown() override
    {
        RunHost(Host32(), L"unregister");
        RunHost(Host64(), L"unregister");
    }
};

TEST_P(SideBySide, EachBitnessKeepsWorkingUntilItIsUnregistered)
{
    const bool x86First = GetParam();
    const Host& first = x86First ? Host32() : Host64();
    const Host& second = x86First ? Host64() : Host32();
    ExpectWorking(Host64());
    ExpectWorking(Host32());
    // Each view's class key names its own DLL.
    EXPECT_EQ(ServerIn(KEY_WOW64_64KEY), Host64().folder + L"QzAudioMeter.dll");
    EXPECT_EQ(ServerIn(KEY_WOW64_32KEY), Host32().folder + L"QzAudioMeter.dll");

    ASSERT_EQ(RunHost(first, L"unregister"), 0u);
    ExpectGone(first);
    ExpectWorking(second);

    ASSERT_EQ(RunHost(second, L"unregister"), 0u);
    ExpectGone(second);
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(UnregisterOrder, SideBySide, ::testing::Values(true, false), [](const auto& info) {
    return info.param ? "X86First" : "X64First";
});

}  // namespace
