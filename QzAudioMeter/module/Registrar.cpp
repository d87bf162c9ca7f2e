#include "Registrar.h"

#include "../base/HResult.h"
#include "../base/UniqueHandle.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <utility>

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
HRESULT OpenRoot(ScriptRoot root, bool perUser, UniqueKey& owned, HKEY& key) noexcept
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

const wchar_t* ValueName(const CHeapString& name) noexcept
{
    return name.Empty() ? nullptr : name.c_str();
}

HRESULT SetValue(HKEY key, const ScriptValue& value) noexcept
{
    const wchar_t* name = ValueName(value.name);
    LONG err;
    if (value.type == ScriptValueType::Dword) {
        err = ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.number),
                               sizeof(value.number));
    } else {
        if (value.text.Length() >= MAXDWORD / sizeof(wchar_t))
            return E_INVALIDARG;
        const DWORD bytes = static_cast<DWORD>((value.text.Length() + 1) * sizeof(wchar_t));
        err =
            ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text.c_str()), bytes);
    }
    return HResultFromWin32(err);
}

using SavedValue = RegistryTransaction::SavedValue;
using SavedKey = RegistryTransaction::SavedKey;
using PlannedKey = RegistryTransaction::PlannedKey;

// Reads one value of key into v; a missing value leaves v.present false.
HRESULT ReadValue(HKEY key, SavedValue& v) noexcept
{
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        DWORD size = 0;
        LONG err = ::RegQueryValueExW(key, ValueName(v.name), nullptr, &v.type, nullptr, &size);
        if (err == ERROR_FILE_NOT_FOUND)
            return S_OK;
        if (err != ERROR_SUCCESS)
            return HResultFromWin32(err);
        if (!v.data.Allocate(size))
            return E_OUTOFMEMORY;
        err = ::RegQueryValueExW(key, ValueName(v.name), nullptr, &v.type, v.data.begin(), &size);
        // Without a buffer (an empty value when sized) the call only reports
        // the size, so a value that grew meanwhile succeeds unread.
        if (err == ERROR_MORE_DATA || (err == ERROR_SUCCESS && size > v.data.Size()))
            continue;
        if (err != ERROR_SUCCESS)
            return HResultFromWin32(err);
        v.size = size;
        v.present = true;
        return S_OK;
    }
    return HResultFromWin32(ERROR_MORE_DATA);
}

// out becomes parent\name, or name alone when parent is empty; false when
// the heap has no room.
bool JoinPath(const wchar_t* parent,
              size_t parentLength,
              const wchar_t* name,
              size_t nameLength,
              CHeapString& out) noexcept
{
    if (!out.Assign(parent, parentLength))
        return false;
    if (parentLength != 0 && !out.Append(L'\\'))
        return false;
    return out.Append(name, nameLength);
}

// Appends key (at the pathLength characters of path) and everything below
// it, parents first.
HRESULT SaveTree(HKEY key,
                 const wchar_t* path,
                 size_t pathLength,
                 CHeapVector<SavedKey>& out,
                 int depth) noexcept
{
    if (depth > kMaxSavedDepth)
        return HResultFromWin32(ERROR_INVALID_DATA);
    DWORD subkeys = 0, maxSubkey = 0, values = 0, maxName = 0;
    LONG err = ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &maxSubkey, nullptr, &values,
                                  &maxName, nullptr, nullptr, nullptr);
    if (err != ERROR_SUCCESS)
        return HResultFromWin32(err);
    SavedKey saved;
    if (!saved.path.Assign(path, pathLength))
        return E_OUTOFMEMORY;
    CHeapArray<wchar_t> name;
    if (!name.Allocate(static_cast<size_t>(maxName > maxSubkey ? maxName : maxSubkey) + 2))
        return E_OUTOFMEMORY;
    for (DWORD i = 0; i < values; ++i) {
        DWORD chars = static_cast<DWORD>(name.Size());
        err = ::RegEnumValueW(key, i, name.begin(), &chars, nullptr, nullptr, nullptr, nullptr);
        if (err != ERROR_SUCCESS)
            return HResultFromWin32(err);
        SavedValue* v = saved.values.Emplace();
        if (!v || !v->name.Assign(name.begin(), chars))
            return E_OUTOFMEMORY;
        QZ_RETURN_IF_FAILED(ReadValue(key, *v));
    }
    if (!out.Append(std::move(saved)))
        return E_OUTOFMEMORY;
    for (DWORD i = 0; i < subkeys; ++i) {
        DWORD chars = static_cast<DWORD>(name.Size());
        err = ::RegEnumKeyExW(key, i, name.begin(), &chars, nullptr, nullptr, nullptr, nullptr);
        if (err != ERROR_SUCCESS)
            return HResultFromWin32(err);
        UniqueKey child;
        err = ::RegOpenKeyExW(key, name.begin(), 0, KEY_READ, child.put());
        if (err != ERROR_SUCCESS)
            return HResultFromWin32(err);
        CHeapString childPath;
        if (!JoinPath(path, pathLength, name.begin(), chars, childPath))
            return E_OUTOFMEMORY;
        QZ_RETURN_IF_FAILED(SaveTree(child.get(), childPath.c_str(), childPath.Length(), out, depth + 1));
    }
    return S_OK;
}

// Opens name below parent for reading; a missing key (or parent) leaves
// key null.
HRESULT OpenExisting(HKEY parent, const wchar_t* name, UniqueKey& key) noexcept
{
    if (!parent)
        return S_OK;
    const LONG err = ::RegOpenKeyExW(parent, name, 0, KEY_READ, key.put());
    return err == ERROR_FILE_NOT_FOUND ? S_OK : HResultFromWin32(err);
}

// The parent node of a key directly below its root.
constexpr size_t kNoParent = SIZE_MAX;

// Plans k and its subkeys: their paths and what they hold now. parent is
// the existing key k would go into, or null when that does not exist;
// parentNode indexes the parent's entry in plan. Entries move when plan
// grows, so none is held by reference across a child's planning.
HRESULT PlanKey(HKEY parent,
                HKEY root,
                size_t parentNode,
                const ScriptKey& k,
                CHeapVector<PlannedKey>& plan) noexcept
{
    UniqueKey key;
    QZ_RETURN_IF_FAILED(OpenExisting(parent, k.name.c_str(), key));
    const size_t node = plan.Size();
    if (!plan.Emplace())
        return E_OUTOFMEMORY;
    PlannedKey& p = plan[node];
    p.root = root;
    const CHeapString* parentPath = parentNode == kNoParent ? nullptr : &plan[parentNode].path;
    if (!JoinPath(parentPath ? parentPath->c_str() : nullptr, parentPath ? parentPath->Length() : 0,
                  k.name.c_str(), k.name.Length(), p.path))
        return E_OUTOFMEMORY;
    auto planValue = [&](const ScriptValue& value) noexcept -> HRESULT {
        SavedValue* v = p.values.Emplace();
        if (!v || !v->name.Assign(value.name.c_str(), value.name.Length()))
            return E_OUTOFMEMORY;
        return key ? ReadValue(key.get(), *v) : S_OK;
    };
    if (k.defaultValue)
        QZ_RETURN_IF_FAILED(planValue(*k.defaultValue));
    for (const ScriptValue& value : k.values)
        QZ_RETURN_IF_FAILED(planValue(value));
    if (k.flag == ScriptKeyFlag::ForceRemove && key)
        QZ_RETURN_IF_FAILED(SaveTree(key.get(), p.path.c_str(), p.path.Length(), p.forced, 0));
    for (const ScriptKey& child : k.keys)
        QZ_RETURN_IF_FAILED(PlanKey(key.get(), root, node, child, plan));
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

void KeepFirstFailure(HRESULT& first, HRESULT hr) noexcept
{
    if (FAILED(hr) && SUCCEEDED(first))
        first = hr;
}

HRESULT UnregisterKey(HKEY parent, const ScriptKey& k) noexcept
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
    if (!m_firstNode.Allocate(scriptCount) || !m_saved.Reserve(savedTreeCount))
        return E_OUTOFMEMORY;
    for (size_t i = 0; i < scriptCount; ++i) {
        m_firstNode[i] = m_plan.Size();
        for (const ScriptRootBlock& block : scripts[i]->roots) {
            const bool isClasses = block.root == ScriptRoot::ClassesRoot;
            const HKEY root = isClasses ? nullptr : PredefinedRoot(block.root);
            for (const ScriptKey& key : block.keys)
                QZ_RETURN_IF_FAILED(PlanKey(isClasses ? classes : root, root, kNoParent, key, m_plan));
        }
    }
    for (size_t i = 0; i < savedTreeCount; ++i) {
        CHeapVector<SavedKey>* saved = m_saved.Emplace();
        if (!saved)
            return E_OUTOFMEMORY;
        UniqueKey key;
        QZ_RETURN_IF_FAILED(OpenExisting(classes, savedTrees[i], key));
        if (key)
            QZ_RETURN_IF_FAILED(SaveTree(key.get(), savedTrees[i], std::wcslen(savedTrees[i]), *saved, 0));
    }
    // At most: the classes key, per planned key its deletion or restored
    // tree and each of its values, per outside step its undo and its tree.
    size_t capacity = 1 + 2 * externalSteps;
    for (const PlannedKey& p : m_plan)
        capacity += 2 + p.values.Size();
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
        if (!p.forced.Empty())
            Push({UndoOp::Kind::RestoreTree, root, nullptr, nullptr, p.forced.begin(), p.forced.Size(),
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
    auto set = [&](const ScriptValue& value) noexcept {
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
    if (savedTree < m_saved.Size() && !m_saved[savedTree].Empty())
        Push({UndoOp::Kind::RestoreTree, m_classes.get(), nullptr, nullptr, m_saved[savedTree].begin(),
              m_saved[savedTree].Size(), nullptr, nullptr});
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
                    ::RegSetKeyValueW(op.root, op.path, ValueName(v.name), v.type, v.data.begin(), v.size);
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
                        ::RegSetValueExW(key.get(), ValueName(v.name), 0, v.type, v.data.begin(), v.size);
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

HRESULT RegisterScript(std::wstring_view text, const ScriptVariables& vars, bool perUser) noexcept
{
    RegistryScript script;
    QZ_RETURN_IF_FAILED(ParseRegistryScript(text, vars, script));
    return RegisterScript(script, perUser);
}

HRESULT UnregisterScript(std::wstring_view text, const ScriptVariables& vars, bool perUser) noexcept
{
    RegistryScript script;
    QZ_RETURN_IF_FAILED(ParseRegistryScript(text, vars, script));
    return UnregisterScript(script, perUser);
}

HRESULT DecodeScriptResource(const void* data, DWORD size, CHeapString& text) noexcept
{
    if (!data && size != 0)
        return E_POINTER;
    const auto* bytes = static_cast<const unsigned char*>(data);
    CHeapString result;
    if (StartsWith(bytes, size, kUtf16LeBom)) {
        if (size % sizeof(wchar_t) != 0)
            return HResultFromWin32(ERROR_INVALID_DATA);
        const size_t chars = (size - sizeof(kUtf16LeBom)) / sizeof(wchar_t);
        if (!result.Reserve(chars))
            return E_OUTOFMEMORY;
        // Resource data need not be aligned for wchar_t.
        std::memcpy(result.Buffer(), bytes + sizeof(kUtf16LeBom), chars * sizeof(wchar_t));
        result.SetLength(chars);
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
            if (!result.Reserve(static_cast<size_t>(length)))
                return E_OUTOFMEMORY;
            if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, chars, static_cast<int>(size),
                                      result.Buffer(), length) != length)
                return LastErrorResult();
            result.SetLength(static_cast<size_t>(length));
        }
    }
    // Resource compilers may pad or terminate the data.
    size_t length = result.Length();
    while (length != 0 && result[length - 1] == L'\0')
        --length;
    result.Truncate(length);
    text = std::move(result);
    return S_OK;
}

HRESULT LoadScriptResource(HMODULE module, UINT id, CHeapString& text) noexcept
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
    CHeapString text;
    QZ_RETURN_IF_FAILED(LoadScriptResource(module, id, text));
    return RegisterScript({text.c_str(), text.Length()}, vars, perUser);
}

HRESULT UnregisterScriptResource(HMODULE module, UINT id, const ScriptVariables& vars, bool perUser) noexcept
{
    CHeapString text;
    QZ_RETURN_IF_FAILED(LoadScriptResource(module, id, text));
    return UnregisterScript({text.c_str(), text.Length()}, vars, perUser);
}

}  // namespace qz
