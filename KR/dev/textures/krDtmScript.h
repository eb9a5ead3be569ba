#pragma once
// The script table "DTM": tuning and inspection of the dynamic texture manager from scripts and
// the console. Its functions act once the render engine has made the manager.
struct lua_State;

namespace KR {

void RegisterDtmScriptTable(lua_State* L);

} // namespace KR
