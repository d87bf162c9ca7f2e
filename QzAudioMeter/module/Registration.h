// Self-registration of the module: registry scripts, type library and the
// proxy/stub, per machine or (once the per-user flag is set) per user.
#pragma once

#include <windows.h>

namespace qz {

HRESULT RegisterServer() noexcept;
HRESULT UnregisterServer() noexcept;

}  // namespace qz
