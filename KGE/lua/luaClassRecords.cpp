/*
 * Copies script class members into the engine's class records and lists the descendants of a class
 * that have an entity. ReloadStaticClasses renews the inheritance copy, then has the live manager
 * enumerate the classes into TReloadStaticClassesEnum, which hands one filled ClassScriptFields
 * per class to the registry. Without a registry the inheritance copy is still renewed, but no
 * records are filled and GetClassDescendants gives an empty list.
 */
#include "KGE/lua/luaCallbackScope.h"
#include "KGE/lua/luaClassRecords.h"

#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"

#include <algorithm>

namespace KGE {

namespace {

IClassInfoRegistry* g_registry = nullptr;

} // namespace

void LuaSetClassInfoRegistry(IClassInfoRegistry* registry)
{
    g_registry = registry;
}
IClassInfoRegistry* LuaClassInfoRegistry()
{
    return g_registry;
}

void TReloadStaticClassesEnum::OnClass(KSL::StrID className)
{
    CLuaClassManager& classes = g_LuaClassManager;
    auto integer = [&](const char* member) { return classes.GetIntMember(className, KSL::StrID(member)); };
    ClassScriptFields fields;
    // Bit 0 is set whatever the script says: a value of 4 is stored as 5.
    fields.enumFlags = static_cast<uint32_t>(integer("__enumflags")) | 1u;
    fields.gameFlags = integer("__gameflags");
    fields.classFlags = integer("__classflags");
    fields.scaleDev = integer("scale_dev");
    fields.colorDev = integer("color_dev");
    fields.minimapSize = integer("minimap_size");
    fields.minimapColor = integer("minimap_color");
    fields.minimapPriority = integer("minimap_priority");
    // The type test makes a missing radius 0, where `integer` alone would give -1. A text such as
    // "10" also gives 0 here.
    fields.radius = classes.IsNumberMember(className, KSL::StrID("radius")) ? integer("radius") : 0;
    fields.fadeDistanceMin = integer("fade_distance_min");
    fields.fadeDistanceMax = integer("fade_distance_max");
    fields.fadeDistanceRange = integer("fade_distance_range");
    fields.trailLength = integer("trail_length");
    fields.applySurfacesOrder = integer("apply_surfaces_order");
    fields.pathfinderClass = integer("pfclass");
    fields.dtmPriorityModifier = integer("dtm_priority_modifier");
    // Brings the value into 0 to 100: 150 becomes 100, and a missing member, read as -1, becomes
    // 0.
    fields.terrainAoModifier = std::clamp(integer("terrain_ao_modifier"), 0, 100);
    fields.entity = classes.GetStringMember(className, KSL::StrID("entity"));
    fields.shadowBias = KSL::StrID(classes.GetStringMember(className, KSL::StrID("ShadowBias")));
    fields.particleSystem = classes.GetStringMember(className, KSL::StrID("ParSystem"));
    auto number = [&](const char* member) {
        return classes.IsNumberMember(className, KSL::StrID(member)) ? integer(member) : 0;
    };
    ClassScriptFields::Light& light = fields.light;
    light.colorA = number("light_color_a");
    light.colorB = number("light_color_b");
    light.innerRadius = number("light_inner_radius");
    light.outerRadius = number("light_outer_radius");
    light.intensityA = number("light_intensity_a");
    light.intensityB = number("light_intensity_b");
    light.mode = number("light_mode");
    // Stored as a flag: true reads as 1 and gives 1, while false and a missing member (0 and -1)
    // give 0.
    light.timesThousand = integer("light_intensity_x1000") > 0 ? 1 : 0;
    light.timeA = integer("light_time_a");
    light.timeB = integer("light_time_b");
    m_registry.SetScriptFields(className, fields);
}

void GetClassDescendants(KSL::StrID className, ClassList& list)
{
    list.clear();
    // A name without a record counts as a class without an entity.
    auto hasEntity = [](KSL::StrID name) { return g_registry && g_registry->HasEntity(name); };
    // The class itself goes first, under the same entity test as its descendants, and stays in the
    // list even if the script call below fails.
    if (hasEntity(className))
        list.push_back(className);
    lua_State* L = g_pLuaState;
    int top = lua_gettop(L);
    LuaPushFunction(L, nullptr, "ClassDescendantsList");
    lua_pushstring(L, className.c_str());
    ScriptCallbackScope scope("ClassDescendantsList");
    if (LuaProtectedCall(L, 1, 1, "ClassDescendantsList") == 0 && lua_istable(L, -1)) {
        int table = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, table)) {
            if (lua_type(L, -1) == LUA_TSTRING) {
                KSL::StrID name(lua_tostring(L, -1));
                if (hasEntity(name))
                    list.push_back(name);
            }
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
}

void ReloadStaticClasses()
{
    // A new manager takes its copy while it is constructed, so Refresh is for later runs; a
    // manager of another type is left as it is.
    if (!g_pClassManager)
        g_pClassManager = CreateStaticClassManager();
    else if (auto* copy = dynamic_cast<CLuaStaticClassManager*>(g_pClassManager))
        copy->Refresh();
    if (!g_registry)
        return;
    TReloadStaticClassesEnum reload(*g_registry);
    // Goes through the live manager, as the members that OnClass reads are not in the static copy.
    g_LuaClassManager.EnumClasses(&reload);
}

} // namespace KGE
