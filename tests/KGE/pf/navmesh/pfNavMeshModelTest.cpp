// The exact model judges the navigation mesh's exports. The containing polygon of a point is found
// by a plain point-in-polygon test over every polygon of the generated mesh; the class constants are
// what the mesh is built for; the debug settings are read back after random values, which they take
// or refuse with the old value kept; the actions by what the mesh they leave must hold. The exports
// come from the registrations, as the script state holds them.
#include "GridGround.h"
#include "KGE/lua/ScriptModelFixture.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/pf/navmesh/pfNavMeshExports.h"
#include "NavMeshFixture.h"

#include <iterator>
#include <map>

namespace {

using model::Point;
using model::Row;

// The exports that only act, judged by properties of what they leave: a mesh that covers the level
// ground of the map and nothing off it, numbered and linked both ways; the base meshes back; the
// mesh unchanged where there is nothing to apply; wings that only add.
const std::map<std::string, const char*> kJudgedByProperty = {
    {"GenerateRealmMeshes", "the exact polygons depend on the clipping library; their union is judged"},
    {"RebuildGlobalNeighbourhoodInformation", "numbering and links, whatever the polygons"},
    {"RestoreRealmBaseMeshes", "the working tiles, relinked, equal the generated ones again"},
    {"ApplyAllObjects", "with no objects or surfaces the mesh stays as it was"},
    {"TryWings", "the wings' quads are cut from the ground at open edges; level ground inside stays, links both ways"}};

constexpr int kRows = model::kWorldRandomCases;
// A mesh is generated for each: fewer rows make a full set.
constexpr int kMeshes = kRows / 200;

constexpr int32_t kHeightPoints = 33;
constexpr int32_t kMapSide = (kHeightPoints - 1) * 200;
const char* const kModes[] = {"Enabled", "Normals", "Ghost"};

std::string FloatText(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double(v));
    return text;
}

std::string FloatsText(float x, float y, float z)
{
    return FloatText(x) + " " + FloatText(y) + " " + FloatText(z);
}

std::string PointFloats(const Point& p)
{
    return FloatsText(float(p.x), float(p.y), float(p.z));
}

// The debug state as one text: the store, the three values, the sixth point, the two points.
int DebugState(lua_State* L)
{
    using namespace KGE;
    const auto store = g_NavDebugMesh ? g_NavDebugMesh - g_RealmNavMeshes : -1;
    std::string text = std::to_string(store);
    for (int32_t v : g_NavDebugValues)
        text += " " + std::to_string(v);
    for (int32_t v : g_NavDebugPointC)
        text += " " + std::to_string(v);
    text += " " + FloatsText(g_NavDebugPointA.x, g_NavDebugPointA.y, g_NavDebugPointA.z);
    text += " " + FloatsText(g_NavDebugPointB.x, g_NavDebugPointB.y, g_NavDebugPointB.z);
    lua_pushstring(L, text.c_str());
    return 1;
}

int DebugVerts(lua_State* L)
{
    std::string text;
    for (const KSL::VecF& v : KGE::g_NavDebugVerts)
        text += (text.empty() ? "" : " ") + FloatsText(v.x, v.y, v.z);
    lua_pushstring(L, text.c_str());
    return 1;
}

// Whether (x, y) lies inside a ring or on its edges, by its winding number with exact signs: rings
// whose corners nearly repeat turn the wrong way by a hair and are not convex to the last bit.
bool InsideOrOn(const KGE::NavPolygon& poly, float x, float y)
{
    const size_t n = poly.ring.size();
    if (n < 3)
        return false;
    int winding = 0;
    for (size_t i = 0; i < n; ++i) {
        const KSL::VecF& a = poly.Corner(i);
        const KSL::VecF& b = poly.Corner((i + 1) % n);
        const long double side =
            ((long double)b.x - a.x) * ((long double)y - a.y) - ((long double)b.y - a.y) * ((long double)x - a.x);
        if (side == 0 && std::min(a.x, b.x) <= x && x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= y &&
            y <= std::max(a.y, b.y))
            return true;
        if (a.y <= y && b.y > y && side > 0)
            ++winding;
        else if (a.y > y && b.y <= y && side < 0)
            --winding;
    }
    return winding != 0;
}

// Whether any polygon of the mesh holds (x, y).
bool Covered(float x, float y)
{
    for (const KGE::NavPolygonList& tile : KGE::g_RealmNavMesh.tiles)
        for (const KGE::NavPolygon& poly : tile)
            if (InsideOrOn(poly, x, y))
                return true;
    return false;
}

// The corners of every working polygon, tile by tile, as text.
int MeshDigest(lua_State* L)
{
    std::string text;
    for (const KGE::NavPolygonList& tile : KGE::g_RealmNavMesh.tiles) {
        for (const KGE::NavPolygon& poly : tile) {
            for (size_t i = 0; i < poly.ring.size(); ++i)
                text += FloatsText(poly.Corner(i).x, poly.Corner(i).y, poly.Corner(i).z) + ",";
            text += ";";
        }
        text += "|";
    }
    lua_pushstring(L, text.c_str());
    return 1;
}

int ClearTiles(lua_State*)
{
    for (KGE::NavPolygonList& tile : KGE::g_RealmNavMesh.tiles)
        tile.clear();
    return 0;
}

class NavMeshModel : public ScriptStateTest {
protected:
    void SetUp() override
    {
        NavMeshTest::ResetNavMeshState();
        ScriptStateTest::SetUp();
        KGE::LuaRegisterPoint(L);
        m_exports = RegisteredFunctions(L, [this] {
            KGE::LuaRegisterGlobals(L, KGE::g_NavMeshFunctions);
            KGE::LuaRegisterGlobals(L, KGE::g_NavMeshDebugFunctions);
        });
        lua_register(L, "DebugState", DebugState);
        lua_register(L, "MeshDigest", MeshDigest);
        lua_register(L, "ClearTiles", ClearTiles);
        for (auto [name, function] :
             {std::pair{"NewGround", &NavMeshModel::NewGround}, std::pair{"MeshVerdict", &NavMeshModel::MeshVerdict}}) {
            lua_pushlightuserdata(L, this);
            lua_pushcclosure(L, function, 1);
            lua_setglobal(L, name);
        }
        lua_register(L, "DebugVerts", DebugVerts);
        KGE::g_NavDebugDrawModes[KSL::StrID(kModes[0])] = &m_enabled;
        KGE::g_NavDebugDrawModes[KSL::StrID(kModes[1])] = &m_normals;
        Raise(5);
        Run("GenerateRealmMeshes() RebuildGlobalNeighbourhoodInformation()");
    }

    static NavMeshModel& Of(lua_State* L)
    {
        return *static_cast<NavMeshModel*>(lua_touserdata(L, lua_upvalueindex(1)));
    }

    // A fresh mesh state over ground with hills steep enough to be cut out of the mesh, so that
    // polygons of many shapes meet.
    void Raise(uint64_t seed)
    {
        NavMeshTest::ResetNavMeshState();
        m_ground = GridGround(kHeightPoints, kHeightPoints);
        std::mt19937_64 random(seed);
        const int hills = int(random() % 16);
        for (int i = 0; i < hills; ++i)
            m_ground.SetHeight(int32_t(random() % kHeightPoints), int32_t(random() % kHeightPoints),
                               uint16_t(500 + random() % 3000));
        m_ground.subtractSlope = true;
        KGE::SetCurrentNavGround(&m_ground);
        m_cover.clear();
        for (int i = 0; i < 64; ++i)
            m_cover.emplace_back(float(random() % (kMapSide + 1)), float(random() % (kMapSide + 1)));
    }
    static int NewGround(lua_State* L)
    {
        Of(L).Raise(uint64_t(lua_tointeger(L, 1)));
        return 0;
    }

    // Level ground: every height point within three cells lies flat and on the map, well away from
    // any slope the generation cuts out with the agent's radius and from the open edges at the
    // map's rim, where wings cut their quads out of the ground.
    bool OnLevelGround(float x, float y) const
    {
        const int32_t i = int32_t(x) / 200, j = int32_t(y) / 200;
        for (int32_t a = i - 3; a <= i + 4; ++a)
            for (int32_t b = j - 3; b <= j + 4; ++b)
                if (a < 0 || b < 0 || a >= kHeightPoints || b >= kHeightPoints || m_ground.GetBaseHeight(a, b) != 0)
                    return false;
        return true;
    }

    // "ok" when the mesh covers the level ground among the sample points and nothing off its tiles,
    // every polygon is a ring of three corners or more, and after a rebuild the polygons are
    // numbered 0 .. n - 1 in tile order and every link is returned.
    static int MeshVerdict(lua_State* L)
    {
        lua_pushstring(L, Of(L).Verdict().c_str());
        return 1;
    }
    std::string Verdict() const
    {
        std::vector<const KGE::NavPolygon*> byIndex;
        for (const KGE::NavPolygonList& tile : KGE::g_RealmNavMesh.tiles)
            for (const KGE::NavPolygon& poly : tile) {
                if (poly.ring.size() < 3)
                    return "a polygon of fewer than three corners";
                if (poly.index != int32_t(byIndex.size()))
                    return "polygon " + std::to_string(byIndex.size()) + " numbered " + std::to_string(poly.index);
                byIndex.push_back(&poly);
            }
        const auto links = [](const KGE::NavPolygon& from, int32_t to) {
            for (const auto& [edge, across] : from.edgeNeighbours)
                if (std::find(across.begin(), across.end(), to) != across.end())
                    return true;
            return false;
        };
        for (const KGE::NavPolygon* poly : byIndex)
            for (const auto& [edge, across] : poly->edgeNeighbours)
                for (const int32_t neighbour : across)
                    if (neighbour < 0 || size_t(neighbour) >= byIndex.size() ||
                        !links(*byIndex[size_t(neighbour)], poly->index))
                        return "a link from " + std::to_string(poly->index) + " not returned by " +
                               std::to_string(neighbour);
        for (const auto& [x, y] : m_cover)
            if (OnLevelGround(x, y) && !Covered(x, y))
                return "level ground at " + FloatsText(x, y, 0) + " uncovered";
        for (const float off : {-1.0f, float(kHeightPoints * 200) + 1, -1e9f, 1e9f})
            if (Covered(off, off) || Covered(off, kMapSide / 2.0f) || Covered(kMapSide / 2.0f, off))
                return "a point off the map covered";
        return "ok";
    }

    void TearDown() override
    {
        KGE::g_NavDebugDrawModes.clear();
        ScriptStateTest::TearDown();
        NavMeshTest::ResetNavMeshState();
    }

    // The first polygon of the mesh, tile by tile, that holds the point in x and y; every polygon
    // of the generated mesh lies on the ground, so none is nearer in height than another.
    std::string Containing(const Point& p) const
    {
        const float x = float(p.x), y = float(p.y);
        for (const KGE::NavPolygonList& tile : KGE::g_RealmNavMesh.tiles)
            for (const KGE::NavPolygon& poly : tile)
                if (InsideOrOn(poly, x, y))
                    return std::to_string(poly.index);
        return "";
    }

    // A point on the mesh's corners and edges now and then, else around the map or anywhere.
    Point RandomPoint(model::Values& values, std::mt19937_64& random) const
    {
        static const int32_t kEdges[] = {0, 1, 199, 200, kMapSide / 16, kMapSide - 1, kMapSide, -1};
        switch (random() % 5) {
        case 0: return values.Any();
        case 1:
            return Point(kEdges[random() % std::size(kEdges)], kEdges[random() % std::size(kEdges)],
                         int32_t(random() % 4000));
        default:
            return Point(int32_t(random() % (kMapSide + 400)) - 200, int32_t(random() % (kMapSide + 400)) - 200,
                         values.Int());
        }
    }

    void Compare(const char* callee, const std::vector<Row>& rows,
                 const std::function<std::string(const Row&)>& expected)
    {
        ScriptModelCalls(L, kRows).Compare(callee, rows, expected);
    }

    std::set<std::string> m_exports;
    bool m_enabled = false, m_normals = false;
    GridGround m_ground{kHeightPoints, kHeightPoints};
    // Sample points on and off the level ground of the current mesh.
    std::vector<std::pair<float, float>> m_cover;
};

TEST_F(NavMeshModel, EveryNavMeshExportIsJudgedOverRandomRows)
{
    ASSERT_FALSE(m_exports.empty());
    size_t polygons = 0;
    for (const KGE::NavPolygonList& tile : KGE::g_RealmNavMesh.tiles)
        polygons += tile.size();
    ASSERT_GT(polygons, 256u);
    model::Values values(2);
    std::mt19937_64 random(2);

    {
        std::vector<Row> rows;
        for (int i = 0; i < kRows; ++i)
            rows.push_back(random() % 64 ? Row{RandomPoint(values, random)} : Row{values.Int()});
        Compare("GetContainingPolygon", rows, [&](const Row& row) {
            return std::holds_alternative<Point>(row[0]) ? Containing(model::P(row, 0)) : model::kError;
        });
    }

    // One class, 70 wide and 200 high, whatever number names it; anything else is refused.
    {
        std::vector<Row> rows;
        for (int i = 0; i < kRows; ++i)
            rows.push_back(random() % 16 ? Row{values.Int()} : Row{RandomPoint(values, random)});
        const auto constant = [](const char* value) {
            return
                [value](const Row& row) { return std::string(std::holds_alternative<int32_t>(row[0]) ? value : ""); };
        };
        Compare("GetPFClassRadius", rows, constant("70"));
        Compare("GetPFClassHeight", rows, constant("200"));
        Compare("IsPFGeometric", rows, [](const Row&) { return std::string("false"); });
        Compare("GetNumPFClasses", rows, [](const Row&) { return std::string("1"); });
    }

    // A mode the map holds takes a boolean and keeps its flag on anything else; another has none.
    {
        std::vector<Row> rows;
        for (int i = 0; i < kRows; ++i)
            rows.push_back({int32_t(random() % 3), int32_t(random() % 2), int32_t(random() % 3)});
        Compare("function(mode, old, on) local name = ({'Enabled', 'Normals', 'Ghost'})[mode + 1] "
                "SetDebugDrawMode(name, old == 1) "
                "if on == 2 then SetDebugDrawMode(name, 7) else SetDebugDrawMode(name, on == 1) end "
                "return GetDebugDrawMode(name) end",
                rows, [](const Row& row) {
                    if (model::N(row, 0) == 2)
                        return std::string("nil");
                    return model::Text(model::N(row, model::N(row, 2) == 2 ? 1 : 2) == 1);
                });
    }

    // A store of the seven is taken; any other number leaves the one selected before.
    {
        std::vector<Row> rows;
        for (int i = 0; i < kRows; ++i)
            rows.push_back({int32_t(random() % 7), random() % 2 ? int32_t(random() % 9) - 1 : values.Int()});
        Compare("function(old, store) SetDebugNavMesh(old) SetDebugNavMesh(store) "
                "return tonumber(DebugState():match('^%S+')) end",
                rows, [](const Row& row) {
                    const int32_t store = model::N(row, 1);
                    return model::Text(store >= 0 && store < 7 ? store : model::N(row, 0));
                });
    }

    // The points go over as floats and the values as they are; a sixth point only when it is the
    // sixth argument; a type error keeps the values read before it and changes nothing else.
    {
        std::vector<Row> rows;
        for (int i = 0; i < kRows; ++i)
            rows.push_back({values.Solid(), values.Solid(), values.Int(), values.Int(), values.Int(), values.Solid(),
                            int32_t(random() % 5)});
        Compare("function(a, b, u, v, w, c, form) "
                "SetDebugParams(point(0, 0, 0), point(0, 0, 0), 0, 0, 0, point(0, 0, 0)) "
                "if form == 0 then SetDebugParams(a, b, u, v, w) "
                "elseif form == 1 then SetDebugParams(a, b, u, v, w, c) "
                "elseif form == 2 then SetDebugParams(a, b, u, v, w, c, c) "
                "elseif form == 3 then SetDebugParams(a, b, u, 'x', w, c) "
                "else SetDebugParams(a, 5, u, v, w, c) end "
                "return DebugState():match('^%S+ (.*)') end",
                rows, [](const Row& row) {
                    const int form = model::N(row, 6);
                    const Point zero(0, 0, 0);
                    const Point& a = form < 3 ? model::P(row, 0) : zero;
                    const Point& b = form < 3 ? model::P(row, 1) : zero;
                    const Point& c = form == 1 ? model::P(row, 5) : zero;
                    const int32_t u = form < 4 ? model::N(row, 2) : 0;
                    const int32_t v = form < 3 ? model::N(row, 3) : 0;
                    const int32_t w = form < 3 ? model::N(row, 4) : 0;
                    return model::Answer(u, v, w, c.x, c.y, c.z) + " " + PointFloats(a) + " " + PointFloats(b);
                });
    }

    // The list is replaced by the table's points as floats; an empty table empties it.
    {
        std::vector<Row> rows;
        for (int i = 0; i < kRows; ++i) {
            std::vector<Point> list(random() % 5);
            for (Point& p : list)
                p = values.Solid();
            rows.push_back({list});
        }
        Compare("function(list) SetDebugVerts(list) return DebugVerts() end", rows, [](const Row& row) {
            std::string text;
            for (const Point& p : std::get<std::vector<Point>>(row[0]))
                text += (text.empty() ? "" : " ") + PointFloats(p);
            return text;
        });
    }

    // Over grounds of random hills: each action's properties, the generation's first.
    {
        std::vector<Row> rows;
        for (int i = 0; i < kMeshes; ++i)
            rows.push_back({int32_t(random() % 100000)});
        const auto ok = [](const Row&) { return std::string("ok"); };
        ScriptModelCalls(L, rows.size())
            .Compare("function(seed) NewGround(seed) GenerateRealmMeshes() RebuildGlobalNeighbourhoodInformation() "
                     "return MeshVerdict() end",
                     rows, ok);
        ScriptModelCalls(L, rows.size())
            .Compare("function(seed) NewGround(seed) GenerateRealmMeshes() local before = MeshDigest() ClearTiles() "
                     "RestoreRealmBaseMeshes() RebuildGlobalNeighbourhoodInformation() "
                     "if MeshDigest() ~= before then return 'not restored' end "
                     "ApplyAllObjects() if MeshDigest() ~= before then return 'changed with nothing to apply' end "
                     "return 'ok' end",
                     rows, ok);
        ScriptModelCalls(L, rows.size())
            .Compare("function(seed) NewGround(seed) GenerateRealmMeshes() TryWings() return MeshVerdict() end", rows,
                     ok);
    }

    ExpectGlobalsJudged(m_exports, kJudgedByProperty);
}

} // namespace
