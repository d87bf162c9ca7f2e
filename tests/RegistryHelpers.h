// Reading the real registry back in tests.
#pragma once

#include <windows.h>

#include <string>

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

}  // namespace qztest
