/*
 * Moves points and boxes between C++ and the script stack as userdata recognised by a metatable
 * key. Results go out through LuaNewPoint and LuaNewBox, whose storage the caller fills at once.
 * Arguments come in by two routes: the LuaCheck functions raise an error themselves, while most
 * readers in LuaArgs hand back an error text, or null on success, and leave the reporting to the
 * binding. GetPointVector instead returns a bool and tolerates elements that are not points.
 */
#include "KGE/lua/luaGeometryValues.h"

#include <cstdio>

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"

namespace KGE {

namespace {

template <class T>
T* NewValue(lua_State* L, int32_t metatableKey)
{
    return static_cast<T*>(LuaNewUserdataByKey(L, sizeof(T), metatableKey));
}

KSL::Point* ToPoint(lua_State* L, int index)
{
    return static_cast<KSL::Point*>(LuaToUserdataByKey(L, index, kLuaPointMetaKey));
}

// Holds the text GetPointArray returns, so it outlives that call; the next element error
// overwrites it.
char g_elementError[1024];

} // namespace

// A point is three 32-bit integers (12 bytes) and a box is two points (24 bytes); userdata is
// allocated with exactly these sizes.
static_assert(sizeof(KSL::Point) == 12 && sizeof(KSL::Box) == 24, "script values hold the packed layouts");

KSL::Point* LuaNewPoint(lua_State* L)
{
    return NewValue<KSL::Point>(L, kLuaPointMetaKey);
}

KSL::Box* LuaNewBox(lua_State* L)
{
    return NewValue<KSL::Box>(L, kLuaBoxMetaKey);
}

KSL::Point* LuaCheckPoint(lua_State* L, int index)
{
    KSL::Point* point = ToPoint(L, index);
    if (!point)
        luaL_argerror(L, index, "'point' expected");
    return point;
}

KSL::Box* LuaCheckBox(lua_State* L, int index)
{
    auto* box = static_cast<KSL::Box*>(LuaToUserdataByKey(L, index, kLuaBoxMetaKey));
    if (!box)
        luaL_argerror(L, index, "'box' expected");
    return box;
}

int32_t LuaCheckInt(lua_State* L, int index)
{
    return static_cast<int32_t>(luaL_checkinteger(L, index));
}

int LuaReturnPoint(lua_State* L, const KSL::Point& point)
{
    *LuaNewPoint(L) = point;
    return 1;
}

int LuaReturnBox(lua_State* L, const KSL::Box& box)
{
    *LuaNewBox(L) = box;
    return 1;
}

void LuaPushBox(lua_State* L, int32_t minX, int32_t minY, int32_t minZ, int32_t maxX, int32_t maxY, int32_t maxZ)
{
    *LuaNewBox(L) = KSL::Box(KSL::Point(minX, minY, minZ), KSL::Point(maxX, maxY, maxZ));
}

int LuaReturnPointVec(lua_State* L, const std::vector<KSL::Point>& points)
{
    // The table is created with room for all elements, so filling it does not have to grow it.
    lua_createtable(L, static_cast<int>(points.size()), 0);
    for (size_t i = 0; i < points.size(); ++i) {
        LuaReturnPoint(L, points[i]);
        // Script lists start at 1, so points[0] lands at index 1; the call also pops the point
        // just pushed.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

namespace LuaArgs {

const char* GetPoint(lua_State* L, int index, KSL::Point*& out)
{
    out = ToPoint(L, index);
    return out ? nullptr : TypeError(L, index, "point");
}

const char* GetBox(lua_State* L, int index, KSL::Box*& out)
{
    out = static_cast<KSL::Box*>(LuaToUserdataByKey(L, index, kLuaBoxMetaKey));
    return out ? nullptr : TypeError(L, index, "box");
}

const char* GetPointValue(lua_State* L, int index, KSL::Point& out)
{
    KSL::Point* point = ToPoint(L, index);
    if (!point)
        return TypeError(L, index, "point");
    out = *point;
    return nullptr;
}

bool GetPointVector(lua_State* L, int index, std::vector<KSL::Point>& out)
{
    out.clear();
    if (lua_type(L, index) != LUA_TTABLE)
        return false;
    // A relative index would shift once elements are pushed, so it is made absolute: with 5 values
    // on the stack, -1 becomes 5.
    int table = index < 0 ? lua_gettop(L) + index + 1 : index;
    int n = 0;
    if (!ListLength(L, table, n))
        return false;
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, table, i);
        if (KSL::Point* point = ToPoint(L, -1)) {
            if (out.empty())
                out.reserve(static_cast<size_t>(n));
            // Elements of another type are skipped, so {point, 7, point} yields two points and the
            // result may be shorter than the table.
            out.push_back(*point);
        }
        lua_pop(L, 1);
    }
    return n == 0 || !out.empty();
}

// Type errors name the table element while a point array is read; that ends with the read, also
// when an element's __index raises a script error.
class ElementForm {
public:
    ElementForm() { g_bLuaArgElementForm = true; }
    ~ElementForm() { g_bLuaArgElementForm = false; }
    ElementForm(const ElementForm&) = delete;
    ElementForm& operator=(const ElementForm&) = delete;
};

const char* GetPointArray(lua_State* L, std::span<KSL::Point> points)
{
    // Cleared first, so slots that are not reached after an error hold zeros and not old values.
    for (KSL::Point& point : points)
        point = KSL::Point(0, 0, 0);
    if (lua_type(L, 1) != LUA_TTABLE)
        return TypeError(L, 1, "table");
    ElementForm elementForm;
    int count = static_cast<int>(points.size());
    int length = 0;
    if (!ListLength(L, 1, length))
        return TypeError(L, 1, "list of points");
    const char* error = nullptr;
    // Runs to the larger of both counts: with 4 points wanted and 2 given, index 3 reads as nil
    // and is reported as table element 3.
    for (int i = 1; i <= (count > length ? count : length) && !error; ++i) {
        lua_pushinteger(L, i);
        // Unlike a raw read, this honours the table's __index, which may run script code.
        lua_gettable(L, 1);
        KSL::Point* point = ToPoint(L, -1);
        if (point && i <= count) {
            points[static_cast<size_t>(i - 1)] = *point;
        } else if (!point) {
            int top = lua_gettop(L);
            std::snprintf(g_elementError, sizeof g_elementError, "/narg %d, table element %d - %s", 1, i,
                          TypeError(L, top, "point"));
            error = g_elementError;
        }
        lua_pop(L, 1);
    }
    return error;
}

} // namespace LuaArgs
} // namespace KGE
