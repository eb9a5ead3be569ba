// The exact model judges the map-query exports. A realm holds objects of three classes inside the
// map, on its edges and slot lines, outside it and detached; random queries (areas across the whole
// coordinate range, classes, flags, filters, evaluations) are answered by a plain scan of the objects
// the test placed. The exports come from the registrations, as the script state holds them.
#include "KGE/lua/ScriptModelFixture.h"
#include "KGE/obj/ObjectScriptFixture.h"

#include "KGE/lua/math/luaBox.h"
#include "KGE/map/collision/luaCollision.h"
#include "KGE/map/passability/luaObjectTerrainSearch.h"
#include "KGE/map/queries/geMap.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/terrain/geTerrainTypes.h"
#include "KGE/map/queries/luaPlacementExports.h"
#include "KGE/map/queries/luaQueries.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObjectEx.h"
#include "KSL/math/ExactGeometryModel.h"
#include "KSL/math/crIntTrig.h"

#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>

namespace {

using model::Int128;
using model::Point;
using model::Row;
using model::Square;
using model::UInt128;

// Exports whose answer is judged by its properties: the exact answer is one of many the rules allow.
const std::map<std::string, const char*> kJudgedByProperty = {
    {"BestDirToRectEdges", "the angles are worked out in floats: each result is a cell scored within a degree of the "
                           "least"},
    {"FindPlace", "candidates are turned by repeated floating-point rotation; any free place on a ring is right"},
    {"GetSummonPt", "candidates are drawn from the session's random generator; any clear point is right"},
    {"GetWalkableZInRadius", "the diagonal samples are scaled in rounded steps; the point and the four on the axes "
                             "lie between the lowest and the highest"},
    {"GetWalkableObject", "no model of the surfaces' triangles: the terrain's height where no object gives one"},
    {"GetSurfaces", "no model of the surfaces' triangles: triangles of three points, and those of a box among those "
                    "of a box around it"},
    {"IntersectRayWithObstacles", "no model of the terrain's collision step nor of the surfaces' triangles: a hit "
                                  "lies on the segment"},
    {"IntersectRayWithScafHeight", "the first scaffold in the map's order, met in floats: a hit lies on the segment "
                                   "and on a scaffold, and a segment clearly through one is a hit"},
    {"Collide", "the sweep's float back-offs and slides decide the stop: the answer lies on the way, never beyond "
                "its end (a slide within the motion's length), and a hit ball's circle lies within reach of the way"},
    {"CollideUnits", "the sweep's float crossings decide the stop: the answer lies on the way, never beyond its end, "
                     "a slide within the motion's length"},
    {"GetTeleportPoint", "candidates are scaled in floating point: the offset lies on the way, never beyond delta, "
                         "short of it by whole 500-unit steps"},
    {"CollidePF", "the walk's cell steps are the rule itself: the answer is the start, the end within its cell, or a "
                  "point on the way in a land cell"}};

constexpr int kRows = model::kWorldRandomCases;

// The query table a row describes: its area, classes and flags (the script builds the same one).
const char kQueryScript[] = R"(
  objlist = {userdatatype__ = "objlist"}
  objlist.__index = objlist
  function objlist.new(class) return setmetatable({}, objlist) end
  local kClasses = {[1] = {class = "Soldier"}, [2] = {class = "Tower"}, [3] = {classes = "Soldier, Tower"},
                    [4] = {classes = {"Scripted", "Tower"}}}
  local kFlags = {[1] = 0x200, [2] = 0x100, [3] = 0x10, [4] = 0x318}
  local kAllFlags = {[1] = 0x200, [2] = 0x110, [3] = 0x8}
  local kAreas = {[1] = "detached", [5] = "realm", [6] = "outsiders"}
  function MakeQuery(kind, class, flags, all, p1, p2, radius, area)
    local q = {flags = kFlags[flags], allflags = kAllFlags[all]}
    for k, v in pairs(kClasses[class] or {}) do q[k] = v end
    if kind == 2 then q.area = area
    elseif kind == 3 then q.area, q.arearadius = p1, radius
    elseif kind == 4 then q.area, q.areapoint1, q.areapoint2, q.arearadius = "line", p1, p2, radius
    else q.area = kAreas[kind] end
    return q
  end
  function Tags(list)
    local tags = {}
    for i = 1, #list do tags[i] = list[i].tag end
    return table.concat(tags, " ")
  end
  -- The placed objects whose tag plus the pick is no multiple of three, in the order of their tags.
  function Pick(pick)
    local list = setmetatable({}, objlist)
    for i = 1, #everything do
      if (i + pick) % 3 ~= 0 then list[#list + 1] = everything[i] end
    end
    return list
  end
  function Best(o, value, count) return o and o.tag or false, value, count end
)";

const char* const kClassNames[] = {"Soldier", "Tower", "Scripted"};
const char* const kDragClasses[] = {"Soldier", "Tower", "Soldier, Tower", ""};

// An object as the test placed it, read back once: its place, flags and class.
struct Placed {
    int tag = 0;
    Point pos;
    uint32_t flags = 0;
    std::string className;
    const KGE::GameObject* address = nullptr;
};

// The query of a row, decoded as the script builds it.
struct Query {
    int kind = 0;
    std::set<std::string> classes;
    uint32_t required = 1, wanted = 1;
    Point p1, p2;
    int32_t radius = 0;
    model::Box box;
};

// a * b against c * d for products of up to 256 bits.
bool ProductAtMost(UInt128 a, UInt128 b, UInt128 c, UInt128 d)
{
    struct Wide {
        UInt128 hi, lo;
    };
    const auto multiply = [](UInt128 x, UInt128 y) {
        const UInt128 mask = ~uint64_t{0};
        const UInt128 x0 = x & mask, x1 = x >> 64, y0 = y & mask, y1 = y >> 64;
        const UInt128 low = x0 * y0, mid1 = x1 * y0, mid2 = x0 * y1;
        const UInt128 mid = (low >> 64) + (mid1 & mask) + (mid2 & mask);
        return Wide{x1 * y1 + (mid1 >> 64) + (mid2 >> 64) + (mid >> 64), (mid << 64) | (low & mask)};
    };
    const Wide left = multiply(a, b), right = multiply(c, d);
    return left.hi != right.hi ? left.hi < right.hi : left.lo <= right.lo;
}

// Whether a point lies within the radius of the segment a-b (in x and y), by exact arithmetic.
bool WithinSegment(const Point& a, const Point& b, const Point& p, int32_t radius)
{
    if (radius < 0)
        return false;
    const Int128 dx = Int128(b.x) - a.x, dy = Int128(b.y) - a.y;
    const Int128 wx = Int128(p.x) - a.x, wy = Int128(p.y) - a.y;
    const UInt128 r2 = Square(radius);
    const Int128 along = wx * dx + wy * dy;
    const UInt128 length2 = Square(dx) + Square(dy);
    if (length2 == 0 || along <= 0)
        return Square(wx) + Square(wy) <= r2;
    if (static_cast<UInt128>(along) >= length2)
        return Square(Int128(p.x) - b.x) + Square(Int128(p.y) - b.y) <= r2;
    // The distance from the line: cross^2 / length^2 <= r^2.
    const Int128 cross = wx * dy - wy * dx;
    const UInt128 magnitude = static_cast<UInt128>(cross < 0 ? -cross : cross);
    return ProductAtMost(magnitude, magnitude, r2, length2);
}

bool InCircle(const Point& centre, int32_t radius, const Point& p)
{
    return radius >= 0 && Square(Int128(p.x) - centre.x) + Square(Int128(p.y) - centre.y) <= Square(radius);
}

bool InBox(const model::Box& box, const Point& p)
{
    return box.min.x <= p.x && p.x < box.max.x && box.min.y <= p.y && p.y < box.max.y;
}

// A point's coordinates as long doubles; a missing height counts as 0.
std::array<long double, 3> Coordinates(const Point& p)
{
    return {(long double)p.x, (long double)p.y, p.HasHeight() ? (long double)p.z : 0.0L};
}

long double Squared(long double v)
{
    return v * v;
}

// How far a point lies from the segment a-b.
long double OffSegment(const Point& from, const Point& to, const Point& point)
{
    const auto a = Coordinates(from), b = Coordinates(to), at = Coordinates(point);
    long double along = 0, length2 = 0;
    for (int i = 0; i < 3; ++i)
        along += (at[i] - a[i]) * (b[i] - a[i]), length2 += Squared(b[i] - a[i]);
    const long double t = length2 > 0 ? std::clamp(along / length2, 0.0L, 1.0L) : 0.0L;
    long double off2 = 0;
    for (int i = 0; i < 3; ++i)
        off2 += Squared(a[i] + t * (b[i] - a[i]) - at[i]);
    return std::sqrt(off2);
}

// How far an answer worked out in floats may stray: float coordinates carry 24 bits, so the band
// grows with the segment's coordinates.
long double RoundingBand(const Point& a, const Point& b)
{
    long double scale = 1;
    for (const Point& p : {a, b})
        for (const long double c : Coordinates(p))
            scale = std::max(scale, std::fabs(c));
    return 4 + scale * 4e-7L;
}

// Movement class 0 walks on land and class 1 sails on water; no other class is known.
class MovementClasses final : public KGE::IRealmPathfinders {
public:
    void InvalidateArea(const KSL::Box&) override {}
    const char* PersistPathfinders(KGE::PersistFields&) override { return nullptr; }
    bool GetPassFlags(int32_t movementClass, uint32_t& flags) const override
    {
        flags = PassFlags(movementClass);
        return movementClass == 0 || movementClass == 1;
    }
    static uint32_t PassFlags(int32_t movementClass) { return movementClass == 0 ? 1 : movementClass == 1 ? 2 : 0; }
};

class MapQueryModel : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        KGE::LuaRegisterBox(L);
        m_exports = RegisteredFunctions(L, [this] {
            KGE::LuaRegisterQueries(L);
            KGE::LuaRegisterPlacementExports(L);
            KGE::RegisterCollisionLua(L);
            KGE::RegisterObjectTerrainSearchLua(L);
        });
        Run(kQueryScript);
        KGE::SetRealmPathfindersMaker(
            [](KGE::Realm&) -> std::unique_ptr<KGE::IRealmPathfinders> { return std::make_unique<MovementClasses>(); });
        realm->MakePathfinders();
        KGE::SetRealmPathfindersMaker(nullptr);
        const KSL::Box realmBox = realm->GetBox();
        m_width = realmBox.max.x;
        m_height = realmBox.max.y;
        PlaceObjects();
        MarkCells();
        for (auto [name, function] : {std::pair{"PlaceVerdict", &MapQueryModel::PlaceVerdict},
                                      std::pair{"SummonVerdict", &MapQueryModel::SummonVerdict}}) {
            lua_pushlightuserdata(L, this);
            lua_pushcclosure(L, function, 1);
            lua_setglobal(L, name);
        }
    }

    // Land blocked, water passable and forced passable cells at random.
    void MarkCells()
    {
        KGE::Terrain& terrain = *realm->GetTerrain();
        m_across = terrain.PassCellsAcross();
        m_down = terrain.PassCellsDown();
        std::mt19937 random(12);
        for (auto* cells : {&m_land, &m_water, &m_forced})
            cells->assign(size_t(m_across) * size_t(m_down), false);
        for (int32_t y = 0; y < m_down; ++y)
            for (int32_t x = 0; x < m_across; ++x) {
                const size_t at = size_t(y) * size_t(m_across) + size_t(x);
                m_land[at] = random() % 4 != 0;
                m_water[at] = random() % 3 == 0;
                m_forced[at] = random() % 10 == 0;
                terrain.GetGrid(KGE::Terrain::kLandPassable)->SetBit(uint32_t(y), uint32_t(x), m_land[at]);
                terrain.GetGrid(KGE::Terrain::kWaterPassable)->SetBit(uint32_t(y), uint32_t(x), m_water[at]);
                terrain.GetGrid(KGE::Terrain::kForcedPassable)->SetBit(uint32_t(y), uint32_t(x), m_forced[at]);
            }
    }

    // The cell of a point, rounded down, when it lies on the terrain.
    std::optional<size_t> CellAt(const Point& p) const
    {
        const auto cell = [](int32_t v) { return int64_t(std::floor(double(v) / 50.0)); };
        const int64_t x = cell(p.x), y = cell(p.y);
        if (x < 0 || y < 0 || x >= m_across || y >= m_down)
            return std::nullopt;
        return size_t(y) * size_t(m_across) + size_t(x);
    }

    // Whether a point is passable for a movement class: on the terrain, in a cell of the class's kind.
    bool PassableFor(int64_t x, int64_t y, int32_t movementClass) const
    {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            return false;
        const size_t at = size_t(y / 50) * size_t(m_across) + size_t(x / 50);
        const uint32_t flags = MovementClasses::PassFlags(movementClass);
        return (!(flags & 1) || m_land[at]) && (!(flags & 2) || m_water[at]);
    }

    // The hull of the walk's edge points and the extra points: each passable point of the walk
    // gives its first neighbour, in the order -x, +x, -y, +y, that is not.
    std::vector<Point> PassabilityHull(const model::Box& box, const std::vector<Point>& extra, int32_t step,
                                       int32_t movementClass) const
    {
        std::vector<Point> collected;
        const auto walk = [step](int64_t from, int64_t to, int64_t size) {
            int64_t first = from + step;
            if (first < 0)
                first += (-first + step - 1) / step * step;
            return std::pair{first, std::min(to - step, size)};
        };
        if (step > 0) {
            const auto [x0, x1] = walk(box.min.x, box.max.x, m_width);
            const auto [y0, y1] = walk(box.min.y, box.max.y, m_height);
            for (int64_t x = x0; x < x1; x += step)
                for (int64_t y = y0; y < y1; y += step) {
                    if (!PassableFor(x, y, movementClass))
                        continue;
                    for (const auto& [nx, ny] : {std::pair{x - step, y}, std::pair{x + step, y}, std::pair{x, y - step},
                                                 std::pair{x, y + step}})
                        if (!PassableFor(nx, ny, movementClass)) {
                            collected.emplace_back(int32_t(nx), int32_t(ny));
                            break;
                        }
                }
        }
        collected.insert(collected.end(), extra.begin(), extra.end());
        return ExactModel::ConvexHull2D(collected);
    }

    // SummonVerdict(point or nil, centre, radius, clearance, pick): "ok" when GetSummonPt's point
    // lies within the radius of the centre, ahead of it in x and y, on land, and clear of every
    // listed object by its radius and the clearance; else what is wrong with it.
    static int SummonVerdict(lua_State* L)
    {
        const auto& test = *static_cast<const MapQueryModel*>(lua_touserdata(L, lua_upvalueindex(1)));
        const auto* point = static_cast<Point*>(KGE::LuaToUserdataByKey(L, 1, KGE::kLuaPointMetaKey));
        const auto* centre = static_cast<Point*>(KGE::LuaToUserdataByKey(L, 2, KGE::kLuaPointMetaKey));
        const std::string verdict = !point ? "ok"
                                           : test.Summoned(*point, *centre, int32_t(lua_tointeger(L, 3)),
                                                           int32_t(lua_tointeger(L, 4)), int32_t(lua_tointeger(L, 5)));
        lua_pushstring(L, verdict.c_str());
        return 1;
    }
    std::string Summoned(const Point& p, const Point& centre, int32_t radius, int32_t clearance, int32_t pick) const
    {
        const int64_t dx = int64_t{p.x} - centre.x, dy = int64_t{p.y} - centre.y;
        if (dx < 0 || dy < 0 || dx >= radius || dy >= radius || Square(dx) + Square(dy) >= Square(radius))
            return "a point off the quarter circle";
        if (!PassableFor(p.x, p.y, 0))
            return "a point off the land";
        for (const Placed& object : m_objects)
            if ((object.tag + pick) % 3 != 0) {
                auto& listed = const_cast<KGE::GameObject&>(*object.address);
                const Point at = listed.GetVisualPos();
                const int64_t reach = int64_t{listed.GetRadius()} + clearance;
                if (reach > 0 && Square(Int128(at.x) - p.x) + Square(Int128(at.y) - p.y) < Square(reach))
                    return "a point within reach of object " + std::to_string(object.tag);
            }
        return "ok";
    }

    // PlaceVerdict(place, p, radius): "ok" when the place FindPlace answered is none or a free
    // place on the land, on the ground, on one of the rings around p; else what is wrong with it.
    static int PlaceVerdict(lua_State* L)
    {
        const auto& test = *static_cast<const MapQueryModel*>(lua_touserdata(L, lua_upvalueindex(1)));
        const auto* place = static_cast<Point*>(KGE::LuaToUserdataByKey(L, 1, KGE::kLuaPointMetaKey));
        const auto* p = static_cast<Point*>(KGE::LuaToUserdataByKey(L, 2, KGE::kLuaPointMetaKey));
        const auto radius = int32_t(lua_tointeger(L, 3));
        lua_pushstring(L, place && p ? test.Verdict(*place, *p, radius) : "no point");
        return 1;
    }
    const char* Verdict(const Point& place, const Point& p, int32_t radius) const
    {
        if (place == Point(0, 0))
            return "ok";
        if (radius <= 0)
            return "a place for no radius";
        const std::optional<size_t> cell = CellAt(place);
        if (!OnGrid(place) || !cell || !m_land[*cell])
            return "a place off the land";
        for (const Placed& object : m_objects)
            if (OnGrid(object.pos) &&
                (object.flags & (KGE::efBuilding | KGE::efVisible | 1)) == (KGE::efBuilding | KGE::efVisible | 1) &&
                InCircle(place, radius, object.pos))
                return "a building within the radius";
        if (place.z != realm->GetTerrain()->GetHeight(place))
            return "a place off the ground";
        // Rings lie an odd number of radii out; each coordinate of a candidate is truncated.
        const auto distance = int64_t(model::ISqrt(Square(Int128(place.x) - p.x) + Square(Int128(place.y) - p.y)));
        const int64_t ring = (distance / radius - 1) / 2;
        for (int64_t k = std::max<int64_t>(0, ring - 1); k <= ring + 1; ++k)
            if (std::llabs(distance - radius * (2 * k + 1)) <= 3)
                return "ok";
        return "a place off the rings";
    }

    // Objects in every slot, on the slot lines and the map's last row and column, outside the map
    // up to the range's ends, and detached; every other one visible.
    void PlaceObjects()
    {
        std::vector<Point> places = {{0, 0},
                                     {m_width - 1, m_height - 1},
                                     {KGE::CMap::kSlotSize, KGE::CMap::kSlotSize - 1},
                                     {KGE::CMap::kSlotSize - 1, 0},
                                     {m_width, 5},
                                     {-1, 100},
                                     {INT32_MIN, INT32_MAX},
                                     {INT32_MAX, 0},
                                     {5000, -5000},
                                     {INT32_MIN, INT32_MIN},
                                     KGE::ptInvalidPos,
                                     KGE::ptInvalidPos};
        std::mt19937 random(11);
        while (places.size() < 48)
            places.emplace_back(int32_t(random() % uint32_t(m_width)), int32_t(random() % uint32_t(m_height)));
        lua_newtable(L);
        for (size_t i = 0; i < places.size(); ++i) {
            const char* className = kClassNames[i % 3];
            KGE::GameObject* object = Place(className, places[i]);
            ASSERT_NE(object, nullptr);
            if (i % 2)
                object->SetEnumFlags(KGE::efVisible);
            const int tag = int(i + 1);
            KGE::PushLuaTable(object);
            lua_pushinteger(L, tag);
            lua_setfield(L, -2, "tag");
            lua_rawseti(L, -2, tag);
            m_objects.push_back({tag, object->pos, object->enumFlags, className, object});
        }
        lua_setglobal(L, "everything");
    }

    bool OnGrid(const Point& p) const
    {
        return !Detached(p) && p.x >= 0 && p.x < m_width && p.y >= 0 && p.y < m_height;
    }
    bool Detached(const Point& p) const { return p == KGE::ptInvalidPos; }

    // The order the map enumerates: slot by slot in rows, each slot in the order of placing.
    std::vector<const Placed*> GridOrder() const
    {
        std::vector<const Placed*> grid;
        for (const Placed& object : m_objects)
            if (OnGrid(object.pos))
                grid.push_back(&object);
        const auto slot = [&](const Placed* o) {
            const int32_t columns = (m_width + KGE::CMap::kSlotSize - 1) / KGE::CMap::kSlotSize;
            return (o->pos.y / KGE::CMap::kSlotSize) * columns + o->pos.x / KGE::CMap::kSlotSize;
        };
        std::stable_sort(grid.begin(), grid.end(), [&](const Placed* a, const Placed* b) { return slot(a) < slot(b); });
        return grid;
    }

    static Query Decode(const Row& row)
    {
        static const std::vector<std::set<std::string>> kClassSets = {
            {}, {"Soldier"}, {"Tower"}, {"Soldier", "Tower"}, {"Scripted", "Tower"}};
        static const uint32_t kFlags[] = {0, 0x200, 0x100, 0x10, 0x318};
        static const uint32_t kAllFlags[] = {0, 0x200, 0x110, 0x8};
        Query q;
        q.kind = model::N(row, 0);
        q.classes = kClassSets[size_t(model::N(row, 1))];
        // The class descriptions' flags: the required ones they all share, the categories any of them has.
        uint32_t shared = q.classes.empty() ? 0 : ~0u, categories = 0;
        for (const std::string& name : q.classes) {
            const uint32_t flags = KGE::FindClassInfo(KSL::StrID(name.c_str()))->enumFlags;
            shared &= flags;
            categories |= (flags & 0x20AB02) ? (flags & 0x20AB02) : 1;
        }
        q.required = (shared & 0x20AB03) | kAllFlags[model::N(row, 3)] | 1;
        const uint32_t flags = kFlags[model::N(row, 2)];
        q.wanted = flags ? flags : categories ? categories : 1;
        q.p1 = model::P(row, 4);
        q.p2 = model::P(row, 5);
        q.radius = model::N(row, 6);
        q.box = std::get<model::Box>(row[7]);
        return q;
    }

    static bool InArea(const Query& q, const Point& p)
    {
        switch (q.kind) {
        case 2: return InBox(q.box, p);
        case 3: return InCircle(q.p1, q.radius, p);
        case 4: return WithinSegment(q.p1, q.p2, p, q.radius);
        default: return true;
        }
    }

    static bool Passes(const Query& q, const Placed& o)
    {
        return (o.flags & q.required) == q.required && (o.flags & q.wanted) &&
               (q.classes.empty() || q.classes.count(o.className));
    }

    // The objects a query on the map collects, in the order it collects them.
    std::vector<const Placed*> Matches(const Query& q) const
    {
        std::vector<const Placed*> candidates;
        const auto add = [&](bool (MapQueryModel::*where)(const Point&) const) {
            for (const Placed& object : m_objects)
                if ((this->*where)(object.pos))
                    candidates.push_back(&object);
        };
        if (q.kind == 1 || q.kind == 5) {
            // The detached objects go in the order of their addresses.
            const size_t first = candidates.size();
            add(&MapQueryModel::Detached);
            std::sort(candidates.begin() + std::ptrdiff_t(first), candidates.end(),
                      [](const Placed* a, const Placed* b) { return a->address < b->address; });
        }
        if (q.kind == 5 || q.kind == 6)
            add(&MapQueryModel::Outside);
        if (q.kind != 1 && q.kind != 6)
            for (const Placed* object : GridOrder())
                if (InArea(q, object->pos))
                    candidates.push_back(object);
        std::vector<const Placed*> matches;
        for (const Placed* object : candidates)
            if (Passes(q, *object))
                matches.push_back(object);
        return matches;
    }
    bool Outside(const Point& p) const { return !Detached(p) && !OnGrid(p); }

    // Answers joined as the comparison joins them: an empty first answer adds no space.
    static std::string Join(const std::vector<std::string>& answers)
    {
        std::string text;
        for (const std::string& answer : answers)
            text += (text.empty() ? "" : " ") + answer;
        return text;
    }

    static std::string Tags(const std::vector<const Placed*>& list)
    {
        std::string text;
        for (const Placed* object : list)
            text += (text.empty() ? "" : " ") + std::to_string(object->tag);
        return text;
    }

    // The least value below 1000000000 with its object, the first on equal values, and the count.
    static std::string Least(const std::vector<const Placed*>& list,
                             const std::function<std::optional<int64_t>(const Placed&)>& value)
    {
        const Placed* best = nullptr;
        int64_t least = 1000000000;
        for (const Placed* object : list)
            if (const std::optional<int64_t> v = value(*object); v && *v < least) {
                least = *v;
                best = object;
            }
        if (!best)
            return model::Answer(false, 0, 0);
        return model::Answer(int64_t(best->tag), least, int64_t(list.size()));
    }

    // A point near an object now and then, else anywhere in the range or around the map.
    Point RandomPoint(model::Values& values, std::mt19937_64& random)
    {
        switch (random() % 4) {
        case 0: return values.Near(m_objects[random() % m_objects.size()].pos);
        case 1: return values.Any();
        default:
            return Point(int32_t(random() % uint32_t(m_width + 400)) - 200,
                         int32_t(random() % uint32_t(m_height + 400)) - 200);
        }
    }
    int32_t RandomRadius(model::Values& values, std::mt19937_64& random)
    {
        static const int32_t kRadii[] = {0, -1, 1, 100, 1600, 2000000000, INT32_MAX, INT32_MIN};
        switch (random() % 3) {
        case 0: return kRadii[random() % std::size(kRadii)];
        case 1: return int32_t(random() % 3000);
        default: return values.Int();
        }
    }

    // Rows of (area kind, class choice, flags choice, all-flags choice, point, point, radius, box).
    std::vector<Row> QueryRows(uint64_t seed, const std::function<void(Row&, std::mt19937_64&)>& extra = {})
    {
        model::Values values(seed);
        std::mt19937_64 random(seed);
        std::vector<Row> rows;
        for (int i = 0; i < kRows; ++i) {
            const Point a = RandomPoint(values, random), b = random() % 4 ? RandomPoint(values, random) : a;
            const Point lo(std::min(a.x, b.x), std::min(a.y, b.y)), hi(std::max(a.x, b.x), std::max(a.y, b.y));
            const model::Box box = random() % 5 ? model::Box(lo, hi) : model::Box(a, b);
            Row row = {int32_t(random() % 7),
                       int32_t(random() % 5),
                       int32_t(random() % 5),
                       int32_t(random() % 4),
                       a,
                       b,
                       RandomRadius(values, random),
                       box};
            if (extra)
                extra(row, random);
            rows.push_back(std::move(row));
        }
        return rows;
    }

    void Compare(const char* callee, const std::vector<Row>& rows,
                 const std::function<std::string(const Row&)>& expected)
    {
        ScriptModelCalls(L, kRows).Compare(callee, rows, expected);
    }

    // The best-direction search, the surface remaps and the scaffold rays.
    void JudgeSurfaces();
    void JudgeCollisions();
    // The line tests walk the terrain's 50-unit cells, taken rounded down (a point just left of the
    // terrain lies in a cell off it): the start cell, then a cell a step along the major axis until
    // the end's major coordinate, the minor one lagging, so a walk may end a cell off the end.
    static Point CellOfPoint(const Point& p)
    {
        const auto cell = [](int32_t v) { return int32_t(std::floor(double(v) / 50.0)); };
        return Point(cell(p.x), cell(p.y));
    }
    static Point CellCentre(const Point& cell)
    {
        const auto centre = [](int32_t v) {
            return int32_t(std::clamp<int64_t>(int64_t{v} * 50 + 25, INT32_MIN, INT32_MAX));
        };
        return Point(centre(cell.x), centre(cell.y));
    }
    bool CellOnTerrain(const Point& cell) const
    {
        return cell.x >= 0 && cell.y >= 0 && int64_t{cell.x} * 50 < m_width && int64_t{cell.y} * 50 < m_height;
    }
    // A cell on the terrain passable for a movement class.
    bool CellPassableFor(const Point& cell, int32_t movementClass) const
    {
        const size_t at = size_t(cell.y) * size_t(m_across) + size_t(cell.x);
        const uint32_t flags = MovementClasses::PassFlags(movementClass);
        return (!(flags & 1) || m_land[at]) && (!(flags & 2) || m_water[at]);
    }
    // The first cell of the walk between two cells that `passes` refuses, or none.
    std::optional<Point> FirstRefusedCell(const Point& from, const Point& to,
                                          const std::function<bool(const Point&)>& passes) const
    {
        if (!passes(from))
            return from;
        // Each step moves the major coordinate by one: a walk that starts on the terrain has left it
        // after as many steps as the terrain has cells.
        const int64_t major = std::max(std::llabs(int64_t{to.x} - from.x), std::llabs(int64_t{to.y} - from.y));
        const auto steps = int(std::min<int64_t>(major, std::max(m_across, m_down) + 1));
        for (const auto& [cell, walked] : ExactModel::LineWalk(from, to, steps))
            if (walked && !passes(cell))
                return cell;
        return std::nullopt;
    }
    // A line test's answer: true, or false and the centre of the first cell that does not pass.
    std::string LineAnswer(const Point& a, const Point& b, const std::function<bool(const Point&)>& passes) const
    {
        const Point from = CellOfPoint(a), to = CellOfPoint(b);
        if (from.x == to.x && from.y == to.y)
            return model::Answer(true);
        const std::optional<Point> refused =
            FirstRefusedCell(from, to, [&](const Point& cell) { return CellOnTerrain(cell) && passes(cell); });
        return refused ? model::Answer(false, CellCentre(*refused)) : model::Answer(true);
    }
    // Where a straight walk from o towards c ends: c, or the point of the line on the centre line,
    // across the walk's major axis, of the last passable cell it visited.
    Point StraightWalkEnd(const Point& o, const Point& c, int32_t movementClass) const
    {
        const Point from = CellOfPoint(o), to = CellOfPoint(c);
        if (from.x == to.x && from.y == to.y)
            return c;
        Point last = from;
        if (!FirstRefusedCell(from, to, [&](const Point& cell) {
                if (!CellOnTerrain(cell) || !CellPassableFor(cell, movementClass))
                    return false;
                last = cell;
                return true;
            }))
            return c;
        const auto along = [](int32_t start, int32_t end, Int128 at, int32_t atStart, int32_t atEnd) {
            const Int128 position = start + (Int128(end) - start) * (at - atStart) / (Int128(atEnd) - atStart);
            return int32_t(std::clamp<Int128>(position, INT32_MIN, INT32_MAX));
        };
        const Point centre = CellCentre(last);
        if (std::llabs(int64_t{to.y} - from.y) < std::llabs(int64_t{to.x} - from.x))
            return Point(centre.x, along(o.y, c.y, centre.x, o.x, c.x));
        return Point(along(o.x, c.x, centre.y, o.y, c.y), centre.y);
    }
    static int64_t Dist2DRoot(const Point& a, const Point& b)
    {
        const ExactModel::Z squared = ExactModel::Dist2DSquared(a, b);
        return ExactModel::ISqrt64Rule(std::min<ExactModel::Z>(squared, ExactModel::Z(UINT64_MAX)))
            .convert_to<int64_t>();
    }
    std::string CalculatedLOS(const Placed& object, const Placed& target, int32_t distance) const
    {
        if (object.pos == KGE::ptInvalidPos)
            return model::Answer(false);
        const Point o = target.pos;
        // Only the way's direction counts: halved until it fits the coordinates, then set to the distance.
        int64_t wayX = int64_t{object.pos.x} - o.x, wayY = int64_t{object.pos.y} - o.y;
        while (!model::FitsInt32(wayX) || !model::FitsInt32(wayY))
            wayX /= 2, wayY /= 2;
        const Point v = ExactModel::SetLen(Point(int32_t(wayX), int32_t(wayY)), distance);
        const int32_t movementClass = object.address->classInfo->pathfinderClass;
        int64_t best = 10000000;
        std::optional<Point> kept;
        for (int32_t degrees = -70; degrees <= 70; degrees += 7) {
            int32_t s = 0, c = 0;
            KSL::SinCosDeg(degrees, s, c);
            // A place past the coordinates is walked towards as far as their end.
            const auto place = [](int32_t at, Int128 turned) {
                return int32_t(std::clamp<Int128>(at + turned / 4096, INT32_MIN, INT32_MAX));
            };
            const Point toward(place(o.x, Int128(v.x) * c - Int128(v.y) * s),
                               place(o.y, Int128(v.x) * s + Int128(v.y) * c));
            const Point end = StraightWalkEnd(o, toward, movementClass);
            const int64_t score = Dist2DRoot(object.pos, end) + (Dist2DRoot(o, end) < 300 ? 10000 : 0);
            if (score < best)
                best = score, kept = end;
        }
        return kept ? model::Text(*kept) : model::Answer(false);
    }
    // The most open direction around the object: runs of passable cells along rays of the radius,
    // each scored with its neighbours within the window.
    std::string PassableSpace(const Placed& object, int32_t radius, int32_t step, int32_t window,
                              int32_t movementClass) const
    {
        if (step < 1 || step > 360)
            return model::Answer(false);
        const auto usable = [&](const Point& cell) {
            return cell.x >= 1 && cell.x < m_across - 2 && cell.y >= 1 && cell.y < m_down - 2;
        };
        const Point start = CellOfPoint(object.pos);
        const int32_t n = 360 / step;
        std::vector<Int128> length(size_t(n), 0);
        std::vector<std::optional<Point>> middle(static_cast<size_t>(n));
        for (int32_t k = 0; k < n; ++k) {
            int32_t s = 0, c = 0;
            KSL::SinCosDeg(k * step, s, c);
            const Int128 reach = radius / 50;
            const Point end(int32_t(start.x + reach * c / 4096), int32_t(start.y + reach * s / 4096));
            std::optional<Point> runStart;
            Point runEnd;
            FirstRefusedCell(start, end, [&](const Point& cell) {
                if (!usable(cell))
                    return false;
                const bool passable = CellPassableFor(cell, movementClass);
                if (!runStart) {
                    if (passable)
                        runStart = runEnd = cell;
                    return true;
                }
                runEnd = cell;
                return passable;
            });
            if (!runStart)
                continue;
            middle[size_t(k)] = Point((runStart->x + runEnd.x) / 2, (runStart->y + runEnd.y) / 2);
            length[size_t(k)] =
                Int128(model::ISqrt(Square(Int128(runEnd.x) - runStart->x) + Square(Int128(runEnd.y) - runStart->y)));
        }
        // The neighbours j = 1 .. w - 1 on either side, by how many of them fall on each offset.
        const Int128 w = window / step;
        std::vector<Int128> times(size_t(n), 0);
        for (int32_t r = 0; r < n; ++r) {
            const Int128 first = r == 0 ? n : r;
            times[size_t(r)] = w - 1 >= first ? (w - 1 - first) / n + 1 : 0;
        }
        Int128 bestScore = 0;
        std::optional<Point> best;
        for (int32_t k = 0; k < n; ++k) {
            Int128 score = w * length[size_t(k)];
            for (int32_t r = 0; r < n; ++r)
                score += times[size_t(r)] * (length[size_t((k + r) % n)] + length[size_t((k - r + n) % n)]);
            if (middle[size_t(k)] && score > bestScore)
                bestScore = score, best = middle[size_t(k)];
        }
        return model::Text(best ? CellCentre(*best) : Point(-25, -25));
    }

    // The line tests and searches over the passability cells, from objects and points on the map,
    // on its edges, off it and at the range's ends, to and through the random cells the setup marked.
    void JudgeLineWalks()
    {
        ASSERT_EQ(int64_t{m_across} * 50, realm->GetTerrain()->Width());
        ASSERT_EQ(int64_t{m_down} * 50, realm->GetTerrain()->Height());
        const auto tag = [this](std::mt19937_64& random) { return int32_t(random() % m_objects.size()) + 1; };
        const auto endPoint = [this](model::Values& values, std::mt19937_64& random) {
            static const int32_t kEnds[] = {INT32_MIN, INT32_MIN + 1, -50, -1, 0, 49, 50, INT32_MAX - 1, INT32_MAX};
            const auto coordinate = [&](int32_t size) {
                return random() % 2 ? kEnds[random() % std::size(kEnds)] : int32_t(random() % uint32_t(size));
            };
            return random() % 3 ? RandomPoint(values, random) : Point(coordinate(m_width), coordinate(m_height));
        };
        const auto profile = [](model::Values& values, std::mt19937_64& random) {
            return random() % 4 ? int32_t(random() % 4) - 1 : values.Int();
        };
        const auto object = [this](const Row& row, size_t i) -> const Placed& {
            return m_objects[size_t(model::N(row, i) - 1)];
        };
        const auto classOf = [](const Placed& placed) { return placed.address->classInfo->pathfinderClass; };

        // HasLOS between two objects, an object and a point, or two points for a movement class.
        {
            model::Values values(40);
            std::mt19937_64 random(40);
            std::vector<Row> rows;
            for (int i = 0; i < kRows; ++i) {
                const Point a = endPoint(values, random);
                const Point b = random() % 2 ? values.Near(a) : endPoint(values, random);
                switch (random() % 3) {
                case 0: rows.push_back({0, tag(random), tag(random), 0}); break;
                case 1: rows.push_back({1, tag(random), b, 0}); break;
                default: rows.push_back({2, a, b, profile(values, random)}); break;
                }
            }
            Compare("function(kind, a, b, profile) if kind == 0 then return HasLOS(everything[a], everything[b]) "
                    "elseif kind == 1 then return HasLOS(everything[a], b) end return HasLOS(a, b, profile) end",
                    rows, [&](const Row& row) {
                        const int32_t kind = model::N(row, 0);
                        const Point a = kind == 2 ? model::P(row, 1) : object(row, 1).pos;
                        const Point b = kind == 0 ? object(row, 2).pos : model::P(row, 2);
                        const int32_t movementClass = kind == 2 ? model::N(row, 3) : classOf(object(row, 1));
                        if (a == KGE::ptInvalidPos || b == KGE::ptInvalidPos)
                            return model::Answer(false);
                        return LineAnswer(a, b,
                                          [&](const Point& cell) { return CellPassableFor(cell, movementClass); });
                    });
        }

        // The ships' line: every cell water passable or forced passable.
        {
            model::Values values(41);
            std::mt19937_64 random(41);
            std::vector<Row> rows;
            for (int i = 0; i < kRows; ++i) {
                const Point a = endPoint(values, random);
                rows.push_back({a, random() % 2 ? values.Near(a) : endPoint(values, random)});
            }
            Compare("LinePassableOnWater", rows, [&](const Row& row) {
                return LineAnswer(model::P(row, 0), model::P(row, 1), [&](const Point& cell) {
                    const size_t at = size_t(cell.y) * size_t(m_across) + size_t(cell.x);
                    return m_water[at] || m_forced[at];
                });
            });
        }

        // The walks towards 21 directions around the target: the end nearest the object.
        {
            model::Values values(42);
            std::mt19937_64 random(42);
            // Targets at the range's bottom: the walk stops at its start, in the lowest cell.
            std::vector<Row> rows = {{20, 7, 1000}, {20, 10, 1000}, {10, 7, 300}};
            for (int i = 0; i < kRows / 10; ++i)
                rows.push_back({tag(random), tag(random), random() % 2 ? int32_t(random() % 4000) : values.Int()});
            ScriptModelCalls(L, rows.size())
                .Compare(
                    "function(a, b, distance) return everything[a]:CalculateLOS(everything[b], distance) end", rows,
                    [&](const Row& row) { return CalculatedLOS(object(row, 0), object(row, 1), model::N(row, 2)); });
        }

        // The most open direction around an object.
        {
            model::Values values(43);
            std::mt19937_64 random(43);
            std::vector<Row> rows;
            static const int32_t kSteps[] = {0, -1, 1, 7, 45, 90, 100, 360, 361, INT32_MIN, INT32_MAX};
            for (int i = 0; i < kRows / 10; ++i)
                rows.push_back({tag(random),
                                random() % 2 ? int32_t(random() % 4000) - 500 : RandomRadius(values, random),
                                random() % 3 ? int32_t(random() % 360) + 1 : kSteps[random() % std::size(kSteps)],
                                random() % 3 ? int32_t(random() % 400) : values.Int(), profile(values, random)});
            ScriptModelCalls(L, rows.size())
                .Compare("function(o, radius, step, window, profile) "
                         "return everything[o]:FindPassableSpace(radius, step, window, profile) end",
                         rows, [&](const Row& row) {
                             return PassableSpace(object(row, 0), model::N(row, 1), model::N(row, 2), model::N(row, 3),
                                                  model::N(row, 4));
                         });
        }
    }

    std::set<std::string> m_exports;
    std::vector<Placed> m_objects;
    int32_t m_width = 0, m_height = 0;
    int32_t m_across = 0, m_down = 0;
    std::vector<bool> m_land, m_water, m_forced;
};

// The best-direction search as its rules state it, over the test's own open cells: a breadth-first
// walk from the start's cell inside a ring of closed cells around the rectangle, scoring every cell
// on the rectangle's edge lines by the angle to each target plus the weighted detour.
struct DirectionSearchModel {
    struct Scored {
        Point cell;
        int64_t score;
    };
    int32_t across = 0, down = 0;
    std::vector<bool> open;
    int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    Point startCell;
    Point start;
    std::vector<Point> targets;
    int64_t weight = 0;
    std::deque<Point> queue;
    size_t capacity = 0;
    int64_t depth = 0, level = 1;
    std::vector<std::vector<Scored>> scored;

    bool OnGrid(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < across && y < down; }
    void Close(int64_t x, int64_t y)
    {
        if (OnGrid(x, y))
            open[size_t(y) * size_t(across) + size_t(x)] = false;
    }
    void Begin(const model::Box& box)
    {
        x0 = std::max(box.min.x / 50, 1);
        x1 = std::min(across - 2, box.max.x / 50);
        y0 = std::max(box.min.y / 50, 1);
        y1 = std::min(down - 2, box.max.y / 50);
        for (int64_t x = int64_t{x0} - 1; x <= int64_t{x1} + 1; ++x) {
            Close(x, int64_t{y0} - 1);
            Close(x, int64_t{y1} + 1);
        }
        for (int64_t y = int64_t{y0} - 1; y <= int64_t{y1} + 1; ++y) {
            Close(int64_t{x0} - 1, y);
            Close(int64_t{x1} + 1, y);
        }
        capacity = size_t(across) * 5;
        startCell = Point(start.x / 50, start.y / 50);
        // A start cell more than a cell off the grid has no neighbour to enter and no direction to
        // score: its search is over at once.
        if (capacity > 0 && startCell.x >= -1 && startCell.x <= across && startCell.y >= -1 && startCell.y <= down)
            queue.push_back(startCell);
        scored.assign(targets.size(), {});
    }
    void Score(const Point& cell)
    {
        const int64_t vx = int64_t{cell.x} - startCell.x, vy = int64_t{cell.y} - startCell.y;
        const int64_t steps = std::llabs(vx) + std::llabs(vy);
        const int64_t detour = steps == 0 ? 0 : (depth - steps) * 100 / steps;
        const UInt128 edge = model::ShiftedRoot(Square(vx) + Square(vy));
        for (size_t i = 0; i < targets.size(); ++i) {
            const Point& t = targets[i];
            const Int128 sx = Int128(t.x) - start.x, sy = Int128(t.y) - start.y;
            const bool height = t.HasHeight() && start.HasHeight();
            const UInt128 length =
                model::ShiftedRoot(Square(sx) + Square(sy) + (height ? Square(Int128(t.z) - start.z) : 0));
            if (length * edge == 0)
                continue;
            const long double cosine = (long double)(sx * vx + sy * vy) / (long double)(length * edge);
            const long double degrees = cosine <= -1 ? 180.0L : cosine >= 1 ? 0.0L : std::acos(cosine) * 180 / M_PIl;
            scored[i].push_back({Point(cell.x * 50, cell.y * 50), int64_t(degrees) + weight * detour / 100});
        }
    }
    bool Process(int32_t budget)
    {
        for (int32_t examined = 0; !queue.empty() && examined < budget; ++examined) {
            const Point cell = queue.front();
            if (cell.x == x0 || cell.x == x1 || cell.y == y0 || cell.y == y1)
                Score(cell);
            queue.pop_front();
            for (const auto& [x, y] : {std::pair{cell.x + 1, cell.y}, std::pair{cell.x - 1, cell.y},
                                       std::pair{cell.x, cell.y + 1}, std::pair{cell.x, cell.y - 1}}) {
                if (!OnGrid(x, y) || !open[size_t(y) * size_t(across) + size_t(x)] || queue.size() >= capacity)
                    continue;
                queue.emplace_back(x, y);
                Close(x, y);
            }
            if (--level < 1) {
                ++depth;
                level = int64_t(queue.size());
            }
        }
        return queue.empty();
    }
    // Per target the result points the search may answer: a scored cell whose score is within a
    // degree of the least (the search works out the angle in floats), or none when no cell scored.
    std::string Results() const
    {
        std::string text;
        for (const std::vector<Scored>& cells : scored) {
            int64_t least = INT64_MAX;
            for (const Scored& s : cells)
                least = std::min(least, s.score);
            std::set<std::string> accepted;
            for (const Scored& s : cells)
                if (s.score <= least + 1)
                    accepted.insert(model::Text(s.cell));
            if (accepted.empty())
                accepted.insert(model::Text(Point(0, 0)));
            text += " [";
            for (const std::string& p : accepted)
                text += (text.back() == '[' ? "" : "|") + p;
            text += "]";
        }
        return text;
    }
};

// The scaffold of the test's scaffold entity: the triangle (0, -100, 0), (0, 100, 0), (0, 100, 300)
// completed by (0, -100, -300) to a parallelogram standing in the plane x = 0 about its object.
constexpr char kScaffoldEntity[] = R"(<entity path="Walls/Scaffold">
  <state id="idle"><bsphere value="0,0,0,400"/>
    <surf type="scafheight" points="0,-100,0;0,100,0;0,100,300" name="0"/></state>
</entity>)";

// A scaffold the rays are judged against: where it stands, whether it is turned by a quarter, its
// enumeration flags and its object.
struct StandingScaffold {
    Point at;
    bool turned;
    uint32_t flags;
    KGE::GameObject* object;

    // A point seen from the scaffold: the entity's frame, whose plane is x = 0.
    std::array<long double, 3> Local(const Point& p) const
    {
        const auto c = Coordinates(p);
        const long double x = c[0] - at.x, y = c[1] - at.y, z = c[2] - at.z;
        return turned ? std::array{y, -x, z} : std::array{x, y, z};
    }
    // The point at an offset in the entity's frame.
    Point World(int32_t x, int32_t y, int32_t z) const
    {
        return turned ? Point(at.x - y, at.y + x, at.z + z) : Point(at.x + x, at.y + y, at.z + z);
    }
    // How far inside the parallelogram a point of the plane lies (negative outside).
    static long double Inside(long double y, long double z)
    {
        return std::min(100 - std::fabs(y), (150 - std::fabs(z - 1.5L * y)) / std::sqrt(3.25L));
    }

    // Where a segment crosses the plane: how far inside the parallelogram and how far inside the
    // segment; and how much more a rounding across the segment moves the crossing in the plane, the
    // more the flatter it meets it.
    struct Crossing {
        long double inside = -1, along = -1, flatness = 1e6L;
    };
    Crossing Cross(const Point& a, const Point& b) const
    {
        const auto p = Local(a), q = Local(b);
        const long double dx = q[0] - p[0];
        const long double length = std::sqrt(Squared(dx) + Squared(q[1] - p[1]) + Squared(q[2] - p[2]));
        if (dx == 0)
            return {};
        const long double t = -p[0] / dx;
        return {Inside(p[1] + t * (q[1] - p[1]), p[2] + t * (q[2] - p[2])), std::min(t, 1 - t) * length,
                std::min(length / std::fabs(dx), 1e6L)};
    }
};

void MapQueryModel::JudgeSurfaces()
{
    // Surface remaps: each call adds a table or selects one, and the types every later surface lays
    // down read back through the selected table; a table with a pair outside the types' bytes, or no
    // table of numbers, is refused and every table and the selection stay as they were.
    {
        lua_pushcfunction(L, [](lua_State* L) {
            std::string text;
            for (int32_t type = 0; type <= UINT8_MAX; ++type)
                if (const uint8_t to = KGE::RemapTerrainType(uint8_t(type)); to != type)
                    text += std::to_string(type) + ":" + std::to_string(to) + " ";
            lua_pushstring(L, text.c_str());
            return 1;
        });
        lua_setglobal(L, "RemappedTypes");
        static const char* const kNames[] = {"dunes", "tundra", "Dunes", "marsh"};
        model::Values values(18);
        std::mt19937_64 random(18);
        std::vector<Row> rows;
        for (int i = 0; i < kRows; ++i) {
            std::vector<Point> pairs(random() % 5);
            for (Point& pair : pairs) {
                const auto type = [&] { return random() % 8 ? int32_t(random() % 6) * 51 : values.Int(); };
                pair = Point(type(), type());
            }
            // Selections, additions and refused additions; "marsh" is only ever selected, which
            // selects no table.
            static const int32_t kKinds[] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 2};
            const int32_t kind = kKinds[random() % std::size(kKinds)];
            rows.push_back({kind, std::string(kNames[random() % (kind == 0 ? 4 : 3)]), pairs});
        }
        // The model's tables follow the rows in their order, once each, as the calls changed the engine's.
        std::map<std::string, std::map<int32_t, int32_t>> tables;
        std::optional<std::string> selected;
        ScriptModelCalls(L, rows.size())
            .Compare("function(kind, name, pairs) local t = {} "
                     "for _, p in ipairs(pairs) do t[p:x()] = p:y() end "
                     "if kind == 0 then SetSurfacesTerrainRemap(name) "
                     "elseif kind == 1 then AddSurfacesTerrainRemap(name, t) "
                     "else t.type = 'sand' AddSurfacesTerrainRemap(name, t) end "
                     "return RemappedTypes() end",
                     rows, [&](const Row& row) {
                         const std::string& name = std::get<std::string>(row[1]);
                         // A later pair of the script's table replaces an earlier one of the same type.
                         std::map<int32_t, int32_t> table;
                         for (const Point& pair : std::get<std::vector<Point>>(row[2]))
                             table[pair.x] = pair.y;
                         const bool bytes = std::all_of(table.begin(), table.end(), [](const auto& pair) {
                             return pair.first >= 0 && pair.first <= UINT8_MAX && pair.second >= 0 &&
                                    pair.second <= UINT8_MAX;
                         });
                         if (model::N(row, 0) == 0)
                             selected = tables.count(name) ? std::optional(name) : std::nullopt;
                         else if (model::N(row, 0) == 1 && bytes)
                             tables[name] = table;
                         std::string text;
                         if (selected)
                             for (const auto& [from, to] : tables[*selected])
                                 if (from != to)
                                     text += std::to_string(from) + ":" + std::to_string(to) + " ";
                         return text;
                     });
        Run("SetSurfacesTerrainRemap('marsh')");
    }

    // The best direction from a start to a rectangle's edges, found by a walk over the open cells:
    // those with water, and those forced impassable (marked here at random, and unmarked again).
    {
        KSL::HierarchicalBitGrid64& forced = *realm->GetTerrain()->GetGrid(KGE::Terrain::kForcedImpassable);
        DirectionSearchModel base;
        base.across = m_across;
        base.down = m_down;
        base.open.assign(m_water.size(), false);
        std::mt19937 cells(19);
        std::vector<bool> wasForced(m_water.size());
        for (int32_t y = 0; y < m_down; ++y)
            for (int32_t x = 0; x < m_across; ++x) {
                const size_t at = size_t(y) * size_t(m_across) + size_t(x);
                wasForced[at] = forced.Get(uint32_t(y), uint32_t(x));
                const bool closed = cells() % 2 == 0;
                forced.SetBit(uint32_t(y), uint32_t(x), closed);
                base.open[at] = m_water[at] || closed;
            }
        model::Values values(19);
        std::mt19937_64 random(19);
        const auto nearMap = [&](int32_t size) { return int32_t(random() % uint32_t(size + 400)) - 200; };
        // Now and then a start in the cells just off the map's sides, the last from which one is entered.
        const auto aside = [&](int32_t size) {
            return random() % 2 ? int32_t(random() % 50) - 99 : size + int32_t(random() % 100);
        };
        std::vector<Row> rows;
        for (int i = 0; i < kRows / 10; ++i) {
            Point start = random() % 8 ? Point(nearMap(m_width), nearMap(m_height), random() % 2 ? 0 : model::kNoHeight)
                                       : values.Any();
            if (random() % 8 == 0)
                (random() % 2 ? start.x : start.y) = aside(random() % 2 ? m_width : m_height);
            const bool wide = random() % 6 == 0;
            const Point a = wide ? values.Flat() : Point(nearMap(m_width), nearMap(m_height));
            const Point b = wide ? values.Flat() : Point(nearMap(m_width), nearMap(m_height));
            const model::Box box = random() % 6 ? model::Box(Point(std::min(a.x, b.x), std::min(a.y, b.y)),
                                                             Point(std::max(a.x, b.x), std::max(a.y, b.y)))
                                                : model::Box(a, b);
            std::vector<Point> targets(random() % 4);
            for (Point& t : targets)
                t = random() % 3 ? values.Near(start) : values.Any();
            static const int32_t kBudgets[] = {-1, 0, 1, 7, 100, 1000, 100000, INT32_MAX, INT32_MIN};
            const int32_t budget = random() % 3 ? int32_t(random() % 1500) : kBudgets[random() % std::size(kBudgets)];
            const int32_t weight = random() % 2 ? int32_t(random() % 301) - 100 : values.Int();
            rows.push_back({start, box, targets, weight, budget});
        }
        ScriptModelCalls(L, rows.size())
            .Compare(
                "function(start, box, targets, weight, budget) "
                "local worker = BestDirToRectEdges(start, box, targets, weight, budget) "
                "local first = worker:Process() local second, results = worker:Process() "
                "return first, second, results end",
                rows,
                [&](const Row& row) {
                    DirectionSearchModel search = base;
                    search.start = model::P(row, 0);
                    search.targets = std::get<std::vector<Point>>(row[2]);
                    search.weight = model::N(row, 3);
                    search.Begin(std::get<model::Box>(row[1]));
                    const bool first = search.Process(model::N(row, 4));
                    const bool second = search.Process(model::N(row, 4));
                    return model::Answer(first, second) + search.Results();
                },
                [](const Row&, const std::string& engine, const std::string& model) {
                    // "first second {p p ...}" against "first second [p|p] [p] ...".
                    const size_t list = engine.find(" {"), choices = model.find(" [");
                    if (engine.substr(0, list) != model.substr(0, choices))
                        return false;
                    std::vector<std::string> points;
                    const std::regex point(R"(\(-?\d+, -?\d+(, -?\d+)?\))");
                    const std::string listed = list == std::string::npos ? "" : engine.substr(list);
                    for (std::sregex_iterator p(listed.begin(), listed.end(), point), end; p != end; ++p)
                        points.push_back(p->str());
                    size_t target = 0;
                    for (size_t open = model.find('[', 0); open != std::string::npos;
                         open = model.find('[', open + 1)) {
                        const std::string accepted =
                            "|" + model.substr(open + 1, model.find(']', open) - open - 1) + "|";
                        if (target >= points.size() || accepted.find("|" + points[target] + "|") == std::string::npos)
                            return false;
                        ++target;
                    }
                    return target == points.size();
                });
        for (int32_t y = 0; y < m_down; ++y)
            for (int32_t x = 0; x < m_across; ++x)
                forced.SetBit(uint32_t(y), uint32_t(x), wasForced[size_t(y) * size_t(m_across) + size_t(x)]);
    }

    // A ray against the scaffolds: a hit lies on the segment and on the parallelogram of the scaffold
    // it names; a segment that crosses a scaffold not skipped well inside both is a hit. Rounding to
    // floats (24 bits) leaves a band either way that grows with the coordinates and with how flatly
    // the segment meets the plane.
    {
        CompileEntities({{"Scaffold", kScaffoldEntity}});
        Run("g_Classes.Scaffold = {__parents = {'CObject'}, __ancestors = {CObject = true}, __enumflags = 0x100, "
            "entity = 'Scaffold', __gameflags = 0, __classflags = 0} "
            "setmetatable(g_Classes.Scaffold, {__index = g_CObjectFuncs}) "
            "g_Classes.Scaffold.new = g_Classes.Scripted.new g_Classes.Scaffold.delete = g_Classes.Scripted.delete "
            "local descendants = ClassDescendants "
            "function ClassDescendants(name) local found = descendants(name) "
            "if name == 'CObject' then found.Scaffold = true end return found end");
        KGE::ReloadStaticClasses();
        // Visible ones, plain ones, turned ones, ones on the map's sides, and a template the rays
        // always pass over.
        std::vector<StandingScaffold> scaffolds = {{Point(600, 600, 100), false, KGE::efVisible, nullptr},
                                                   {Point(1800, 700, 500), false, 0, nullptr},
                                                   {Point(1850, 720, 400), true, KGE::efVisible, nullptr},
                                                   {Point(1000, 2400, -200), true, 0, nullptr},
                                                   {Point(0, 1600, 0), false, 0, nullptr},
                                                   {Point(3150, m_height - 1, 50), true, KGE::efVisible, nullptr},
                                                   {Point(2200, 2200, 0), false, KGE::efTemplate, nullptr}};
        lua_newtable(L);
        for (size_t i = 0; i < scaffolds.size(); ++i) {
            StandingScaffold& s = scaffolds[i];
            s.object = Place("Scaffold", s.at);
            ASSERT_NE(s.object, nullptr);
            ASSERT_EQ(s.object->pos, s.at);
            if (s.turned)
                s.object->SetAngle(90 * 60, s.object->GetTime(), 0);
            s.object->SetEnumFlags(s.flags);
            s.flags = s.object->enumFlags;
            KGE::PushLuaTable(s.object);
            lua_pushinteger(L, lua_Integer(i));
            lua_setfield(L, -2, "scaffold");
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        model::Values values(20);
        std::mt19937_64 random(20);
        std::vector<Row> rows;
        static const int32_t kExcluded[] = {0, 0, KGE::efVisible, KGE::efBuilding, 0x10, KGE::efTemplate, -1};
        for (int i = 0; i < kRows / 10; ++i) {
            // A segment through a point in or near a scaffold's plane, reaching out to either side.
            const StandingScaffold& scaffold = scaffolds[random() % scaffolds.size()];
            const int32_t across = values.Within(130);
            const int32_t x = values.Within(20), y = across, z = across * 3 / 2 + values.Within(200);
            const Point way(values.Within(1000), values.Within(1000), values.Within(1000));
            const auto out = [&](int32_t sign) {
                const int32_t k = sign * int32_t(1 + random() % 3);
                return scaffold.World(x + k * way.x, y + k * way.y, z + k * way.z);
            };
            Point a = out(-1), b = out(1);
            if (random() % 6 == 0)
                (random() % 2 ? a : b) = values.Any();
            if (random() % 8 == 0)
                a.z = b.z = model::kNoHeight;
            rows.push_back({a, b, random() % 4 ? kExcluded[random() % std::size(kExcluded)] : values.Int()});
        }
        ScriptModelCalls(L, rows.size())
            .Compare(
                "function(a, b, excluded) local hit, what, at = IntersectRayWithScafHeight(a, b, excluded) "
                "if not hit then return hit end return hit, what.scaffold, at end",
                rows,
                [&](const Row& row) {
                    std::string hits;
                    for (size_t i = 0; i < scaffolds.size(); ++i)
                        if (!(scaffolds[i].flags & (uint32_t(model::N(row, 2)) | KGE::efTemplate)))
                            hits += " " + std::to_string(i);
                    return "false, or a hit on one of the scaffolds" + hits;
                },
                [&](const Row& row, const std::string& engine, const std::string&) {
                    const Point &a = model::P(row, 0), &b = model::P(row, 1);
                    const uint32_t skipped = uint32_t(model::N(row, 2)) | KGE::efTemplate;
                    size_t named = 0;
                    int32_t x = 0, y = 0, z = 0;
                    const bool hit = std::sscanf(engine.c_str(), "true %zu (%d, %d, %d)", &named, &x, &y, &z) == 4;
                    if (!hit && engine != "false")
                        return false;
                    for (const StandingScaffold& scaffold : scaffolds) {
                        const StandingScaffold::Crossing crossing = scaffold.Cross(a, b);
                        const long double tolerance = RoundingBand(a, b) * crossing.flatness;
                        if (!hit && !(scaffold.flags & skipped) && crossing.inside > tolerance &&
                            crossing.along > tolerance)
                            return false;
                    }
                    if (!hit)
                        return true;
                    if (named >= scaffolds.size() || (scaffolds[named].flags & skipped))
                        return false;
                    // The hit point lies in the scaffold's plane, on its parallelogram and on the segment.
                    const StandingScaffold& scaffold = scaffolds[named];
                    const long double tolerance = RoundingBand(a, b) * scaffold.Cross(a, b).flatness + 1;
                    const auto local = scaffold.Local(Point(x, y, z));
                    return std::fabs(local[0]) <= tolerance &&
                           StandingScaffold::Inside(local[1], local[2]) >= -tolerance &&
                           OffSegment(a, b, Point(x, y, z)) <= tolerance;
                });
        for (const StandingScaffold& s : scaffolds)
            KGE::GameObject::Destroy(s.object);
        Frames(2);
        Run("local descendants = ClassDescendants "
            "function ClassDescendants(name) local found = descendants(name) found.Scaffold = nil return found end");
    }
}

// A ball: one collision sphere of radius 150 around its position and a bounding sphere the same, no
// surfaces; its class is a unit, so that the disc sweeps meet balls as circles.
const char kBall[] = R"(<entity path="Units/Ball">
  <mesh_description id="_ball"><collision_sphere value="0,0,0,150"/></mesh_description>
  <state id="idle"><mesh_ref ref="_ball"/><bsphere value="0,0,0,150"/></state>
</entity>)";
constexpr int32_t kBallRadius = 150;

const char kBallClasses[] = R"(
  g_Classes.Unit = {__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x100200,
                    entity = "Ball", __gameflags = 0, __classflags = 1}
  g_Classes.Ball = {__parents = {"Unit"}, __ancestors = {CObject = true, Unit = true}, __enumflags = 0x100200,
                    entity = "Ball", __gameflags = 0, __classflags = 1}
  for _, name in ipairs{"Unit", "Ball"} do
    local class = g_Classes[name]
    setmetatable(class, {__index = g_CObjectFuncs})
    class.new = g_Classes.Scripted.new
    class.delete = g_Classes.Scripted.delete
  end
  local descendants = ClassDescendants
  function ClassDescendants(name)
    local found = descendants(name)
    if name == "CObject" then found.Unit, found.Ball = true, true end
    return found
  end
)";

// The points of an answer's text in order: "(x, y)" or "(x, y, z)".
std::vector<Point> PointsIn(const std::string& text)
{
    std::vector<Point> points;
    for (size_t at = text.find('('); at != std::string::npos; at = text.find('(', at + 1)) {
        long long x = 0, y = 0, z = 0;
        const int read = std::sscanf(text.c_str() + at, "(%lld, %lld, %lld)", &x, &y, &z);
        if (read >= 2)
            points.emplace_back(int32_t(x), int32_t(y), read == 3 ? int32_t(z) : model::kNoHeight);
    }
    return points;
}

// Where `at` lies against the segment from `from` to `to` in x and y: how far along it (0 at from, 1 at
// to) and how far off its line.
struct Along {
    long double t = 0, off = 0, length = 0;
};
Along Against(const Point& from, const Point& to, const Point& at)
{
    const long double dx = (long double)to.x - from.x, dy = (long double)to.y - from.y;
    const long double wx = (long double)at.x - from.x, wy = (long double)at.y - from.y;
    Along a;
    a.length = std::sqrt(dx * dx + dy * dy);
    if (a.length == 0) {
        a.off = std::sqrt(wx * wx + wy * wy);
        return a;
    }
    a.t = (wx * dx + wy * dy) / (a.length * a.length);
    a.off = std::fabs(wx * dy - wy * dx) / a.length;
    return a;
}

// Floats carry 24 bits: a tolerance growing with the coordinates a sweep works in.
long double FloatSlack(std::initializer_list<long double> coordinates)
{
    long double scale = 1;
    for (const long double c : coordinates)
        scale = std::max(scale, std::fabs(c));
    return 4 + scale * 4e-7L;
}

// Whether `answer` lies on the way from `from` by `delta`, never beyond its end, give or take `slack`.
bool OnTheWay(const Point& from, const Point& delta, const Point& answer, long double slack)
{
    const Point to(int32_t(int64_t(from.x) + delta.x), int32_t(int64_t(from.y) + delta.y));
    const Along a = Against(from, to, answer);
    if (a.length == 0)
        return a.off <= slack;
    return a.off <= slack && a.t * a.length >= -slack && (a.t - 1) * a.length <= slack;
}

long double Distance2D(const Point& a, const Point& b)
{
    return std::hypot((long double)a.x - b.x, (long double)a.y - b.y);
}

long double MotionLength3D(const Point& delta)
{
    const long double z = delta.HasHeight() ? (long double)delta.z : 0.0L;
    return std::sqrt((long double)delta.x * delta.x + (long double)delta.y * delta.y + z * z);
}

bool Fits(int64_t v)
{
    return model::FitsInt32(v);
}

// Whether every point within `reach` of `from` has coordinates in the range.
bool SlideInRange(const Point& from, long double reach)
{
    return from.x - reach >= INT32_MIN && from.x + reach <= INT32_MAX && from.y - reach >= INT32_MIN &&
           from.y + reach <= INT32_MAX;
}

void MapQueryModel::JudgeCollisions()
{
    CompileEntities({{"Ball", kBall}});
    Run(kBallClasses);
    KGE::ReloadStaticClasses();

    // Balls on the map, on its corners and slot lines, off it at the range's ends, and detached.
    std::vector<Point> places = {{0, 0},
                                 {m_width - 1, m_height - 1},
                                 {KGE::CMap::kSlotSize, KGE::CMap::kSlotSize - 1},
                                 {INT32_MIN, INT32_MAX},
                                 {INT32_MAX, INT32_MIN},
                                 {-3000, 1600},
                                 KGE::ptInvalidPos};
    std::mt19937 placing(21);
    while (places.size() < 20)
        places.emplace_back(int32_t(placing() % uint32_t(m_width)), int32_t(placing() % uint32_t(m_height)));
    std::vector<Point> balls;
    lua_newtable(L);
    lua_pushstring(L, "objlist");
    lua_setfield(L, -2, "userdatatype__");
    for (size_t i = 0; i < places.size(); ++i) {
        KGE::GameObject* ball = Place("Ball", places[i]);
        ASSERT_NE(ball, nullptr);
        KGE::PushLuaTable(ball);
        lua_pushinteger(L, lua_Integer(i + 1));
        lua_setfield(L, -2, "ball");
        lua_rawseti(L, -2, int(i + 1));
        // Read back once: a ball stands on the ground where the map has one.
        balls.push_back(ball->GetVisualPos(ball->GetTime()));
    }
    lua_setglobal(L, "balls");
    const auto nearBall = [&](model::Values& values, std::mt19937_64& random) {
        return random() % 2 ? values.Near(balls[random() % balls.size()]) : RandomPoint(values, random);
    };

    // The contact normal: the unit vectors from each touched ball's centre to the mover's summed, flattened
    // and scaled to 4096 (truncated), or nothing without a contact. A ball is touched when its squared
    // distance (in space when both centres have a height) is below the square of the radii's sum; an
    // ellipsoid taller than wide also touches a ball whose nearest point lies inside it. The sphere and
    // the ellipsoid visit the balls on the map within 10000 of their horizontal radius.
    struct Contact {
        int count = 0;
        long double x = 0, y = 0;
    };
    const auto touch = [](const Point& c, int32_t a, int32_t b, const Point& ball, Contact& contact) {
        const bool height = c.HasHeight() && ball.HasHeight();
        const Int128 dx = Int128(c.x) - ball.x, dy = Int128(c.y) - ball.y, dz = height ? Int128(c.z) - ball.z : 0;
        const UInt128 squared = Square(dx) + Square(dy) + Square(dz);
        const int64_t bound = std::max(a, b);
        bool touched = squared < Square(int64_t(kBallRadius) + a);
        if (!touched && squared < Square(int64_t(kBallRadius) + bound) && b > a) {
            const long double k = 1.0L - kBallRadius / std::sqrt((long double)squared);
            const long double scale = (long double)(float(a) / float(b));
            const long double x = (long double)dx * k, y = (long double)dy * k, z = (long double)dz * k * scale;
            touched = (long double)a * a > x * x + y * y + z * z;
        }
        if (!touched)
            return;
        ++contact.count;
        const long double length = std::sqrt((long double)squared);
        if (length > 0) {
            contact.x += (long double)dx / length;
            contact.y += (long double)dy / length;
        }
    };
    const auto normalText = [](const Contact& contact) {
        if (contact.count == 0)
            return std::string();
        const long double length = std::hypot(contact.x, contact.y);
        if (length == 0)
            return model::Answer(Point(0, 0, 0));
        return model::Answer(Point(int32_t(contact.x / length * 4096), int32_t(contact.y / length * 4096), 0));
    };
    // The float sum turns the direction by its rounding over the length of the flattened sum.
    const auto normalTolerance = [](const Contact& contact) {
        const long double length = std::hypot(contact.x, contact.y);
        return length < 1e-3L ? 8192.0L : 2.0L + 0.05L / length;
    };
    const auto inReach = [&](const Point& centre, int32_t a, int32_t b) {
        Contact contact;
        const int32_t area = int32_t(std::min<int64_t>(int64_t(a) + 10000, INT32_MAX));
        for (const Point& ball : balls)
            if (OnGrid(ball) && InCircle(centre, area, ball))
                touch(centre, a, b, ball, contact);
        return contact;
    };
    {
        model::Values values(31);
        std::mt19937_64 random(31);
        std::vector<Row> rows;
        int touching = 0;
        for (int i = 0; i < kRows / 10; ++i) {
            const bool ellipsoid = random() % 2;
            const int32_t a = random() % 3 ? int32_t(random() % 400) - 20 : RandomRadius(values, random);
            const int32_t b = random() % 3 ? int32_t(random() % 800) - 20 : RandomRadius(values, random);
            rows.push_back({ellipsoid ? 1 : 0, nearBall(values, random), a, ellipsoid ? b : a, values.Any()});
            touching += inReach(model::P(rows.back(), 1), a, ellipsoid ? b : a).count > 0;
        }
        EXPECT_GT(touching, kRows / 100) << "the rows should touch balls";
        const auto contactOf = [&](const Row& row) {
            return inReach(model::P(row, 1), model::N(row, 2), model::N(row, 3));
        };
        ScriptModelCalls(L, rows.size())
            .Compare(
                "function(ellipsoid, c, a, b, motion) if ellipsoid == 1 then "
                "return CollideEllipsoid(c, a, b, motion) end return CollideSphere(c, a, motion) end",
                rows,
                [&](const Row& row) {
                    const int32_t a = model::N(row, 2), b = model::N(row, 3);
                    if (a < 0 || (model::N(row, 0) == 1 && b <= 0))
                        return model::Answer(int32_t{0});
                    return normalText(contactOf(row));
                },
                model::Within([&](const Row& row, long double) { return normalTolerance(contactOf(row)); }));
    }
    // One object alone, on the map or off it, detached, or a soldier without collision spheres.
    {
        model::Values values(32);
        std::mt19937_64 random(32);
        std::vector<Row> rows;
        for (int i = 0; i < kRows / 10; ++i)
            rows.push_back({nearBall(values, random),
                            random() % 3 ? int32_t(random() % 400) - 20 : RandomRadius(values, random), values.Any(),
                            int32_t(random() % 2), int32_t(random() % (balls.size() + 2)) - 1});
        const auto contactOf = [&](const Row& row) {
            Contact contact;
            const int32_t which = model::N(row, 4), radius = model::N(row, 1);
            if (which > 0 && radius >= 0)
                touch(model::P(row, 0), radius, radius, balls[size_t(which - 1)], contact);
            return contact;
        };
        ScriptModelCalls(L, rows.size())
            .Compare(
                "function(c, r, motion, reverse, which) local o = which == -1 and everything[1] or balls[which] "
                "return CollideSphereAndObject(c, r, motion, reverse == 1, o or false) end",
                rows,
                [&](const Row& row) {
                    if (model::N(row, 4) == 0 || model::N(row, 1) < 0)
                        return model::Answer(int32_t{0});
                    return normalText(contactOf(row));
                },
                model::Within([&](const Row& row, long double) { return normalTolerance(contactOf(row)); }));
    }

    // The containers: a clone holds the three values of its original and stays its own; the text names
    // every value with four decimals, the widest floats too. Anything but one container gives nothing.
    {
        lua_pushcfunction(L, [](lua_State* L) {
            float values[3];
            for (int i = 0; i < 3; ++i) {
                const auto bits = uint32_t(lua_tointeger(L, i + 2));
                std::memcpy(&values[i], &bits, sizeof bits);
            }
            // The container's own type, as the collision functions register it.
            std::memcpy(KGE::LuaToUserdataByName(L, 1, "KGE.RealPosContainer"), values, sizeof values);
            return 0;
        });
        lua_setglobal(L, "FillContainer");
        model::Values values(33);
        std::mt19937_64 random(33);
        std::vector<Row> rows;
        static const uint32_t kFloats[] = {0x7F7FFFFF, 0xFF7FFFFF, 0x80000000, 0x00000001,
                                           0x7F800000, 0x3F800000, 0x4EFFFFFF, 0xCF000000};
        const auto floatBits = [&] {
            switch (random() % 3) {
            case 0: return int32_t(kFloats[random() % std::size(kFloats)]);
            case 1: {
                const float f = float(values.Int()) / float(1 + random() % 1000);
                uint32_t bits = 0;
                std::memcpy(&bits, &f, sizeof bits);
                return int32_t(bits);
            }
            default: return int32_t(uint32_t(random()));
            }
        };
        for (int i = 0; i < kRows / 10; ++i)
            rows.push_back({int32_t(random() % 6), floatBits(), floatBits(), floatBits()});
        ScriptModelCalls(L, rows.size())
            .Compare("function(kind, x, y, z) local c = CollideRealPosContainer() FillContainer(c, x, y, z) "
                     "if kind == 0 then local copy = CloneRealPosContainer(c) local text = RealPosContainerToString(c) "
                     "FillContainer(c, 0, 0, 0) "
                     "return '[' .. RealPosContainerToString(copy) .. ']', text == RealPosContainerToString(copy), "
                     "copy ~= c end "
                     "local args = ({{}, {c, c}, {5}, {point(1, 2)}, {{}}})[kind] "
                     "return select('#', CloneRealPosContainer(unpack(args, 1, #args))), "
                     "'[' .. RealPosContainerToString(unpack(args, 1, #args)) .. ']' end",
                     rows, [](const Row& row) {
                         if (model::N(row, 0) != 0)
                             return model::Answer(int32_t{0}) + " []";
                         float v[3];
                         for (int i = 0; i < 3; ++i) {
                             const auto bits = uint32_t(model::N(row, size_t(i) + 1));
                             std::memcpy(&v[i], &bits, sizeof bits);
                         }
                         std::string text(256, '\0');
                         text.resize(size_t(std::snprintf(text.data(), text.size(), "[%.4f, %.4f, %.4f]", double(v[0]),
                                                          double(v[1]), double(v[2]))));
                         return text + " true true";
                     });
    }

    // A disc's sweep: a motion collision space cannot hold is refused with (0, 0, 0); otherwise the answer
    // lies on the way and never beyond its end, or within the whole way's length of the start when it
    // slides; a hit object is a ball (only when units count) whose circle the way comes within reach of.
    // A container within 3 x scale of pos is the start; one farther off is not.
    {
        const auto floatBits = [](long double v) {
            const float f = float(v);
            uint32_t bits = 0;
            std::memcpy(&bits, &f, sizeof bits);
            return int32_t(bits);
        };
        const auto bitsFloat = [](int32_t v) {
            float f = 0;
            std::memcpy(&f, &v, sizeof f);
            return (long double)f;
        };
        model::Values values(34);
        std::mt19937_64 random(34);
        std::vector<Row> rows;
        for (int i = 0; i < kRows / 10; ++i) {
            const Point world = nearBall(values, random);
            const bool near = random() % 4 != 0;
            const Point pos = near ? Point(int32_t(std::clamp<int64_t>(int64_t(world.x) * 10, INT32_MIN, INT32_MAX)),
                                           int32_t(std::clamp<int64_t>(int64_t(world.y) * 10, INT32_MIN, INT32_MAX)))
                                   : values.Any();
            const Point delta = near ? Point(values.Within(20000), values.Within(20000)) : values.Any();
            const int32_t scale = random() % 4 ? 10 : values.Int();
            // Containers only at scale 10: 20 units either way is near, a million far.
            const int32_t container = scale == 10 ? int32_t(random() % 3) : 0;
            const int32_t reach = container == 1 ? 20 : 1000000;
            rows.push_back({pos, random() % 3 ? int32_t(random() % 200) : RandomRadius(values, random), delta, scale,
                            int32_t(random() % 2), int32_t(random() % 2), container,
                            floatBits((long double)pos.x + values.Within(reach)),
                            floatBits((long double)pos.y + values.Within(reach))});
        }
        // Where the sweep starts, to the nearest integer.
        const auto startOf = [&](const Row& row) {
            const Point& pos = model::P(row, 0);
            if (model::N(row, 6) != 1)
                return pos;
            const auto end = [](long double v) {
                return int32_t(std::clamp<long double>(std::round(v), INT32_MIN, INT32_MAX));
            };
            return Point(end(bitsFloat(model::N(row, 7))), end(bitsFloat(model::N(row, 8))));
        };
        const auto refused = [](const Row& row) {
            const Point &pos = model::P(row, 0), &delta = model::P(row, 2);
            const int32_t radius = model::N(row, 1), scale = model::N(row, 3);
            return scale <= 0 || radius < 0 || int64_t(radius) * scale > INT32_MAX || !Fits(int64_t(pos.x) + delta.x) ||
                   !Fits(int64_t(pos.y) + delta.y);
        };
        ScriptModelCalls(L, rows.size())
            .Compare(
                "function(pos, radius, delta, scale, units, slide, container, x, y) local c "
                "if container > 0 then c = CollideRealPosContainer() FillContainer(c, x, y, 0) end "
                "local p, free, hit = Collide(pos, radius, delta, scale, units == 1, slide == 1, c) "
                "return p, free, hit and hit.ball end",
                rows,
                [&](const Row& row) {
                    return refused(row) ? model::Answer(Point(0, 0, 0)) + " nil nil" : std::string("on the way");
                },
                [&](const Row& row, const std::string& engine, const std::string& want) {
                    if (refused(row))
                        return engine == want;
                    const Point &pos = model::P(row, 0), &delta = model::P(row, 2);
                    const int32_t radius = model::N(row, 1), scale = model::N(row, 3);
                    // A slide may end beyond the range's ends, which is refused.
                    if (model::N(row, 5) == 1 && engine == model::Answer(Point(0, 0, 0)) + " nil nil")
                        return !SlideInRange(pos, MotionLength3D(delta) + 3.0L * scale + 1);
                    const std::vector<Point> answer = PointsIn(engine);
                    if (answer.size() != 1 || answer[0].HasHeight())
                        return false;
                    const long double slack = FloatSlack({(long double)pos.x, (long double)pos.y,
                                                          (long double)pos.x + delta.x, (long double)pos.y + delta.y});
                    const bool slide = model::N(row, 5) == 1;
                    if (slide ? Distance2D(pos, answer[0]) > MotionLength3D(delta) + 3.0L * scale + slack
                              : !OnTheWay(startOf(row), delta, answer[0], slack + 1))
                        return false;
                    const std::string rest = engine.substr(engine.find(')') + 1);
                    if (rest == " nil nil")
                        return true;
                    int which = 0;
                    char free[8] = {};
                    if (model::N(row, 4) != 1 || std::sscanf(rest.c_str(), " %7s %d", free, &which) != 2 || which < 1 ||
                        size_t(which) > balls.size())
                        return false;
                    // The ball's circle lives in collision space, tenths of a world unit.
                    const Point& ball = balls[size_t(which - 1)];
                    const Point to(int32_t(int64_t(pos.x) + delta.x), int32_t(int64_t(pos.y) + delta.y));
                    const Point centre(int32_t(std::clamp<int64_t>(int64_t(ball.x) * 10, INT32_MIN, INT32_MAX)),
                                       int32_t(std::clamp<int64_t>(int64_t(ball.y) * 10, INT32_MIN, INT32_MAX)));
                    const Along a = Against(pos, to, centre);
                    const long double t = std::clamp(a.t, 0.0L, 1.0L);
                    const long double nearest =
                        std::hypot((long double)pos.x + t * ((long double)to.x - pos.x) - centre.x,
                                   (long double)pos.y + t * ((long double)to.y - pos.y) - centre.y);
                    return nearest <= 10.0L * kBallRadius + (long double)radius * scale + 3.0L * scale + slack;
                });
    }

    // The same among listed balls, in collision space: a list with an object that is no collision unit
    // answers nothing.
    {
        model::Values values(35);
        std::mt19937_64 random(35);
        std::vector<Row> rows;
        for (int i = 0; i < kRows / 10; ++i) {
            const Point world = nearBall(values, random);
            const bool near = random() % 4 != 0;
            const Point pos =
                near ? Point(int32_t(std::clamp<int64_t>(int64_t(world.x) * 10, INT32_MIN, INT32_MAX)),
                             int32_t(std::clamp<int64_t>(int64_t(world.y) * 10, INT32_MIN, INT32_MAX)), world.z)
                     : values.Any();
            const Point delta = near ? Point(values.Within(20000), values.Within(20000)) : values.Any();
            rows.push_back({int32_t(random() % 5), pos,
                            random() % 3 ? int32_t(random() % 3000) : RandomRadius(values, random), delta,
                            int32_t(random() % 2)});
        }
        const auto refused = [](const Row& row) {
            const Point &pos = model::P(row, 1), &delta = model::P(row, 3);
            return model::N(row, 2) < 0 || !Fits(int64_t(pos.x) + delta.x) || !Fits(int64_t(pos.y) + delta.y);
        };
        ScriptModelCalls(L, rows.size())
            .Compare(
                "function(pick, pos, radius, delta, slide) local list = {userdatatype__ = 'objlist'} "
                "for i = 1, #balls do if (i + pick) % 4 ~= 0 then list[#list + 1] = balls[i] end end "
                "if pick == 4 then list[#list + 1] = everything[1] end "
                "return CollideUnits(list, pos, radius, delta, slide == 1) end",
                rows,
                [&](const Row& row) {
                    return refused(row) || model::N(row, 0) == 4 ? std::string() : std::string("on the way");
                },
                [&](const Row& row, const std::string& engine, const std::string& want) {
                    if (want.empty())
                        return engine.empty();
                    const Point &pos = model::P(row, 1), &delta = model::P(row, 3);
                    if (model::N(row, 4) == 1 && engine.empty())
                        return !SlideInRange(pos, MotionLength3D(delta) + 2);
                    const std::vector<Point> answer = PointsIn(engine);
                    if (answer.size() != 1 || answer[0].HasHeight() || engine != model::Answer(answer[0]))
                        return false;
                    const long double slack = FloatSlack({(long double)pos.x, (long double)pos.y,
                                                          (long double)pos.x + delta.x, (long double)pos.y + delta.y});
                    return model::N(row, 4) == 1 ? Distance2D(pos, answer[0]) <= MotionLength3D(delta) + 2 + slack
                                                 : OnTheWay(pos, delta, answer[0], slack);
                });
    }

    // The teleport point: an offset on the way from pos, never beyond delta, whose length falls short of
    // delta's by a whole number of 500-unit steps (each coordinate truncated), over the terrain unless it
    // is the last step.
    {
        model::Values values(36);
        std::mt19937_64 random(36);
        std::vector<Row> rows;
        for (int i = 0; i < kRows / 10; ++i) {
            const Point pos = nearBall(values, random);
            const Point delta = random() % 2 ? Point(values.Within(5000), values.Within(5000)) : values.Any();
            rows.push_back({pos, random() % 3 ? int32_t(random() % 300) : RandomRadius(values, random), delta,
                            int32_t(random() % 2)});
        }
        const auto refused = [](const Row& row) {
            const Point &pos = model::P(row, 0), &delta = model::P(row, 2);
            return model::N(row, 1) < 0 || !Fits(int64_t(pos.x) + delta.x) || !Fits(int64_t(pos.y) + delta.y);
        };
        ScriptModelCalls(L, rows.size())
            .Compare(
                "function(pos, radius, delta, units) return GetTeleportPoint(pos, radius, delta, units == 1) end", rows,
                [&](const Row& row) { return refused(row) ? model::Answer(Point(0, 0, 0)) : "on the way"; },
                [&](const Row& row, const std::string& engine, const std::string& want) {
                    if (refused(row))
                        return engine == want;
                    const Point& delta = model::P(row, 2);
                    const std::vector<Point> answer = PointsIn(engine);
                    if (answer.size() != 1 || answer[0].HasHeight() || engine != model::Answer(answer[0]))
                        return false;
                    const Point origin(0, 0);
                    if (!OnTheWay(origin, delta, answer[0], 2))
                        return false;
                    const long double full = std::hypot((long double)delta.x, (long double)delta.y);
                    if (full < 0.001L)
                        return answer[0] == origin;
                    const long double steps = (full - Distance2D(origin, answer[0])) / 500.0L;
                    if (std::fabs(steps - std::round(steps)) * 500.0L > 2)
                        return false;
                    // No ball has surfaces and the terrain gives none, so every candidate is clear: the
                    // first over the terrain is taken, else the last, a step or less from pos.
                    const Point& pos = model::P(row, 0);
                    const int64_t x = int64_t(pos.x) + answer[0].x, y = int64_t(pos.y) + answer[0].y;
                    return (x >= 0 && x <= m_width && y >= 0 && y <= m_height) || Distance2D(origin, answer[0]) <= 502;
                });
    }

    // The walk over land: refused when the end leaves the range; otherwise pos + delta when it stays in
    // pos's cell, else pos itself or a point on the way, never beyond its end, in a land cell.
    {
        model::Values values(37);
        std::mt19937_64 random(37);
        std::vector<Row> rows;
        for (int i = 0; i < kRows / 10; ++i) {
            const Point pos = RandomPoint(values, random);
            rows.push_back({pos, random() % 2 ? values.Flat() : Point(values.Within(3000), values.Within(3000))});
        }
        const auto refused = [](const Row& row) {
            const Point &pos = model::P(row, 0), &delta = model::P(row, 1);
            return !Fits(int64_t(pos.x) + delta.x) || !Fits(int64_t(pos.y) + delta.y);
        };
        ScriptModelCalls(L, rows.size())
            .Compare(
                "CollidePF", rows, [&](const Row& row) { return refused(row) ? std::string() : "on the way"; },
                [&](const Row& row, const std::string& engine, const std::string& want) {
                    if (want.empty())
                        return engine.empty();
                    const Point &pos = model::P(row, 0), &delta = model::P(row, 1);
                    const Point end(pos.x + delta.x, pos.y + delta.y);
                    const std::vector<Point> answer = PointsIn(engine);
                    if (answer.size() != 1)
                        return false;
                    const Point at(answer[0].x, answer[0].y);
                    if (pos.x / 50 == end.x / 50 && pos.y / 50 == end.y / 50)
                        return at == end;
                    if (at == Point(pos.x, pos.y))
                        return true;
                    return OnTheWay(pos, delta, at, 2) && PassableFor(at.x, at.y, 0);
                });
    }
}

TEST_F(MapQueryModel, EveryMapQueryIsJudgedOverRandomRows)
{
    ASSERT_FALSE(m_exports.empty());
    ASSERT_EQ(m_objects.size(), 48u);

    Compare("function(...) return CountObjects(MakeQuery(...)) end", QueryRows(1),
            [&](const Row& row) { return model::Answer(int64_t(Matches(Decode(row)).size())); });
    Compare("function(...) return Tags(GetObjects(MakeQuery(...))) end", QueryRows(2),
            [&](const Row& row) { return Tags(Matches(Decode(row))); });

    // A given list: only the flags, the area's shape and the classes decide, wherever the objects lie;
    // a filter then drops the tags that are multiples of the divisor.
    Compare("function(kind, class, flags, all, p1, p2, radius, area, pick, divisor) "
            "local q = MakeQuery(kind, class, flags, all, p1, p2, radius, area) "
            "if divisor > 1 then q.filter = function(o) return o.tag % divisor ~= 0 end end "
            "return Tags(FilterObjects(q, Pick(pick))) end",
            QueryRows(3,
                      [](Row& row, std::mt19937_64& random) {
                          row.push_back(int32_t(random() % 3));
                          row.push_back(int32_t(random() % 4));
                      }),
            [&](const Row& row) {
                const Query q = Decode(row);
                const int32_t pick = model::N(row, 8), divisor = model::N(row, 9);
                std::vector<const Placed*> kept;
                for (const Placed& object : m_objects)
                    if ((object.tag + pick) % 3 != 0 && Passes(q, object) &&
                        (q.kind < 2 || q.kind > 4 || InArea(q, object.pos)) && (divisor < 2 || object.tag % divisor))
                        kept.push_back(&object);
                return Tags(kept);
            });

    // Values past the bound of 1000000000 and false give no value; equal values keep the earlier object.
    Compare("function(kind, class, flags, all, p1, p2, radius, area, k, scale) "
            "local q = MakeQuery(kind, class, flags, all, p1, p2, radius, area) "
            "q.eval = function(o) local v = o.tag * k % 13 if v == 0 then return false end return v * scale end "
            "return Best(FindMinObject(q)) end",
            QueryRows(4,
                      [](Row& row, std::mt19937_64& random) {
                          static const int32_t kScales[] = {1, -1, 1000, 76923077, 134217728};
                          row.push_back(int32_t(random() % 12) + 1);
                          row.push_back(kScales[random() % std::size(kScales)]);
                      }),
            [&](const Row& row) {
                const int32_t k = model::N(row, 8), scale = model::N(row, 9);
                return Least(Matches(Decode(row)), [&](const Placed& o) -> std::optional<int64_t> {
                    const int64_t v = int64_t(o.tag) * k % 13;
                    return v ? std::optional<int64_t>(v * scale) : std::nullopt;
                });
            });

    // The distance is the whole root of the squared one, in space when both points have a height;
    // past the script's integers it is as far as can be.
    Compare("function(kind, class, flags, all, p1, p2, radius, area, from) "
            "return Best(FindNearest(MakeQuery(kind, class, flags, all, p1, p2, radius, area), from)) end",
            QueryRows(5,
                      [&](Row& row, std::mt19937_64& random) {
                          model::Values values(random());
                          row.push_back(RandomPoint(values, random));
                      }),
            [&](const Row& row) {
                const Point& from = model::P(row, 8);
                return Least(Matches(Decode(row)), [&](const Placed& o) -> std::optional<int64_t> {
                    UInt128 squared = Square(Int128(o.pos.x) - from.x) + Square(Int128(o.pos.y) - from.y);
                    if (o.pos.HasHeight() && from.HasHeight())
                        squared += Square(Int128(o.pos.z) - from.z);
                    return int64_t(std::min<UInt128>(model::ISqrt(squared), INT32_MAX));
                });
            });

    // The dragged rectangle holds its edges, whichever corner the drag started from; only the
    // visible objects of the classes on the map are taken.
    {
        model::Values values(6);
        std::mt19937_64 random(6);
        std::vector<Row> rows;
        for (int i = 0; i < kRows; ++i) {
            const Point a = RandomPoint(values, random);
            Point b = RandomPoint(values, random);
            if (random() % 8 == 0)
                b = Point(random() % 2 ? a.x : b.x, random() % 2 ? a.y : b.y, random() % 2 ? a.z : b.z);
            rows.push_back({int32_t(random() % std::size(kDragClasses)), a, b});
        }
        Compare("function(class, a, b) "
                "local list, corners = GetObjectsFromDragRect(({'Soldier', 'Tower', 'Soldier, Tower', ''})[class + 1], "
                "a, b) "
                "return Tags(list), unpack(corners) end",
                rows, [&](const Row& row) {
                    static const std::vector<std::set<std::string>> kSets = {
                        {"Soldier"}, {"Tower"}, {"Soldier", "Tower"}, {}};
                    const Point &a = model::P(row, 1), &b = model::P(row, 2);
                    const Point none(0, 0);
                    if (a == b)
                        return Join({"", model::Text(none), model::Text(none), model::Text(none), model::Text(none)});
                    const int32_t minX = std::min(a.x, b.x), maxX = std::max(a.x, b.x);
                    const int32_t minY = std::min(a.y, b.y), maxY = std::max(a.y, b.y);
                    std::vector<const Placed*> chosen;
                    for (const Placed* o : GridOrder())
                        if ((o->flags & KGE::efVisible) && kSets[size_t(model::N(row, 0))].count(o->className) &&
                            minX <= o->pos.x && o->pos.x <= maxX && minY <= o->pos.y && o->pos.y <= maxY)
                            chosen.push_back(o);
                    const bool otherCorner =
                        !a.HasHeight() && ((a.x == maxX && a.y == minY) || (a.x == minX && a.y == maxY));
                    const Point p0 = otherCorner ? Point(maxX, minY) : Point(minX, minY);
                    const Point p1 = otherCorner ? Point(minX, minY) : Point(maxX, minY);
                    const Point p2 = otherCorner ? Point(minX, maxY) : Point(maxX, maxY);
                    const Point p3 = otherCorner ? Point(maxX, maxY) : Point(minX, maxY);
                    return Join({Tags(chosen), model::Text(p0), model::Text(p1), model::Text(p2), model::Text(p3)});
                });
    }

    // The cell of the point, rounded down, holds water or forced passability; off the terrain, none.
    {
        model::Values values(8);
        std::mt19937_64 random(8);
        std::vector<Row> rows;
        for (int i = 0; i < kRows; ++i)
            rows.push_back(random() % 64 ? Row{RandomPoint(values, random)} : Row{values.Int()});
        Compare("IsPassableOnWater", rows, [&](const Row& row) {
            if (!std::holds_alternative<Point>(row[0]))
                return model::Answer(false);
            const std::optional<size_t> cell = CellAt(model::P(row, 0));
            return model::Answer(cell && (m_water[*cell] || m_forced[*cell]));
        });
    }

    // A free place on the land, on the ground and on a ring around the point, or none.
    {
        model::Values values(9);
        std::mt19937_64 random(9);
        std::vector<Row> rows;
        static const int32_t kRadii[] = {0, -1, 1000, 2500, 5000, INT32_MAX, INT32_MIN};
        for (int i = 0; i < kRows / 10; ++i)
            rows.push_back({RandomPoint(values, random),
                            random() % 4 ? int32_t(100 + random() % 1500) : kRadii[random() % std::size(kRadii)]});
        ScriptModelCalls(L, rows.size())
            .Compare("function(p, radius) return PlaceVerdict(FindPlace(p, radius), p, radius) end", rows,
                     [](const Row&) { return std::string("ok"); });
    }

    // The hull of the edges of the passable ground the walk meets, for land, water or no class.
    {
        model::Values values(10);
        std::mt19937_64 random(10);
        std::vector<Row> rows;
        for (int i = 0; i < kRows / 10; ++i) {
            const bool wide = random() % 4 == 0;
            const Point a = wide ? values.Flat() : RandomPoint(values, random);
            const Point b = wide ? values.Flat() : values.Near(a);
            const model::Box box(Point(std::min(a.x, b.x), std::min(a.y, b.y)),
                                 Point(std::max(a.x, b.x), std::max(a.y, b.y)));
            std::vector<Point> extra(random() % 3);
            for (Point& p : extra)
                p = values.Flat();
            const int32_t small = int32_t(random() % 60) - 5,
                          step = wide ? 50 + int32_t(random() % 700) : small * 20 + 1;
            rows.push_back({box, extra, random() % 16 ? step : values.Int() % 400, int32_t(random() % 4) - 1});
        }
        ScriptModelCalls(L, rows.size()).Compare("PassabilityConvexHull", rows, [&](const Row& row) {
            return model::Text(PassabilityHull(std::get<model::Box>(row[0]), std::get<std::vector<Point>>(row[1]),
                                               model::N(row, 2), model::N(row, 3)));
        });
    }

    // A point within the radius, ahead of the centre, on land and clear of the listed objects, or none.
    {
        model::Values values(11);
        std::mt19937_64 random(11);
        std::vector<Row> rows;
        static const int32_t kClearances[] = {0, -1, -100000, 100, 2000000000, INT32_MIN};
        for (int i = 0; i < kRows / 10; ++i)
            rows.push_back({RandomPoint(values, random),
                            random() % 4 ? int32_t(random() % 2000) : RandomRadius(values, random),
                            random() % 3 ? int32_t(random() % 300) : kClearances[random() % std::size(kClearances)],
                            int32_t(random() % 200), int32_t(random() % 3)});
        ScriptModelCalls(L, rows.size())
            .Compare(
                "function(centre, radius, clearance, tries, pick) "
                "return SummonVerdict(GetSummonPt(Pick(pick), centre, radius, 'x', clearance, tries), centre, radius, "
                "clearance, pick) end",
                rows, [](const Row&) { return std::string("ok"); });
    }

    // The walk state the object keeps in the high half of its user data, or its entity's first
    // state when the entity has no such state; never resting afterwards.
    {
        KGE::GameObject* walker = Named("walker", "Soldier", Point(100, 100));
        ASSERT_NE(walker, nullptr);
        const KGE::Entity& entity = *walker->GetEntity();
        lua_pushlightuserdata(L, walker);
        lua_pushcclosure(
            L,
            [](lua_State* L) {
                auto* object = static_cast<KGE::GameObject*>(lua_touserdata(L, lua_upvalueindex(1)));
                object->userData = (uint32_t(lua_tointeger(L, 1)) & 0xFFFFu) << 16 | 0x1234u;
                if (lua_toboolean(L, 2))
                    object->SetEnumFlags(KGE::efResting);
                else
                    object->ClearEnumFlags(KGE::efResting);
                return 0;
            },
            1);
        lua_setglobal(L, "PrepareWalker");
        lua_pushlightuserdata(L, walker);
        lua_pushcclosure(
            L,
            [](lua_State* L) {
                auto* object = static_cast<KGE::GameObject*>(lua_touserdata(L, lua_upvalueindex(1)));
                lua_pushinteger(L, object->state);
                lua_pushboolean(L, (object->enumFlags & KGE::efResting) != 0);
                return 2;
            },
            1);
        lua_setglobal(L, "WalkerState");
        model::Values values(12);
        std::mt19937_64 random(12);
        std::vector<Row> rows;
        static const int32_t kIndices[] = {-1, 0, 1, 2, 3, 32767, 32768, 65535, 65536};
        for (int i = 0; i < kRows; ++i)
            rows.push_back(
                {random() % 2 ? kIndices[random() % std::size(kIndices)] : values.Int(), int32_t(random() % 2)});
        Compare("function(walk, resting) PrepareWalker(walk, resting == 1) CheckSetWalkState(walker) "
                "return WalkerState() end",
                rows, [&](const Row& row) {
                    const int32_t walk = int32_t(uint32_t(model::N(row, 0)) & 0xFFFFu);
                    return model::Answer(int64_t(entity.HasState(walk) ? walk : entity.FirstStateIndex()), false);
                });
    }

    // The walker turns to face the point, to the whole degree nearest the direction (an arc-minute
    // either way for the root of the direction's angle), unless the point lies within 10 units.
    {
        KGE::GameObject* walker = Named("walker", "Soldier", Point(100, 100));
        lua_pushlightuserdata(L, walker);
        lua_pushcclosure(
            L,
            [](lua_State* L) {
                lua_pushinteger(L, static_cast<KGE::GameObject*>(lua_touserdata(L, lua_upvalueindex(1)))->angle);
                return 1;
            },
            1);
        lua_setglobal(L, "WalkerAngle");
        const Point at = walker->GetVisualPos();
        model::Values values(13);
        std::mt19937_64 random(13);
        std::vector<Row> rows;
        for (int i = 0; i < kRows; ++i)
            rows.push_back({random() % 3 ? values.Near(at) : RandomPoint(values, random)});
        ScriptModelCalls(L, kRows).Compare(
            "function(t) local before = WalkerAngle() SetOrientaionTo(walker, t) return before, WalkerAngle() end",
            rows,
            [&](const Row& row) {
                const Point& t = model::P(row, 0);
                const Int128 dx = Int128(t.x) - at.x, dy = Int128(t.y) - at.y;
                if (Square(dx) + Square(dy) <= 100)
                    return std::string("unturned");
                const long double minutes = std::atan2((long double)dy, (long double)dx) * 10800.0L / M_PIl;
                std::string degrees;
                for (auto a = int64_t(std::floor(minutes)) - 1; a <= int64_t(std::ceil(minutes)) + 1; ++a)
                    degrees += (degrees.empty() ? "" : "|") + std::to_string(((a < 0 ? a + 21600 : a) + 30) / 60 % 360);
                return degrees;
            },
            [](const Row&, const std::string& engine, const std::string& model) {
                int before = 0, after = 0;
                if (std::sscanf(engine.c_str(), "%d %d", &before, &after) != 2)
                    return false;
                if (model == "unturned")
                    return after == before;
                const std::string turned = std::to_string(after / 60);
                return after % 60 == 0 && ("|" + model + "|").find("|" + turned + "|") != std::string::npos;
            });
    }

    // The metatable scripts extend with methods of their own workers: the one registered under the
    // workers' name.
    {
        lua_pushcfunction(L, [](lua_State* L) {
            lua_getfield(L, LUA_REGISTRYINDEX, "KGE.BestDirToRectEdges");
            return 1;
        });
        lua_setglobal(L, "RegisteredWorkerMeta");
        std::vector<Row> rows(size_t(kRows), Row{});
        Compare("function() return GetMetaOfDirToRectEdges() == RegisteredWorkerMeta() and "
                "type(GetMetaOfDirToRectEdges()) end",
                rows, [](const Row&) { return std::string("table"); });
    }

    // The highest and lowest walkable height of the samples around the point: never the lowest above
    // the highest, and the point itself and its four samples on the axes, the radius away (stopped at
    // the coordinates' ends), between them; a radius of 0 samples the point alone. The walkable
    // height of a point no object's surface gives is the terrain's.
    {
        lua_pushlightuserdata(L, realm->GetTerrain());
        lua_pushcclosure(
            L,
            [](lua_State* L) {
                const auto* p = static_cast<Point*>(KGE::LuaToUserdataByKey(L, 1, KGE::kLuaPointMetaKey));
                lua_pushinteger(L, static_cast<KGE::Terrain*>(lua_touserdata(L, lua_upvalueindex(1)))->GetHeight(*p));
                return 1;
            },
            1);
        lua_setglobal(L, "TerrainHeight");
        model::Values values(15);
        std::mt19937_64 random(15);
        std::vector<Row> rows;
        for (int i = 0; i < kRows; ++i)
            rows.push_back({RandomPoint(values, random), RandomRadius(values, random)});
        Compare("function(p, r) local high, low = GetWalkableZInRadius(p, r) "
                "if low > high then return 'the lowest above the highest' end "
                "local function end_(v) if v < -2147483648 then return -2147483648 elseif v > 2147483647 then "
                "return 2147483647 end return v end "
                "local function at(x, y) return point(end_(x), end_(y)) end "
                "for _, o in ipairs{{0, 0}, {r, 0}, {-r, 0}, {0, r}, {0, -r}} do "
                "local h = GetWalkableObject(at(p:x() + o[1], p:y() + o[2])) "
                "if h > high or h < low then return 'a sample outside', h end end "
                "local h, owner = GetWalkableObject(p) "
                "if r == 0 and high ~= h then return 'not the point alone' end "
                "if not owner and h ~= TerrainHeight(p) then return 'not the terrain height', h end "
                "return 'ok' end",
                rows, [](const Row&) { return std::string("ok"); });
    }

    // Surface triangles: three corner points each, and every triangle of a box also one of a box
    // around it (grown by up to the whole range, stopped at its ends).
    {
        model::Values values(16);
        std::mt19937_64 random(16);
        std::vector<Row> rows;
        static const int32_t kTypes[] = {0, 1, 2, 3, 4, 0xFF, -1, INT32_MIN};
        for (int i = 0; i < kRows; ++i) {
            const Point a = RandomPoint(values, random), b = random() % 4 ? RandomPoint(values, random) : a;
            const Point lo(std::min(a.x, b.x), std::min(a.y, b.y)), hi(std::max(a.x, b.x), std::max(a.y, b.y));
            const int64_t grow = random() % 2 ? int64_t(random() % 3000) : int64_t(uint32_t(random()));
            const auto end = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
            rows.push_back(
                {model::Box(lo, hi),
                 model::Box(Point(end(lo.x - grow), end(lo.y - grow)), Point(end(hi.x + grow), end(hi.y + grow))),
                 random() % 2 ? kTypes[random() % std::size(kTypes)] : values.Int()});
        }
        Compare("function(box, around, types) local inner, outer = GetSurfaces(box, types), GetSurfaces(around, types) "
                "local seen = {} "
                "for _, t in ipairs(outer) do local key = tostring(t[1]) .. tostring(t[2]) .. tostring(t[3]) "
                "seen[key] = (seen[key] or 0) + 1 end "
                "for _, t in ipairs(inner) do "
                "if type(t) ~= 'table' or #t ~= 3 then return 'not a triangle' end "
                "local key = tostring(t[1]) .. tostring(t[2]) .. tostring(t[3]) "
                "if not seen[key] or seen[key] == 0 then return 'a triangle missing around', key end "
                "seen[key] = seen[key] - 1 end "
                "return 'ok' end",
                rows, [](const Row&) { return std::string("ok"); });
    }

    // A ray's hit, on an object or on the terrain, lies on the segment (to float rounding; a missing
    // height counts as 0).
    {
        const lua_CFunction onSegment = [](lua_State* L) {
            const auto point = [L](int index) {
                const auto* p = static_cast<Point*>(KGE::LuaToUserdataByKey(L, index, KGE::kLuaPointMetaKey));
                return p ? *p : Point(0, 0);
            };
            lua_pushboolean(L, OffSegment(point(1), point(2), point(3)) <= RoundingBand(point(1), point(2)));
            return 1;
        };
        lua_pushcfunction(L, onSegment);
        lua_setglobal(L, "OnSegment");
        model::Values values(17);
        std::mt19937_64 random(17);
        std::vector<Row> rows;
        static const int32_t kFlags[] = {0, 0x80000, 0x100, 0x200, -1};
        for (int i = 0; i < kRows; ++i) {
            const Point a = RandomPoint(values, random);
            rows.push_back({a, random() % 3 ? RandomPoint(values, random) : values.Near(a),
                            random() % 2 ? kFlags[random() % std::size(kFlags)] : values.Int()});
        }
        Compare("function(a, b, flags) local hit, what, at = IntersectRayWithObstacles(a, b, flags) "
                "if hit == false then return 'ok' end "
                "if hit ~= true or (what ~= false and type(what) ~= 'table') then return 'not a hit', hit end "
                "if OnSegment(a, b, at) then return 'ok' end return 'a hit off the segment', at end",
                rows, [](const Row&) { return std::string("ok"); });
    }

    // Lowering: every height sample and visible height sample less the amount in 16-bit arithmetic,
    // every placed object with a height lowered by it or left alone (off the map), or nothing at all
    // changed when an object's height would leave the coordinates. Run last: the world stays lowered.
    {
        struct Lowering {
            KGE::Terrain* terrain;
            const std::vector<Placed>* objects;
            std::vector<uint16_t> heights, visible;
            std::vector<int32_t> z;
            void Take()
            {
                heights.assign(terrain->Heights(), terrain->Heights() + terrain->HeightCount());
                visible.assign(terrain->VisibleHeights(), terrain->VisibleHeights() + terrain->HeightCount());
                z.clear();
                for (const Placed& placed : *objects)
                    z.push_back(placed.address->pos.z);
            }
            std::string Verdict(int32_t d) const
            {
                Lowering after = *this;
                after.Take();
                // Only objects on the map are lowered, and only theirs can refuse the amount; when
                // nothing changed, the amount is a whole turn of 16 bits or a placed object the cause.
                if (after.heights == heights && after.visible == visible && after.z == z)
                    return uint16_t(uint32_t(d)) == 0 || std::any_of(z.begin(), z.end(),
                                                                     [d](int32_t height) {
                                                                         const int64_t lowered = int64_t{height} - d;
                                                                         return height != KSL::Point::NoHeight &&
                                                                                (!model::FitsInt32(lowered) ||
                                                                                 lowered == KSL::Point::NoHeight);
                                                                     })
                               ? "ok"
                               : "nothing lowered";
                for (size_t i = 0; i < heights.size(); ++i)
                    if (after.heights[i] != uint16_t(uint32_t{heights[i]} - uint32_t(d)) ||
                        after.visible[i] != uint16_t(uint32_t{visible[i]} - uint32_t(d)))
                        return "a height sample not lowered by the amount";
                for (size_t i = 0; i < z.size(); ++i)
                    if (after.z[i] != z[i] && int64_t{after.z[i]} != int64_t{z[i]} - d)
                        return "an object's height changed by another amount";
                return "ok";
            }
        };
        Lowering lowering{realm->GetTerrain(), &m_objects, {}, {}, {}};
        lua_pushlightuserdata(L, &lowering);
        lua_pushcclosure(
            L,
            [](lua_State* L) {
                static_cast<Lowering*>(lua_touserdata(L, lua_upvalueindex(1)))->Take();
                return 0;
            },
            1);
        lua_setglobal(L, "TakeHeights");
        lua_pushlightuserdata(L, &lowering);
        lua_pushcclosure(
            L,
            [](lua_State* L) {
                const auto& test = *static_cast<Lowering*>(lua_touserdata(L, lua_upvalueindex(1)));
                lua_pushstring(L, test.Verdict(int32_t(lua_tointeger(L, 1))).c_str());
                return 1;
            },
            1);
        lua_setglobal(L, "LoweredBy");
        model::Values values(14);
        std::mt19937_64 random(14);
        std::vector<Row> rows;
        for (int i = 0; i < kRows / 10; ++i)
            rows.push_back({random() % 2 ? int32_t(random() % 2001) - 1000 : values.Int()});
        ScriptModelCalls(L, rows.size())
            .Compare("function(d) TakeHeights() LowerTerrain(d) return LoweredBy(d) end", rows,
                     [](const Row&) { return std::string("ok"); });
    }

    JudgeCollisions();
    JudgeSurfaces();
    JudgeLineWalks();
    ExpectGlobalsJudged(m_exports, kJudgedByProperty);
}

} // namespace
