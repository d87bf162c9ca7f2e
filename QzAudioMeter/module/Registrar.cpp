#include "Registrar.h"

#include "../base/HResult.h"
#include "../base/UniqueHandle.h"

#include <climits>
#include <cstring>

namespace qz {
namespace {

// Below HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE alike.
constexpr wchar_t kClasses[] = L"Software\\Classes";
constexpr REGSAM kKeyAccess = KEY_READ | KEY_WRITE;
// Saved trees deeper than this are refused rather than risking the stack.
constexpr int kMaxSavedDepth = 2 * kMaxScriptDepth;
// Bounded retries for a value that grows between sizing and reading it.
constexpr int kReadAttempts = 4;

// The byte order marks a script resource may start with.
constexpr unsigned char kUtf16LeBom[] = {0xFF, 0xFE};
constexpr unsigned char kUtf8Bom[] = {0xEF, 0xBB, 0xBF};

template <size_t N>
bool StartsWith(const unsigned char* bytes, DWORD size, const unsigned char (&prefix)[N]) noexcept
{
    return size >= N && std::memcmp(bytes, prefix, N) == 0;
}

HKEY PredefinedRoot(ScriptRoot root) noexcept
{
    return root == ScriptRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// The key an unregistered root block applies to. owned holds it when it is
// not one of the predefined keys (a classes key), so the caller's scope
// closes it.
HRESULT OpenRoot(ScriptRoot root, bool perUser, UniqueKey& owned, HKEY& key)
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
    const LONG err = ::RegOpenKeyExW(perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, kClasses, 0,
                                     kKeyAccess, owned.put());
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

using SavedValue = RegistryTransaction::SavedValue;
using SavedKey = RegistryTransaction::SavedKey;
using PlannedKey = RegistryTransaction::PlannedKey;

const wchar_t* ValueName(const std::wstring& name) noexcept
{
    return name.empty() ? nullptr : name.c_str();
}

// Reads one value of key into v; a missing value leaves v.present false.
HRESULT ReadValue(HKEY key, SavedValue& v)
{
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        DWORD size = 0;
        LONG err = ::RegQueryValueExW(key, ValueName(v.name), nullptr, &v.type, nullptr, &size);
        if (err == ERROR_FILE_NOT_FOUND)
            return S_OK;
        if (err != ERROR_SUCCESS)
            return HResultFromWin32(err);
        v.data.resize(size);
        err = ::RegQueryValueExW(key, ValueName(v.name), nullptr, &v.type, v.data.data(), &size);
        if (err == ERROR_MORE_DATA)
            continue;
        if (err != ERROR_SUCCESS)
            return HResultFromWin32(err);
        v.data.resize(size);
        v.present = true;
        return S_OK;
    }
    return HResultFromWin32(ERROR_MORE_DATA);
}

// Appends key (at path) and everything below it, parents first.
HRESULT SaveTree(HKEY key, const std::wstring& path, std::vector<SavedKey>& out, int depth)
{
    if (depth > kMaxSavedDepth)
        return HResultFromWin32(ERROR_INVALID_DATA);
    DWORD subkeys = 0, maxSubkey = 0, values = 0, maxName = 0;
    LONG err = ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &maxSubkey, nullptr, &values,
                                  &maxName, nullptr, nullptr, nullptr);
    if (err != ERROR_SUCCESS)
        return HResultFromWin32(err);
    SavedKey saved;
    saved.path = path;
    std::vector<wchar_t> name(static_cast<size_t>(maxName > maxSubkey ? maxName : maxSubkey) + 2);
    for (DWORD i = 0; i < values; ++i) {
        DWORD chars = static_cast<DWORD>(name.size());
        err = ::RegEnumValueW(key, i, name.data(), &chars, nullptr, nullptr, nullptr, nullptr);
        if (err != ERROR_SUCCESS)
            return HResultFromWin32(err);
        SavedValue v;
        v.name.assign(name.data(), chars);
        QZ_RETURN_IF_FAILED(ReadValue(key, v));
        saved.values.push_back(std::move(v));
    }
    out.push_back(std::move(saved));
    for (DWORD i = 0; i < subkeys; ++i) {
        DWORD chars = static_cast<DWORD>(name.size());
        err = ::RegEnumKeyExW(key, i, name.data(), &chars, nullptr, nullptr, nullptr, nullptr);
        if (err != ERROR_SUCCESS)
            return HResultFromWin32(err);
        const std::wstring childName(name.data(), chars);
        UniqueKey child;
        err = ::RegOpenKeyExW(key, childName.c_str(), 0, KEY_READ, child.put());
        if (err != ERROR_SUCCESS)
            return HResultFromWin32(err);
        QZ_RETURN_IF_FAILED(SaveTree(child.get(), path + L"\\" + childName, out, depth + 1));
    }
    return S_OK;
}

// Opens name below parent for reading; a missing key (or parent) leaves
// key null.
HRESULT OpenExisting(HKEY parent, const wchar_t* name, UniqueKey& key)
{
    if (!parent)
        return S_OK;
    const LONG err = ::RegOpenKeyExW(parent, name, 0, KEY_READ, key.put());
    return err == ERROR_FILE_NOT_FOUND ? S_OK : HResultFromWin32(err);
}

// Plans k and its subkeys: their paths and what they hold now. parent is
// the existing key k would go into, or null when that does not exist.
HRESULT PlanKey(HKEY parent,
                HKEY root,
                const std::wstring& parentPath,
                const ScriptKey& k,
                std::vector<PlannedKey>& plan)
{
    UniqueKey key;
    QZ_RETURN_IF_FAILED(OpenExisting(parent, k.name.c_str(), key));
    PlannedKey p;
    p.root = root;
    p.path = parentPath.empty() ? k.name : parentPath + L"\\" + k.name;
    auto planValue = [&](const ScriptValue& value) -> HRESULT {
        SavedValue v;
        v.name = value.name;
        if (key)
            QZ_RETURN_IF_FAILED(ReadValue(key.get(), v));
        p.values.push_back(std::move(v));
        return S_OK;
    };
    if (k.defaultValue)
        QZ_RETURN_IF_FAILED(planValue(*k.defaultValue));
    for (const ScriptValue& value : k.values)
        QZ_RETURN_IF_FAILED(planValue(value));
    if (k.flag == ScriptKeyFlag::ForceRemove && key)
        QZ_RETURN_IF_FAILED(SaveTree(key.get(), p.path, p.forced, 0));
    const std::wstring path = p.path;
    plan.push_back(std::move(p));
    for (const ScriptKey& child : k.keys)
        QZ_RETURN_IF_FAILED(PlanKey(key.get(), root, path, child, plan));
    return S_OK;
}

bool NeedsClasses(const RegistryScript* const* scripts, size_t count) noexcept
{
    for (size_t i = 0; i < count; ++i) {
        for (const ScriptRootBlock& block : scripts[i]->roots) {
            if (block.root == ScriptRoot::ClassesRoot)
                return true;
        }
    }
    return false;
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

HRESULT RegistryTransaction::Begin(const RegistryScript* const* scripts,
                                   size_t scriptCount,
                                   const wchar_t* const* savedTrees,
                                   size_t savedTreeCount,
                                   size_t externalSteps) noexcept
{
    if (m_scripts || (scriptCount != 0 && !scripts) || (savedTreeCount != 0 && !savedTrees))
        return E_INVALIDARG;
    const bool needsClasses = savedTreeCount != 0 || NeedsClasses(scripts, scriptCount);
    // What is there now is read through this key; per user it is only
    // created once everything is read and reserved.
    UniqueKey readClasses;
    if (needsClasses) {
        const HKEY parent = m_perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        const LONG err = m_perUser ? ::RegOpenKeyExW(parent, kClasses, 0, KEY_READ, readClasses.put())
                                   : ::RegOpenKeyExW(parent, kClasses, 0, kKeyAccess, m_classes.put());
        if (err != ERROR_SUCCESS && !(m_perUser && err == ERROR_FILE_NOT_FOUND))
            return HResultFromWin32(err);
    }
    const HKEY classes = m_perUser ? readClasses.get() : m_classes.get();
    QZ_RETURN_IF_FAILED(CatchAll([&]() -> HRESULT {
        for (size_t i = 0; i < scriptCount; ++i) {
            m_firstNode.push_back(m_plan.size());
            for (const ScriptRootBlock& block : scripts[i]->roots) {
                const bool isClasses = block.root == ScriptRoot::ClassesRoot;
                const HKEY root = isClasses ? nullptr : PredefinedRoot(block.root);
                for (const ScriptKey& key : block.keys)
                    QZ_RETURN_IF_FAILED(PlanKey(isClasses ? classes : root, root, {}, key, m_plan));
            }
        }
        m_saved.resize(savedTreeCount);
        for (size_t i = 0; i < savedTreeCount; ++i) {
            UniqueKey key;
            QZ_RETURN_IF_FAILED(OpenExisting(classes, savedTrees[i], key));
            if (key)
                QZ_RETURN_IF_FAILED(SaveTree(key.get(), savedTrees[i], m_saved[i], 0));
        }
        return S_OK;
    }));
    // At most: the classes key, per planned key its deletion or restored
    // tree and each of its values, per outside step its undo and its tree.
    size_t capacity = 1 + 2 * externalSteps;
    for (const PlannedKey& p : m_plan)
        capacity += 2 + p.values.size();
    if (!m_ops.Allocate(capacity))
        return E_OUTOFMEMORY;
    m_scripts = scripts;
    m_scriptCount = scriptCount;
    if (needsClasses && m_perUser) {
        DWORD disposition = 0;
        const LONG err = ::RegCreateKeyExW(HKEY_CURRENT_USER, kClasses, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           kKeyAccess, nullptr, m_classes.put(), &disposition);
        if (err != ERROR_SUCCESS)
            return HResultFromWin32(err);
        if (disposition == REG_CREATED_NEW_KEY)
            Push({UndoOp::Kind::DeleteKey, HKEY_CURRENT_USER, kClasses, nullptr, nullptr, 0, nullptr,
                  nullptr});
    }
    return S_OK;
}

HRESULT RegistryTransaction::Apply(size_t index) noexcept
{
    if (index >= m_scriptCount)
        return E_INVALIDARG;
    size_t node = m_firstNode[index];
    for (const ScriptRootBlock& block : m_scripts[index]->roots) {
        const HKEY root =
            block.root == ScriptRoot::ClassesRoot ? m_classes.get() : PredefinedRoot(block.root);
        for (const ScriptKey& key : block.keys)
            QZ_RETURN_IF_FAILED(ApplyKey(root, root, key, node));
    }
    return S_OK;
}

HRESULT RegistryTransaction::ApplyKey(HKEY parent, HKEY root, const ScriptKey& k, size_t& node) noexcept
{
    const PlannedKey& p = m_plan[node++];
    LONG err;
    if (k.flag == ScriptKeyFlag::ForceRemove) {
        // Recorded first: a deletion that fails half-way has still removed
        // part of the tree.
        if (!p.forced.empty())
            Push({UndoOp::Kind::RestoreTree, root, nullptr, nullptr, p.forced.data(), p.forced.size(),
                  nullptr, nullptr});
        err = ::RegDeleteTreeW(parent, k.name.c_str());
        if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND)
            return HResultFromWin32(err);
    }
    UniqueKey key;
    DWORD disposition = 0;
    err = ::RegCreateKeyExW(parent, k.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, kKeyAccess, nullptr,
                            key.put(), &disposition);
    if (err != ERROR_SUCCESS)
        return HResultFromWin32(err);
    // Values of a key this registration created go with the key.
    const bool created = disposition == REG_CREATED_NEW_KEY;
    if (created)
        Push({UndoOp::Kind::DeleteKey, root, p.path.c_str(), nullptr, nullptr, 0, nullptr, nullptr});
    size_t v = 0;
    auto set = [&](const ScriptValue& value) {
        if (!created)
            Push({UndoOp::Kind::RestoreValue, root, p.path.c_str(), &p.values[v], nullptr, 0, nullptr,
                  nullptr});
        ++v;
        return SetValue(key.get(), value);
    };
    if (k.defaultValue)
        QZ_RETURN_IF_FAILED(set(*k.defaultValue));
    for (const ScriptValue& value : k.values)
        QZ_RETURN_IF_FAILED(set(value));
    for (const ScriptKey& child : k.keys)
        QZ_RETURN_IF_FAILED(ApplyKey(key.get(), root, child, node));
    return S_OK;
}

void RegistryTransaction::RecordStep(size_t savedTree, UndoFn undo, void* context) noexcept
{
    if (savedTree < m_saved.size() && !m_saved[savedTree].empty())
        Push({UndoOp::Kind::RestoreTree, m_classes.get(), nullptr, nullptr, m_saved[savedTree].data(),
              m_saved[savedTree].size(), nullptr, nullptr});
    if (undo)
        Push({UndoOp::Kind::Step, nullptr, nullptr, nullptr, nullptr, 0, undo, context});
}

void RegistryTransaction::Push(const UndoOp& op) noexcept
{
    // Begin reserved room for every entry Apply and RecordStep can add.
    if (m_count < m_ops.Size())
        m_ops[m_count++] = op;
}

// Best effort and allocation-free: every call works on buffers the plan
// built before the first write, and a failing call leaves the rest to go on.
void RegistryTransaction::Rollback() noexcept
{
    while (m_count != 0) {
        const UndoOp& op = m_ops[--m_count];
        switch (op.kind) {
            case UndoOp::Kind::DeleteKey:
                // Fails, keeping the key, when something else put a subkey in it.
                ::RegDeleteKeyW(op.root, op.path);
                break;
            case UndoOp::Kind::RestoreValue: {
                const SavedValue& v = *op.value;
                if (v.present)
                    ::RegSetKeyValueW(op.root, op.path, ValueName(v.name), v.type, v.data.data(),
                                      static_cast<DWORD>(v.data.size()));
                else
                    ::RegDeleteKeyValueW(op.root, op.path, ValueName(v.name));
                break;
            }
            case UndoOp::Kind::RestoreTree:
                for (size_t i = 0; i < op.treeSize; ++i) {
                    const SavedKey& saved = op.tree[i];
                    UniqueKey key;
                    if (::RegCreateKeyExW(op.root, saved.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                          KEY_SET_VALUE, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
                        continue;
                    for (const SavedValue& v : saved.values)
                        ::RegSetValueExW(key.get(), ValueName(v.name), 0, v.type, v.data.data(),
                                         static_cast<DWORD>(v.data.size()));
                }
                break;
            case UndoOp::Kind::Step:
                op.undo(op.context);
                break;
        }
    }
}

HRESULT RegisterScript(const RegistryScript& script, bool perUser) noexcept
{
    RegistryTransaction transaction(perUser);
    const RegistryScript* const scripts[] = {&script};
    QZ_RETURN_IF_FAILED(transaction.Begin(scripts, 1, nullptr, 0, 0));
    QZ_RETURN_IF_FAILED(transaction.Apply(0));
    transaction.Commit();
    return S_OK;
}

HRESULT UnregisterScript(const RegistryScript& script, bool perUser) noexcept
{
    HRESULT first = S_OK;
    for (const ScriptRootBlock& block : script.roots) {
        UniqueKey owned;
        HKEY root = nullptr;
        const HRESULT hr = OpenRoot(block.root, perUser, owned, root);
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
