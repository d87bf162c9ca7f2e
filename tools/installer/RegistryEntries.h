// The registry entries of one install (per machine or per user), as the DLL's
// own registration wrote them, and their two installer forms: a .reg file
// and a WiX fragment. Pure text work: no registry or file access here.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace qzinst {

struct RegValue {
    std::wstring name;  // empty: the key's default value
    DWORD type = REG_SZ;
    std::vector<BYTE> data;  // as RegQueryValueExW returns it
};

struct RegKey {
    std::wstring root;  // "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER"
    std::wstring path;  // below the root, e.g. "Software\\Classes\\CLSID\\{...}"
    std::vector<RegValue> values;
    bool hasSubkeys = false;
};

// Every key of one install, parents before their children.
using RegEntries = std::vector<RegKey>;

enum class Scope { Machine, User };

// What the installer puts where the DLL's own path stood: in a .reg file the
// folder becomes kRegDirToken (the installer writes the real folder there,
// with every backslash doubled); in the WiX fragment the DLL's full path
// becomes [#kWixFileId] and any other mention of its folder [kWixDirId].
constexpr wchar_t kRegDirToken[] = L"%QZAUDIOMETER_DIR%";
constexpr wchar_t kWixFileId[] = L"QzAudioMeterDll";
constexpr wchar_t kWixDirId[] = L"QZAUDIOMETERDIR";

struct Target {
    Scope scope = Scope::Machine;
    bool win64 = false;
    std::wstring arch;        // "x86" or "x64"
    std::wstring modulePath;  // the DLL's path as its registration wrote it
    std::wstring componentGuid;
};

// The string a REG_SZ / REG_EXPAND_SZ value holds (up to its first NUL).
std::wstring ValueString(const RegValue& value);

// "Windows Registry Editor Version 5.00" text: every key that holds values,
// and every empty leaf key, with the module's folder replaced by
// kRegDirToken. Values of other types than REG_SZ and REG_DWORD are written
// in their hex form (REG_EXPAND_SZ as hex(2), unreplaced).
std::wstring RegFileText(const RegEntries& entries, const Target& target);

// A WiX fragment with one component group (QzAudioMeterMachineRegistry or
// QzAudioMeterUserRegistry) in directory kWixDirId holding one component
// whose key path is the class's InprocServer32 default value. Values are
// escaped for the installer's formatted text and for XML. False, with
// error set, when an entry cannot be expressed (a value type the Registry
// table has no form for).
bool WixFragmentText(const RegEntries& entries,
                     const Target& target,
                     std::wstring& text,
                     std::wstring& error);

// Text as a formatted string of the Windows Installer: [ and ] escaped as
// [\[] and [\]], so that no property is looked up. Braces stay: without a
// property reference inside them they reach the registry unchanged.
std::wstring EscapeFormatted(const std::wstring& s);

// The value text with every occurrence of dir (compared without regard to
// case) replaced by token; a backslash right after dir is kept.
std::wstring ReplaceFolder(const std::wstring& s, const std::wstring& dir, const std::wstring& token);

}  // namespace qzinst
