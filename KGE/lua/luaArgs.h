#pragma once
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaEntityArgs.h"
#include "KGE/lua/luaGridArgs.h"
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/lua/luaHeaders.h"

namespace KGE::LuaArgs {

// What every argument reader returns: null or the first error text, and the state it read.
struct Result {
    const char* error;
    lua_State* state;
};

// The argument kinds. Each reads one argument into the binding's out-parameter of type Out.
namespace Token {

struct Int {
    using Out = int32_t;
    static const char* Get(lua_State* L, int i, Out& out) { return GetInt(L, i, out); }
};
struct Bool {
    using Out = bool;
    static const char* Get(lua_State* L, int i, Out& out) { return GetBool(L, i, out); }
};
struct Str {
    using Out = const char*;
    static const char* Get(lua_State* L, int i, Out& out) { return GetString(L, i, out); }
};
struct StrId {
    using Out = KSL::StrID;
    static const char* Get(lua_State* L, int i, Out& out) { return GetStrId(L, i, out); }
};
struct Obj {
    using Out = GameObject*;
    static const char* Get(lua_State* L, int i, Out& out) { return GetObject(L, i, out); }
};
struct ObjList {
    using Out = std::vector<GameObject*>;
    static const char* Get(lua_State* L, int i, Out& out) { return GetObjList(L, i, out); }
};
struct Point {
    using Out = KSL::Point*;
    static const char* Get(lua_State* L, int i, Out& out) { return GetPoint(L, i, out); }
};
struct PointVal {
    using Out = KSL::Point;
    static const char* Get(lua_State* L, int i, Out& out) { return GetPointValue(L, i, out); }
};
struct Box {
    using Out = KSL::Box*;
    static const char* Get(lua_State* L, int i, Out& out) { return GetBox(L, i, out); }
};
struct Entity {
    using Out = KGE::Entity*;
    static const char* Get(lua_State* L, int i, Out& out) { return GetObjectOrEntity(L, i, out); }
};
struct Grid {
    using Out = FloatGrid*;
    static const char* Get(lua_State* L, int i, Out& out) { return GetGrid(L, i, out); }
};
struct PointVec {
    using Out = std::vector<KSL::Point>;
    static const char* Get(lua_State* L, int i, Out& out)
    {
        return GetPointVector(L, i, out) ? nullptr : TypeError(L, i, "vector<KSL::Point>");
    }
};
// Always argument 1; the binding passes its array of N points as a span.
struct PointArr {
    using Out = std::span<KSL::Point>;
    static const char* Get(lua_State* L, int, Out& out) { return GetPointArray(L, out); }
};
struct NumVec {
    using Out = std::vector<int32_t>;
    static const char* Get(lua_State* L, int i, Out& out)
    {
        return GetNumberVector(L, i, out) ? nullptr : TypeError(L, i, "vector<number>");
    }
};
struct NumVecVec {
    using Out = std::vector<std::vector<int32_t>>;
    static const char* Get(lua_State* L, int i, Out& out)
    {
        return GetNumberVectorVector(L, i, out) ? nullptr : TypeError(L, i, "vector< vector<number> >");
    }
};
struct MapIntInt {
    using Out = std::map<int32_t, int32_t>;
    static const char* Get(lua_State* L, int i, Out& out)
    {
        return GetIntIntMap(L, i, out) ? nullptr : TypeError(L, i, "map<int, int>");
    }
};
struct MapStrInt {
    using Out = std::map<std::string, int32_t>;
    static const char* Get(lua_State* L, int i, Out& out)
    {
        return GetStringIntMap(L, i, out) ? nullptr : TypeError(L, i, "map<string, int>");
    }
};

} // namespace Token

// The one definition behind every reader: with CheckCount the number of passed values must equal
// the number of kinds; then the arguments are read in order up to the first that does not fit.
template <bool CheckCount, class... Kinds>
inline Result Read(lua_State* L, typename Kinds::Out&... outs)
{
    Result result{nullptr, L};
    if constexpr (CheckCount) {
        int given = lua_gettop(L);
        if (given != static_cast<int>(sizeof...(Kinds))) {
            result.error = CountError(static_cast<int>(sizeof...(Kinds)), given);
            return result;
        }
    }
    int index = 0;
    (void)(((result.error = Kinds::Get(L, ++index, outs)) == nullptr) && ...);
    return result;
}

// An object the call cannot do without: the reader's error, else, when false stood for the object
// at argument `index`, that argument's type error. The object is taken by reference: the reader
// fills it while the arguments of this call are evaluated.
inline const char* RequireObject(const Result& read, int index, GameObject* const& object)
{
    if (read.error)
        return read.error;
    return object ? nullptr : TypeError(read.state, index, "luaGameObject");
}

} // namespace KGE::LuaArgs

#include "KGE/lua/luaReaders.h"
