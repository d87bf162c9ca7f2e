// Registration scripts: %NAME% replacement and parsing into a key tree. Pure
// text processing; Registrar.h applies a parsed tree to the registry.
//
// Grammar (keywords and root names are case-insensitive):
//   script   := root+
//   root     := ("HKCR" | "HKCU" | "HKLM" | "HKEY_CLASSES_ROOT" |
//                "HKEY_CURRENT_USER" | "HKEY_LOCAL_MACHINE") "{" key* "}"
//   key      := ["NoRemove" | "ForceRemove"] name ["=" data] ["{" item* "}"]
//   item     := key | "val" name "=" data
//   data     := "s" quoted | "d" quoted        (d: decimal or 0x hex DWORD)
// A name is a bare word or a 'quoted' string ('' inside stands for one ').
// Words are separated by white space; "=" also ends a bare word, but "{" and
// "}" are braces only as words of their own, so {GUID} is a bare key name
// (a word of braces alone, like "{}", is an error).
// A quoted word is always literal: 'val' or '{' is a name, never syntax.
// Key names are single path components (no backslash); names are never empty.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "../base/HeapString.h"
#include "../base/HeapVector.h"

namespace qz {

// One %NAME% replacement; neither string is null. The value goes into the
// text as it is, so quoted data must be passed through EscapeScriptString
// first.
struct ScriptVariable {
    const wchar_t* name;
    const wchar_t* value;
};

// The replacements a script is expanded with: a view of the caller's array
// (which must outlive it), so passing variables allocates nothing. Names
// match exactly; of two with the same name the first counts.
class ScriptVariables {
public:
    ScriptVariables() noexcept = default;
    ScriptVariables(const ScriptVariable* items, size_t count) noexcept : m_items(items), m_count(count) {}

    // The value of the variable whose name is the n characters at name;
    // null when there is none.
    const wchar_t* Find(const wchar_t* name, size_t n) const noexcept;

private:
    const ScriptVariable* m_items = nullptr;
    size_t m_count = 0;
};

enum class ScriptRoot { ClassesRoot, CurrentUser, LocalMachine };
enum class ScriptKeyFlag { None, NoRemove, ForceRemove };
enum class ScriptValueType { String, Dword };

struct ScriptValue {
    CHeapString name;  // empty for a key's default value
    ScriptValueType type = ScriptValueType::String;
    CHeapString text;  // String data
    DWORD number = 0;  // Dword data
};

struct ScriptKey {
    ScriptKeyFlag flag = ScriptKeyFlag::None;
    CHeapString name;
    std::optional<ScriptValue> defaultValue;
    CHeapVector<ScriptValue> values;  // named values, in script order
    CHeapVector<ScriptKey> keys;      // subkeys, in script order
};

struct ScriptRootBlock {
    ScriptRoot root = ScriptRoot::ClassesRoot;
    CHeapVector<ScriptKey> keys;
};

struct RegistryScript {
    CHeapVector<ScriptRootBlock> roots;
};

// Keys may nest at most this deep below a root; deeper scripts are rejected
// rather than risking the stack on a hostile resource.
constexpr int kMaxScriptDepth = 64;

// Makes out s with every ' doubled, ready to stand inside a quoted string.
// Returns S_OK or E_OUTOFMEMORY; on failure out is unchanged.
HRESULT EscapeScriptString(std::wstring_view s, CHeapString& out) noexcept;

// Replaces each %NAME% by the value of the variable NAME and %% by %.
// Replacement text is not scanned again.
// Returns S_OK; E_INVALIDARG for an unknown name or an unpaired %;
// E_OUTOFMEMORY. On failure out is unchanged.
HRESULT ExpandScriptVariables(std::wstring_view text, const ScriptVariables& vars, CHeapString& out) noexcept;

// Expands the variables, then parses the whole text.
// Returns S_OK; E_INVALIDARG as for ExpandScriptVariables;
// HRESULT_FROM_WIN32(ERROR_INVALID_DATA) for any syntax error (including an
// empty script); E_OUTOFMEMORY. On failure script is unchanged.
HRESULT ParseRegistryScript(std::wstring_view text,
                            const ScriptVariables& vars,
                            RegistryScript& script) noexcept;

// Keeps, in every root block, only the top-level keys called name (compared
// without case), with everything below them. Removing a key from a vector
// moves the later ones down and allocates nothing, so this cannot fail.
void KeepTopLevelKeys(RegistryScript& script, const wchar_t* name) noexcept;

}  // namespace qz
