// The scripts' world labels: AddWorldLabel(point, text[, colour]) and AddWorldImageLabel(point,
// file[, colour]) give the new label's id (0 when the most labels are shown already);
// RemoveWorldLabel(id) says whether there was one. A point without a height stands on the ground;
// colours are ARGB, white unless given.
#include "KGE/lua/luaArgs.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"
#include "KR/world/cameras/krCameraLuaSupport.h"
#include "KR/world/labels/krWorldLabels.h"

namespace KR::CameraLua {

namespace {

namespace Token = KGE::LuaArgs::Token;

// The label's anchor in metres, on the ground under a point without a height.
void Anchor(const KSL::Point& point, float out[3])
{
    int32_t z = point.z;
    if (z == KSL::Point::NoHeight) {
        KGE::IRealm* realm = KGE::GameObject::GetRealm();
        z = realm ? realm->GetTerrainHeight(point) : 0;
    }
    out[0] = float(point.x) * 0.01f;
    out[1] = float(point.y) * 0.01f;
    out[2] = float(z) * 0.01f;
}

// (point, text or file[, colour]) into a label of the kind asked for.
int Add(lua_State* L, bool image)
{
    KSL::Point point;
    const char* text = nullptr;
    int32_t colour = -1;
    const KGE::LuaArgs::Result read = lua_gettop(L) == 3
                                          ? KGE::LuaArgs::Read<true, Token::PointVal, Token::Str, Token::Int>(
                                                L, point, text, colour)
                                          : KGE::LuaArgs::Read<true, Token::PointVal, Token::Str>(L, point, text);
    if (read.error)
        return KGE::LuaReportAndReturn(L, read.error);
    WorldLabel label;
    Anchor(point, label.position);
    label.colour = uint32_t(colour);
    (image ? label.image : label.text) = text;
    lua_pushinteger(L, AddWorldLabel(label));
    return 1;
}

int AddWorldTextLabel(lua_State* L)
{
    return Add(L, false);
}

int AddWorldImageLabel(lua_State* L)
{
    return Add(L, true);
}

int RemoveWorldLabelById(lua_State* L)
{
    int32_t id = 0;
    if (const char* error = KGE::LuaArgs::Read<true, Token::Int>(L, id).error)
        return KGE::LuaReportAndReturn(L, error);
    lua_pushboolean(L, RemoveWorldLabel(id));
    return 1;
}

} // namespace

void RegisterWorldLabelGlobals(lua_State* L)
{
    lua_register(L, "AddWorldLabel", AddWorldTextLabel);
    lua_register(L, "AddWorldImageLabel", AddWorldImageLabel);
    lua_register(L, "RemoveWorldLabel", RemoveWorldLabelById);
}

} // namespace KR::CameraLua
