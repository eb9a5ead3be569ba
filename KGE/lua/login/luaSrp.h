#pragma once

struct lua_State;

namespace KGE {

// Registers the script table "srp": login sessions by the Secure Remote Password protocol for
// both roles, account data, and the SHA-1 and random-key helpers. The group parameters come from
// "srp-tpasswd.conf" in the working folder.
void LuaOpenSrp(lua_State* L);

} // namespace KGE
