// qz_version_info DLL: prints the version resource of DLL as a host or an
// installer reads it (GetFileVersionInfoW, VerQueryValueW), one line each:
//
//   FILEVERSION a.b.c.d       the fixed part's file version
//   PRODUCTVERSION a.b.c.d    the fixed part's product version
//   FileVersion text          the string table's values, in the block the
//   ProductVersion text       first Translation entry names
//
// The test `version` compares them with the project's version. Exit code 1,
// with a message, when the DLL has no version resource or lacks a part.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

bool Fail(const char* what)
{
    std::fprintf(stderr, "qz_version_info: %s (error %lu)\n", what, ::GetLastError());
    return false;
}

void PrintVersion(const char* label, DWORD ms, DWORD ls)
{
    std::printf("%s %lu.%lu.%lu.%lu\n", label, static_cast<unsigned long>(HIWORD(ms)),
                static_cast<unsigned long>(LOWORD(ms)), static_cast<unsigned long>(HIWORD(ls)),
                static_cast<unsigned long>(LOWORD(ls)));
}

bool PrintString(const std::vector<BYTE>& info, const wchar_t* block, const wchar_t* name)
{
    wchar_t path[96];
    std::swprintf(path, 96, L"\\StringFileInfo\\%ls\\%ls", block, name);
    void* text = nullptr;
    UINT cch = 0;
    if (!::VerQueryValueW(info.data(), path, &text, &cch) || cch == 0)
        return Fail("a string value is missing");
    std::printf("%ls %ls\n", name, static_cast<const wchar_t*>(text));
    return true;
}

bool Print(const wchar_t* dll)
{
    DWORD handle = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(dll, &handle);
    if (size == 0)
        return Fail("no version resource");
    std::vector<BYTE> info(size);
    if (!::GetFileVersionInfoW(dll, 0, size, info.data()))
        return Fail("GetFileVersionInfoW failed");

    void* fixed = nullptr;
    UINT cb = 0;
    if (!::VerQueryValueW(info.data(), L"\\", &fixed, &cb) || cb < sizeof(VS_FIXEDFILEINFO))
        return Fail("no fixed version part");
    const auto* ffi = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    if (ffi->dwSignature != VS_FFI_SIGNATURE)
        return Fail("the fixed version part has a wrong signature");
    PrintVersion("FILEVERSION", ffi->dwFileVersionMS, ffi->dwFileVersionLS);
    PrintVersion("PRODUCTVERSION", ffi->dwProductVersionMS, ffi->dwProductVersionLS);

    // Translation: pairs of a language id and a code page.
    void* translation = nullptr;
    if (!::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &translation, &cb) ||
        cb < 2 * sizeof(WORD))
        return Fail("no Translation entry");
    const auto* pair = static_cast<const WORD*>(translation);
    wchar_t block[16];
    std::swprintf(block, 16, L"%04x%04x", pair[0], pair[1]);
    return PrintString(info, block, L"FileVersion") && PrintString(info, block, L"ProductVersion");
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qz_version_info DLL\n");
        return 2;
    }
    return Print(argv[1]) ? 0 : 1;
}
