#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "KSL/core/crStrID.h"

struct lua_State;

namespace KSL {
class IPersistent;
}

namespace KGE {

class GameObject;

// The text of the last argument error (count errors and type errors); valid until the next one.
constexpr size_t kLuaArgErrorSize = 4096;
extern char g_LuaArgError[kLuaArgErrorSize];
// Set while a table's elements are read: type errors then name the element, not the argument.
extern bool g_bLuaArgElementForm;
// Set while a report shows the developer's error dialog, so that errors meanwhile show none.
extern bool g_bInLuaErrorDialog;
// Set while the call stack is written, so that a dump requested meanwhile is skipped.
extern bool g_bInCallStackDump;
// The value of "config.Developer".
// Developer mode: set by the script thread, read by the render and frame-building threads.
extern std::atomic<bool> g_bDeveloper;

// Registry keys of the metatables of the point and box value types.
constexpr int32_t kLuaPointMetaKey = static_cast<int32_t>(0xB8000001u);
constexpr int32_t kLuaBoxMetaKey = static_cast<int32_t>(0xB8000002u);

namespace LuaArgs {

// Formats the type error of argument `index` into g_LuaArgError and returns it.
const char* TypeError(lua_State* L, int index, const char* typeName);
// Formats "Invalid number of arguments - %d expected, got %d" into g_LuaArgError and returns it.
const char* CountError(int expected, int given);

// Element getters: each resets its out-parameter, then returns null or the error text.
const char* GetInt(lua_State* L, int index, int32_t& out);
const char* GetBool(lua_State* L, int index, bool& out);
const char* GetString(lua_State* L, int index, const char*& out);
const char* GetStrId(lua_State* L, int index, KSL::StrID& out);
// A game-object table naming a live object (LuaToObject); false gives a null object without error.
const char* GetObject(lua_State* L, int index, GameObject*& out);
bool ToObjList(lua_State* L, int index, std::vector<GameObject*>& out);
const char* GetObjList(lua_State* L, int index, std::vector<GameObject*>& out);

// The length of the table at the index for a reader that visits its elements 1 to n; false, and a
// length of 0, when that length is more than the table has room for. Such a length counts holes (a
// table with elements at 1, 2, 4, ... 2^29 has the length 2^29 and 30 elements): a reader that sized
// its work or its output by it would spend the script's choice of time and memory on nothing.
bool ListLength(lua_State* L, int index, int& length);
// Why such a length is refused, for the readers that say so.
extern const char kListLengthCountsHoles[];

// Container getters: true when the value fits.
bool GetNumberVector(lua_State* L, int index, std::vector<int32_t>& out);
bool GetNumberVectorVector(lua_State* L, int index, std::vector<std::vector<int32_t>>& out);
bool GetIntIntMap(lua_State* L, int index, std::map<int32_t, int32_t>& out);
bool GetStringIntMap(lua_State* L, int index, std::map<std::string, int32_t>& out);

} // namespace LuaArgs

// Reports a script error found by the engine: console and log line with the script position of
// stack level `level` (1 for a binding), the call stack and, for developers, the error dialog.
// Never raises.
void LuaReportError(lua_State* L, const char* message, int level);
// A binding's way out after a reported error: reports it at stack level 1 and returns no results.
int LuaReportAndReturn(lua_State* L, const char* error);
std::string LuaFormatErrorLocation(lua_State* L, const char* message, int level);
void LuaDumpCallStack(lua_State* L, int level);
std::string LuaCallStackText(lua_State* L, int level);
// The message handler below every function the engine calls (it reports the error).
int LuaErrorHandler(lua_State* L);

// Engine userdata types are named by their metatable's registry key or name. A new block carries
// its type's tag, which no script can set, and gets that metatable; a value is of the type only
// when its block carries the tag (whatever its metatable), which every use checks.
void* LuaNewUserdataByKey(lua_State* L, size_t size, int32_t key);
void* LuaNewUserdataByName(lua_State* L, size_t size, const char* name);
// The payload of a userdata of the type, or null.
void* LuaToUserdataByKey(lua_State* L, int index, int32_t key);
void* LuaToUserdataByName(lua_State* L, int index, const char* name);
// Whether the value is a userdata of any engine type.
bool LuaIsEngineUserdata(lua_State* L, int index);

int LuaReturnInt(lua_State* L, int32_t value);
int LuaReturnBool(lua_State* L, bool value);
int LuaReturnString(lua_State* L, const char* text);
// The nil and message a failed call returns to a script that checks for failure itself.
int LuaReturnNilAndError(lua_State* L, const char* error);
int LuaReturnString(lua_State* L, const std::string& text);
void LuaPushObject(lua_State* L, GameObject* object);
int LuaReturnObject(lua_State* L, GameObject* object);
void LuaPushObjList(lua_State* L, const std::vector<GameObject*>& objects);
void LuaPushStringList(lua_State* L, const std::vector<std::string>& strings);
int LuaReturnIntVec(lua_State* L, const std::vector<int32_t>& values);
int LuaReturnStringVec(lua_State* L, const std::vector<std::string>& values);
int LuaReturnCStrVec(lua_State* L, const std::vector<const char*>& values);

// The one way a script names a game object: a table whose raw "__cobject" (a light userdata, or a
// full userdata's block) is a reference the game-object subsystem made to an object it still holds.
// Null for anything else: other values, tables without that field, any other value, a reference
// to an object already destroyed.
GameObject* LuaToObject(lua_State* L, int index);
// Keeps the key "__cobject" in a new state's registry, so that LuaToObject pushes it from there
// rather than interning the text again on every call. A state without it is read all the same.
void LuaKeepObjectKey(lua_State* L);
// The game-object subsystem installs the test of a reference (at start); until then no value names
// an object.
using LuaObjectResolver = GameObject* (*)(const void* reference);
void LuaSetObjectResolver(LuaObjectResolver resolver);

// A save game keeps a light userdata a script holds as the index of a record in its stream. The
// game-object subsystem installs the ways between its references and their objects' records (at
// start); every other light userdata, and every one until then, is the address of its record.
using LuaRecordOfValue = const void* (*)(const void* value);
using LuaValueOfRecord = const void* (*)(KSL::IPersistent* record);
void LuaSetObjectRecords(LuaRecordOfValue recordOf, LuaValueOfRecord valueOf);
const void* LuaRecordOf(const void* value);
const void* LuaValueOf(KSL::IPersistent* record);

// How game objects reach scripts: the game-object subsystem installs the function that pushes an
// object's script table. Until then an object is pushed as nil.
using LuaObjectPusher = void (*)(lua_State* L, GameObject* object);
void LuaSetObjectPusher(LuaObjectPusher pusher);

} // namespace KGE
