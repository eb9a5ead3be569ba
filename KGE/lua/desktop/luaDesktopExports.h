#pragma once

struct lua_State;

namespace KGE {

// The desktop as scripts reach it: the application's registry key (RegistryRead, RegistryWrite,
// RegistryGetAppPath), the clipboard (CopyToClipboard, GetFromClipboard), file dialogs
// (OpenBrowseDialog, SaveBrowseDialog), the desktop's opener (OpenAddress) and the user's
// thousands separator (ThousandsSeparator).
void LuaRegisterDesktopFunctions(lua_State* L);

} // namespace KGE
