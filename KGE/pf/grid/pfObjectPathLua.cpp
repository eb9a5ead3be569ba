#include "KGE/pf/grid/pfObjectPathLua.h"

#include "KGE/map/realms/geRealm.h"
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/pf/core/pfPathfinder.h"
#include "KGE/pf/grid/pfAStarPathfinder.h"
#include "KGE/pf/grid/pfPathLua.h"
#include "KGE/pf/grid/pfRealmPathfinding.h"

#include <memory>

namespace KGE {

namespace {

constexpr int32_t kNoPathStatus = 4;
constexpr int32_t kMaxFreeSteps = 10000;

int GetDestlock(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportNothing(L, error);
    IPath* path = PathOf(object);
    return LuaReturnObject(L, path ? path->GetDestlockObject() : nullptr);
}

// (obj) -> where the object's path leads, or where the object is seen when it follows none.
int Destination(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportPoint(L, error, KSL::Point(0, 0, 0));
    IPath* path = PathOf(object);
    return LuaReturnPoint(L, path ? path->GetRouteEnd() : object->GetVisualPos(object->GetTime()));
}

// (obj, target, time): the object walks a new path to the target for the time and stands where it
// got to; the path's state is returned.
int GotoFastForward(lua_State* L)
{
    GameObject* object = nullptr;
    KSL::Point* target = nullptr;
    int32_t time = 0;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Point_Int(L, object, target, time), object))
        return ReportInt(L, error, kNoPathStatus);
    RealmPathfinding* pathfinding = GetRealmPathfinding(dynamic_cast<Realm*>(GameObject::GetRealm()));
    AStarPathfinder* astar = pathfinding ? pathfinding->GetAStar() : nullptr;
    const int32_t movement = static_cast<int32_t>(object->userData >> 16);
    const Entity* entity = object->GetEntity();
    const int32_t step = entity ? entity->GetStepLength(movement) : -1;
    const int32_t anim = entity ? entity->GetDuration(movement) : 0;
    std::unique_ptr<IPath> path(astar ? astar->FindPathTo(object->pos, *target, step, anim, object->GetRadius(),
                                                          object->classInfo ? object->classInfo->pathfinderClass : 0,
                                                          0, 0)
                                      : nullptr);
    if (!path)
        return ReportInt(L, "pPath != 0", kNoPathStatus);
    int32_t status = pfInProgress;
    // Without time to walk the object stays where it is.
    KSL::Point reached = object->pos;
    // Steps that take no time (a search still running) are bounded, so the walk always ends.
    int32_t freeSteps = 0;
    for (int32_t remaining = time; remaining > 0 && status == pfInProgress && freeSteps < kMaxFreeSteps;) {
        int32_t used = 0;
        KSL::Point next;
        status = path->GetNextPoint(next, used);
        if (status == pfInProgress)
            reached = next;
        remaining -= used;
        freeSteps += used <= 0 ? 1 : 0;
    }
    path.reset();
    object->SetPos(reached, object->GetTime(), 0);
    return LuaReturnInt(L, status);
}

const luaL_Reg kMethods[] = {
    {"GetDestlock", GetDestlock},
    {"destination", Destination},
    {"GotoFastForward", GotoFastForward},
};

} // namespace

void RegisterObjectPathLua(lua_State* L)
{
    lua_getglobal(L, "g_CObjectFuncs");
    if (lua_istable(L, -1))
        for (const luaL_Reg& method : kMethods) {
            lua_pushcfunction(L, method.func);
            lua_setfield(L, -2, method.name);
        }
    lua_pop(L, 1);
}

} // namespace KGE
