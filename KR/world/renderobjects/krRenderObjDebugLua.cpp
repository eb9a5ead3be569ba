// The scripts' requests for the debug drawing of an object's render data as it is now, shown from
// the next drawn frame until DbgClearObjectDebug(): DbgDrawObjectSurfaces(obj, type) outlines its
// surfaces of a type, DbgFillObjectSurfaces(obj, type, depthTest) fills them,
// DbgDrawObjectCollision(obj) shows its collision boxes and spheres with its type-1 surfaces.
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KR/world/cameras/krCameraLuaSupport.h"
#include "KR/world/renderobjects/krRenderObjDebug.h"

namespace KR::CameraLua {

namespace {

int DbgDrawObjectSurfaces(lua_State* L)
{
    KGE::GameObject* object = nullptr;
    int32_t type = 0;
    if (const char* error = KGE::ObjectReadError(KGE::LuaArgs::Read_Obj_Int(L, object, type), object))
        return KGE::LuaReportAndReturn(L, error);
    QueueRenderObjDebug(RenderObjDebugKind::kSurfaceOutlines, object, type, true);
    return 0;
}

int DbgFillObjectSurfaces(lua_State* L)
{
    KGE::GameObject* object = nullptr;
    int32_t type = 0;
    bool depthTest = true;
    if (const char* error =
            KGE::ObjectReadError(KGE::LuaArgs::Read_Obj_Int_Bool(L, object, type, depthTest), object))
        return KGE::LuaReportAndReturn(L, error);
    QueueRenderObjDebug(RenderObjDebugKind::kSurfacesFilled, object, type, depthTest);
    return 0;
}

int DbgDrawObjectCollision(lua_State* L)
{
    KGE::GameObject* object = nullptr;
    if (const char* error = KGE::ObjectReadError(KGE::LuaArgs::Read_Obj(L, object), object))
        return KGE::LuaReportAndReturn(L, error);
    QueueRenderObjDebug(RenderObjDebugKind::kCollision, object, 1, true);
    return 0;
}

int DbgClearObjectDebug(lua_State*)
{
    ClearRenderObjDebug();
    return 0;
}

} // namespace

void RegisterRenderObjDebugGlobals(lua_State* L)
{
    lua_register(L, "DbgDrawObjectSurfaces", DbgDrawObjectSurfaces);
    lua_register(L, "DbgFillObjectSurfaces", DbgFillObjectSurfaces);
    lua_register(L, "DbgDrawObjectCollision", DbgDrawObjectCollision);
    lua_register(L, "DbgClearObjectDebug", DbgClearObjectDebug);
}

} // namespace KR::CameraLua
