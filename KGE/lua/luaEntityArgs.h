#pragma once
#include <cstddef>

#include "KSL/core/crStrID.h"

struct lua_State;

namespace KGE {

class Entity;
class GameObject;

// How an entity argument finds its entity: the game-object subsystem installs the lookup in its
// entity table and the entity of an object (its state's, else its class's). Until then no name
// names an entity and no object has one.
using LuaEntityByName = Entity* (*)(KSL::StrID name);
using LuaEntityOfObject = Entity* (*)(GameObject* object);
void LuaSetEntitySources(LuaEntityByName byName, LuaEntityOfObject ofObject);

// The text of the last "no such entity" error.
constexpr size_t kLuaEntityErrorSize = 512;
extern char g_LuaEntityError[kLuaEntityErrorSize];

namespace LuaArgs {

// Argument 1: an entity name or a game object whose entity is taken.
const char* GetObjectOrEntity(lua_State* L, int index, Entity*& out);

} // namespace LuaArgs

} // namespace KGE
