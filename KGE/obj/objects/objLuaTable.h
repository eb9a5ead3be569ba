#pragma once
// The script side of a game object: its table, made by the object's script class and found
// through the registry table "__cobjectToCObject" (light userdata of the object -> table); each
// table names its object in "__cobject". The engine keeps no reference to the table itself. All of
// this needs the game lock (the one script state).
#include "KSL/core/crStrID.h"
#include "KSL/math/crPoint.h"

#include <cstdint>
#include <vector>

struct lua_State;

namespace KGE {

class GameObject;

// A member that is not an integer.
constexpr int32_t kLuaMissingInt = static_cast<int32_t>(0x80000001u);
// A member that is not a point.
constexpr KSL::Point kLuaMissingPoint{INT32_MIN, INT32_MIN, KSL::Point::NoHeight};

// Each push returns the stack top from before it, so that the caller can restore it.
int LookupLuaTable(GameObject* object);
// Calls g_Classes[class]:new(nil, object); with keep the new table (or nil) stays pushed.
void CreateLuaTable(GameObject* object, bool keep);
int PushLuaTable(GameObject* object);
int PushLuaMember(GameObject* object, KSL::StrID key);

int32_t GetLuaMemberInt(KSL::StrID key, GameObject* object);
bool GetLuaMemberBool(KSL::StrID key, GameObject* object);
// The text belongs to the script state and stays valid while the member keeps it; null otherwise.
const char* GetLuaMemberString(KSL::StrID key, GameObject* object);
KSL::Point GetLuaMemberPoint(KSL::StrID key, GameObject* object);
// Every element must be a point: another is reported as a script error (log and error box) and
// leaves the vector empty, also where no script call encloses the read.
void GetLuaMemberPoints(GameObject* object, KSL::StrID key, std::vector<KSL::Point>& out);
void GetLuaMemberColors(GameObject* object, std::vector<int32_t>& out);
void SetLuaMemberBool(GameObject* object, KSL::StrID key);
void SetLuaMemberEntity(GameObject* object, const char* entityName);
// Calls CopyObj(table of object, table of source).
void CopyLuaTable(GameObject* object, GameObject* source);
// table:delete(true) for the object (with callDelete) and for every attached object, last first.
void DeleteLuaTable(GameObject* object, bool callDelete);

// The live object at an address a script handed over: a block of the object pool whose object's
// handle still resolves to it. Null for every other address, for an object already deleted and for
// one destroyed and waiting for deletion.
GameObject* LiveObjectAt(const void* address);

// Installs how the script layer names and pushes objects, finds entities and reads positions (at start).
void InstallGameObjectScriptSources();

} // namespace KGE
