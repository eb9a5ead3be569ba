/*
 * Lets Lua scripts own and step a bounce simulation tied to one game object. A controller lives
 * inside Lua userdata, created either from an object's current visual position or from a saved
 * state, and its methods reach it through the shared metatable name. Scripts pass and receive
 * integers, with factors and times in thousandths, while the controller keeps floats between
 * steps. RegisterBounceControllerLua builds the metatable and the globals, so it must run before a
 * script creates a controller.
 */
#include "KGE/map/collision/luaBounceController.h"

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/map/collision/geBounceController.h"
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KGE/obj/handles/objHandleManager.h"
#include "KSL/math/crTruncToInt.h"

#include <new>

namespace KGE {

namespace {

constexpr char kMetaName[] = "KGE.BounceController";

BounceController* CheckController(lua_State* L, int index)
{
    if (void* data = LuaToUserdataByName(L, index, kMetaName))
        return static_cast<BounceController*>(data);
    // Raises a Lua error and does not come back, so callers use the result without a null test.
    luaL_argerror(L, index, "'BounceController' expected");
    return nullptr;
}

BounceController* PushController(lua_State* L, GameObject* object)
{
    // Built in place in memory Lua owns: Collect runs the destructor but must not delete it. The
    // userdata stays on top of the stack as the caller's return value.
    auto* controller = new (LuaNewUserdataByName(L, sizeof(BounceController), kMetaName)) BounceController();
    // A handle instead of a pointer, since the script may hold the controller longer than the
    // object exists.
    controller->object = object->handle;
    return controller;
}

KSL::Point Truncated(const KSL::VecF& v)
{
    // Only the copy handed to the script loses its fraction, 12.9 becoming 12; the controller's
    // own floats are untouched, so no rounding builds up over steps.
    return KSL::Point(KSL::SaturateToInt32(v.x), KSL::SaturateToInt32(v.y), KSL::SaturateToInt32(v.z));
}

int CreateBounceController(lua_State* L)
{
    GameObject* object = nullptr;
    KSL::Point* velocity = nullptr;
    int32_t gravity = 0, damping = 0, loss = 0, step = 0;
    const LuaArgs::Result read =
        LuaArgs::Read<true, LuaArgs::Token::Obj, LuaArgs::Token::Point, LuaArgs::Token::Int, LuaArgs::Token::Int,
                      LuaArgs::Token::Int, LuaArgs::Token::Int>(L, object, velocity, gravity, damping, loss, step);
    if (const char* error = ObjectReadError(read, object))
        return ReportNothing(L, error);
    float at[3];
    object->GetVisualPosPrecise(object->GetTime(), at);
    BounceController* controller = PushController(L, object);
    // The renderer's units are a hundred world units.
    controller->position = {at[0] * 100.0f, at[1] * 100.0f, at[2] * 100.0f};
    controller->velocity = {static_cast<float>(velocity->x), static_cast<float>(velocity->y),
                            static_cast<float>(velocity->z)};
    controller->gravity = static_cast<float>(gravity);
    // Thousandths become fractions: a damping of 250 is stored as 0.25. Velocity and gravity are
    // taken unscaled.
    controller->damping = static_cast<float>(damping) * 0.001f;
    controller->bounceLoss = static_cast<float>(loss) * 0.001f;
    controller->stepTime = static_cast<float>(step) * 0.001f;
    return 1;
}

int UnpersistBounceController(lua_State* L)
{
    GameObject* object = nullptr;
    const char* text = nullptr;
    const LuaArgs::Result read = LuaArgs::Read_Obj_Str(L, object, text);
    if (read.error || !object)
        return 0;
    // Restored into a local first, so a state that is refused leaves no half-filled userdata on
    // the stack.
    BounceController restored;
    // The state is binary and may hold zero bytes, so its length comes from Lua, not from a
    // terminator.
    if (!restored.Unpersist(std::string(text, lua_objlen(L, 2))))
        return ReportNothing(L, "a bounce controller's saved state is 56 bytes long");
    // Must precede the assignment below, which overwrites the handle PushController has just set.
    restored.object = object->handle;
    *PushController(L, object) = restored;
    return 1;
}

int GetBounceControllerMeta(lua_State* L)
{
    luaL_getmetatable(L, kMetaName);
    return 1;
}

int Simulate(lua_State* L)
{
    BounceController* controller = CheckController(L, 1);
    float advanced = 0;
    const bool settled = controller->Simulate(advanced);
    lua_pushboolean(L, settled);
    LuaReturnPoint(L, Truncated(controller->position));
    // Seconds go back to the script's thousandths, 0.25 giving 250.
    lua_pushinteger(L, KSL::SaturateToInt32(advanced * 1000.0f));
    return 3;
}

int GetVelocity(lua_State* L)
{
    return LuaReturnPoint(L, Truncated(CheckController(L, 1)->velocity));
}

// The object's table (nil once the object is gone) and the saved state.
int GetPersistInfo(lua_State* L)
{
    BounceController* controller = CheckController(L, 1);
    Handle handle = controller->object;
    LuaPushObject(L, g_pHandleManager ? g_pHandleManager->Resolve(handle) : nullptr);
    const std::string bytes = controller->Persist();
    lua_pushlstring(L, bytes.data(), bytes.size());
    return 2;
}

// Run by the collector: a value of another type given this metatable is left alone.
int Collect(lua_State* L)
{
    if (auto* controller = static_cast<BounceController*>(LuaToUserdataByName(L, 1, kMetaName)))
        controller->~BounceController();
    return 0;
}

const luaL_Reg kMethods[] = {
    {"Simulate", Simulate},
    {"GetVelocity", GetVelocity},
    {"GetPersistInfo", GetPersistInfo},
    {"__gc", Collect},
};

const luaL_Reg kGlobals[] = {
    {"CreateBounceController", CreateBounceController},
    {"UnpersistBounceController", UnpersistBounceController},
    {"GetBounceControllerMeta", GetBounceControllerMeta},
};

} // namespace

void RegisterBounceControllerLua(lua_State* L)
{
    luaL_newmetatable(L, kMetaName);
    // A second reference is needed because lua_setfield pops the value; as its own __index, the
    // metatable serves method lookups on controllers.
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    for (const luaL_Reg& method : kMethods) {
        lua_pushcfunction(L, method.func);
        lua_setfield(L, -2, method.name);
    }
    lua_pop(L, 1);
    LuaRegisterGlobals(L, kGlobals);
}

} // namespace KGE
