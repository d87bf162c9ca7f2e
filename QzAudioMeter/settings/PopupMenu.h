// CMeterPopupMenu: a meter's shortcut menu, owned by RAII: the settings
// command (the host's base id, the default item) and the low-bound submenu
// (base id + 1 to base id + 6, the low-bound choices). Building again
// replaces the menu, so at most one menu and one submenu are alive.
#pragma once

#include <windows.h>

#include "../base/UniqueHandle.h"
#include "Texts.h"

namespace qz {

class CMeterPopupMenu {
public:
    // Builds the menu with its two captions. S_OK, or the platform's error
    // (never a success code after a failure); what was built is then freed.
    HRESULT Build(LONG nBaseID, const MenuTexts& texts) noexcept;
    HMENU Handle() const noexcept { return m_hPopupMenu.get(); }
    void Destroy() noexcept;

private:
    // The submenu goes first: the menu's own destruction then finds that
    // handle already gone. (Members are destroyed in reverse order.)
    UniqueMenu m_hPopupMenu;
    UniqueMenu m_hMinLimitMenu;
};

// Runs hMenu modally at the screen point for hOwner (no WM_INITMENUPOPUP and
// friends: TPM_NONOTIFY) and posts the chosen command to hOwner as
// WM_COMMAND. S_OK when a command was chosen, S_FALSE when the menu was
// dismissed.
HRESULT TrackMenuAndPostCommand(HMENU hMenu, HWND hOwner, POINT ptScreen) noexcept;

}  // namespace qz
