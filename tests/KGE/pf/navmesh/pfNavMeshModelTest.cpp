// The exact model judges the navigation mesh's exports. The containing polygon of a point is found
// by a plain point-in-polygon test over every polygon of the generated mesh; the class constants are
// what the mesh is built for; the debug settings are read back after random values, which they take
// or refuse with the old value kept. The exports come from the registrations, as the script state
// holds them.
#include "GridGround.h"
#include "KGE/lua/ScriptModelFixture.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/pf/navmesh/pfNavMeshExports.h"
#include "NavMeshFixture.h"

#include <iterator>

namespace {

using model::Point;
using model::Row;

// The exports that no judge compares over random rows yet; a name here that a judge takes up fails
// the test until it leaves the list.
// clang-format off
const std::set<std::string> kNotYetJudged = {
    "ApplyAllObjects", "GenerateRealmMeshes", "RebuildGlobalNeighbourhoodInformation", "RestoreRealmBaseMeshes",
    "TryWings"};
// clang-format on

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kRows = 600;
#else
constexpr int kRows = 20000;
#endif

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

// Whether (x, y) lies inside or on a convex ring of either winding, by exact signs.
bool InsideOrOn(const KGE::NavPolygon& poly, float x, float y)
{
    const size_t n = poly.ring.size();
    if (n < 3)
        return false;
    bool positive = false, negative = false;
    for (size_t i = 0; i < n; ++i) {
        const KSL::VecF& a = poly.Corner(i);
        const KSL::VecF& b = poly.Corner((i + 1) % n);
        const long double side =
            ((long double)b.x - a.x) * ((long double)y - a.y) - ((long double)b.y - a.y) * ((long double)x - a.x);
        positive = positive || side > 0;
        negative = negative || side < 0;
    }
    return !(positive && negative);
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
        lua_register(L, "DebugVerts", DebugVerts);
        KGE::g_NavDebugDrawModes[KSL::StrID(kModes[0])] = &m_enabled;
        KGE::g_NavDebugDrawModes[KSL::StrID(kModes[1])] = &m_normals;
        // Hills steep enough to be cut out of the mesh, so that polygons of many shapes meet.
        std::mt19937 random(5);
        for (int i = 0; i < 12; ++i)
            m_ground.SetHeight(int32_t(random() % kHeightPoints), int32_t(random() % kHeightPoints),
                               uint16_t(500 + random() % 3000));
        m_ground.subtractSlope = true;
        KGE::SetCurrentNavGround(&m_ground);
        Run("GenerateRealmMeshes() RebuildGlobalNeighbourhoodInformation()");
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

    ExpectGlobalsJudged(m_exports, kNotYetJudged);
}

} // namespace
