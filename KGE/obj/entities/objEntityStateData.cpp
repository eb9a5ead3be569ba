// What callers read of an entity state. Mesh data comes through the mesh view (an inherited state
// answers with this entity's mesh state of its record), everything about animation through the
// parent that defines the state; a missing state, level or item gives the neutral value, so no
// caller touches a state record for these.
#include "KGE/obj/entities/objEntity.h"
#include "KSL/math/crTruncToInt.h"

namespace KGE {

namespace {

// A negative level is refused before the cast to size_t, where -1 would become a huge index, and a
// null state short-circuits the test before lods is read. The result points into the state's own
// vector, so it holds only as long as that vector is not resized.
const Entity::State::LOD* LodOf(const Entity::State* state, int32_t lod)
{
    return state && lod >= 0 && static_cast<size_t>(lod) < state->lods.size() ? &state->lods[static_cast<size_t>(lod)]
                                                                              : nullptr;
}

// Both steps can fail without the caller checking: LodOf answers null for a bad state or level,
// and the pair is then held to that level's own list. With two materials on the level, pairs 0 and
// 1 succeed while 2 and -1 give null.
const Entity::State::MtlPair* MaterialOf(const Entity::State* state, int32_t lod, int32_t pair)
{
    const Entity::State::LOD* level = LodOf(state, lod);
    return level && pair >= 0 && static_cast<size_t>(pair) < level->materials.size()
               ? &level->materials[static_cast<size_t>(pair)]
               : nullptr;
}

const std::vector<Entity::Surface>* SurfacesOf(const Entity::State* state, int32_t type)
{
    return state && type >= 0 && type < kSurfaceTypes ? &state->surfaces[static_cast<size_t>(type)] : nullptr;
}

} // namespace

// Never returns null: a missing state and a state with an empty name both read as "default".
// Otherwise the text belongs to the state record and must not outlive it.
const char* Entity::GetStateDataName(int32_t index) const
{
    const State* state = GetState(false, index);
    return state && *state->name.c_str() ? state->name.c_str() : "default";
}

uint32_t Entity::GetLODCount(int32_t index) const
{
    const State* state = GetState(true, index);
    return state ? static_cast<uint32_t>(state->lods.size()) : 0;
}

// Unlike the state name, a missing level gives null here, so callers must test the pointer before
// using it as text.
const char* Entity::GetLODMeshName(int32_t index, int32_t lod) const
{
    const State::LOD* level = LodOf(GetState(true, index), lod);
    return level ? level->mesh.c_str() : nullptr;
}

// A missing level reads as 0, the same as a level stored with distance 0; compare lod with
// GetLODCount first where the difference matters.
uint32_t Entity::GetLODDistance(int32_t index, int32_t lod) const
{
    const State::LOD* level = LodOf(GetState(true, index), lod);
    return level ? level->distance : 0;
}

uint32_t Entity::GetLODIndex(int32_t index, int32_t lod) const
{
    const State::LOD* level = LodOf(GetState(true, index), lod);
    return level ? level->index : 0;
}

int32_t Entity::GetLODMaterialCount(int32_t index, int32_t lod) const
{
    const State::LOD* level = LodOf(GetState(true, index), lod);
    return level ? static_cast<int32_t>(level->materials.size()) : 0;
}

const char* Entity::GetLODMaterialName(int32_t index, int32_t lod, int32_t pair) const
{
    const State::MtlPair* material = MaterialOf(GetState(true, index), lod, pair);
    return material ? material->file.c_str() : nullptr;
}

KSL::StrID Entity::GetLODMaterialId(int32_t index, int32_t lod, int32_t pair) const
{
    const State::MtlPair* material = MaterialOf(GetState(true, index), lod, pair);
    return material ? material->id : KSL::StrID();
}

uint32_t Entity::GetStateFlags(int32_t index) const
{
    const State* state = GetState(true, index);
    return state ? state->flags : 0;
}

// Both outputs are written on every path, so a caller may pass uninitialised variables.
void Entity::GetFadeDistances(int32_t index, uint32_t& min, uint32_t& max) const
{
    const State* state = GetState(true, index);
    min = state ? state->fadeMin : 0;
    max = state ? state->fadeMax : 0;
}

int32_t Entity::GetSurfaceCount(int32_t index, int32_t type) const
{
    const std::vector<Surface>* list = SurfacesOf(GetState(true, index), type);
    return list ? static_cast<int32_t>(list->size()) : 0;
}

// An empty list gives null rather than whatever data() would return. A non-null result starts a
// contiguous run of exactly GetSurfaceCount items for the same index and type.
const Entity::Surface* Entity::GetSurfaces(int32_t index, int32_t type) const
{
    const std::vector<Surface>* list = SurfacesOf(GetState(true, index), type);
    return list && !list->empty() ? list->data() : nullptr;
}

// Returns a copy, so the result stays usable after the state changes. A bad index yields a
// triangle whose three corners all lie at 0, 0 with no height, which differs from corners at
// height 0.
Entity::Surface Entity::GetSurface(int32_t index, int32_t type, int32_t i) const
{
    const std::vector<Surface>* list = SurfacesOf(GetState(true, index), type);
    if (list && i >= 0 && static_cast<size_t>(i) < list->size())
        return (*list)[static_cast<size_t>(i)];
    Surface none;
    for (KSL::Point& vertex : none.v)
        vertex = KSL::Point(0, 0, KSL::Point::NoHeight);
    return none;
}

uint32_t Entity::GetSurfaceHash(int32_t index, int32_t type) const
{
    const State* state = GetState(true, index);
    return state && type >= 0 && type < kSurfaceTypes ? state->surfaceHash[static_cast<size_t>(type)] : 0;
}

// On false, box and mask keep whatever the caller had in them, so the return value must be tested
// before either is read.
bool Entity::GetStateSurfaceBounds(int32_t index, KSL::Box& box, uint32_t& mask) const
{
    const State* state = GetState(true, index);
    if (!state)
        return false;
    // The six numbers are the lower corner x, y, z followed by the upper corner x, y, z, the
    // layout BuildStateSurfaces fills.
    const int32_t* b = state->surfaceBounds;
    box = KSL::Box(KSL::Point(b[0], b[1], b[2]), KSL::Point(b[3], b[4], b[5]));
    mask = state->surfaceMask;
    return true;
}

int32_t Entity::GetSurfacesRadius(int32_t index) const
{
    const State* state = GetState(true, index);
    return state ? state->surfaceRadius : 0;
}

int32_t Entity::GetOccluderCount(int32_t index) const
{
    const State* state = GetState(true, index);
    return state ? state->occluderCount : 0;
}

const std::vector<Entity::CollisionSphere>* Entity::GetCollisionSpheres(int32_t index) const
{
    const State* state = GetState(true, index);
    return state ? &state->collisionSpheres : nullptr;
}

const std::vector<Entity::CollisionBox>* Entity::GetCollisionBoxes(int32_t index) const
{
    const State* state = GetState(true, index);
    return state ? &state->collisionBoxes : nullptr;
}

// The neutral value is -1 here, not 0, so a missing state can be told from one whose step length
// is 0.
int32_t Entity::GetStepLength(int32_t index) const
{
    const State* state = GetState(false, index);
    return state ? state->stepLength : -1;
}

KSL::Point Entity::GetStepVector(int32_t index) const
{
    const State* state = GetState(false, index);
    return state ? state->stepVector : KSL::Point(-1, -1, -1);
}

// A missing state gives a box of two zero points; the returned pointer is what tells that case
// from a state whose stored box really is zero.
const Entity::State* Entity::GetStateBBox(int32_t index, KSL::Point& min, KSL::Point& max) const
{
    const State* state = GetState(false, index);
    min = state ? state->bboxMin : KSL::Point(0, 0, 0);
    max = state ? state->bboxMax : KSL::Point(0, 0, 0);
    return state;
}

void Entity::GetBSphere(int32_t index, KSL::Point& centre, int32_t& radius) const
{
    const State* state = GetState(false, index);
    centre = state ? state->bsphereCentre : KSL::Point(0, 0, 0);
    radius = state ? state->bsphereRadius : 0;
}

void Entity::GetSize(int32_t index, int32_t& width, int32_t& height) const
{
    const State* state = GetState(false, index);
    width = state ? state->width : 0;
    height = state ? state->height : 0;
}

const char* Entity::GetAnimFile(int32_t index) const
{
    const State* state = GetState(false, index);
    return state ? state->anim.c_str() : nullptr;
}

int32_t Entity::GetSpeed(int32_t index) const
{
    const State* state = GetState(false, index);
    return state ? state->speed : 0;
}

// Writes into the record GetState finds, so when that record belongs to a parent, other entities
// resolving to it read the new speed too. GetDuration and GetActionTime change with it, since they
// divide by speed on each call.
void Entity::SetSpeed(int32_t index, int32_t speed)
{
    if (State* state = GetState(false, index))
        state->speed = speed;
}

// Speed works as a percentage: a duration of 1000 gives 500 at speed 200 and 2000 at speed 50. The
// product is taken in 64 bits because a duration above 21474836 times 100 no longer fits in 32.
// Speed 0 answers 0 instead of dividing by zero.
int32_t Entity::GetDuration(int32_t index) const
{
    const State* state = GetState(false, index);
    return state && state->speed ? KSL::ClampToInt32(int64_t(state->duration) * 100 / state->speed) : 0;
}

// Scaled exactly like GetDuration, so the action keeps its place within the animation: 300 of 1000
// becomes 150 of 500 at speed 200.
int32_t Entity::GetActionTime(int32_t index) const
{
    const State* state = GetState(false, index);
    return state && state->speed ? KSL::ClampToInt32(int64_t(state->actionTime) * 100 / state->speed) : 0;
}

bool Entity::IsLooping(int32_t index) const
{
    const State* state = GetState(false, index);
    return state && state->looping;
}

bool Entity::IsTerrainDecal(int32_t index) const
{
    const State* state = GetState(false, index);
    return state && state->terrainDecal;
}

int32_t Entity::GetMomentCount(int32_t index) const
{
    const State* state = GetState(false, index);
    return state ? static_cast<int32_t>(state->moments.size()) : 0;
}

int32_t Entity::GetMomentCountOfType(int32_t index, KSL::StrID type) const
{
    const State* state = GetState(false, index);
    int32_t count = 0;
    // The state is tested in the loop condition, so a missing one skips the loop and the count
    // stays 0.
    for (size_t i = 0; state && i < state->moments.size(); ++i)
        count += state->moments[i].type == type;
    return count;
}

// The index counts from 0 over the stored list, which includes the extra leading entry
// ApplyAnimMoments may add. Out of range gives a default moment.
Entity::Moment Entity::GetMoment(int32_t index, int32_t i) const
{
    const State* state = GetState(false, index);
    if (!state || i < 0 || static_cast<size_t>(i) >= state->moments.size())
        return Moment{};
    const Moment& moment = state->moments[static_cast<size_t>(i)];
    // Only type and time are passed on; the sound is replaced by an empty id even when the stored
    // moment has one.
    return Moment{moment.type, moment.time, KSL::StrID()};
}

// Takes ownership of data. The exchange hands back the previous object, which is deleted while the
// lock is still held; when there is no such state it hands back data itself, so the new object is
// freed rather than leaked.
void Entity::SetStateRenderData(bool meshView, int32_t index, StateRenderData* data)
{
    KSL::ScopedLock lock(StateRenderDataLock());
    delete ExchangeStateRenderData(meshView, index, data);
}

// The caller owns the returned pointer, be it the old data or its own argument when no state was
// found. No lock is taken here; SetStateRenderData holds it around the call.
Entity::StateRenderData* Entity::ExchangeStateRenderData(bool meshView, int32_t index, StateRenderData* data)
{
    State* state = GetState(meshView, index);
    return state ? state->renderData.Exchange(data) : data;
}

// The pointer is only borrowed, and SetStateRenderData deletes the object when it is replaced.
// Hold StateRenderDataLock while using it if another thread may do that.
Entity::StateRenderData* Entity::GetStateRenderData(bool meshView, int32_t index) const
{
    const State* state = GetState(meshView, index);
    return state ? state->renderData.Get() : nullptr;
}

// One lock serves the states of all entities. As a function-local static it is constructed on
// first use, so it does not depend on the initialisation order of other globals.
KSL::CriticalSection& Entity::StateRenderDataLock()
{
    static KSL::CriticalSection lock;
    return lock;
}

} // namespace KGE
