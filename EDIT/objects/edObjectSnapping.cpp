/*
 * Docks an object onto a neighbour by matching spots of the same name, or draws what such a
 * docking would use. SnapObject and PreviewSnap both gather targets through NeighbourTargets and
 * choose with FindBestPair under the game lock, so for the same state the preview shows the pair a
 * snap would take. The search radius and distance tolerances are cached copies of tuning
 * variables, and a changed variable has no effect until UpdateSnapTolerances runs again. Marker
 * cube and colours are built on first drawing.
 */
#include "EDIT/objects/edObjectSnapping.h"

#include "EDIT/core/edEditorCanvas.h"
#include "EDIT/core/edEditorConstants.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/lua/luaTableEnum.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objMap.h"
#include "KSL/core/crGameLock.h"
#include "KSL/math/crAxisAngle.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <string>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace EDIT {

namespace {

// Until the tuning variables are first read.
int32_t g_searchRadius = 5;
// Tolerances are kept squared so that squared distances can be compared without a root: 100 allows
// 10 units across, and 4 allows 2 units of height.
int64_t g_xyTolerance2 = 100;
int64_t g_zTolerance2 = 4;
bool g_tolerancesRead = false;

constexpr int32_t kUnitX = 4096;
constexpr int32_t kFullTurn = 21600; // arc-minutes

bool Contains(KSL::StrID name, const char* part)
{
    return name.c_str() && std::strstr(name.c_str(), part);
}

// The spot takes part in snapping; applying its pair turns the object to face the other spot; its
// pair's angles are not compared.
bool IsSnapSpot(KSL::StrID name)
{
    // The match is case-sensitive, and a "Snaporient" name contains "Snap" as well, so orienting
    // spots pass this test too.
    return Contains(name, "Snap");
}
bool IsSnapOrientSpot(KSL::StrID name)
{
    return Contains(name, "Snaporient");
}
bool IsNoOrientSpot(KSL::StrID name)
{
    return Contains(name, "Noorient");
}

// One spot of a neighbour that an own spot may dock onto.
struct SnapSpot {
    KSL::StrID name;
    KSL::Point position;
    KSL::Point axis;
    int32_t angle = 0;
    int32_t scale = 100;
};

struct SpotRange {
    int32_t first = -1, end = -1;
};

// The spots of the entity's idle state, or of its first state when it has no idle one.
SpotRange GetIdleSpotRange(const KGE::GameObject& object, const KGE::Entity*& entity)
{
    // The range is half open, and a failure leaves it as -1, -1. Callers' loops then run zero
    // times, which is what keeps them from using a null entity.
    SpotRange range;
    entity = object.GetEntity();
    if (!entity)
        return range;
    int32_t state = KGE::GetIdleStateIndex();
    if (state < 0 || !entity->HasState(state))
        state = entity->FirstStateIndex();
    if (state < 0)
        return range;
    entity->GetAllSpotsRange(state, range.first, range.end);
    if (range.first < 0 || range.end <= range.first)
        return {};
    return range;
}

std::vector<KSL::StrID> SnapSpotNames(const KGE::GameObject& object)
{
    std::vector<KSL::StrID> names;
    const KGE::Entity* entity = nullptr;
    const SpotRange range = GetIdleSpotRange(object, entity);
    for (int32_t spot = range.first; spot < range.end; ++spot)
        if (const KSL::StrID name = entity->GetSpotName(spot); IsSnapSpot(name))
            names.push_back(name);
    return names;
}

std::vector<SnapSpot> CollectSnapTargets(const KGE::ObjectVector& neighbours, const std::vector<KSL::StrID>& names)
{
    std::vector<SnapSpot> targets;
    for (KGE::GameObject* neighbour : neighbours) {
        const KGE::Entity* entity = nullptr;
        const SpotRange range = GetIdleSpotRange(*neighbour, entity);
        for (int32_t spot = range.first; spot < range.end; ++spot) {
            const KSL::StrID name = entity->GetSpotName(spot);
            if (std::find(names.begin(), names.end(), name) == names.end())
                continue;
            SnapSpot target;
            target.name = name;
            target.position = neighbour->GetSpotPos(spot);
            int32_t degrees = 0;
            target.axis = KSL::Point(0, 0, KSL::Point::NoHeight);
            neighbour->GetSpotOrientation(spot, degrees, target.axis);
            target.angle = neighbour->GetSpotAngle(spot);
            // Both scales are percentages: an object at 150 with a spot at 80 gives 120.
            target.scale = neighbour->GetWorldScale() * neighbour->GetSpotScale(spot) / 100;
            targets.push_back(target);
        }
    }
    return targets;
}

// The direction of the x axis turned about the axis, in arc-minutes 0 .. 21599.
int32_t TurnedXDirection(const KSL::Point& axis, int32_t angle)
{
    KSL::Point turned;
    KSL::RotateAroundAxisMin(turned, axis, KSL::Point(kUnitX, 0, 0), angle);
    // A negative result is moved up by a full turn, so -5400 becomes 16200. This reduces rotations
    // about different axes to headings in the ground plane that can be subtracted.
    int32_t minutes = KSL::IntAtan2(turned.y, turned.x);
    return minutes < 0 ? minutes + kFullTurn : minutes;
}

// Turns the object so that its spot faces the target spot.
void FaceTarget(KGE::GameObject& object, int32_t spot, const SnapSpot& target)
{
    int32_t degrees = 0;
    KSL::Point axis(0, 0, KSL::Point::NoHeight);
    object.GetSpotOrientation(spot, degrees, axis);
    int32_t a = object.GetSpotAngle(spot), b = target.angle;
    // Angles about the same axis can be compared as they are; with differing axes both are first
    // turned into headings.
    if (!(axis == target.axis)) {
        a = TurnedXDirection(axis, a);
        b = TurnedXDirection(target.axis, target.angle);
    }
    // Rounds to the nearest degree on the absolute value and restores the sign afterwards, so both
    // turning senses round alike: 5430 minutes give 5460 / 60 = 91.
    int32_t turn = (std::abs(b - a) + 30) / 60;
    if (a > b)
        turn = -turn;
    // The extra 180 makes the two spots point at each other instead of the same way. The double
    // remainder keeps the result in 0..359: 10 - 250 + 180 = -60 becomes 300.
    object.SetAngleDeg(((object.GetVisualAngleDeg() + turn + 180) % 360 + 360) % 360, object.GetTime(), 0);
}

struct BestPair {
    bool found = false;
    size_t target = 0;
    int32_t spot = -1;
};

// Tries each target against each own spot of the same name, drops pairs outside a tolerance and
// keeps the lowest fitness. Of equal pairs the first one met stays, so the order of targets
// decides ties.
BestPair FindBestPair(KGE::GameObject& object, const std::vector<SnapSpot>& targets)
{
    BestPair pair;
    if (targets.empty())
        return pair;
    const KGE::Entity* entity = nullptr;
    const SpotRange own = GetIdleSpotRange(object, entity);
    const int64_t weights = int64_t(g_SnapScaleCoef) + g_SnapAngleCoef + g_SnapDistZCoef + g_SnapDistXYCoef;
    int64_t best = 0;
    for (size_t k = 0; k < targets.size(); ++k) {
        const SnapSpot& t = targets[k];
        for (int32_t spot = own.first; spot < own.end; ++spot) {
            if (entity->GetSpotName(spot) != t.name)
                continue;
            const KSL::Point p = object.GetSpotPos(spot);
            const int64_t dz2 = KSL::Point::Sq(p.z - t.position.z);
            const int64_t dxy2 = KSL::Point::Sq(p.x - t.position.x) + KSL::Point::Sq(p.y - t.position.y);
            // The test for a zero scale has to come before the division below.
            if (dz2 > g_zTolerance2 || dxy2 > g_xyTolerance2 || t.scale == 0)
                continue;
            // An own spot at 110 against a target at 100 gives 110, which a tolerance of 5
            // rejects, as only 95 to 105 pass.
            const int64_t ratio = int64_t(object.GetSpotScale(spot)) * 100 / t.scale;
            if (ratio < 100 - g_SnapScaleTolerance || ratio > 100 + g_SnapScaleTolerance)
                continue;
            const int64_t da = IsNoOrientSpot(t.name) ? 0 : std::abs(object.GetSpotAngle(spot) - t.angle) / 60;
            if (da > g_SnapAngleTolerance)
                continue;
            // A weighted mean of distance, height, angle and scale ratio. With all four weights 1,
            // 6 units across, 2 of height, 4 degrees and a ratio of 100 give 112 / 4 = 28. An
            // exact scale match therefore still adds 100 times its weight to the sum.
            const int64_t sum = int64_t(KSL::ISqrt64(uint64_t(dxy2))) * g_SnapDistXYCoef +
                                int64_t(KSL::ISqrt64(uint64_t(dz2))) * g_SnapDistZCoef + g_SnapAngleCoef * da +
                                g_SnapScaleCoef * ratio;
            // Weights that a script set to nothing leave the sum itself as the fitness.
            const int64_t fitness = weights != 0 ? int64_t(uint64_t(sum) / uint64_t(weights)) : sum;
            if (!pair.found || fitness < best) {
                pair = {true, k, spot};
                best = fitness;
            }
        }
    }
    // Even the best pair is refused once its fitness reaches the threshold, so the object then
    // stays where it is.
    if (pair.found && best >= g_SnapDrawWarningFitnessTreshold)
        pair.found = false;
    return pair;
}

void SnapToBestSpot(KGE::GameObject& object, const std::vector<SnapSpot>& targets)
{
    const BestPair pair = FindBestPair(object, targets);
    if (!pair.found)
        return;
    const SnapSpot& target = targets[pair.target];
    if (IsSnapOrientSpot(target.name))
        FaceTarget(object, pair.spot, target);
    // Read only after the turn, because turning the object moves its spot. The object shifts by
    // the remaining gap: a spot at 120 with its target at 125 takes an object from 100 to 105.
    const KSL::Point p = object.GetSpotPos(pair.spot);
    object.SetPosImmediate(target.position - p + object.pos);
}

// The marker cube's corners, relative to the marked point (render units), and the colour names of
// const.CustomGameColors (lower case, blanks as "_") with their colours: built once.
std::vector<std::array<float, 3>> g_SnapBoxVertices;
std::map<std::string, uint32_t> g_SnapColors;
bool g_snapDrawingReady = false;

void FillSnapColors()
{
    if (!KGE::g_pLuaState)
        return;
    KSL::RCPtr<KGE::CValueEnum> colors;
    if (KGE::CreateValueEnum(colors, "const.CustomGameColors"))
        return;
    for (; colors->HasEntry(); colors->Next()) {
        std::string name = colors->GetValueString(lua_gettop(KGE::g_pLuaState));
        for (char& c : name)
            c = c == ' ' ? '_' : char(std::tolower(static_cast<unsigned char>(c)));
        // The table's value is the colour's name and its key the colour number. A name met twice
        // keeps the later number, and a key that is not a number reads as 0.
        g_SnapColors[name] = uint32_t(std::atoi(colors->GetKey().c_str()));
    }
}

// Once per process, under the game lock: the tolerances, the marker cube of const.SnapBoxSize and
// the colour table; later changes of either leave them as they are.
void InitSnapDrawing()
{
    // PreviewSnap and DrawSnapSpots already hold this lock when they get here, so it must be one
    // the same thread can enter again.
    KSL::ScopedLock lock(KGE::g_GameLock);
    if (g_snapDrawingReady)
        return;
    g_snapDrawingReady = true;
    UpdateSnapTolerances();
    BuildBoxTriangles(g_SnapBoxSize.GetValue());
    FillSnapColors();
    // Keeps a "red" from the table if there is one and otherwise adds it, so the fallback lookup
    // in GetSnapSpotColor cannot throw even when the table could not be read.
    g_SnapColors.emplace("red", 0u);
}

uint32_t GetSnapSpotColor(KSL::StrID name)
{
    InitSnapDrawing();
    std::string lower = name.c_str() ? name.c_str() : "";
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // The map is sorted, so the alphabetically first key found in the name wins: with keys "blue"
    // and "light_blue", a name containing "light_blue" gets the colour of "blue".
    for (const auto& [key, colour] : g_SnapColors)
        if (lower.find(key) != std::string::npos)
            return colour;
    return g_SnapColors.at("red");
}

void DrawSnapLine(IEditorCanvas& canvas, const KSL::Point& a, const KSL::Point& b, uint32_t colour)
{
    canvas.Begin(IEditorCanvas::kLineList);
    canvas.SetColor(colour);
    // World units become render units, a hundredth of their size: 250 is drawn at 2.5.
    canvas.Vertex(float(b.x) * 0.01f, float(b.y) * 0.01f, float(b.z) * 0.01f);
    canvas.Vertex(float(a.x) * 0.01f, float(a.y) * 0.01f, float(a.z) * 0.01f);
    canvas.End();
}

void DrawSnapBox(IEditorCanvas& canvas, const KSL::Point& point, uint32_t colour)
{
    InitSnapDrawing();
    const float c[3] = {float(point.x) * 0.01f, float(point.y) * 0.01f, float(point.z) * 0.01f};
    canvas.Begin(IEditorCanvas::kTriangleList);
    canvas.SetColor(colour);
    for (const auto& v : g_SnapBoxVertices)
        canvas.Vertex(c[0] + v[0], c[1] + v[1], c[2] + v[2]);
    canvas.End();
}

} // namespace

// A corner's number carries its signs in three bits, 1 for x, 2 for y and 4 for z, so corner 5 is
// (+half, -half, +half). Each face is split into two triangles along its first and third corners,
// 36 vertices in all. The old list is cleared first, so a further call replaces the cube.
void BuildBoxTriangles(float edge)
{
    const float half = edge / 2;
    static constexpr int kFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                         {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    g_SnapBoxVertices.clear();
    for (const auto& face : kFaces)
        for (int i : {0, 1, 2, 0, 2, 3}) {
            const int corner = face[i];
            g_SnapBoxVertices.push_back(
                {corner & 1 ? half : -half, corner & 2 ? half : -half, corner & 4 ? half : -half});
        }
}

void UpdateSnapTolerances()
{
    g_tolerancesRead = true;
    // The variables are multiplied by 100 into world units and saturated to 32 bits before
    // squaring: a tolerance of 0.25 becomes 25 and is stored as 625.
    g_searchRadius = KSL::SaturateToInt32(g_SnapRadius * 100.0);
    g_xyTolerance2 = KSL::Point::Sq(KSL::SaturateToInt32(g_SnapDistXYTolerance * 100.0));
    g_zTolerance2 = KSL::Point::Sq(KSL::SaturateToInt32(g_SnapDistZTolerance * 100.0));
}

namespace {

std::vector<SnapSpot> NeighbourTargets(KGE::GameObject& object)
{
    if (!g_tolerancesRead)
        UpdateSnapTolerances();
    KGE::IMap* map = KGE::GameObject::GetMap();
    if (!map)
        return {};
    KSL::Point centre;
    int32_t radius = 0;
    object.GetWorldBSphere(centre, radius);
    KGE::ObjectVector neighbours;
    // The object's own bounding radius is added because its spots may lie well away from its
    // position, out where a neighbour would dock.
    map->CollectCircle(object.pos, g_searchRadius + radius, neighbours, KGE::efEditorSnappable, 0xFFFFFFFFu);
    // The search circle is centred on the object itself; left in the list, its own spots would
    // match themselves at distance zero.
    std::erase(neighbours, &object);
    return CollectSnapTargets(neighbours, SnapSpotNames(object));
}

} // namespace

void SnapObject(KGE::GameObject* object)
{
    if (!object || !(object->enumFlags & KGE::efEditorSnappable))
        return;
    KSL::ScopedLock lock(KGE::g_GameLock);
    SnapToBestSpot(*object, NeighbourTargets(*object));
}

void PreviewSnap(KGE::GameObject* object, IEditorCanvas& canvas)
{
    if (!object || !(object->enumFlags & KGE::efEditorSnappable))
        return;
    KSL::ScopedLock lock(KGE::g_GameLock);
    const std::vector<SnapSpot> targets = NeighbourTargets(*object);
    const BestPair pair = FindBestPair(*object, targets);
    if (pair.found) {
        const SnapSpot& target = targets[pair.target];
        DrawSnapLine(canvas, target.position, object->GetSpotPos(pair.spot), GetSnapSpotColor(target.name));
    }
    // Marks the targets found even when no pair is good enough for a line, which shows where
    // docking would be possible.
    for (const SnapSpot& target : targets)
        DrawSnapBox(canvas, target.position, GetSnapSpotColor(target.name));
}

// The list must hold no null pointers, as each entry is dereferenced without a test.
void DrawSnapSpots(const std::vector<KGE::GameObject*>& objects, IEditorCanvas& canvas)
{
    KSL::ScopedLock lock(KGE::g_GameLock);
    for (KGE::GameObject* object : objects) {
        const KGE::Entity* entity = nullptr;
        const SpotRange range = GetIdleSpotRange(*object, entity);
        for (int32_t spot = range.first; spot < range.end; ++spot) {
            const KSL::StrID name = entity->GetSpotName(spot);
            if (!IsSnapSpot(name))
                continue;
            KSL::Point position = object->GetSpotPos(spot);
            // Without this the sentinel for a missing height would be drawn as if it were a real
            // one.
            if (!position.HasHeight())
                position.z = object->GetVisualPos().z;
            DrawSnapBox(canvas, position, GetSnapSpotColor(name));
        }
    }
}

} // namespace EDIT
