#include "Registrar.h"

#include "../base/HResult.h"
#include "../base/UniqueHandle.h"

#include <climits>
#include <cstring>

namespace qz {
namespace {

constexpr wchar_t kUserClasses[] = L"Software\\Classes";

// The byte order marks a script resource may start with.
constexpr unsigned char kUtf16LeBom[] = {0xFF, 0xFE};
constexpr unsigned char kUtf8Bom[] = {0xEF, 0xBB, 0xBF};

template <size_t N>
bool StartsWith(const unsigned char* bytes, DWORD size, const unsigned char (&prefix)[N]) noexcept
{
    return size >= N && std::memcmp(bytes, prefix, N) == 0;
}

// The key a root block applies to. owned holds it when it is not one of the
// predefined keys (per-user classes), so the caller's scope closes it.
HRESULT OpenRoot(ScriptRoot root, bool perUser, bool create, UniqueKey& owned, HKEY& key)
{
    switch (root) {
        case ScriptRoot::CurrentUser:
            key = HKEY_CURRENT_USER;
            return S_OK;
        case ScriptRoot::LocalMachine:
            key = HKEY_LOCAL_MACHINE;
            return S_OK;
        case ScriptRoot::ClassesRoot:
            break;
    }
    if (!perUser) {
        key = HKEY_CLASSES_ROOT;
        return S_OK;
    }
    const LONG err =
        create ? ::RegCreateKeyExW(HKEY_CURRENT_USER, kUserClasses, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_READ | KEY_WRITE, nullptr, owned.put(), nullptr)
               : ::RegOpenKeyExW(HKEY_CURRENT_USER, kUserClasses, 0, KEY_READ | KEY_WRITE, owned.put());
    key = owned.get();
    return HResultFromWin32(err);
}

HRESULT SetValue(HKEY key, const ScriptValue& value)
{
    const wchar_t* name = value.name.empty() ? nullptr : value.name.c_str();
    LONG err;
    if (value.type == ScriptValueType::Dword) {
        err = ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.number),
                               sizeof(value.number));
    } else {
        if (value.text.size() >= MAXDWORD / sizeof(wchar_t))
            return E_INVALIDARG;
        const DWORD bytes = static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t));
        err =
            ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text.c_str()), bytes);
    }
    return HResultFromWin32(err);
}

HRESULT RegisterKey(HKEY parent, const ScriptKey& k)
{
    LONG err;
    if (k.flag == ScriptKeyFlag::ForceRemove) {
        err = ::RegDeleteTreeW(parent, k.name.c_str());
        if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND)
            return HResultFromWin32(err);
    }
    UniqueKey key;
    err = ::RegCreateKeyExW(parent, k.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                            nullptr, key.put(), nullptr);
    if (err != ERROR_SUCCESS)
        return HResultFromWin32(err);
    if (k.defaultValue)
        QZ_RETURN_IF_FAILED(SetValue(key.get(), *k.defaultValue));
    for (const ScriptValue& value : k.values)
        QZ_RETURN_IF_FAILED(SetValue(key.get(), value));
    for (const ScriptKey& child : k.keys)
        QZ_RETURN_IF_FAILED(RegisterKey(key.get(), child));
    return S_OK;
}

void KeepFirstFailure(HRESULT& first, HRESULT hr)
{
    if (FAILED(hr) && SUCCEEDED(first))
        first = hr;
}

HRESULT UnregisterKey(HKEY parent, const ScriptKey& k)
{
    HRESULT first = S_OK;
    {
        UniqueKey key;
        LONG err = ::RegOpenKeyExW(parent, k.name.c_str(), 0, KEY_READ, key.put());
        if (err == ERROR_FILE_NOT_FOUND)
            return S_OK;
        if (err != ERROR_SUCCESS)
            return HResultFromWin32(err);
        for (const ScriptKey& child : k.keys)
            KeepFirstFailure(first, UnregisterKey(key.get(), child));
        if (k.flag == ScriptKeyFlag::NoRemove)
            return first;
        DWORD subkeys = 0;
        err = ::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr);
        if (err != ERROR_SUCCESS) {
            KeepFirstFailure(first, HResultFromWin32(err));
            return first;
        }
        if (subkeys != 0)
            return first;
    }
    const LONG err = ::RegDeleteKeyW(parent, k.name.c_str());
    if (err != ERROR_FILE_NOT_FOUND)
        KeepFirstFailure(first, HResultFromWin32(err));
    return first;
}

}  // namespace

HRESULT RegisterScript(const RegistryScript& script, bool perUser) noexcept
{
    for (const ScriptRootBlock& block : script.roots) {
        UniqueKey owned;
        HKEY root = nullptr;
        QZ_RETURN_IF_FAILED(OpenRoot(block.root, perUser, true, owned, root));
        for (const ScriptKey& key : block.keys)
            QZ_RETURN_IF_FAILED(RegisterKey(root, key));
    }
    return S_OK;
}

HRESULT UnregisterScript(const RegistryScript& script, bool perUser) noexcept
{
    HRESULT first = S_OK;
    for (const ScriptRootBlock& block : script.roots) {
        UniqueKey owned;
        HKEY root = nullptr;
        const HRESULT hr = OpenRoot(block.root, perUser, false, owned, root);
        if (hr == HResultFromWin32(ERROR_FILE_NOT_FOUND))
            continue;  // no per-user classes, so nothing of ours in them
        if (FAILED(hr)) {
            KeepFirstFailure(first, hr);
            continue;
        }
        for (const ScriptKey& key : block.keys)
            KeepFirstFailure(first, UnregisterKey(root, key));
    }
    return first;
}

HRESULT RegisterScript(const std::wstring& text, const ScriptVariables& vars, bool perUser) noexcept
{
    RegistryScript script;
    QZ_RETURN_IF_FAILED(ParseRegistryScript(text, vars, script));
    return RegisterScript(script, perUser);
}

HRESULT UnregisterScript(const std::wstring& text, const ScriptVariables& vars, bool perUser) noexcept
{
    RegistryScript script;
    QZ_RETURN_IF_FAILED(ParseRegistryScript(text, vars, script));
    return UnregisterScript(script, perUser);
}

HRESULT DecodeScriptResource(const void* data, DWORD size, std::wstring& text) noexcept
{
    if (!data && size != 0)
        return E_POINTER;
    return CatchAll([&]() -> HRESULT {
        const auto* bytes = static_cast<const unsigned char*>(data);
        std::wstring result;
        if (StartsWith(bytes, size, kUtf16LeBom)) {
            if (size % sizeof(wchar_t) != 0)
                return HResultFromWin32(ERROR_INVALID_DATA);
            const DWORD textBytes = size - sizeof(kUtf16LeBom);
            result.resize(textBytes / sizeof(wchar_t));
            // Resource data need not be aligned for wchar_t.
            std::memcpy(&result[0], bytes + sizeof(kUtf16LeBom), textBytes);
        } else {
            if (StartsWith(bytes, size, kUtf8Bom)) {
                bytes += sizeof(kUtf8Bom);
                size -= sizeof(kUtf8Bom);
            }
            if (size > static_cast<DWORD>(INT_MAX))
                return E_OUTOFMEMORY;
            if (size != 0) {
                const auto* chars = reinterpret_cast<const char*>(bytes);
                const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, chars,
                                                         static_cast<int>(size), nullptr, 0);
                if (length <= 0)
                    return LastErrorResult();
                result.resize(static_cast<size_t>(length));
                if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, chars, static_cast<int>(size),
                                          &result[0], length) != length)
                    return LastErrorResult();
            }
        }
        // Resource compilers may pad or terminate the data.
        while (!result.empty() && result.back() == L'\0')
            result.pop_back();
        text = std::move(result);
        return S_OK;
    });
}

HRESULT LoadScriptResource(HMODULE module, UINT id, std::wstring& text) noexcept
{
    HRSRC res = ::FindResourceW(module, MAKEINTRESOURCEW(id), L"REGISTRY");
    if (!res)
        return LastErrorResult();
    const DWORD size = ::SizeofResource(module, res);
    HGLOBAL loaded = ::LoadResource(module, res);
    if (!loaded)
        return LastErrorResult();
    const void* data = ::LockResource(loaded);
    if (!data && size != 0)
        return E_FAIL;
    return DecodeScriptResource(data, size, text);
}

HRESULT RegisterScriptResource(HMODULE module, UINT id, const ScriptVariables& vars, bool perUser) noexcept
{
    std::wstring text;
    QZ_RETURN_IF_FAILED(LoadScriptResource(module, id, text));
    return RegisterScript(text, vars, perUser);
}

HRESULT UnregisterScriptResource(HMODULE module, UINT id, const ScriptVariables& vars, bool perUser) noexcept
{
    std::wstring text;
    QZ_RETURN_IF_FAILED(LoadScriptResource(module, id, text));
    return UnregisterScript(text, vars, perUser);
}

}  // namespace qz
