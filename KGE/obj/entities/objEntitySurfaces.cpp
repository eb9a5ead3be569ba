// What a state's surface descriptions become: triangles by type with their value bytes, the
// bounds, radius, per-type hashes and mask; and the moments of the script table "AnimMoments".
#include "KGE/obj/entities/objEntityXml.h"

#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crText.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace KGE {

namespace {

// While this is null, terrain surfaces get value 0. The value is stored in each surface when
// BuildStateSurfaces runs, so setting a resolver later does not change states already built.
TerrainTypeResolver s_terrainTypes = nullptr;

constexpr int kMaxSoundMoments = 12;

uint8_t SurfaceValue(int32_t type, const std::string& name)
{
    if (type == kSurfTerrain)
        return static_cast<uint8_t>(s_terrainTypes ? s_terrainTypes(name.c_str()) : 0);
    // For this type the name itself holds a decimal number: "12" gives 12 and text without leading
    // digits gives 0. The result is cut to one byte, so "300" becomes 44.
    if (type == kSurfBlockPass)
        return static_cast<uint8_t>(std::strtol(name.c_str(), nullptr, 10));
    return 0;
}

// Pushes the table at the dotted path below the globals, walking the tables through the script
// library (names from data never become script text); false, with nothing pushed, when a step is
// not a table.
bool PushTablePath(lua_State* L, const std::vector<const char*>& names)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    for (const char* name : names) {
        // Tested before each lookup because indexing a value such as nil would raise a script
        // error. Exactly one value of ours is on the stack at this point, so a single pop restores
        // it.
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            return false;
        }
        lua_getfield(L, -1, name);
        // Drops the parent table from under the value just fetched, keeping the walk at one stack
        // slot however long the path is.
        lua_remove(L, -2);
    }
    if (lua_istable(L, -1))
        return true;
    lua_pop(L, 1);
    return false;
}

} // namespace

void SetTerrainTypeResolver(TerrainTypeResolver resolver)
{
    s_terrainTypes = resolver;
}

// The hash is built from sorted copies, so listing a triangle's corners in another order, with
// distinct x, y positions, gives the same result.
void ComputeSurfaceHashes(const std::vector<EntitySurfaceDesc>& descriptions, std::array<uint32_t, kSurfaceTypes>& out)
{
    // Nine plain integers leave no padding, so hashing the raw bytes covers coordinates only.
    struct Triangle {
        int32_t words[9];
    };
    std::array<std::vector<Triangle>, kSurfaceTypes> lists;
    for (const EntitySurfaceDesc& surface : descriptions) {
        // Fewer than three points describe no triangle and add nothing to the hash.
        if (surface.points.size() < 3 || surface.type < 0 || surface.type >= kSurfaceTypes)
            continue;
        KSL::Point p[3] = {surface.points[0], surface.points[1], surface.points[2]};
        std::sort(p, p + 3,
                  [](const KSL::Point& a, const KSL::Point& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
        Triangle triangle;
        for (int i = 0; i < 3; ++i) {
            triangle.words[3 * i] = p[i].x;
            triangle.words[3 * i + 1] = p[i].y;
            triangle.words[3 * i + 2] = p[i].z;
        }
        lists[static_cast<size_t>(surface.type)].push_back(triangle);
    }
    for (int type = 0; type < kSurfaceTypes; ++type) {
        auto& list = lists[static_cast<size_t>(type)];
        // Triangles go in descending order of their first sorted corner, by x and then y. Those
        // sharing that corner keep the order of the descriptions.
        std::stable_sort(list.begin(), list.end(), [](const Triangle& a, const Triangle& b) {
            return a.words[0] != b.words[0] ? a.words[0] > b.words[0] : a.words[1] > b.words[1];
        });
        // A type without triangles hashes to 0, the same answer GetSurfaceHash gives for a missing
        // state.
        out[static_cast<size_t>(type)] =
            list.empty() ? 0 : KSL::HashBuffer(list.data(), list.size() * sizeof(Triangle));
    }
}

void BuildStateSurfaces(Entity::State& state, Entity& entity, const std::vector<EntitySurfaceDesc>& descriptions)
{
    (void)entity;
    int32_t* b = state.surfaceBounds;
    // The limits start inside out so that the first vertex replaces them in x and y.
    b[0] = b[1] = b[2] = 999999999;
    b[3] = b[4] = b[5] = -999999999;
    for (const EntitySurfaceDesc& description : descriptions) {
        if (description.points.size() != 3 || description.type < 0 || description.type >= kSurfaceTypes)
            continue;
        Entity::Surface surface;
        surface.value = SurfaceValue(description.type, description.name);
        for (int i = 0; i < 3; ++i) {
            const KSL::Point& v = description.points[static_cast<size_t>(i)];
            surface.v[i] = v;
            b[0] = std::min(b[0], v.x);
            b[1] = std::min(b[1], v.y);
            b[3] = std::max(b[3], v.x);
            b[4] = std::max(b[4], v.y);
            // Vertices without a height must not pull their marker value into the z limits; if no
            // vertex has one, z keeps its starting limits through this loop.
            if (v.HasHeight()) {
                b[2] = std::min(b[2], v.z);
                b[5] = std::max(b[5], v.z);
            }
        }
        // Surfaces are appended and the lists are not cleared first, so building twice into one
        // state would double them.
        state.surfaces[static_cast<size_t>(description.type)].push_back(surface);
    }
    state.UpdateSurfaceRadius();
    ComputeSurfaceHashes(descriptions, state.surfaceHash);
    state.UpdateSurfaceMask();
}

// Names are appended to out in the table's traversal order, which Lua leaves unspecified.
bool GetAnimMomentNames(KSL::StrID entity, std::vector<std::string>& out)
{
    lua_State* L = g_pLuaState;
    if (!L || !PushTablePath(L, {"AnimMoments", entity.c_str()}))
        return false;
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        // The key is read as text only once it is known to be a string, because lua_tostring
        // converts a number in place and would confuse the next lua_next.
        if (lua_istable(L, -1) && lua_type(L, -2) == LUA_TSTRING)
            out.emplace_back(lua_tostring(L, -2));
        // Pops the value but leaves the key, which lua_next needs to continue.
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return true;
}

bool LoadAnimMoments(KSL::StrID entity, KSL::StrID state, std::vector<Entity::Moment>& out)
{
    lua_State* L = g_pLuaState;
    if (!L || !PushTablePath(L, {"AnimMoments", entity.c_str(), state.c_str()}))
        return false;
    int withSound = 0;
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        // Keys whose text reads as a positive decimal number n name moment n.
        const int keyType = lua_type(L, -2);
        int32_t n = 0;
        if (lua_istable(L, -1) && (keyType == LUA_TNUMBER || keyType == LUA_TSTRING)) {
            // Works on a copy of the key, since lua_tostring may turn a number into a string in
            // place and break the traversal.
            lua_pushvalue(L, -2);
            const char* key = lua_tostring(L, -1);
            char* end = nullptr;
            const long value = std::strtol(key, &end, 10);
            // The whole text must be a number, so 3 and "3" are accepted while "3a", 2.5 and 0 are
            // not. The upper limit keeps one large key from forcing a huge resize below.
            if (end != key && *end == 0 && value > 0 && value <= 100000)
                n = static_cast<int32_t>(value);
            lua_pop(L, 1);
        }
        if (n > 0) {
            // Keys arrive in no set order and may have gaps: with only 1 and 3 present the list
            // has three entries, the second left at its defaults.
            if (out.size() < static_cast<size_t>(n))
                out.resize(static_cast<size_t>(n));
            Entity::Moment& moment = out[static_cast<size_t>(n - 1)];
            // Members with number or text values; others are ignored.
            auto member = [&](const char* name) -> std::optional<std::string> {
                // The moment's table is on top at each call, and popping the fetched member puts
                // it back there for the next.
                lua_getfield(L, -1, name);
                std::optional<std::string> text;
                if (lua_isstring(L, -1))
                    text = lua_tostring(L, -1);
                lua_pop(L, 1);
                return text;
            };
            if (auto type = member("type"))
                moment.type = KSL::StrID(type->c_str());
            if (auto time = member("time"))
                moment.time = KSL::ClampToInt32(std::strtol(time->c_str(), nullptr, 10));
            if (auto sound = member("sound")) {
                moment.sound = KSL::StrID(sound->c_str());
                if (!sound->empty())
                    ++withSound;
            }
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    // Exceeding the limit only prints a message; all moments stay in out.
    if (withSound > kMaxSoundMoments)
        KSL_PRINTF(g_catEntity, "%s[%s]: too many moments, increase MAX_SOUND_MOMENTS\n", entity.c_str(),
                   state.c_str());
    return true;
}

bool ApplyAnimMoments(Entity& entity, KSL::StrID state)
{
    Entity::State* own = nullptr;
    // Only the entity's own states are searched, so an inherited state is never modified from
    // here.
    for (int32_t i = 0; i < entity.ownStateCount && static_cast<size_t>(i) < entity.states.size(); ++i)
        if (entity.states[static_cast<size_t>(i)].name == state)
            own = &entity.states[static_cast<size_t>(i)];
    std::vector<Entity::Moment> moments;
    // On failure the state's existing moments stay as they were; an empty script table counts as
    // success and clears them.
    if (!own || !LoadAnimMoments(entity.name, state, moments))
        return false;
    own->moments.clear();
    // A lone moment gets a leading entry at time 0 with the sound "silence", so the state ends up
    // with two and the script's moment sits at index 1.
    if (moments.size() == 1)
        own->moments.push_back({KSL::StrID("resABM"), 0, KSL::StrID("silence")});
    own->moments.insert(own->moments.end(), moments.begin(), moments.end());
    return true;
}

} // namespace KGE
