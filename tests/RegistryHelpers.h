// Reading the real registry back in tests.
#pragma once

#include <windows.h>

#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "base/UniqueHandle.h"

namespace qztest {

inline bool KeyExists(HKEY root, const std::wstring& path)
{
    qz::UniqueKey key;
    return RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// The REG_SZ value, or a description of why there is none.
inline std::wstring QueryString(HKEY root, const std::wstring& path, const wchar_t* name = nullptr)
{
    qz::UniqueKey key;
    LONG err = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put());
    if (err != ERROR_SUCCESS)
        return L"<no key: " + std::to_wstring(err) + L">";
    DWORD type = 0xdeadbeef, size = 0;
    err = RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &size);
    if (err != ERROR_SUCCESS)
        return L"<no value: " + std::to_wstring(err) + L">";
    if (type != REG_SZ)
        return L"<type " + std::to_wstring(type) + L">";
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    err = RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size);
    if (err != ERROR_SUCCESS)
        return L"<read failed: " + std::to_wstring(err) + L">";
    data.resize(size / sizeof(wchar_t));
    while (!data.empty() && data.back() == L'\0')
        data.pop_back();
    return data;
}

// The REG_DWORD value, or 0xdeadbeef when missing or of another type.
inline DWORD QueryDword(HKEY root, const std::wstring& path, const wchar_t* name)
{
    qz::UniqueKey key;
    DWORD value = 0xdeadbeef, type = 0, size = sizeof(value);
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS ||
        RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return 0xdeadbeef;
    return value;
}

// Every key path below one root mapped to its values ("name=type:hex;").
using Snapshot = std::map<std::wstring, std::wstring>;

inline void ReadTree(HKEY root, const std::wstring& path, Snapshot& out)
{
    qz::UniqueKey key;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return;
    std::map<std::wstring, std::wstring> values;
    std::vector<std::wstring> subkeys;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        BYTE data[2048];
        DWORD chars = ARRAYSIZE(name), type = 0, bytes = sizeof(data);
        if (::RegEnumValueW(key.get(), i, name, &chars, nullptr, &type, data, &bytes) != ERROR_SUCCESS)
            break;
        std::wstring text = std::to_wstring(type) + L":";
        for (DWORD b = 0; b < bytes; ++b) {
            wchar_t hex[3];
            swprintf(hex, 3, L"%02x", data[b]);
            text += hex;
        }
        values[name] = text;
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD chars = ARRAYSIZE(name);
        if (::RegEnumKeyExW(key.get(), i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        subkeys.emplace_back(name);
    }
    std::wstring text;
    for (const auto& v : values)
        text += v.first + L"=" + v.second + L";";
    out[path] = text;
    for (const std::wstring& sub : subkeys)
        ReadTree(root, path + L"\\" + sub, out);
}

}  // namespace qztest
