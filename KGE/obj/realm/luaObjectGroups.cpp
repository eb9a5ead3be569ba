// The scripts' object groups (kept by the editor), the text dump of a realm's permanent objects and
// the removal of repeated permanent objects.
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KGE/obj/realm/objCleanupDuplicates.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/handles/objObjList.h"
#include "KGE/obj/realm/objObjectGroups.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace KGE {

namespace {

// A null object becomes handle 0 and keeps its place, so the list is as long as the input.
ObjList HandlesOf(const std::vector<GameObject*>& objects)
{
    ObjList list;
    for (GameObject* object : objects)
        list.handles.push_back(object ? object->handle : 0);
    return list;
}

// Group and Ungroup: (objlist).
template <void (*Apply)(ObjList&)>
int ApplyToList(lua_State* L)
{
    // A script function receives nothing but the Lua state, so the operation is a template
    // argument: Group and Ungroup become two separate functions with this one body.
    std::vector<GameObject*> objects;
    if (const LuaArgs::Result read = LuaArgs::Read_ObjList(L, objects); read.error)
        return ReportNothing(L, read.error);
    // Apply takes the list by a reference it may write through, so it needs a named list. Its
    // changes end with this call.
    ObjList list = HandlesOf(objects);
    Apply(list);
    return 0;
}

// Without an object group keeper the call quietly does nothing. The same holds for CleanupGroupIDs
// and SetGroupID.
int GenerateGroupIDs(lua_State*)
{
    if (IObjectGroups* groups = GetObjectGroups())
        groups->GenerateGroupIDs();
    return 0;
}

int CleanupGroupIDs(lua_State*)
{
    if (IObjectGroups* groups = GetObjectGroups())
        groups->ClearGroupHeads();
    return 0;
}

int CleanDuplicates(lua_State*)
{
    if (IMap* map = GameObject::GetMap()) {
        // The objects are collected first and removed after the walk has ended, so the map is not
        // changed while it is being enumerated.
        CleanupDataCollectEnum duplicates;
        map->EnumAll(duplicates);
        duplicates.RemoveDuplicates();
    }
    return 0;
}

int SetGroupID(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t group = -1;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int(L, object, group), object))
        return ReportNothing(L, error);
    if (IObjectGroups* groups = GetObjectGroups())
        groups->SetObjectGroup(object, group);
    return 0;
}

// Returns -1 when there is no keeper of groups. AppendObjectLine takes the same value as the
// default it may leave out.
int32_t GroupIdOf(GameObject* object)
{
    IObjectGroups* groups = GetObjectGroups();
    return groups ? groups->GetObjectGroup(object) : -1;
}

// After a read error the script gets false, not a number, so it can tell a failed call from a
// group id.
int GetGroupID(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportBool(L, error, false);
    return LuaReturnInt(L, GroupIdOf(object));
}

int IsGrouped(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportBool(L, error, false);
    return LuaReturnBool(L, GameObject::IsGrouped(object));
}

// Next must come before the first Get, as the loop does it. The counted pointer holds the
// enumerator until the members are gathered.
int GetObjectsInGroup(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportNothing(L, error);
    std::vector<GameObject*> members;
    KSL::RCPtr<GameObject::IGroupEnum> ring = GameObject::GetGroupEnum(object);
    while (ring->Next())
        members.push_back(ring->Get());
    LuaPushObjList(L, members);
    return 1;
}

// ------------------------------------------------------------------------------------ dump

constexpr uint32_t kDefaultColor = 0x646464;
constexpr int kLinesPerTick = 1000;

// A name as a script string literal. Class and state names come from scripts and data files: with
// quotes, backslashes and control characters escaped, a name can neither end its literal early nor
// run as code when the dump is loaded.
void AppendQuoted(std::string& text, const char* name)
{
    text += '"';
    for (const char* p = name; *p; ++p) {
        // Taken as unsigned, bytes from 0x80 up do not turn negative and pass for control
        // characters. They are copied unchanged, so text in other alphabets survives.
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            // The code is decimal and always three digits, so a digit after it is not read as part
            // of it: a line feed followed by 5 becomes \0105. Four characters and the closing zero
            // fit the buffer.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03u", c);
            text += escape;
        } else {
            text += static_cast<char>(c);
        }
    }
    text += '"';
}

// One object line: l(c,x,y,z[,angle[,scale[,colour[,axis[,"state"[,group]]]]]]), stopping after
// the last field that differs from its default.
void AppendObjectLine(std::string& text, GameObject& object)
{
    const int32_t angle = object.GetVisualAngleDeg();
    const int32_t scale = object.scale;
    const auto colour = static_cast<int32_t>(object.GetColorModifier(object.GetTime()));
    const KSL::Point axis = object.GetVisualAxis();
    const int32_t state = object.state;
    const int32_t group = GroupIdOf(&object);
    const bool axisDefault = axis.x == 0 && axis.y == 0 && axis.z == 4096;
    const bool stateDefault = state == GetIdleStateIndex();
    // From the last field back: whether it and every field after it hold their defaults.
    const bool restFromState = stateDefault && group == -1;
    // The fields are told apart by position, so one that differs forces out those before it. With
    // angle 0, scale 150 and the rest at defaults, restFromScale is false and makes restFromAngle
    // false, and the line ends in ",0,150)".
    const bool restFromAxis = axisDefault && restFromState;
    const bool restFromColour = colour == static_cast<int32_t>(kDefaultColor) && restFromAxis;
    const bool restFromScale = scale == 100 && restFromColour;
    const bool restFromAngle = angle == 0 && restFromScale;

    // The numbers fit the buffer whatever their values; the state name goes on after it.
    char line[256];
    // A position without a height is written as nil, so the mark's own number stays out of the
    // dump.
    int n = object.pos.z == KSL::Point::NoHeight
                ? snprintf(line, sizeof line, "l(c,%d,%d,nil", object.pos.x, object.pos.y)
                : snprintf(line, sizeof line, "l(c,%d,%d,%d", object.pos.x, object.pos.y, object.pos.z);
    const auto add = [&](const char* format, auto... values) {
        n += snprintf(line + n, sizeof line - n, format, values...);
    };
    if (!restFromAngle)
        add(",%d", angle);
    if (!restFromScale)
        add(",%d", scale);
    if (!restFromColour)
        add(",%d", colour);
    if (!restFromAxis)
        add(",%d,%d,%d", axis.x, axis.y, axis.z);
    text.append(line, static_cast<size_t>(n));
    // The state is written by name, not by its index. It also appears when it is the idle state
    // but a group follows, to keep the group in its place.
    if (!restFromState) {
        text += ',';
        AppendQuoted(text, Entity::StateName(state).c_str());
        if (group != -1)
            text.append(",").append(std::to_string(group));
    }
    text.append(")\n");
}

// Builds one script text: a line naming the class, then a line for each of its permanent objects.
// Without a map the text is empty.
int DumpObjPropsForSave(lua_State* L)
{
    ObjectVector objects;
    objects.reserve(16384);
    if (IMap* map = GameObject::GetMap())
        map->CollectAll(objects, 0, 0xFFFFFFFF);
    // Sorting by class name keeps a class's objects together, so one class line serves them all.
    // Position comes next, which makes the order independent of how the map lists its objects,
    // except for objects of one class at the same place.
    std::sort(objects.begin(), objects.end(), [](const GameObject* a, const GameObject* b) {
        if (const int order = strcmp(a->classInfo->name.c_str(), b->classInfo->name.c_str()))
            return order < 0;
        return std::tie(a->pos.x, a->pos.y, a->pos.z) < std::tie(b->pos.x, b->pos.y, b->pos.z);
    });
    std::string text;
    text.reserve(0x100000);
    const ClassInfo* current = nullptr;
    bool luaClass = false;
    bool classLineDue = false;
    int lines = 0;
    for (GameObject* object : objects) {
        if (object->classInfo != current) {
            current = object->classInfo;
            luaClass = (current->classFlags & cfLuaObject) != 0;
            // The class line is just marked as due here and written with the first object that
            // qualifies. A class whose objects are all passed over leaves no line.
            classLineDue = !luaClass;
        }
        if (!luaClass && (object->flags & gofPermanent) && !(object->flags & gofWaitingGC)) {
            if (classLineDue) {
                text.append("c=");
                AppendQuoted(text, current->name.c_str());
                text.append("\n");
                classLineDue = false;
            }
            AppendObjectLine(text, *object);
            ++lines;
        }
        // The count has to exceed the limit, so tick() follows the 1001st object line, and
        // counting starts anew. Class lines are not counted.
        if (lines > kLinesPerTick) {
            text.append("tick()\n");
            lines = 0;
        }
    }
    // Lua makes its own copy from the pointer and length, so the local string may go when the
    // function returns.
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

const luaL_Reg kGlobals[] = {
    {"Group", ApplyToList<&GameObject::GroupObjects>},
    {"Ungroup", ApplyToList<&GameObject::UngroupObjects>},
    {"GenerateGroupIDs", GenerateGroupIDs},
    {"CleanupGroupIDs", CleanupGroupIDs},
    {"CleanDuplicates", CleanDuplicates},
    {"__DumpObjPropsForSave", DumpObjPropsForSave},
};

const luaL_Reg kMethods[] = {
    {"IsGrouped", IsGrouped},
    {"GetGroupID", GetGroupID},
    {"SetGroupID", SetGroupID},
    {"GetObjectsInGroup", GetObjectsInGroup},
};

} // namespace

void RegisterObjectGroupGlobals(lua_State* L)
{
    LuaRegisterGlobals(L, kGlobals);
}

// The span views a static array and takes its length from it. It stays valid as long as the
// program runs, and a new row in kMethods needs no change here.
std::span<const luaL_Reg> ObjectGroupMethods()
{
    return kMethods;
}

} // namespace KGE
