#pragma once
// The scripts' interface library: the table "UIL", the script renderers that call a global script
// function when the interface is recorded ("RenderUIL" first), and the video class "KGE.Bink".
#include "KR/ui/krUIL.h"

#include <string>

struct lua_State;

namespace KGE {

// Calls the global script function of its name, in protected mode; errors go to the console.
class CUilLuaRenderer final : public KR::IUILRenderer {
public:
    CUilLuaRenderer(lua_State* L, const char* name);
    ~CUilLuaRenderer() override;
    void Render() override;
    const std::string& GetName() const { return m_name; }

private:
    lua_State* m_L;
    std::string m_name;
};

// Registers "UIL", its renderer for "RenderUIL" and "KGE.Bink"; once, at boot.
int LuaOpenUIL(lua_State* L);
// The video class "KGE.Bink" (LuaOpenUIL registers it).
void LuaRegisterBinkClass(lua_State* L);
// UIL.OpenBink: a new "KGE.Bink" object of an opened video, or nil.
int UilOpenBink(lua_State* L);

} // namespace KGE
