#pragma once
// The script side of a game object: its table, made by the object's script class and found
// through the registry table "__cobjectToCObject" (the object's reference -> table); each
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
// table:delete(true), when the object has a table.
void CallLuaDelete(GameObject* object);

// What a script holds for an object ("__cobject", and the key of the registry table): its handle
// with the generation, in the handle manager's epoch. It names that object or none: once the object
// is destroyed, or the handles reset, the reference names nothing, whatever has the slot since.
const void* ScriptReferenceTo(const GameObject* object);
// The live object a reference names; null for every other value, for an object destroyed (also
// while it waits for deletion) and for a reference made before the handles were reset.
GameObject* LiveObjectOf(const void* reference);

// Installs how the script layer names and pushes objects, finds entities and reads positions (at start).
void InstallGameObjectScriptSources();

} // namespace KGE
