/*
 * Turns captured registry keys and values into two texts: a .reg file and a WiX fragment. Both
 * walk the entries in the order given and pick a form for each value by its type, after swapping
 * the DLL's install folder for a placeholder, so the output does not depend on the capturing
 * machine's path. The .reg side falls back to raw hex bytes for types without a text form, while
 * the WiX side refuses them and reports an error. The functions share no state; everything comes
 * from the entries and the target passed in.
 */
#include "RegistryEntries.h"

#include <cwchar>
#include <cwctype>

namespace qzinst {

namespace {

// REG_MULTI_SZ is left out on purpose of the test: ValueString stops at the first null and would
// keep only its first string.
bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

// Reads the bytes as little-endian: 01 02 00 00 gives 0x0201, or 513. Missing high bytes count as
// zero, though both callers check for exactly four bytes first.
DWORD DwordOf(const RegValue& value)
{
    DWORD dw = 0;
    // The cast comes before the shift so that a top byte of 0x80 or more is not shifted into the
    // sign bit of an int.
    for (size_t i = 0; i < 4 && i < value.data.size(); ++i)
        dw |= static_cast<DWORD>(value.data[i]) << (8 * i);
    return dw;
}

// Reads n characters from both pointers without looking for a terminator, so callers must first
// make sure that both strings are that long.
bool EqualNoCase(const wchar_t* a, const wchar_t* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    }
    return true;
}

// A .reg string: backslash and double quote escaped.
std::wstring RegQuoted(const std::wstring& s)
{
    std::wstring out = L"\"";
    for (const wchar_t ch : s) {
        if (ch == L'\\' || ch == L'"')
            out.push_back(L'\\');
        out.push_back(ch);
    }
    out.push_back(L'"');
    return out;
}

// The type number goes in the prefix, in hex, so the import restores the same type: REG_EXPAND_SZ
// data starts with hex(2): and only REG_BINARY uses the plain hex: form.
std::wstring RegHex(const RegValue& value)
{
    wchar_t head[24];
    std::swprintf(head, 24, L"hex(%lx):", static_cast<unsigned long>(value.type));
    std::wstring out = value.type == REG_BINARY ? L"hex:" : head;
    for (size_t i = 0; i < value.data.size(); ++i) {
        wchar_t byte[4];
        std::swprintf(byte, 4, L"%02x", value.data[i]);
        if (i)
            out.push_back(L',');
        out += byte;
    }
    return out;
}

// Apostrophes can stay as they are because the fragment puts its attribute values in double
// quotes.
std::wstring Xml(const std::wstring& s)
{
    std::wstring out;
    for (const wchar_t ch : s) {
        switch (ch) {
            case L'&':
                out += L"&amp;";
                break;
            case L'<':
                out += L"&lt;";
                break;
            case L'>':
                out += L"&gt;";
                break;
            case L'"':
                out += L"&quot;";
                break;
            default:
                out.push_back(ch);
        }
    }
    return out;
}

// Any root other than HKEY_CURRENT_USER becomes HKLM, which is enough for the two roots the
// capture produces.
std::wstring WixRoot(const std::wstring& root)
{
    return root == L"HKEY_CURRENT_USER" ? L"HKCU" : L"HKLM";
}

// The result has no trailing separator: C:\Qz\a.dll gives C:\Qz. A path without a separator gives
// an empty string, which the replacing functions must handle.
std::wstring Folder(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool EqualPaths(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && EqualNoCase(a.c_str(), b.c_str(), a.size());
}

// The value as installer text: the DLL itself as [#file], its folder as
// [dir] (a directory property ends with a backslash, so the one that follows
// the folder is dropped), everything else escaped.
std::wstring WixValue(const std::wstring& s, const Target& target)
{
    // Tested before the folder search, which would otherwise match the front of the DLL's path and
    // leave the file name as literal text.
    if (EqualPaths(s, target.modulePath))
        return std::wstring(L"[#") + kWixFileId + L"]";
    const std::wstring dir = Folder(target.modulePath);
    std::wstring out;
    size_t at = 0;
    // An empty folder would match at every position without moving forward, so the loop must not
    // start with one.
    while (!dir.empty()) {
        size_t hit = std::wstring::npos;
        for (size_t i = at; i + dir.size() <= s.size(); ++i) {
            if (EqualNoCase(s.c_str() + i, dir.c_str(), dir.size())) {
                hit = i;
                break;
            }
        }
        if (hit == std::wstring::npos)
            break;
        // Only the literal text between matches is escaped. Escaping the finished string would
        // turn the brackets of the directory reference into plain characters.
        out += EscapeFormatted(s.substr(at, hit - at));
        out += std::wstring(L"[") + kWixDirId + L"]";
        at = hit + dir.size();
        // With the folder C:\Qz, the value C:\Qz\help becomes the directory reference followed by
        // help, since the property supplies the backslash.
        if (at < s.size() && s[at] == L'\\')
            ++at;
    }
    out += EscapeFormatted(s.substr(at));
    return out;
}

}  // namespace

// Decodes UTF-16LE pairs up to the first null or the end of the data, so an unterminated value is
// read without overrun and an odd last byte is ignored.
std::wstring ValueString(const RegValue& value)
{
    std::wstring s;
    for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
        const wchar_t ch = static_cast<wchar_t>(value.data[i] | (value.data[i + 1] << 8));
        if (ch == L'\0')
            break;
        s.push_back(ch);
    }
    return s;
}

// Unlike WixValue, this keeps the backslash after the folder, so the token stands for the folder
// without a trailing separator.
std::wstring ReplaceFolder(const std::wstring& s, const std::wstring& dir, const std::wstring& token)
{
    // With an empty folder the loop below would match forever without advancing.
    if (dir.empty())
        return s;
    std::wstring out;
    size_t i = 0;
    while (i < s.size()) {
        if (i + dir.size() <= s.size() && EqualNoCase(s.c_str() + i, dir.c_str(), dir.size())) {
            out += token;
            i += dir.size();
        } else {
            out.push_back(s[i++]);
        }
    }
    return out;
}

// Windows Installer expands bracketed names in formatted text; [\x] yields the character x itself.
// So a[1] becomes a[\[]1[\]].
std::wstring EscapeFormatted(const std::wstring& s)
{
    std::wstring out;
    for (const wchar_t ch : s) {
        if (ch == L'[' || ch == L']') {
            out += L"[\\";
            out.push_back(ch);
            out.push_back(L']');
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::wstring RegFileText(const RegEntries& entries, const Target& target)
{
    const std::wstring dir = Folder(target.modulePath);
    // The signature must be the first line, or the registry editor does not accept the file.
    std::wstring text = L"Windows Registry Editor Version 5.00\r\n\r\n";
    text += L"; QzAudioMeter " + target.arch +
            (target.scope == Scope::Machine ? L", per machine" : L", per user") +
            L": what the DLL's own registration writes.\r\n";
    text += std::wstring(L"; Replace ") + kRegDirToken +
            L" by the DLL's folder, every backslash doubled, before importing.\r\n";
    if (!target.win64)
        text += L"; On 64-bit Windows import into the 32-bit view: reg import FILE /reg:32\r\n";
    text += L"\r\n";
    for (const RegKey& key : entries) {
        // Importing a subkey creates its parents, so an empty parent needs no section. An empty
        // leaf key keeps its own, or it would be lost.
        if (key.values.empty() && key.hasSubkeys)
            continue;
        text += L"[" + key.root + L"\\" + key.path + L"]\r\n";
        for (const RegValue& value : key.values) {
            text += value.name.empty() ? L"@" : RegQuoted(value.name);
            text += L"=";
            if (IsStringType(value.type) && value.type == REG_SZ) {
                // The folder is replaced before quoting, because quoting doubles the backslashes
                // and the folder would no longer match.
                text += RegQuoted(ReplaceFolder(ValueString(value), dir, kRegDirToken));
            } else if (value.type == REG_DWORD && value.data.size() == 4) {
                wchar_t dw[20];
                std::swprintf(dw, 20, L"dword:%08lx", static_cast<unsigned long>(DwordOf(value)));
                text += dw;
            } else {
                // Takes REG_EXPAND_SZ as well as binary data, and also a REG_DWORD whose size is
                // not four bytes.
                text += RegHex(value);
            }
            text += L"\r\n";
        }
        text += L"\r\n";
    }
    return text;
}

// Builds the whole body before touching text, so on failure text is unchanged and error says why.
// One value that cannot be expressed fails the entire fragment instead of being dropped silently.
bool WixFragmentText(const RegEntries& entries, const Target& target, std::wstring& text, std::wstring& error)
{
    const bool machine = target.scope == Scope::Machine;
    const std::wstring group = machine ? L"QzAudioMeterMachineRegistry" : L"QzAudioMeterUserRegistry";
    std::wstring body;
    bool keyPathSet = false;
    for (const RegKey& key : entries) {
        // Formatted escaping comes first, then XML escaping; the two treat different characters,
        // so neither disturbs the other.
        const std::wstring where =
            L"Root=\"" + WixRoot(key.root) + L"\" Key=\"" + Xml(EscapeFormatted(key.path)) + L"\"";
        // Keys with values or subkeys come into being through those; only an empty leaf needs an
        // element of its own.
        if (key.values.empty() && !key.hasSubkeys)
            body += L"        <RegistryKey " + where + L" ForceCreateOnInstall=\"yes\" />\r\n";
        for (const RegValue& value : key.values) {
            std::wstring type;
            std::wstring data;
            if (IsStringType(value.type)) {
                data = ValueString(value);
                // The Registry table reads an empty value as "create the
                // key" and a leading # as a number.
                if (data.empty() || data[0] == L'#') {
                    error = L"value \"" + value.name + L"\" of " + key.path +
                            L" has no string form in the Registry table";
                    return false;
                }
                type = value.type == REG_SZ ? L"string" : L"expandable";
                // The check for a leading # has to see the raw string, before this call
                // substitutes references.
                data = WixValue(data, target);
            } else if (value.type == REG_DWORD && value.data.size() == 4) {
                type = L"integer";
                // Written as a signed number, so 0xFFFFFFFF comes out as -1.
                data = std::to_wstring(static_cast<long>(static_cast<LONG>(DwordOf(value))));
            } else {
                error = L"value \"" + value.name + L"\" of " + key.path + L" has type " +
                        std::to_wstring(value.type) + L", which the fragment does not write";
                return false;
            }
            body += L"        <RegistryValue " + where;
            if (!value.name.empty())
                body += L" Name=\"" + Xml(EscapeFormatted(value.name)) + L"\"";
            body += L" Type=\"" + type + L"\" Value=\"" + Xml(data) + L"\"";
            // The class's server path: present exactly while the component is.
            if (!keyPathSet && value.name.empty() && key.path.size() > 15 &&
                key.path.compare(key.path.size() - 15, 15, L"\\InprocServer32") == 0 &&
                key.path.find(L"\\CLSID\\") != std::wstring::npos) {
                // The 15 above is the length of \InprocServer32 with its backslash, and the size
                // test keeps the subtraction from wrapping. A component has a single key path, so
                // the flag lets only the first match take it.
                body += L" KeyPath=\"yes\"";
                keyPathSet = true;
            }
            body += L" />\r\n";
        }
    }
    if (!keyPathSet) {
        error = L"no InprocServer32 default value to serve as the component's key path";
        return false;
    }

    text = L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
    text += L"<!-- QzAudioMeter " + target.arch + (machine ? L", per machine" : L", per user") +
            L": the registry entries that the DLL's own registration writes, made at build time.\r\n";
    text += std::wstring(L"     The product defines the directory ") + kWixDirId + L" and in it the file " +
            kWixFileId + L" (the DLL).\r\n";
    text +=
        target.win64
            ? L"     64-bit component: the entries go to the 64-bit registry view. -->\r\n"
            : L"     32-bit component: on 64-bit Windows the entries go to the 32-bit registry view. -->\r\n";
    text += L"<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">\r\n";
    text += L"  <Fragment>\r\n";
    text += L"    <ComponentGroup Id=\"" + group + L"\" Directory=\"" + kWixDirId + L"\">\r\n";
    text += L"      <Component Id=\"" + group + L"\" Guid=\"" + target.componentGuid + L"\" Win64=\"" +
            (target.win64 ? L"yes" : L"no") + L"\">\r\n";
    text += body;
    text += L"      </Component>\r\n";
    text += L"    </ComponentGroup>\r\n";
    text += L"  </Fragment>\r\n";
    text += L"</Wix>\r\n";
    return true;
}

}  // namespace qzinst
