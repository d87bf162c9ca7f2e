// Applies registration scripts (RegistryScript.h) to the registry.
//
// Register: creates every key named by the script and writes its default and
// named values; nothing else in an existing key is touched. A ForceRemove key
// is first deleted with everything below it, so a stale registration leaves
// nothing behind. Stops at the first failure and returns it; the caller rolls
// back by unregistering the same script.
//
// Unregister: innermost keys first; a key not marked NoRemove is deleted with
// its values once no subkeys remain in it, so a key holding subkeys the
// script does not name survives, and with it its parents. NoRemove keys stay
// but their children named by the script are processed. Missing keys are
// fine. Carries on past failures and returns the first one.
//
// perUser maps every HKCR root to HKEY_CURRENT_USER\Software\Classes, which
// register creates if it is missing.
//
// A failing registry call gives HRESULT_FROM_WIN32 of its error code. Text is
// parsed completely before the first registry call, so a script that fails to
// parse (see ParseRegistryScript) changes nothing.
#pragma once

#include "RegistryScript.h"

#include <windows.h>

#include <string>

namespace qz {

HRESULT RegisterScript(const RegistryScript& script, bool perUser) noexcept;
HRESULT UnregisterScript(const RegistryScript& script, bool perUser) noexcept;

HRESULT RegisterScript(const std::wstring& text, const ScriptVariables& vars, bool perUser) noexcept;
HRESULT UnregisterScript(const std::wstring& text, const ScriptVariables& vars, bool perUser) noexcept;

// Turns the bytes of a script resource into text: UTF-16LE when they start
// with the FF FE byte order mark, UTF-8 otherwise (an EF BB BF mark is
// skipped; plain ASCII is valid UTF-8). Trailing NULs are dropped.
// Returns S_OK; HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION) for invalid
// UTF-8; HRESULT_FROM_WIN32(ERROR_INVALID_DATA) for an odd-sized UTF-16
// resource; E_OUTOFMEMORY. On failure text is unchanged.
HRESULT DecodeScriptResource(const void* data, DWORD size, std::wstring& text) noexcept;

// Reads the resource of type L"REGISTRY" with the given id from module
// (which may be loaded as a data file) and decodes it as above. A missing
// resource gives the HRESULT of FindResourceW's error.
HRESULT LoadScriptResource(HMODULE module, UINT id, std::wstring& text) noexcept;

HRESULT RegisterScriptResource(HMODULE module, UINT id, const ScriptVariables& vars, bool perUser) noexcept;
HRESULT UnregisterScriptResource(HMODULE module, UINT id, const ScriptVariables& vars, bool perUser) noexcept;

}  // namespace qz
