// The scripts' questions before placing a building, platform or stairway: at which heights it may
// stand, what carries it, and whether a stairway joins two levels.
#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaClassManager.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KSL/math/crIntTrig.h"
#include "Src/construction/ConstructionConstants.h"
#include "Src/construction/PlacementHeights.h"
#include "Src/construction/luaConstruction.h"

#include <algorithm>
#include <climits>

namespace {

// Bad arguments end a binding here: the error is reported and the script gets false as its answer
// in place of the usual results.
int ReportAndReturnFalse(lua_State* L, const char* error)
{
    KGE::LuaReportError(L, error, 1);
    return KGE::LuaReturnBool(L, false);
}

// `unset` is the value the caller started its search from, so finding it unchanged means that no
// range contributed a height, and the script gets false instead of a meaningless extreme.
void PushHeightOrFalse(lua_State* L, int32_t value, int32_t unset)
{
    if (value == unset)
        lua_pushboolean(L, false);
    else
        lua_pushinteger(L, value);
}

// Raises `best` to the range's maximum (less the tolerance) when that is higher.
void RaiseTo(int32_t& best, const HeightRange& range, int32_t tolerance)
{
    if (range.found && range.max > best)
        best = range.max - tolerance;
}

// Gives the script two results, the highest height found and then the lowest, each false when
// nothing was found for it. Named spots on the object and samples of its footprint both
// contribute.
int GetPlaceZMinMax(lua_State* L)
{
    KGE::GameObject* object = nullptr;
    if (const char* error = KGE::LuaArgs::RequireObject(KGE::LuaArgs::Read_Obj(L, object), 1, object))
        return ReportAndReturnFalse(L, error);
    const PlaceDesc desc = MakePlaceDesc(object);
    std::vector<KSL::Point> border, interior;
    FootprintSamples(desc, 0, border, &interior);
    // The border is also kept by itself, because the lowest ground is taken along the border only,
    // while the highest is taken over border and interior together.
    std::vector<KSL::Point> all = border;
    all.insert(all.end(), interior.begin(), interior.end());

    int32_t top = INT32_MIN;
    // Ground under the "Aboveground" spots, when found, sets the top exactly. Only without it does
    // the whole footprint count, over walkable ground and water, less the tolerance.
    const HeightRange aboveground = SpotGroundRange("Aboveground", desc, GroundKind::Walkable);
    if (aboveground.found) {
        top = aboveground.max;
    } else {
        RaiseTo(top, GroundRange(all, GroundKind::Walkable), g_PlaceToleranceZ);
        RaiseTo(top, GroundRange(all, GroundKind::Water), g_PlaceToleranceZ);
    }
    // With no tolerance these two calls amount to a plain maximum: they can lift the top but never
    // lower it.
    RaiseTo(top, SpotGroundRange("Abovesurface", desc, GroundKind::Surface), 0);
    RaiseTo(top, SpotGroundRange("Abovewater", desc, GroundKind::Water), 0);

    // The lowest minimum among the ranges that were found wins, and no tolerance is applied. A
    // range that was not found must be skipped, since its numbers mean nothing.
    int32_t bottom = INT32_MAX;
    for (const HeightRange& range :
         {SpotGroundRange("Underground", desc, GroundKind::Walkable), GroundRange(border, GroundKind::Walkable),
          SpotGroundRange("Underwater", desc, GroundKind::Water)})
        if (range.found)
            bottom = std::min(bottom, range.min);
    PushHeightOrFalse(L, top, INT32_MIN);
    PushHeightOrFalse(L, bottom, INT32_MAX);
    return 2;
}

// The most samples along one side of a stairway: a side a script stretches across the range is
// sampled coarser.
constexpr int64_t kMostSideSamples = 4096;

// Points along the segment every 50 units (or further apart, past kMostSideSamples), then its end.
std::vector<KSL::Point> SideSamples(const KSL::Point& first, const KSL::Point& second)
{
    std::vector<KSL::Point> samples{first};
    const int64_t length = KSL::ISqrt64(static_cast<uint64_t>(KSL::Point::Dist2DSquared(first, second)));
    const int64_t step = SampleStep(length, 50, kMostSideSamples);
    // The loop's bound counts the multiples of the step that lie strictly before the end. With a
    // step of 50, a length of 120 gives 69 / 50 + 1 = 2 samples, at 50 and 100; a length of 100
    // gives one, at 50, and leaves the end to the lines below.
    if (length > step)
        for (int64_t k = 1; k <= (length - step - 1) / step + 1; ++k)
            samples.push_back(PointAlong(first, second, step * k, length));
    // A segment whose two ends are equal yields a single sample.
    if (!(samples.back() == second))
        samples.push_back(second);
    return samples;
}

// The owners in order with runs of the same owner merged.
std::vector<KGE::GameObject*> Merged(const std::vector<KGE::GameObject*>& owners)
{
    // Only neighbours in the list are merged, so A A B A becomes A B A. Callers must still expect
    // an owner to appear more than once.
    std::vector<KGE::GameObject*> merged;
    for (KGE::GameObject* owner : owners)
        if (merged.empty() || merged.back() != owner)
            merged.push_back(owner);
    return merged;
}

// Finds the top edge of the stairway's walkable surface and samples the ground along two lines,
// one on each side of that edge. The script gets whether the levels are joined, then the lowest
// and highest ground on the first line. It gets no results at all when the object is not a
// stairway, has no usable top edge, or has no walkable ground on the first line.
int GetStairsConnectedZMinMax(lua_State* L)
{
    KGE::GameObject* object = nullptr;
    if (const char* error = KGE::LuaArgs::RequireObject(KGE::LuaArgs::Read_Obj(L, object), 1, object))
        return ReportAndReturnFalse(L, error);
    static const KSL::StrID stairs("PlatformStairs");
    PlaceDesc desc = MakePlaceDesc(object);
    if (!KGE::g_pClassManager || !KGE::g_pClassManager->IsKindOf(desc.entityName, stairs))
        return 0;
    // Only the local description is moved to height 0. The corner heights are compared with bounds
    // of the same shape and with nothing else in the world.
    desc.pos.z = 0;
    const ConstructionShape shape = BuildObjectShape(desc);
    const OctBounds walk = ShapeBounds(shape, kWalkList);
    if (walk.IsEmpty())
        return 0;
    // A corner with no walkable height is marked NoHeight, which rules out both edges that meet at
    // it in the search below.
    std::array<KSL::Point, 8> corners = walk.Corners();
    for (KSL::Point& c : corners)
        if (!NearestHeight(shape.walk, c, c.z))
            c.z = KSL::Point::NoHeight;
    // The top edge: the longest between two corners at the top of the walkable surface.
    int best = -1;
    // Starting at -1 lets even an edge of length 0 be chosen; the strict comparison keeps the
    // first of equally long edges.
    int64_t bestLength = -1;
    for (int i = 0; i < 8; ++i) {
        const KSL::Point& a = corners[i];
        const KSL::Point& b = corners[(i + 1) % 8];
        // One unit below the bounds' maximum still counts as the top: with a maximum of 300,
        // corners at 299 and 300 both qualify.
        const int32_t top = walk.axis.max.z - 1;
        if (a.HasHeight() && b.HasHeight() && a.z >= top && b.z >= top &&
            KSL::Point::Dist2DSquared(a, b) > bestLength) {
            best = i;
            bestLength = KSL::Point::Dist2DSquared(a, b);
        }
    }
    if (best < 0)
        return 0;
    KSL::Point a = corners[best], b = corners[(best + 1) % 8];
    const int64_t length = KSL::ISqrt64(static_cast<uint64_t>(bestLength));
    const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
    // Each end is drawn in by 10 units, so the samples stay off the edge's corners. An edge
    // shorter than 20 would have its ends cross, so both collapse to its midpoint instead.
    if (length < 20) {
        a = b = KSL::Point(int32_t((int64_t{a.x} + b.x) / 2), int32_t((int64_t{a.y} + b.y) / 2), a.z);
    } else {
        a = KSL::Point(static_cast<int32_t>(a.x + dx * 10 / length), static_cast<int32_t>(a.y + dy * 10 / length), a.z);
        b = KSL::Point(static_cast<int32_t>(b.x - dx * 10 / length), static_cast<int32_t>(b.y - dy * 10 / length), b.z);
    }
    // Keeps the division below valid for an edge of length 0, whose side offset then comes out as
    // zero.
    const int64_t scale = std::max<int64_t>(length, 1);
    // A step of 20 units at right angles to the edge. For an edge running 100 units along x, dx is
    // 100 and dy is 0, which gives (0, -20); the second line uses the negated step, (0, 20).
    const KSL::Point side(static_cast<int32_t>(dy * 20 / scale), static_cast<int32_t>(-dx * 20 / scale), 0);
    const KSL::Point offsetA = MovedWithinRange(a, side);
    const KSL::Point offsetB = MovedWithinRange(b, side);
    std::vector<KGE::GameObject*> owners1, owners2;
    const HeightRange range1 = GroundRange(SideSamples(offsetA, offsetB), GroundKind::Walkable, &owners1);
    if (!range1.found)
        return 0;
    owners1 = Merged(owners1);
    // A single null owner on the first line is enough to deny the connection, yet the heights are
    // still returned.
    bool connected = std::find(owners1.begin(), owners1.end(), nullptr) == owners1.end();
    const HeightRange range2 = GroundRange(
        SideSamples(MovedWithinRange(a, side.Negate()), MovedWithinRange(b, side.Negate())),
        GroundKind::Walkable, &owners2);
    if (!range2.found)
        connected = false;
    // The reversed start values mark "no owner seen": low stays above high, and the spread test
    // after the loop is skipped.
    int32_t low = INT32_MAX, high = INT32_MIN;
    for (KGE::GameObject* owner : Merged(owners2)) {
        if (!owner)
            continue;
        const int32_t z = owner->GetVisualPos().z;
        low = std::min(low, z);
        high = std::max(high, z);
        // An owner found on both lines means that the edge does not separate two levels. Leaving
        // early makes low and high incomplete, which is harmless because the answer is already
        // false.
        if (std::find(owners1.begin(), owners1.end(), owner) != owners1.end()) {
            connected = false;
            break;
        }
    }
    // The owners on the second line must stand within 10 units of each other in height. The
    // difference is taken in 64 bits so that extreme heights cannot overflow it.
    if (connected && low <= high && int64_t{high} - low > 10)
        connected = false;
    lua_pushboolean(L, connected);
    lua_pushinteger(L, range1.min);
    lua_pushinteger(L, range1.max);
    return 3;
}

// Collects the objects that own walkable ground under the given objects' footprints, each listed
// once, in the order first met. Bad arguments give an empty list instead of false, so a script can
// loop over the answer either way.
int GetWalkablePlaceObjects(lua_State* L)
{
    std::vector<KGE::GameObject*> objects;
    int32_t grow = 0;
    if (const char* error = KGE::LuaArgs::Read_ObjList_Int(L, objects, grow).error) {
        KGE::LuaReportError(L, error, 1);
        KGE::LuaPushObjList(L, {});
        return 1;
    }
    std::vector<KGE::GameObject*> carriers;
    for (KGE::GameObject* object : objects) {
        if (!object)
            continue;
        std::vector<KSL::Point> samples, interior;
        FootprintSamples(MakePlaceDesc(object), grow, samples, &interior);
        samples.insert(samples.end(), interior.begin(), interior.end());
        std::vector<KGE::GameObject*> owners;
        GroundRange(samples, GroundKind::Walkable, &owners);
        // Samples without an owner are passed over, and the search through `carriers` spans all
        // the objects, so a platform shared by two of them is listed once.
        for (KGE::GameObject* owner : owners)
            if (owner && std::find(carriers.begin(), carriers.end(), owner) == carriers.end())
                carriers.push_back(owner);
    }
    KGE::LuaPushObjList(L, carriers);
    return 1;
}

// No null entry closes this table, because the span returned below carries its length.
const luaL_Reg kGlobals[] = {
    {"GetPlaceZMinMax", GetPlaceZMinMax},
    {"GetStairsConnectedZMinMax", GetStairsConnectedZMinMax},
    {"GetWalkablePlaceObjects", GetWalkablePlaceObjects},
};

} // namespace

std::span<const luaL_Reg> ConstructionPlacementGlobals()
{
    return kGlobals;
}
