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

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// Replacement values by variable name (names match exactly). Values go into
// the text as they are, so quoted data must be passed through
// EscapeScriptString first.
using ScriptVariables = std::map<std::wstring, std::wstring, std::less<>>;

enum class ScriptRoot { ClassesRoot, CurrentUser, LocalMachine };
enum class ScriptKeyFlag { None, NoRemove, ForceRemove };
enum class ScriptValueType { String, Dword };

struct ScriptValue {
    std::wstring name;  // empty for a key's default value
    ScriptValueType type = ScriptValueType::String;
    std::wstring text;  // String data
    DWORD number = 0;   // Dword data
};

struct ScriptKey {
    ScriptKeyFlag flag = ScriptKeyFlag::None;
    std::wstring name;
    std::optional<ScriptValue> defaultValue;
    std::vector<ScriptValue> values;  // named values, in script order
    std::vector<ScriptKey> keys;      // subkeys, in script order
};

struct ScriptRootBlock {
    ScriptRoot root = ScriptRoot::ClassesRoot;
    std::vector<ScriptKey> keys;
};

struct RegistryScript {
    std::vector<ScriptRootBlock> roots;
};

// Keys may nest at most this deep below a root; deeper scripts are rejected
// rather than risking the stack on a hostile resource.
constexpr int kMaxScriptDepth = 64;

// Returns s with every ' doubled, ready to stand inside a quoted string.
// Throws std::bad_alloc like any string operation.
std::wstring EscapeScriptString(std::wstring_view s);

// Replaces each %NAME% by vars[NAME] and %% by %. Replacement text is not
// scanned again.
// Returns S_OK; E_INVALIDARG for an unknown name or an unpaired %;
// E_OUTOFMEMORY. On failure out is unchanged.
HRESULT ExpandScriptVariables(std::wstring_view text,
                              const ScriptVariables& vars,
                              std::wstring& out) noexcept;

// Expands the variables, then parses the whole text.
// Returns S_OK; E_INVALIDARG as for ExpandScriptVariables;
// HRESULT_FROM_WIN32(ERROR_INVALID_DATA) for any syntax error (including an
// empty script); E_OUTOFMEMORY. On failure script is unchanged.
HRESULT ParseRegistryScript(std::wstring_view text,
                            const ScriptVariables& vars,
                            RegistryScript& script) noexcept;

// Keeps, in every root block, only the top-level keys called name (compared
// without case), with everything below them. Removing a key from a vector
// cannot fail, so neither can this.
void KeepTopLevelKeys(RegistryScript& script, std::wstring_view name) noexcept;

}  // namespace qz
