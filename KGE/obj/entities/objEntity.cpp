/*
 * Holds the loaded entities and answers questions about their states, spots, surfaces and bounds.
 * Names are interned into g_EntityTables as small indices, and an entity's stateMap turns a state
 * index into an own state or a link to a parent. ResolveInheritance builds that map, the spot
 * ranges and the surface boxes, parents first. State names and spot types must be interned before
 * it runs, because it sizes its tables by their counts at that moment. After that, state lookups
 * go through GetState and spot lookups through GetSpot, which both understand inherited indices.
 */
#include "KGE/obj/entities/objEntity.h"

#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaState.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crSync.h"
#include "KSL/fs/fsGlobal.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>

namespace KGE {

KSL::DebugCategory g_catEntity(KSL::DebugCategory::kAll, "KGE_Entity");
// The one set of tables behind the lookups here: state and spot-type names, entities by name, load
// order and overall bounds. FreeAllEntities resets it as a whole.
EntityTables g_EntityTables;

namespace {

// A name's position is its surface type number and also its bit in surfaceMask, so the order must
// not change: "terrain" is type 0, "gate" is type 5.
const char* const kSurfaceNames[kSurfaceTypes] = {
    "terrain",   "collision", "build",      "clear_road", "height",    "gate", "service", "occluder", "selection",
    "minheight", "maxheight", "scafheight", "",           "blockpass", "walk", "sail",    "road",     ""};

// Guards s_invalidSpotEntities, which const spot lookups write to through ReportInvalidSpot.
KSL::CriticalSection s_invalidSpotLock;
std::set<std::string> s_invalidSpotEntities;

bool InTable(int32_t index)
{
    return index >= 0 && index < g_EntityTables.stateCount;
}

} // namespace

// ----------------------------------------------------------------------------- State

Entity::State::State() = default;

// Copies member by member, with the IPersistent base built afresh rather than copied. A member
// added to State must be listed here too, or copies will not carry its value.
Entity::State::State(const State& other)
    : KSL::IPersistent(),
      occluderCount(other.occluderCount),
      name(other.name),
      meshDesc(other.meshDesc),
      lods(other.lods),
      fadeMin(other.fadeMin),
      fadeMax(other.fadeMax),
      anim(other.anim),
      flags(other.flags),
      stepLength(other.stepLength),
      stepVector(other.stepVector),
      spotRanges(other.spotRanges),
      spotFirst(other.spotFirst),
      spotEnd(other.spotEnd),
      singleSpotType(other.singleSpotType),
      singleSpot(other.singleSpot),
      surfaces(other.surfaces),
      surfaceHash(other.surfaceHash),
      surfaceMask(other.surfaceMask),
      surfaceRadius(other.surfaceRadius),
      duration(other.duration),
      actionTime(other.actionTime),
      speed(other.speed),
      soundDesc(other.soundDesc),
      bsphereCentre(other.bsphereCentre),
      bsphereRadius(other.bsphereRadius),
      bboxMin(other.bboxMin),
      bboxMax(other.bboxMax),
      width(other.width),
      height(other.height),
      sortKey(other.sortKey),
      collisionSpheres(other.collisionSpheres),
      collisionBoxes(other.collisionBoxes),
      moments(other.moments),
      terrainDecal(other.terrainDecal),
      looping(other.looping)
{
    // A plain array cannot be copied in the initializer list, so the bounds follow in the body.
    std::copy(std::begin(other.surfaceBounds), std::end(other.surfaceBounds), surfaceBounds);
}

// Compares x and y only; the height range, elements 2 and 5, plays no part. The order of the six
// values is min x, y, z, then max x, y, z.
bool Entity::State::HasSurfaceBounds() const
{
    return surfaceBounds[0] <= surfaceBounds[3] && surfaceBounds[1] <= surfaceBounds[4];
}

// Takes the distance from the origin to the farthest of the four ground corners. With x from -30
// to 40 and y from -10 to 30 the corner (40, 30) gives 50. The radius only grows here, so an
// earlier larger value stays.
void Entity::State::UpdateSurfaceRadius()
{
    // A corner past the 32-bit range away reads as the largest radius.
    for (int corner = 0; corner < 4; ++corner) {
        // Bit 0 of the corner number picks min or max x and bit 1 picks min or max y, so corner 2
        // is (min x, max y).
        const KSL::Point cornerPoint(surfaceBounds[(corner & 1) ? 3 : 0], surfaceBounds[(corner & 2) ? 4 : 1]);
        surfaceRadius = std::max(surfaceRadius, cornerPoint.Len2D());
    }
}

// Rebuilds the mask from nothing, so it must run again after surfaces are added or removed.
// Surfaces of types 0 and 2 alone give 1 + 4 = 5.
void Entity::State::UpdateSurfaceMask()
{
    surfaceMask = 0;
    for (int type = 0; type < kSurfaceTypes; ++type)
        if (!surfaces[type].empty())
            surfaceMask |= 1u << type;
}

namespace {

// A box of no size on all three axes counts as not yet started, wherever it lies. The callers then
// replace it instead of growing it, so that its old position does not stretch the result.
bool IsNewBounds(const int32_t bounds[6])
{
    return bounds[0] == bounds[3] && bounds[1] == bounds[4] && bounds[2] == bounds[5];
}

// Height is taken in only from a point that has one; otherwise the NoHeight marker would be mixed
// into the z range as if it were a coordinate.
void GrowBounds(int32_t bounds[6], const KSL::Point& p)
{
    bounds[0] = std::min(bounds[0], p.x);
    bounds[1] = std::min(bounds[1], p.y);
    bounds[3] = std::max(bounds[3], p.x);
    bounds[4] = std::max(bounds[4], p.y);
    if (p.HasHeight()) {
        bounds[2] = std::min(bounds[2], p.z);
        bounds[5] = std::max(bounds[5], p.z);
    }
}

void SetBounds(int32_t bounds[6], const KSL::Point& lo, const KSL::Point& hi)
{
    bounds[0] = lo.x;
    bounds[1] = lo.y;
    bounds[2] = lo.z;
    bounds[3] = hi.x;
    bounds[4] = hi.y;
    bounds[5] = hi.z;
}

} // namespace

// Widens the surface bounds by the box around each sphere, then refreshes the radius from the
// result. A sphere at x = 100 with radius 30 covers x from 70 to 130.
void Entity::State::AddCollisionSpheres()
{
    for (const CollisionSphere& sphere : collisionSpheres) {
        // A sphere without height keeps the marker in both corners; adding or subtracting the
        // radius would turn it into an ordinary looking height.
        const bool high = sphere.z != KSL::Point::NoHeight;
        const KSL::Point lo(sphere.x - sphere.radius, sphere.y - sphere.radius,
                            high ? sphere.z - sphere.radius : KSL::Point::NoHeight);
        const KSL::Point hi(sphere.x + sphere.radius, sphere.y + sphere.radius,
                            high ? sphere.z + sphere.radius : KSL::Point::NoHeight);
        if (IsNewBounds(surfaceBounds)) {
            SetBounds(surfaceBounds, lo, hi);
        } else {
            GrowBounds(surfaceBounds, lo);
            GrowBounds(surfaceBounds, hi);
        }
    }
    UpdateSurfaceRadius();
}

// Widens the surface bounds by the eight corners of each box. p[0] is the centre and p[1] to p[3]
// are full edge vectors, of which half is added or taken away.
void Entity::State::AddCollisionBoxes()
{
    for (const CollisionBox& box : collisionBoxes) {
        auto corner = [&](int sx, int sy, int sz) {
            auto coordinate = [&](int axis) {
                auto c = [&](const KSL::Point& p) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
                // With a centre x of 100 and only p[1] reaching along x, by 40, the corners lie at
                // 80 and 120. The cast then drops any fraction towards zero.
                const float value = float(c(box.p[0])) + sx * float(c(box.p[1])) * 0.5f +
                                    sy * float(c(box.p[2])) * 0.5f + sz * float(c(box.p[3])) * 0.5f;
                return static_cast<int32_t>(value);
            };
            return KSL::Point(coordinate(0), coordinate(1), coordinate(2));
        };
        if (IsNewBounds(surfaceBounds))
            SetBounds(surfaceBounds, corner(-1, -1, -1), corner(1, 1, 1));
        // The two corners that start the box need not be its lowest and highest when edges are
        // slanted or point backwards. Growing by all eight puts minimum and maximum right.
        for (int i = 0; i < 8; ++i)
            GrowBounds(surfaceBounds, corner(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1));
    }
    UpdateSurfaceRadius();
}

// ----------------------------------------------------------------------------- Entity

Entity::Entity() : baseState(std::make_unique<State>()) {}
Entity::~Entity() = default;

KSL::StrID Entity::SurfaceTypeName(int32_t type)
{
    return type >= 0 && type < kSurfaceTypes ? KSL::StrID(kSurfaceNames[type]) : KSL::StrID();
}

// Ignores case and leaves type untouched when nothing matches. The test of the first character
// passes over nameless entries, so an empty name finds no type.
bool Entity::SurfaceTypeIndex(const char* name, int32_t& type)
{
    for (int i = 0; i < kSurfaceTypes; ++i)
        if (kSurfaceNames[i][0] && strcasecmp(kSurfaceNames[i], name) == 0) {
            type = i;
            return true;
        }
    return false;
}

// Follows the map entry for the index: 0 means no such state, a positive n is states[n - 1], a
// negative -n is inherits[n - 1]. So 3 gives states[2], and -2 continues in the parent of
// inherits[1] with the same index, since state indices are shared by all entities. The result is
// the holder's own State, not a copy, so writing to an inherited one changes the parent.
Entity::State* Entity::GetState(bool meshView, int32_t index) const
{
    const Entity* entity = this;
    // The pack loader and the compiler refuse inheritance cycles, so the walk ends; the bound only
    // guards against a chain longer than any real one.
    for (int depth = 0; depth < 64; ++depth) {
        // An empty map is the short form for an entity whose single state answers to the idle
        // index.
        if (entity->stateMap.empty())
            return index == g_EntityTables.idleState && !entity->states.empty() ? const_cast<State*>(&entity->states[0])
                                                                                : nullptr;
        // The map has the size stateCount had when it was built, so an index interned later can
        // pass InTable and still lie beyond its end.
        if (!InTable(index) || static_cast<size_t>(index) >= entity->stateMap.size())
            return nullptr;
        const int32_t entry = entity->stateMap[static_cast<size_t>(index)];
        if (entry > 0)
            return static_cast<size_t>(entry) <= entity->states.size()
                       ? const_cast<State*>(&entity->states[static_cast<size_t>(entry - 1)])
                       : nullptr;
        if (entry == 0 || entry < -kMaxInherits)
            return nullptr;
        const Inherit& record = entity->inherits[static_cast<size_t>(-entry - 1)];
        // A mesh view stops at this entity's record and takes the state kept there, which may be
        // null, instead of walking on to the parent.
        if (meshView)
            return record.meshState.get();
        if (!record.parent)
            return nullptr;
        entity = record.parent;
    }
    return nullptr;
}

// Reads the map alone and does not follow links, so true for an inherited state says that a link
// exists, not that GetState will return non-null.
bool Entity::HasState(int32_t index) const
{
    if (!InTable(index))
        return false;
    if (stateMap.empty())
        return index == g_EntityTables.idleState;
    return static_cast<size_t>(index) < stateMap.size() && stateMap[static_cast<size_t>(index)] != 0;
}

bool Entity::IsStateInherited(int32_t index) const
{
    return !stateMap.empty() && InTable(index) && static_cast<size_t>(index) < stateMap.size() &&
           stateMap[static_cast<size_t>(index)] < 0;
}

Entity* Entity::GetInheritParent(int32_t index) const
{
    if (!IsStateInherited(index))
        return nullptr;
    // Undoes the -(k + 1) coding of the map: entry -2 gives record 1. This is the direct parent,
    // which may itself inherit the state.
    const int32_t record = -stateMap[static_cast<size_t>(index)] - 1;
    return record < kMaxInherits ? inherits[static_cast<size_t>(record)].parent : nullptr;
}

// Start with -1 and pass each result back in; -1 also marks the end. With an empty map the idle
// index comes once, as any index from idle upwards ends the walk.
int32_t Entity::NextStateIndex(int32_t index) const
{
    if (stateMap.empty()) {
        const int32_t idle = g_EntityTables.idleState;
        return index < idle ? idle : -1;
    }
    for (int32_t i = std::max(index + 1, 0); i < static_cast<int32_t>(stateMap.size()); ++i)
        if (stateMap[static_cast<size_t>(i)] != 0)
            return i;
    return -1;
}

void Entity::GetStateIndices(std::vector<int32_t>& out) const
{
    out.clear();
    for (int32_t i = NextStateIndex(-1); i >= 0; i = NextStateIndex(i))
        out.push_back(i);
}

KSL::StrID Entity::StateName(int32_t index)
{
    const auto& names = g_EntityTables.stateNames;
    if (index < 0 || static_cast<size_t>(index) >= names.size())
        return KSL::StrID("--invalid state--");
    return names[static_cast<size_t>(index)];
}

// A linear search through the names, returning -1 for an unknown one; better done once than
// repeatedly for the same name.
int32_t Entity::StateIndex(KSL::StrID name)
{
    const auto& names = g_EntityTables.stateNames;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return static_cast<int32_t>(i);
    return -1;
}

// An inherited state belongs to the parent, so this entity's own sound for it is kept apart in
// inheritedSounds and asked first. Without one the parent's sound is used.
KSL::StrID Entity::GetStateSound(int32_t index) const
{
    if (IsStateInherited(index)) {
        auto found = inheritedSounds.find(index);
        if (found != inheritedSounds.end())
            return found->second;
    }
    const State* state = GetState(false, index);
    return state ? state->soundDesc : KSL::StrID();
}

bool Entity::HasOnlyIdleState() const
{
    const int32_t idle = g_EntityTables.idleState;
    return totalStateCount == 1 && InTable(idle) &&
           (stateMap.empty() || (static_cast<size_t>(idle) < stateMap.size() && stateMap[static_cast<size_t>(idle)]));
}

// Own spots are numbered from 0. Spot s of inheritance record r, counted from 1, has the index r *
// kInheritedSpotBase + s, so spot 7 of the second record is 2 * kInheritedSpotBase + 7. Own spots
// are tried first, so their count must stay within kInheritedSpotBase for the two ranges not to
// overlap.
const Entity::Attach* Entity::GetSpot(int32_t index) const
{
    if (index >= 0 && static_cast<size_t>(index) < spots.size())
        return &spots[static_cast<size_t>(index)];
    if (index >= kInheritedSpotBase) {
        const int32_t record = index / kInheritedSpotBase;
        const int32_t spot = index % kInheritedSpotBase;
        if (record <= kMaxInherits) {
            const Entity* parent = inherits[static_cast<size_t>(record - 1)].parent;
            if (parent && static_cast<size_t>(spot) < parent->spots.size())
                return &parent->spots[static_cast<size_t>(spot)];
        }
    }
    // -1 is the usual answer for "no spot" and passes silently; other indices that miss are
    // reported.
    if (index != -1)
        ReportInvalidSpot();
    return nullptr;
}

KSL::StrID Entity::GetSpotName(int32_t index) const
{
    const Attach* spot = GetSpot(index);
    return spot ? spot->name : KSL::StrID();
}

KSL::StrID Entity::GetSpotNote(int32_t index) const
{
    const Attach* spot = GetSpot(index);
    return spot ? spot->note : KSL::StrID();
}

KSL::StrID Entity::GetSpotBone(int32_t index) const
{
    const Attach* spot = GetSpot(index);
    return spot ? spot->bone : KSL::StrID();
}

KSL::Point Entity::GetSpotLocalPos(int32_t index) const
{
    const Attach* spot = GetSpot(index);
    return spot ? spot->pos : KSL::Point(0, 0, 0);
}

int32_t Entity::GetSpotAngle(int32_t index) const
{
    const Attach* spot = GetSpot(index);
    return spot ? spot->angle : 0;
}

int32_t Entity::GetSpotRotation(int32_t index) const
{
    const Attach* spot = GetSpot(index);
    return spot ? spot->rotation : 0;
}

// A missing spot gives 100, the neutral percentage, rather than 0, which would shrink whatever is
// scaled by it to nothing.
int32_t Entity::GetSpotScale(int32_t index) const
{
    const Attach* spot = GetSpot(index);
    return spot ? spot->scale : 100;
}

const float* Entity::GetSpotMatrix(int32_t index) const
{
    // A static default spot supplies the matrix for a missing index, so the returned pointer is
    // never null and outlives the call.
    static const Attach kNoSpot;
    const Attach* spot = GetSpot(index);
    return (spot ? spot : &kNoSpot)->matrix;
}

KSL::Point Entity::GetSpotAxis(int32_t index) const
{
    // The result is not needed; the call is there so that a bad index gets reported. The axis is
    // the same for every spot.
    GetSpot(index);
    return KSL::Point(0, 0, 4096);
}

int32_t Entity::GetSpotType(int32_t index) const
{
    const Attach* spot = GetSpot(index);
    return spot ? SpotTypeId(spot->name) : -1;
}

// Gives a half-open range, end not included. Nothing found can read as (-1, -1), as (0, 0), or as
// an equal pair moved by the inherited shift, so callers should test end > first and not first
// alone.
void Entity::GetSpotRange(int32_t index, int32_t spotType, int32_t& first, int32_t& end) const
{
    first = end = -1;
    const State* state = GetState(false, index);
    if (!state) {
        first = end = 0;
        return;
    }
    // In 64 bits: a spot type id from a script may lie anywhere below the base.
    const int64_t type = int64_t{spotType} - kSpotTypeBase;
    if (!state->spotRanges.empty()) {
        // An id outside the table names no spot type: no range rather than a read past the array.
        if (type < 0 || static_cast<size_t>(type) >= state->spotRanges.size())
            return;
        first = state->spotRanges[static_cast<size_t>(type)][0];
        end = state->spotRanges[static_cast<size_t>(type)][1];
    } else if (state->singleSpot >= 0) {
        // A state with a single spot has no table, only that spot and its type, and any other type
        // gets the empty range.
        if (type != state->singleSpotType)
            return;
        first = state->singleSpot;
        end = state->singleSpot + 1;
    } else {
        return;
    }
    if (IsStateInherited(index)) {
        // Moves the parent's numbers into the range GetSpot decodes. With map entry -2 the range 3
        // to 5 becomes 2 * kInheritedSpotBase + 3 to 2 * kInheritedSpotBase + 5.
        const int32_t shift = kInheritedSpotBase * -stateMap[static_cast<size_t>(index)];
        first += shift;
        end += shift;
    }
}

void Entity::GetAllSpotsRange(int32_t index, int32_t& first, int32_t& end) const
{
    const State* state = GetState(false, index);
    first = state ? state->spotFirst : 0;
    end = state ? state->spotEnd : 0;
    if (state && IsStateInherited(index)) {
        const int32_t shift = kInheritedSpotBase * -stateMap[static_cast<size_t>(index)];
        first += shift;
        end += shift;
    }
}

KSL::StrID Entity::SpotTypeName(int32_t spotType)
{
    const int64_t index = int64_t{spotType} - kSpotTypeBase;
    const auto& names = g_EntityTables.spotTypeNames;
    return index >= 0 && static_cast<size_t>(index) < names.size() ? names[static_cast<size_t>(index)] : KSL::StrID();
}

// Public ids are the table index plus kSpotTypeBase, while InternSpotType returns the bare index;
// the two must not be mixed. An unknown name gives -1.
int32_t Entity::SpotTypeId(KSL::StrID name)
{
    auto found = g_EntityTables.spotTypes.find(name);
    return found == g_EntityTables.spotTypes.end() ? -1 : found->second + kSpotTypeBase;
}

void Entity::ReportInvalidSpot() const
{
    KSL::ScopedLock lock(s_invalidSpotLock);
    // insert tells whether the name is new, so each entity is reported once however often scripts
    // repeat the bad access.
    if (s_invalidSpotEntities.insert(name.c_str()).second)
        KSL_PRINTF(g_catEntity, "Invalid spot accessed for entity %s\n", name.c_str());
}

// Prepares the lookup for GetSpotRange: nothing for no spots, two fields for one spot, and a table
// with one entry per spot type for more.
void Entity::BuildStateSpotRanges(State& state) const
{
    state.spotRanges.clear();
    state.singleSpot = state.singleSpotType = -1;
    const int32_t count = state.spotEnd - state.spotFirst;
    if (count == 1) {
        state.singleSpot = state.spotFirst;
        const int32_t type = SpotTypeId(spots[state.spotFirst].name);
        state.singleSpotType = type < 0 ? -1 : type - kSpotTypeBase;
        return;
    }
    if (count < 2)
        return;
    // Types the state lacks keep {0, 0}, which reads as empty.
    state.spotRanges.assign(g_EntityTables.spotTypeNames.size(), {0, 0});
    // Each run of equal names becomes one range, so spots of a type must stand next to each other;
    // a later run of the same name replaces the earlier. Names A, A, B from index 4 give A the
    // range 4 to 6 and B 6 to 7.
    for (int32_t i = state.spotFirst; i < state.spotEnd;) {
        int32_t runEnd = i + 1;
        while (runEnd < state.spotEnd && spots[static_cast<size_t>(runEnd)].name == spots[static_cast<size_t>(i)].name)
            ++runEnd;
        const int32_t type = SpotTypeId(spots[static_cast<size_t>(i)].name) - kSpotTypeBase;
        if (type >= 0 && static_cast<size_t>(type) < state.spotRanges.size())
            state.spotRanges[static_cast<size_t>(type)] = {static_cast<uint16_t>(i), static_cast<uint16_t>(runEnd)};
        i = runEnd;
    }
}

void Entity::BuildSpotRanges()
{
    if (baseState)
        BuildStateSpotRanges(*baseState);
    for (int32_t i = 0; i < ownStateCount && static_cast<size_t>(i) < states.size(); ++i)
        BuildStateSpotRanges(states[static_cast<size_t>(i)]);
}

// Takes the farthest reach of the own states' bounding spheres from the origin: a centre 50 away
// with radius 20 reaches 70. The extent over all entities only grows, so replacing a large entity
// does not lower it.
void Entity::ComputeExtent()
{
    extent = 0;
    for (int32_t i = 0; i < ownStateCount && static_cast<size_t>(i) < states.size(); ++i) {
        const State& state = states[static_cast<size_t>(i)];
        extent = std::max(extent, state.bsphereCentre.Len() + state.bsphereRadius);
    }
    g_EntityTables.entitiesMaxExtent = std::max(g_EntityTables.entitiesMaxExtent, extent);
}

// Remembers misses as well as hits, so a file created after the first question stays unseen while
// its entry is kept.
bool Entity::CachedFileExists(const std::string& file)
{
    auto found = fileExists.find(file);
    if (found != fileExists.end())
        return found->second;
    const bool exists = KSL::FS::Exists(file.c_str());
    fileExists[file] = exists;
    return exists;
}

namespace {

// Entities whose resolution is running: a parent met again there closes an inheritance cycle.
std::set<const Entity*> s_resolving;

} // namespace

// Needs a finished stateMap, since it walks the states through it. The file name joins this
// entity's name with the state's, so an heir can have its own sound for a parent's state.
void Entity::LookUpStateSounds()
{
    inheritedSounds.clear();
    for (int32_t index = NextStateIndex(-1); index >= 0; index = NextStateIndex(index)) {
        State* state = GetState(false, index);
        if (!state)
            continue;
        const std::string file =
            std::string("Data/Sounds/Entities/") + name.c_str() + "_" + state->name.c_str() + ".xml";
        if (!CachedFileExists(file))
            continue;
        const KSL::StrID id((std::string(name.c_str()) + "_" + state->name.c_str()).c_str());
        // For an inherited state GetState returned the parent's object, and writing soundDesc
        // there would change the sound for the parent and its other heirs.
        if (IsStateInherited(index))
            inheritedSounds[index] = id;
        else
            state->soundDesc = id;
    }
}

// Links the parents by name, merges their states into the map and derives the spot ranges and
// surface bounds. It runs once per entity; later calls return at once, so several heirs can share
// a parent.
void Entity::ResolveInheritance()
{
    if (resolved)
        return;
    resolved = true;
    // Stays in the set until the end of the method, so a parent found here is one whose own
    // resolution led to this entity.
    s_resolving.insert(this);
    totalStateCount = ownStateCount;
    singleIdle = true;
    for (Inherit& record : inherits) {
        if (record.name.empty())
            break;
        auto found = g_EntityTables.entities.find(KSL::StrID(record.name.c_str()));
        Entity* parent = found == g_EntityTables.entities.end() ? nullptr : found->second;
        if (parent && s_resolving.count(parent)) {
            KSL_ERROR(g_catEntity, "Inheritance cycle through entity: %s\n", record.name.c_str());
            parent = nullptr;
        }
        record.parent = parent;
        if (!parent) {
            KSL_ERROR(g_catEntity, "Could not load inherit entity: %s\n", record.name.c_str());
            continue;
        }
        // The parent must be complete first, because its state count and state indices are read
        // below.
        parent->ResolveInheritance();
        record.name.clear();
        if (!parent->HasOnlyIdleState())
            singleIdle = false;
    }
    if (!HasOnlyIdleState())
        singleIdle = false;
    stateMap.clear();
    // When this entity and its parents each pass HasOnlyIdleState, the map stays empty and the
    // lookups take their short path.
    if (!singleIdle) {
        stateMap.assign(static_cast<size_t>(g_EntityTables.stateCount), 0);
        for (int32_t i = 0; i < ownStateCount && static_cast<size_t>(i) < states.size(); ++i) {
            const int32_t index = StateIndex(states[static_cast<size_t>(i)].name);
            // Stored as i + 1 because 0 is reserved for a state the entity does not have.
            if (index >= 0 && static_cast<size_t>(index) < stateMap.size())
                stateMap[static_cast<size_t>(index)] = i + 1;
        }
        for (int k = 0; k < kMaxInherits && inherits[static_cast<size_t>(k)].parent; ++k) {
            std::vector<int32_t> indices;
            inherits[static_cast<size_t>(k)].parent->GetStateIndices(indices);
            // Only free entries are filled, so own states win over inherited ones and an earlier
            // record over a later one. The negative number is the record's place counted from 1.
            for (int32_t index : indices)
                if (static_cast<size_t>(index) < stateMap.size() && stateMap[static_cast<size_t>(index)] == 0) {
                    stateMap[static_cast<size_t>(index)] = -(k + 1);
                    ++totalStateCount;
                }
        }
        LookUpStateSounds();
    }
    BuildSpotRanges();
    hasOccluders = false;
    for (int32_t i = 0; i < ownStateCount && static_cast<size_t>(i) < states.size(); ++i) {
        State& state = states[static_cast<size_t>(i)];
        state.occluderCount = static_cast<int32_t>(state.surfaces[kSurfOccluder].size());
        hasOccluders |= state.occluderCount > 0;
        if (state.HasSurfaceBounds()) {
            const int32_t* b = state.surfaceBounds;
            // The entity's box is the union of its own states' bounds; parents add theirs to the
            // overall box when they are resolved.
            const KSL::Box bounds(KSL::Point(b[0], b[1], b[2]), KSL::Point(b[3], b[4], b[5]));
            if (surfaceBox.IsEmpty())
                surfaceBox = bounds;
            else
                surfaceBox.AddBox(bounds);
        }
    }
    if (!surfaceBox.IsEmpty()) {
        KSL::Box& all = g_EntityTables.entitiesBox;
        if (all.IsEmpty())
            all = surfaceBox;
        else
            all.AddBox(surfaceBox);
        // Widened to 64 bits before abs and the squares, as the lowest 32-bit value has no
        // positive counterpart and the squares would overflow.
        const int64_t x = std::max(std::abs(int64_t(all.min.x)), std::abs(int64_t(all.max.x)));
        const int64_t y = std::max(std::abs(int64_t(all.min.y)), std::abs(int64_t(all.max.y)));
        // Measures to the farthest corner the overall box could have: x from -300 to 200 and y
        // from -100 to 400 give 300 and 400, so 500.
        const int32_t radius = KSL::Point::DistanceOf(
            KSL::Point::SumOfSquares(static_cast<uint64_t>(x * x), static_cast<uint64_t>(y * y)));
        g_EntityTables.entitiesRadius = std::max(g_EntityTables.entitiesRadius, radius);
    }
    s_resolving.erase(this);
}

// ----------------------------------------------------------------------------- tables

Entity* FindEntity(KSL::StrID name)
{
    if (name == KSL::g_EmptyStrID)
        return nullptr;
    auto found = g_EntityTables.entities.find(name);
    return found == g_EntityTables.entities.end() ? nullptr : found->second;
}

// Null when no entity named "error" is loaded, so callers must check.
Entity* GetErrorEntity()
{
    return FindEntity(KSL::StrID("error"));
}

int32_t GetIdleStateIndex()
{
    return g_EntityTables.idleState;
}

int32_t GetOriginSpotType()
{
    return g_EntityTables.originSpot;
}

void GetEntitiesBox(KSL::Box& box)
{
    box = g_EntityTables.entitiesBox;
}

int32_t GetEntitiesRadius()
{
    return g_EntityTables.entitiesRadius;
}

int32_t GetEntitiesMaxExtent()
{
    return g_EntityTables.entitiesMaxExtent;
}

int32_t GetLoadedEntityCount()
{
    return static_cast<int32_t>(g_EntityTables.loadOrder.size());
}

KSL::StrID GetLoadedEntityName(int32_t i)
{
    const auto& order = g_EntityTables.loadOrder;
    return i >= 0 && static_cast<size_t>(i) < order.size() ? order[static_cast<size_t>(i)] : KSL::StrID();
}

// Sets the name alone and fills any gap with empty names; stateCount and stateIndexMap are left to
// InternStateName.
void SetStateName(int32_t index, KSL::StrID name)
{
    if (index < 0)
        return;
    auto& names = g_EntityTables.stateNames;
    if (static_cast<size_t>(index) >= names.size())
        names.resize(static_cast<size_t>(index) + 1);
    names[static_cast<size_t>(index)] = name;
}

// Takes ownership of the entity. A new name joins the load order; a known one keeps its place
// there while the old entity is replaced and deleted.
void EnterEntity(KSL::StrID name, Entity* entity)
{
    auto& entities = g_EntityTables.entities;
    auto found = entities.find(name);
    if (found == entities.end()) {
        entities[name] = entity;
        g_EntityTables.loadOrder.push_back(name);
        return;
    }
    Entity* old = found->second;
    found->second = entity;
    // Heirs point straight at the old entity, so their records must be redirected before it is
    // deleted. Pointers held elsewhere are not updated.
    for (auto& [other, e] : entities)
        for (Entity::Inherit& record : e->inherits)
            if (record.parent == old)
                record.parent = entity;
    delete old;
}

// Deletes the entities and resets the tables, interned names included, so state and spot-type
// indices from before must not be used afterwards.
void FreeAllEntities()
{
    for (auto& [name, entity] : g_EntityTables.entities)
        delete entity;
    g_EntityTables = EntityTables();
}

// Returns the known index or hands out the next one, starting from stateCount. Maps built earlier
// do not grow with it.
int32_t InternStateName(KSL::StrID name)
{
    EntityTables& tables = g_EntityTables;
    auto found = tables.stateIndexMap.find(name);
    if (found != tables.stateIndexMap.end())
        return found->second;
    const int32_t index = tables.stateCount++;
    tables.stateIndexMap[name] = index;
    SetStateName(index, name);
    // The idle index is caught here, in any letter case, because entities with an empty stateMap
    // are looked up by it.
    if (strcasecmp(name.c_str(), "idle") == 0)
        tables.idleState = index;
    return index;
}

int32_t InternSpotType(KSL::StrID name)
{
    EntityTables& tables = g_EntityTables;
    auto found = tables.spotTypes.find(name);
    if (found != tables.spotTypes.end())
        return found->second;
    // The index is the size before insertion, which keeps spotTypeNames in step: the name at
    // position i has index i.
    const int32_t index = static_cast<int32_t>(tables.spotTypes.size());
    tables.spotTypes[name] = index;
    tables.spotTypeNames.push_back(name);
    tables.spotTypeCount = static_cast<int32_t>(tables.spotTypeNames.size());
    return index;
}

// Publishes each name as a Lua constant with the value base + index. The origin type is noted
// before the Lua check, so it is set even when there is no Lua state.
void RegisterNameConstants(const std::unordered_map<KSL::StrID, int32_t, KSL::StrIDHash>& names, const char* prefix,
                           int32_t base)
{
    lua_State* L = g_pLuaState;
    for (const auto& [name, index] : names) {
        if (strcasecmp(name.c_str(), "origin") == 0)
            g_EntityTables.originSpot = base + index;
        if (!L)
            continue;
        char member[304];
        const int length = std::snprintf(member, sizeof member, "%s%s", prefix, name.c_str());
        // A name that does not fit the buffer gets no constant, rather than a shortened one that
        // could clash with another.
        if (length < 0 || static_cast<size_t>(length) >= sizeof member)
            continue;
        const size_t first = std::strlen(prefix);
        // Raises the first letter after the prefix, so the name "door" with the prefix "x" becomes
        // "xDoor". toupper needs an unsigned char value, as a negative char would be undefined.
        member[first] = static_cast<char>(std::toupper(static_cast<unsigned char>(member[first])));
        LuaSetConst(L, member, base + index);
    }
}

} // namespace KGE
