// The scripts' requests for the debug drawing of an object's render data as it is now, shown from
// the next drawn frame until DbgClearObjectDebug(): DbgDrawObjectSurfaces(obj, type) outlines its
// surfaces of a type, DbgFillObjectSurfaces(obj, type, depthTest) fills them,
// DbgDrawObjectCollision(obj) shows its collision boxes and spheres with its type-1 surfaces.
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KR/world/cameras/krCameraLuaSupport.h"
#include "KR/world/renderobjects/krRenderObjDebug.h"

#include <string>

namespace KR::CameraLua {

namespace {

// Shows the request, or reports that the most are shown already.
int Show(lua_State* L, RenderObjDebugKind kind, KGE::GameObject* object, int32_t surfaceType, bool depthTest)
{
    static const std::string full = "at most " + std::to_string(kMostShownDebugDrawings) +
                                    " debug drawings are shown at once: DbgClearObjectDebug() clears them";
    if (!QueueRenderObjDebug(kind, object, surfaceType, depthTest))
        return KGE::LuaReportAndReturn(L, full.c_str());
    return 0;
}

int DbgDrawObjectSurfaces(lua_State* L)
{
    KGE::GameObject* object = nullptr;
    int32_t type = 0;
    if (const char* error = KGE::ObjectReadError(KGE::LuaArgs::Read_Obj_Int(L, object, type), object))
        return KGE::LuaReportAndReturn(L, error);
    return Show(L, RenderObjDebugKind::kSurfaceOutlines, object, type, true);
}

int DbgFillObjectSurfaces(lua_State* L)
{
    KGE::GameObject* object = nullptr;
    int32_t type = 0;
    bool depthTest = true;
    if (const char* error =
            KGE::ObjectReadError(KGE::LuaArgs::Read_Obj_Int_Bool(L, object, type, depthTest), object))
        return KGE::LuaReportAndReturn(L, error);
    return Show(L, RenderObjDebugKind::kSurfacesFilled, object, type, depthTest);
}

int DbgDrawObjectCollision(lua_State* L)
{
    KGE::GameObject* object = nullptr;
    if (const char* error = KGE::ObjectReadError(KGE::LuaArgs::Read_Obj(L, object), object))
        return KGE::LuaReportAndReturn(L, error);
    return Show(L, RenderObjDebugKind::kCollision, object, 1, true);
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
