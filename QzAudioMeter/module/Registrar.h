// Applies registration scripts (RegistryScript.h) to the registry.
//
// Register (RegistryTransaction): creates every key named by the scripts and
// writes its default and named values; nothing else in an existing key is
// touched. A ForceRemove key is first deleted with everything below it, so a
// stale registration leaves nothing behind. Stops at the first failure, and
// unless committed the transaction undoes everything it wrote from its own
// record: keys it created go, values it overwrote in keys that were already
// there get their old data back (or go when they were new), force-removed
// trees come back. The current state of everything a script touches is read
// and the record reserved before the first write, so the undo allocates
// nothing.
//
// Unregister: innermost keys first; a key not marked NoRemove is deleted with
// its values once no subkeys remain in it, so a key holding subkeys the
// script does not name survives, and with it its parents. NoRemove keys stay
// but their children named by the script are processed. Missing keys are
// fine. Carries on past failures and returns the first one.
//
// HKCR stands for HKEY_LOCAL_MACHINE\Software\Classes per machine (writing to
// HKEY_CLASSES_ROOT itself may land in the user's classes when a key of the
// same name is there) and for HKEY_CURRENT_USER\Software\Classes per user,
// which register creates if it is missing. Nothing per user is ever written
// per machine or the other way round.
//
// A failing registry call gives HRESULT_FROM_WIN32 of its error code. Text is
// parsed completely before the first registry call, so a script that fails to
// parse (see ParseRegistryScript) changes nothing.
#pragma once

#include "RegistryScript.h"

#include <windows.h>

#include <cstddef>
#include <string_view>

#include "../base/HeapArray.h"
#include "../base/HeapString.h"
#include "../base/HeapVector.h"
#include "../base/UniqueHandle.h"

namespace qz {

// One all-or-nothing registration: Begin reads and reserves, the Apply and
// RecordStep calls write, Commit keeps what was written; destroying an
// uncommitted transaction undoes it.
class RegistryTransaction {
public:
    // Undoes a step the registrar does not write itself (type library,
    // proxy/stub). Called on the way back, so it must not allocate.
    using UndoFn = void (*)(void* context) noexcept;

    explicit RegistryTransaction(bool perUser) noexcept : m_perUser(perUser) {}
    RegistryTransaction(const RegistryTransaction&) = delete;
    RegistryTransaction& operator=(const RegistryTransaction&) = delete;
    ~RegistryTransaction() { Rollback(); }

    // Before any write: reads the current state of every key and value the
    // scripts touch and of the saved trees (paths below the classes root that
    // outside steps write), reserves the record for them and for
    // externalSteps calls of RecordStep, then opens (per user creates) the
    // classes root. Fails, having written nothing, when any of that fails. The
    // scripts and saved tree paths must outlive the transaction.
    HRESULT Begin(const RegistryScript* const* scripts,
                  size_t scriptCount,
                  const wchar_t* const* savedTrees,
                  size_t savedTreeCount,
                  size_t externalSteps) noexcept;
    // Writes scripts[index] of Begin's list.
    HRESULT Apply(size_t index) noexcept;
    // Records, before an outside step runs, how to undo it: first the undo
    // (when not null), then restoring savedTrees[savedTree] of Begin's list
    // as it was.
    void RecordStep(size_t savedTree, UndoFn undo, void* context) noexcept;
    // The classes root the scripts' HKCR stands for; valid after Begin.
    HKEY ClassesRoot() const noexcept { return m_classes.get(); }
    void Commit() noexcept { m_count = 0; }

    struct SavedValue {
        CHeapString name;  // empty for the default value
        bool present = false;
        DWORD type = REG_NONE;
        CHeapArray<BYTE> data;  // its first size bytes are the value's
        DWORD size = 0;
    };
    struct SavedKey {
        CHeapString path;  // below its root
        CHeapVector<SavedValue> values;
    };
    // A key the scripts name, in the order Apply walks them.
    struct PlannedKey {
        HKEY root = nullptr;  // a predefined key; nullptr for the classes root
        CHeapString path;
        CHeapVector<SavedValue> values;  // default value first, as the script sets them
        CHeapVector<SavedKey> forced;    // the tree a ForceRemove key replaces
    };

private:
    // One entry of the record. Everything it points to lives in the plan,
    // which is complete before the first write and then never changes.
    struct UndoOp {
        enum class Kind : unsigned char { DeleteKey, RestoreValue, RestoreTree, Step };
        Kind kind;
        HKEY root;
        const wchar_t* path;      // DeleteKey, RestoreValue
        const SavedValue* value;  // RestoreValue
        const SavedKey* tree;     // RestoreTree: keys parents first
        size_t treeSize;          // RestoreTree
        UndoFn undo;              // Step
        void* context;            // Step
    };

    HRESULT ApplyKey(HKEY parent, HKEY root, const ScriptKey& k, size_t& node) noexcept;
    void Push(const UndoOp& op) noexcept;
    void Rollback() noexcept;

    bool m_perUser;
    UniqueKey m_classes;
    const RegistryScript* const* m_scripts = nullptr;
    size_t m_scriptCount = 0;
    CHeapVector<PlannedKey> m_plan;
    CHeapArray<size_t> m_firstNode;  // per script, its first planned key
    CHeapVector<CHeapVector<SavedKey>> m_saved;
    CHeapArray<UndoOp> m_ops;
    size_t m_count = 0;
};

// Registers one script as a transaction of its own: all of it or nothing.

HRESULT RegisterScript(const RegistryScript& script, bool perUser) noexcept;
HRESULT UnregisterScript(const RegistryScript& script, bool perUser) noexcept;

HRESULT RegisterScript(std::wstring_view text, const ScriptVariables& vars, bool perUser) noexcept;
HRESULT UnregisterScript(std::wstring_view text, const ScriptVariables& vars, bool perUser) noexcept;

// Turns the bytes of a script resource into text: UTF-16LE when they start
// with the FF FE byte order mark, UTF-8 otherwise (an EF BB BF mark is
// skipped; plain ASCII is valid UTF-8). Trailing NULs are dropped.
// Returns S_OK; HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION) for invalid
// UTF-8; HRESULT_FROM_WIN32(ERROR_INVALID_DATA) for an odd-sized UTF-16
// resource; E_OUTOFMEMORY. On failure text is unchanged.
HRESULT DecodeScriptResource(const void* data, DWORD size, CHeapString& text) noexcept;

// Reads the resource of type L"REGISTRY" with the given id from module
// (which may be loaded as a data file) and decodes it as above. A missing
// resource gives the HRESULT of FindResourceW's error.
HRESULT LoadScriptResource(HMODULE module, UINT id, CHeapString& text) noexcept;

HRESULT RegisterScriptResource(HMODULE module, UINT id, const ScriptVariables& vars, bool perUser) noexcept;
HRESULT UnregisterScriptResource(HMODULE module, UINT id, const ScriptVariables& vars, bool perUser) noexcept;

}  // namespace qz
