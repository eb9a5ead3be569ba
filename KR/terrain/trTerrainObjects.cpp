// The terrain's object pass: the game objects of a view are found block by block from its visible
// patches rather than by walking the whole map, and with occlusion culling the nearest blocks and
// objects are drawn first and raise the horizon that hides what stands behind them.
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objGameObjectEx.h"
#include "KGE/obj/realm/objMap.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/materials/krRenderObj.h"
#include "KR/terrain/trHorizonBuffer.h"
#include "KR/terrain/trOcclusionDebug.h"
#include "KR/terrain/trObjectVisitor.h"
#include "KR/terrain/trTerrain.h"
#include "KR/terrain/trTerrainPatchGrid.h"
#include "KR/terrain/trTerrainVars.h"
#include "KR/world/cameras/krCamera.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

namespace KR {

namespace {

// What an entry of the distance list stands for.
enum ItemKind : uint8_t {
    kNothing = 0,
    kObject = 1,
    kOccludingObject = 2, // tested at its near side, raised into the horizon at its far side
    kDrawnOccluder = 3,   // its near side was drawn: its far side still raises the horizon
    kBlock = 4,           // a patch block whose lower edges raise the horizon
};

struct Item {
    KGE::GameObject* object = nullptr;
    // A block's own record.
    const TerrainPatchRecord* block = nullptr;
    ItemKind kind = kNothing;
    // An object's visibility range, read with the rest when it is queued.
    uint16_t fadeDistances = 0;
    // Where an object's outline falls on screen, when that is known before its turn.
    HorizonBuffer::Footprint footprint;
};

// An unsigned key that orders as the distances do; both zeros are one key.
uint32_t DistanceKey(float distance)
{
    const uint32_t bits = std::bit_cast<uint32_t>(distance + 0.0f);
    return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}

// The key of a distance beyond zero is greater than this.
constexpr uint32_t kZeroKey = 0x80000000u;

struct DistanceEntry {
    uint32_t key; // of the distance in metres
    uint32_t item;
};

// Storage for one of a pass's lists, kept from pass to pass so that its memory is reused. The pass
// reserves room for all it may write before it fills a list and writes by a cursor it keeps in a
// register, where a vector's append would load and check the vector's end for every entry.
template <class T>
class PassList {
public:
    // Room for `count` entries, keeping the first `kept`.
    T* Reserve(size_t count, size_t kept)
    {
        if (count > m_capacity) {
            const size_t capacity = std::max(count, m_capacity * 2);
            auto grown = std::make_unique_for_overwrite<T[]>(capacity);
            std::copy_n(m_entries.get(), kept, grown.get());
            m_entries = std::move(grown);
            m_capacity = capacity;
        }
        return m_entries.get();
    }

private:
    std::unique_ptr<T[]> m_entries;
    size_t m_capacity = 0;
};

// Sorts the `count` entries stably by distance, nearest first (entries of equal distance keep their
// order), by up to three passes of a radix sort over their keys: a comparison sort of the thousands
// of entries of a view took a tenth of the pass. Entries beyond `farthest` are left out; `count`
// becomes the number kept. Answers which of `entries` and `space` (room for as many) holds them.
DistanceEntry* SortByDistance(DistanceEntry* entries, size_t& count, uint32_t farthest, DistanceEntry* space,
                              std::vector<uint32_t>& counts)
{
    constexpr int kDigitBits = 11, kDigits = 3;
    constexpr uint32_t kBuckets = 1u << kDigitBits;
    counts.assign(size_t(kBuckets) * kDigits, 0);
    size_t kept = 0;
    for (size_t index = 0; index < count; ++index) {
        const DistanceEntry entry = entries[index];
        if (entry.key > farthest)
            continue;
        entries[kept++] = entry;
        for (int digit = 0; digit < kDigits; ++digit)
            ++counts[size_t(digit) * kBuckets + ((entry.key >> (digit * kDigitBits)) & (kBuckets - 1))];
    }
    count = kept;
    for (int digit = 0; digit < kDigits; ++digit) {
        uint32_t* bucket = counts.data() + size_t(digit) * kBuckets;
        // A digit all entries share moves nothing.
        if (std::find(bucket, bucket + kBuckets, uint32_t(kept)) != bucket + kBuckets)
            continue;
        uint32_t start = 0;
        for (uint32_t b = 0; b < kBuckets; ++b)
            start += std::exchange(bucket[b], start);
        const int shift = digit * kDigitBits;
        for (size_t index = 0; index < kept; ++index)
            space[bucket[(entries[index].key >> shift) & (kBuckets - 1)]++] = entries[index];
        std::swap(entries, space);
    }
    return entries;
}

constexpr uint32_t kSkippedObjectFlags = KGE::gofAlwaysRenderable | KGE::gofAttachedToCamera | KGE::gofWaitingGC;
constexpr float kPatchMetres = 32.0f;
// Particle systems without a render object stand for a sphere of this radius (metres).
constexpr float kParticleOutlineRadius = 30.0f;

Terrain::OcclusionCounts s_counts;

int32_t FarOf(const KGE::GameObject& object)
{
    return object.fadeDistances >> 6;
}

int32_t ObjectZ(const KGE::GameObject& object)
{
    if (object.pos.HasHeight())
        return object.pos.z;
    const int32_t groundZ = object.groundZ;
    return groundZ != KSL::Point::NoHeight ? groundZ : KGE::GameObject::GetGroundZ(&object, object.pos);
}

void ToMetres(const KSL::Point& p, float out[3])
{
    out[0] = float(p.x) * 0.01f, out[1] = float(p.y) * 0.01f, out[2] = float(p.z) * 0.01f;
}

// Hidden only when every segment of the outline is.
bool OutlineHidden(HorizonBuffer& horizon, const float (*points)[3], int count)
{
    for (int i = 0; i + 1 < count; ++i) {
        const int result = horizon.Segment(points[i], points[i + 1], 0);
        OcclusionDebug::AddTested(points[i], points[i + 1], result);
        if (result != HorizonBuffer::kHidden)
            return false;
    }
    return true;
}

// The upper half of a hexagon around a sphere, across the line of sight.
bool SphereHidden(HorizonBuffer& horizon, const float centre[3], float radius, const float camera[3])
{
    float px = -(centre[1] - camera[1]), py = centre[0] - camera[0];
    const float length = std::sqrt(px * px + py * py);
    if (length > 0)
        px /= length, py /= length;
    else
        px = 1, py = 0;
    const float offsets[4][2] = {{1.1547f, 0}, {0.57735f, 1}, {-0.57735f, 1}, {-1.1547f, 0}};
    float points[4][3];
    for (int i = 0; i < 4; ++i) {
        points[i][0] = centre[0] + offsets[i][0] * radius * px;
        points[i][1] = centre[1] + offsets[i][0] * radius * py;
        points[i][2] = centre[2] + offsets[i][1] * radius;
    }
    return OutlineHidden(horizon, points, 4);
}

// The outline of a box's top as seen from the camera: three of its four top corners, given in the
// loop (min x, min y), (min x, max y), (max x, max y), (max x, min y).
void TopOutline(const float (&corners)[4][3], const float camera[3], float (&outline)[3][3])
{
    float centre[3] = {};
    for (const auto& corner : corners)
        for (int c = 0; c < 3; ++c)
            centre[c] += corner[c] * 0.25f;
    const float view[3] = {centre[0] - camera[0], centre[1] - camera[1], centre[2] - camera[2]};
    const float edgeY[2] = {corners[1][0] - corners[0][0], corners[1][1] - corners[0][1]};
    const float edgeX[2] = {corners[3][0] - corners[0][0], corners[3][1] - corners[0][1]};
    const bool alongY = view[0] * edgeY[0] + view[1] * edgeY[1] > 0;
    const bool alongX = view[0] * edgeX[0] + view[1] * edgeX[1] > 0;
    // Seen from above the far corner is hidden by the top; from below the near one is.
    const bool fromAbove = view[2] < 0;
    // The corner of the loop farthest from the camera, which the outline leaves out.
    static constexpr int kFarCorner[2][2] = {{2, 1}, {3, 0}}; // [alongX][alongY]
    int skipped = kFarCorner[alongX][alongY];
    if (!fromAbove)
        skipped = (skipped + 2) % 4;
    for (int i = 0; i < 3; ++i)
        std::copy(corners[(skipped + 1 + i) % 4], corners[(skipped + 1 + i) % 4] + 3, outline[i]);
}

bool TopCornersHidden(HorizonBuffer& horizon, const float (&corners)[4][3], const float camera[3])
{
    float outline[3][3];
    TopOutline(corners, camera, outline);
    return OutlineHidden(horizon, outline, 3);
}

// The top corners of a box in the loop order, in metres, through the object's transform when given.
void TopCorners(const KSL::Point& min, const KSL::Point& max, KGE::GameObject* transform, float (&corners)[4][3])
{
    const KSL::Point local[4] = {
        {min.x, min.y, max.z}, {min.x, max.y, max.z}, {max.x, max.y, max.z}, {max.x, min.y, max.z}};
    KSL::Point world[4];
    if (transform)
        transform->LocalToWorld(local, world, 4);
    else
        std::copy(local, local + 4, world);
    for (int i = 0; i < 4; ++i) {
        // An object standing on the ground has no height of its own: its box stands on the ground.
        if (transform && !world[i].HasHeight())
            world[i].z = ObjectZ(*transform) + int32_t(int64_t(max.z) * transform->GetWorldScale() / 100);
        ToMetres(world[i], corners[i]);
    }
}

// The top of an object's box as a seen outline, in the debug lines of tested outlines.
void AddSeenTop(KGE::GameObject& object)
{
    const KGE::Entity* entity = object.GetEntity();
    KSL::Point min(0, 0, 0), max(0, 0, 0);
    if (!entity || !entity->GetStateBBox(object.state, min, max))
        min = max = KSL::Point(0, 0, 0);
    float corners[4][3];
    TopCorners(min, max, &object, corners);
    for (int i = 0; i < 4; ++i)
        OcclusionDebug::AddTested(corners[i], corners[(i + 1) % 4], HorizonBuffer::kVisible);
}

bool BoxHidden(HorizonBuffer& horizon, const KSL::Point& min, const KSL::Point& max, const float camera[3],
               KGE::GameObject* transform)
{
    float corners[4][3];
    TopCorners(min, max, transform, corners);
    return TopCornersHidden(horizon, corners, camera);
}

bool IsUpright(const KSL::Point& axis)
{
    return axis.x == 0 && axis.y == 0;
}

// An outline that is always seen.
constexpr HorizonBuffer::Footprint kAlwaysSeen{std::numeric_limits<float>::infinity(), 0, 0};

// What the pass reads of an entity's state, resolved once for the objects that share it (most of
// a view's objects share their state with the object queued before them). An object's entity
// follows from its class and a shapeshifter's own entity, which are compared rather than asking
// the object for its entity each time.
struct StateShape {
    bool known = false;
    const KGE::ClassInfo* classInfo = nullptr;
    const KGE::Entity* shapeshifter = nullptr;
    int16_t index = 0;
    const KGE::Entity* entity = nullptr;
    // Resolved by the entity; none without an entity.
    const KGE::Entity::State* state = nullptr;
    // Sized by a rectangle, which has no box to outline.
    bool sized = false;
    // The box's top, and how far its corners reach from the state's axis (world units).
    KSL::Point top{0, 0, 0};
    float reach = 0;
};

// Built into the queueing loop, which calls it for every object.
[[gnu::always_inline]] inline const StateShape& ShapeOf(const KGE::GameObject& object, StateShape& last)
{
    const KGE::Entity* shapeshifter = object.ex->shapeshifterEntity;
    if (last.known && object.classInfo == last.classInfo && shapeshifter == last.shapeshifter &&
        object.state == last.index)
        return last;
    last = {};
    last.known = true;
    last.classInfo = object.classInfo, last.shapeshifter = shapeshifter, last.index = object.state;
    const KGE::Entity* entity = last.entity = object.GetEntity();
    if (!entity)
        return last;
    const KGE::Entity::State* state = last.state = entity->GetState(false, object.state);
    if (!state)
        return last;
    last.sized = state->width != 0 || state->height != 0;
    const KSL::Point &min = state->bboxMin, &max = state->bboxMax;
    last.top = max;
    const float x = float(std::max(std::abs(int64_t(min.x)), std::abs(int64_t(max.x))));
    const float y = float(std::max(std::abs(int64_t(min.y)), std::abs(int64_t(max.y))));
    last.reach = std::sqrt(x * x + y * y);
    return last;
}

// Where the outline of an upright object outlined by its box may fall on screen: its top corners,
// however it is turned, lie in a level circle around its origin at the height of the box's top.
// Known only for an object whose place and axis do not change with the time (the outline test reads
// them at its own time); the outline test's own order of cases decides which objects are boxes.
// The object's state is resolved by the caller. True when
// the footprint is that of the cylinder given by `top` and `radius` (metres), placed later with
// others; otherwise `known` holds it.
bool OutlineCylinder(KGE::GameObject& object, const StateShape& shape, HorizonBuffer::Footprint& known, float (&top)[3],
                     float& radius)
{
    known = {};
    const KGE::GameObjectEx* ex = object.ex;
    if (!ex || ex->visualClass == 1 || ex->parent ||
        (ex->HasTransition() && (ex->timePosDelta != 0 || ex->timeAxisDelta != 0)) ||
        !IsUpright(KSL::Point(object.axis[0], object.axis[1], object.axis[2])))
        return false;
    known = kAlwaysSeen;
    if (!shape.entity || shape.sized)
        return false;
    known = {};
    // Neither carried by a parent nor moving: it is seen where it stands.
    const KSL::Point origin(object.pos.x, object.pos.y, ObjectZ(object));
    if (!shape.top.HasHeight() || !origin.HasHeight())
        return false;
    // Not attached: its own scale is its scale in the world.
    const int32_t scale = object.scale;
    // Metres, with room for the whole units the transform rounds to; the top's height is the one the
    // transform gives, to the last place.
    radius = shape.reach * float(scale) * 0.0001f + 0.05f;
    top[0] = float(origin.x) * 0.01f;
    top[1] = float(origin.y) * 0.01f;
    top[2] = float(int64_t(origin.z) + int64_t(shape.top.z) * scale / 100) * 0.01f;
    return true;
}

// The top of a box is a cylinder this high (metres), half of it either side of the top.
constexpr float kTopHalfHeight = 0.01f;

// Whether an object at rest outlined by its box is hidden, as far as it is known from where its
// outline falls: a footprint wholly on screen holds the top of an object at rest, upright and
// outlined by its box, at every angle, and every segment within it (walked, or within one column)
// is hidden once each column it may cover stands at or above its highest height.
bool RestingOutlineHidden(HorizonBuffer& horizon, const Item& item)
{
    return !std::isnan(item.footprint.highest) && horizon.Below(item.footprint);
}

// The pass's work lists, kept from pass to pass so that their memory is reused. A pass fills them
// under the map lock, which one pass at a time holds.
struct WorkLists {
    PassList<DistanceEntry> distances, sortSpace;
    PassList<Item> items;
    std::vector<KGE::GameObject*> found;
    std::vector<KGE::MapBoxQuery> blockQueries;
    std::vector<uint32_t> sortCounts;
    PassList<HorizonBuffer::Cylinders> cylinders;
    PassList<uint32_t> cylinderItems;
};
WorkLists s_lists;

} // namespace

struct Terrain::ObjectPassState {
    explicit ObjectPassState(IObjectVisitor& v) : visitor(v) {}

    IObjectVisitor& visitor;
    uint32_t visitFlags = 0, stamp = 0;
    float camera[3] = {};
    float steepness = 1;
    // The key of the farthest entry of an object queued for its test.
    uint32_t farthestObject = 0;
    // The state resolved last while queueing.
    StateShape lastShape;
    Item* items = nullptr;
    DistanceEntry* distances = nullptr;
    size_t itemCount = 0, distanceCount = 0;
    // Outlines whose footprints are placed a batch of lanes at a time once all are queued (a lane at
    // a time they are written, all lanes at once read: read at once, the reads would wait for the
    // writes), and their items.
    HorizonBuffer::Cylinders* cylinders = nullptr;
    uint32_t* cylinderItems = nullptr;
    size_t cylinderCount = 0;

    // Room to queue this many more objects (each an item, up to two entries and an outline) and
    // blocks (each an item and an entry).
    void Reserve(size_t objects, size_t blocks)
    {
        items = s_lists.items.Reserve(itemCount + objects + blocks, itemCount);
        distances = s_lists.distances.Reserve(distanceCount + 2 * objects + blocks, distanceCount);
        constexpr size_t kLanes = HorizonBuffer::kCylinderLanes;
        cylinders = s_lists.cylinders.Reserve((cylinderCount + objects + kLanes - 1) / kLanes,
                                              (cylinderCount + kLanes - 1) / kLanes);
        cylinderItems = s_lists.cylinderItems.Reserve(cylinderCount + objects, cylinderCount);
    }
    void PlaceCylinders(const HorizonBuffer& horizon)
    {
        constexpr size_t kLanes = HorizonBuffer::kCylinderLanes;
        // The lanes past the last outline are placed too: they hold a point, never read after.
        if (const size_t used = cylinderCount % kLanes) {
            HorizonBuffer::Cylinders& last = cylinders[cylinderCount / kLanes];
            for (size_t lane = used; lane < kLanes; ++lane)
                last.x[lane] = last.y[lane] = last.z[lane] = last.radius[lane] = 0.0f;
        }
        for (size_t first = 0; first < cylinderCount; first += kLanes) {
            HorizonBuffer::Footprint footprints[kLanes];
            horizon.CylinderFootprints(cylinders[first / kLanes], kTopHalfHeight, footprints);
            const size_t count = std::min(kLanes, cylinderCount - first);
            for (size_t i = 0; i < count; ++i)
                items[cylinderItems[first + i]].footprint = footprints[i];
        }
    }

    void Visit(KGE::GameObject& object, uint32_t passValue) { Visit(object, passValue, object.fadeDistances); }
    void Visit(KGE::GameObject& object, uint32_t passValue, uint16_t fadeDistances)
    {
        const int far = fadeDistances >> 6, fade = fadeDistances & 63;
        visitor.VisitObject(&object, passValue, stamp, far - fade, far, visitFlags);
    }
};

Terrain::OcclusionCounts Terrain::GetOcclusionCounts()
{
    return s_counts;
}

namespace {

// The range test, built into the pass's loops: called, it made the loops keep their state in memory
// across every object.
[[gnu::always_inline]] inline bool InRange(KGE::GameObject& object, float& distanceSq, int32_t far, float steepness,
                                           const float camera[3], float blockDistance)
{
    const float dx = float(object.pos.x) - camera[0] * 100.0f, dy = float(object.pos.y) - camera[1] * 100.0f;
    const float dz = float(ObjectZ(object)) - camera[2] * 100.0f;
    if (far > 0) {
        const float limit = steepness * float(far) * 100.0f, limitSq = limit * limit * 0.01f;
        const float x = dx * dx * 0.01f;
        if (blockDistance * 100.0f > limit || x >= limitSq)
            return false;
        const float xy = x + dy * dy * 0.01f;
        if (xy >= limitSq)
            return false;
        distanceSq = xy + dz * dz * 0.01f;
        return true;
    }
    distanceSq = (dx * dx + dy * dy + dz * dz) * 0.01f;
    return true;
}

} // namespace

bool Terrain::ObjectRangeTest(KGE::GameObject& object, float& distanceSq, int32_t far, float steepness,
                              const float camera[3], float blockDistance)
{
    return InRange(object, distanceSq, far, steepness, camera, blockDistance);
}

void Terrain::VisitObjects(ObjectPassState& pass, const std::vector<KGE::GameObject*>& objects, float blockDistance)
{
    for (KGE::GameObject* object : objects) {
        float distanceSq = 0;
        if (!(object->flags & kSkippedObjectFlags) &&
            InRange(*object, distanceSq, FarOf(*object), pass.steepness, pass.camera, blockDistance))
            pass.Visit(*object, 0);
    }
}

void Terrain::QueueObjectsForOcclusion(ObjectPassState& pass, const std::vector<KGE::GameObject*>& objects,
                                       const std::vector<KGE::MapBoxQuery>* blocks,
                                       const std::vector<TerrainPatchRecord>* records)
{
    // The lists' cursors stay in registers through every block.
    Item* const items = pass.items;
    DistanceEntry* const distances = pass.distances;
    HorizonBuffer::Cylinders* const cylinders = pass.cylinders;
    uint32_t* const cylinderItems = pass.cylinderItems;
    size_t itemCount = pass.itemCount, distanceCount = pass.distanceCount, cylinderCount = pass.cylinderCount;
    uint32_t farthest = pass.farthestObject;
    KGE::GameObject* const* const list = objects.data();
    const size_t total = objects.size();
    // Without blocks the objects are one run, of objects off the map's blocks.
    const bool blocksRaise = cv::kr_PatchOC != 0;
    const size_t runs = blocks ? blocks->size() : 1;
    size_t begin = 0;
    for (size_t run = 0; run < runs; ++run) {
        const TerrainPatchRecord* record = blocks ? &(*records)[run] : nullptr;
        const size_t end = blocks ? (*blocks)[run].end : total;
        // Most blocks of a view hold no object.
        const float blockDistance = begin == end ? 0.0f : record ? std::sqrt(record->distanceSq) : -1.0f;
        constexpr size_t kObjectAhead = 8;
        for (size_t index = begin; index < end; ++index) {
            if (index + kObjectAhead < total) {
                const KGE::GameObject* later = list[index + kObjectAhead];
                __builtin_prefetch(later);
                __builtin_prefetch(reinterpret_cast<const char*>(later) + sizeof(KGE::GameObject) - 1);
            }
            KGE::GameObject* object = list[index];
            float distanceSq = 0;
            if ((object->flags & kSkippedObjectFlags) ||
                !InRange(*object, distanceSq, FarOf(*object), pass.steepness, pass.camera, blockDistance))
                continue;
            // The state is read once, for the sphere and for the outline's footprint.
            const StateShape& shape = ShapeOf(*object, pass.lastShape);
            const float d = std::sqrt(distanceSq * 0.01f),
                        r = float(object->GetWorldBSphereRadius(shape.state)) * 0.01f;
            const uint32_t item = uint32_t(itemCount);
            HorizonBuffer::Footprint footprint;
            float top[3] = {}, topRadius = 0;
            const bool cylinder = OutlineCylinder(*object, shape, footprint, top, topRadius);
            if ((object->flags & KGE::kGofOccluders) && r < d) {
                items[itemCount++] = {object, nullptr, kOccludingObject, object->fadeDistances, footprint};
                const uint32_t nearKey = DistanceKey(d - r), farKey = DistanceKey(d + r);
                distances[distanceCount++] = {nearKey, item};
                distances[distanceCount++] = {farKey, item};
                farthest = std::max({farthest, nearKey, farKey});
            } else {
                items[itemCount++] = {object, nullptr, kObject, object->fadeDistances, footprint};
                const uint32_t key = DistanceKey(d - r);
                distances[distanceCount++] = {key, item};
                farthest = std::max(farthest, key);
            }
            if (cylinder) {
                const size_t lane = cylinderCount % HorizonBuffer::kCylinderLanes;
                HorizonBuffer::Cylinders& batch = cylinders[cylinderCount / HorizonBuffer::kCylinderLanes];
                batch.x[lane] = top[0], batch.y[lane] = top[1], batch.z[lane] = top[2];
                batch.radius[lane] = topRadius;
                cylinderItems[cylinderCount++] = item;
            }
        }
        begin = end;
        if (!record || !blocksRaise || !(record->distanceSq > 0.5f))
            continue;
        // The farthest corner, whose square is the sum of the larger squares along each axis
        // (sums round monotonically): a root grows with its square, so one root gives it.
        const auto fartherSq = [&](int32_t first, int axis) {
            const float near = kPatchMetres * float(first) - pass.camera[axis];
            const float far = kPatchMetres * float(first + record->size) - pass.camera[axis];
            return std::max(near * near, far * far);
        };
        const float z = record->lowest - pass.camera[2];
        const float keySq = fartherSq(record->x, 0) + fartherSq(record->y, 1) + z * z;
        distances[distanceCount++] = {DistanceKey(std::sqrt(keySq)), uint32_t(itemCount)};
        items[itemCount++] = {nullptr, record, kBlock, 0, {}};
    }
    pass.itemCount = itemCount, pass.distanceCount = distanceCount, pass.cylinderCount = cylinderCount;
    pass.farthestObject = farthest;
}

bool Terrain::IsObjectOccluded(KGE::GameObject& object, const float camera[3])
{
    HorizonBuffer& horizon = *m_horizon;
    const KSL::Point axis = object.GetVisualAxis();
    if (object.ex && object.ex->visualClass == 1) {
        const KSL::Point position = object.GetVisualPos(object.GetTime());
        KSL::Point min, max;
        KGE::IRenderObj* render = object.renderObj.load();
        if (!render || !render->GetBoundingBox(min, max)) {
            float centre[3];
            ToMetres(position, centre);
            return SphereHidden(horizon, centre, kParticleOutlineRadius, camera);
        }
        // A flat box has no outline to hide.
        if (min.x == max.x)
            return false;
        return BoxHidden(horizon, min + KSL::Point(position.x, position.y, ObjectZ(object)),
                         max + KSL::Point(position.x, position.y, ObjectZ(object)), camera, nullptr);
    }
    if (!IsUpright(axis)) {
        KSL::Point centre;
        int32_t radius = 0;
        object.GetWorldBSphere(centre, radius);
        float metres[3];
        ToMetres(centre, metres);
        return SphereHidden(horizon, metres, float(radius) * 0.01f, camera);
    }
    const KGE::Entity* entity = object.GetEntity();
    if (!entity)
        return false;
    // A state sized by a rectangle has no box to outline.
    int32_t width = 0, height = 0;
    entity->GetSize(object.state, width, height);
    if (width != 0 || height != 0)
        return false;
    KSL::Point min, max;
    if (!entity->GetStateBBox(object.state, min, max))
        min = max = KSL::Point(0, 0, 0);
    return BoxHidden(horizon, min, max, camera, &object);
}

void Terrain::AddSurfacesAsOccluders(KGE::GameObject& object)
{
    const int32_t time = object.GetTime();
    if (object.GetOwnOpacityAt(time) < 100 || !IsUpright(object.GetVisualAxis()) ||
        object.TimeToPosInterpolationEnd() != 0)
        return;
    std::vector<KGE::Entity::Surface> surfaces;
    object.GetWorldSurfaces(KGE::kSurfWalk, surfaces);
    if (surfaces.empty())
        return;
    // One point a triangle: the higher end of its shortest edge of the three tried in turn.
    const auto length = [](const KSL::Point& a, const KSL::Point& b) {
        const double x = double(a.x) - b.x, y = double(a.y) - b.y;
        return x * x + y * y;
    };
    const auto higher = [](const KSL::Point& a, const KSL::Point& b) { return a.z > b.z ? a : b; };
    std::vector<KSL::Point> points;
    points.reserve(surfaces.size());
    for (const KGE::Entity::Surface& surface : surfaces) {
        const KSL::Point* v = surface.v;
        const double e01 = length(v[0], v[1]);
        if (length(v[2], v[0]) < e01)
            points.push_back(higher(v[2], v[0]));
        else if (length(v[1], v[2]) < e01)
            points.push_back(higher(v[1], v[2]));
        else
            points.push_back(higher(v[0], v[1]));
    }
    ++s_counts.occluders;
    // The points are raised in pairs; the last of an odd count has no partner and is left out.
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        float a[3], b[3];
        ToMetres(points[i], a);
        ToMetres(points[i + 1], b);
        m_horizon->Raise(a, b, 0);
        OcclusionDebug::AddSurface(a, b);
    }
}

void Terrain::CollectVisibleObjects(const void* view)
{
    auto* map = static_cast<KGE::IMap*>(m_first);
    IObjectVisitor* visitor = GetObjectVisitor();
    if (!cv::kr_MapObjects || !visitor || !map)
        return;
    const TerrainView terrainView = visitor->GetTerrainView(view);
    visitor->SetCullPlanes(view, 0x0fffffff);
    const bool mainView = !terrainView.reflection && !terrainView.shadow;
    if (!m_horizon)
        m_horizon = std::make_unique<HorizonBuffer>();
    bool occlusion = false;
    if (cv::kr_EnableOC && mainView && terrainView.camera) {
        Camera camera = *terrainView.camera;
        camera.UpdateMatrices();
        occlusion = m_horizon->Setup(camera.view, camera.projection, cv::kr_ParallelOC != 0);
    }
    if (mainView)
        OcclusionDebug::BeginPass();

    ObjectPassState pass(*visitor);
    std::copy(terrainView.cameraPos, terrainView.cameraPos + 3, pass.camera);
    pass.steepness = visitor->GetSteepness();
    pass.stamp = visitor->GetVisitStamp();
    bool reflection = false;
    pass.visitFlags = visitor->GetVisitFlags(view, reflection);
    const int32_t cameraColumn = MetresToWorld(pass.camera[0]), cameraRow = MetresToWorld(pass.camera[1]);
    const int64_t fadeRadius = int64_t(float(cv::const_FadeCullRadius) * pass.steepness * 100.0f);
    s_counts = {};
    // Scripts move, turn and attach objects under the map lock while the pass reads where they are.
    KSL::ScopedLock mapLock(KGE::g_MapLock);

    const uint32_t required = KGE::efVisible | (terrainView.reflection ? KGE::efVisibleInRefl : 0u);
    if (cv::kr_RenderAlwaysRenderableObjects) {
        const auto visitList = [&](const std::vector<KGE::GameObject*>& objects, uint32_t passValue) {
            for (KGE::GameObject* object : objects)
                if (!(object->flags & KGE::gofWaitingGC) && (object->enumFlags & required) == required)
                    pass.Visit(*object, passValue);
        };
        visitList(KGE::CopyAlwaysRenderable(), 0);
        visitList(KGE::CopyCameraAttached(), 64);
    }

    // With occlusion the objects of every block are gathered first and queued block by block after,
    // in the same order: a block holds a few objects, and an object is asked for from memory well
    // ahead of its turn only across blocks.
    std::vector<KGE::GameObject*>& found = s_lists.found;
    std::vector<KGE::MapBoxQuery>& blockQueries = s_lists.blockQueries;
    found.clear();
    blockQueries.clear();
    if (terrainView.records) {
        // Neighbours of drawn patches too: an object standing beside the ground in view can reach
        // into the view; the frustum test of its own sphere decides.
        for (const TerrainPatchRecord& record : *terrainView.records) {
            const KSL::Box box({record.x * 3200, record.y * 3200, 0},
                               {(record.x + record.size) * 3200, (record.y + record.size) * 3200, 0});
            const int64_t dx = std::max<int64_t>({int64_t(box.min.x) - cameraColumn, 0, cameraColumn - box.max.x});
            const int64_t dy = std::max<int64_t>({int64_t(box.min.y) - cameraRow, 0, cameraRow - box.max.y});
            // Beyond the fade radius only the objects meant to be seen from afar are found.
            const uint32_t blockRequired =
                required | (dx * dx + dy * dy > fadeRadius * fadeRadius ? KGE::efVisibleAfterFCR : 0u);
            if (occlusion) {
                blockQueries.push_back({box, blockRequired});
                continue;
            }
            found.clear();
            map->CollectBox(box, found, blockRequired, 0xffffffffu);
            // Only what stands by the water can be seen in it.
            if (terrainView.reflection && m_grid)
                found.erase(std::remove_if(found.begin(), found.end(),
                                           [&](KGE::GameObject* object) { return !m_grid->HasWaterNear(object->pos); }),
                            found.end());
            visitor->SetCullPlanes(view, record.clipMask);
            VisitObjects(pass, found, std::sqrt(record.distanceSq));
        }
        // Queued objects are culled by the whole frustum at their turn, so every block's objects can
        // be gathered at once.
        if (occlusion)
            map->CollectBoxes(blockQueries, found, 0xffffffffu);
    }
    // Each block's query holds where its objects end in the found list.
    if (occlusion) {
        pass.Reserve(found.size(), blockQueries.size());
        QueueObjectsForOcclusion(pass, found, &blockQueries, terrainView.records);
    }

    if (cv::kr_Outsiders) {
        found.clear();
        map->CollectOutside(found, required, 0xffffffffu);
        visitor->SetCullPlanes(view, 0x0fffffff);
        if (!occlusion) {
            VisitObjects(pass, found, -1.0f);
            return;
        }
        pass.Reserve(found.size(), 0);
        QueueObjectsForOcclusion(pass, found, nullptr, nullptr);
    }
    if (!occlusion)
        return;

    // Taken in the order of distance, the objects of blocks that straddle different planes come
    // mixed: each is culled by the whole frustum.
    visitor->SetCullPlanes(view, 0x0fffffff);
    pass.PlaceCylinders(*m_horizon);
    // The blocks sorted after every object raise a horizon nothing is tested against any more.
    size_t sorted = pass.distanceCount;
    const DistanceEntry* const order =
        SortByDistance(pass.distances, sorted, pass.farthestObject, s_lists.sortSpace.Reserve(pass.distanceCount, 0),
                       s_lists.sortCounts);
    // The items come in the order of their distance, not of their memory: each is asked for well
    // ahead of its turn and its object or block a little later (an object is read when its outline
    // is tested, and by the visitor), so that their reads overlap the work before them.
    constexpr size_t kItemAhead = 24, kObjectAhead = 16, kRenderAhead = 8, kInnerAhead = 4;
    // Seen for sure, without its outline's tests: the debug lines show the top of a box outline as
    // seen all the same (an object without one has none to show). While they are recorded, an
    // outline beside the screen is tested all the same, to show where it was tested outside it.
    const bool recordingTested = OcclusionDebug::RecordingTested();
    const auto outlineSeen = [&](const Item& item) {
        if (!m_horizon->Above(item.footprint))
            return false;
        if (recordingTested) {
            if (std::isinf(item.footprint.lowest))
                return false;
            AddSeenTop(*item.object);
        }
        return true;
    };
    // Decided from where its outline falls when that is known, else by walking it. While the tested
    // outlines are recorded, each is walked.
    const auto outlineHidden = [&](const Item& item) {
        return (!recordingTested && RestingOutlineHidden(*m_horizon, item)) ||
               IsObjectOccluded(*item.object, pass.camera);
    };
    Item* const items = pass.items;
    for (size_t index = 0; index < sorted; ++index) {
        if (index + kItemAhead < sorted)
            __builtin_prefetch(&items[order[index + kItemAhead].item]);
        if (index + kObjectAhead < sorted) {
            const Item& later = items[order[index + kObjectAhead].item];
            if (later.object) {
                __builtin_prefetch(later.object);
                __builtin_prefetch(reinterpret_cast<const char*>(later.object) + sizeof(KGE::GameObject) - 1);
            } else {
                __builtin_prefetch(later.block);
            }
        }
        // What the visitor reads of an object is asked for once the object is there, in two steps.
        if (index + kRenderAhead < sorted)
            visitor->ReadAhead(items[order[index + kRenderAhead].item].object,
                               items[order[index + kInnerAhead].item].object);
        else if (index + kInnerAhead < sorted)
            visitor->ReadAhead(nullptr, items[order[index + kInnerAhead].item].object);
        const DistanceEntry& entry = order[index];
        Item& item = items[entry.item];
        switch (item.kind) {
        case kObject:
        case kOccludingObject:
            if (entry.key > kZeroKey && !outlineSeen(item) && outlineHidden(item)) {
                ++s_counts.occluded;
                item.kind = kNothing;
                continue;
            }
            if (item.kind == kOccludingObject)
                item.kind = kDrawnOccluder;
            pass.Visit(*item.object, 0, item.fadeDistances);
            break;
        case kDrawnOccluder:
            if (entry.key > kZeroKey)
                AddSurfacesAsOccluders(*item.object);
            break;
        case kBlock: {
            const TerrainPatchRecord& block = *item.block;
            const float x0 = kPatchMetres * float(block.x), y0 = kPatchMetres * float(block.y);
            const float side = kPatchMetres * float(block.size);
            const float world[3][3] = {
                {x0, y0, block.lowest}, {x0 + side, y0, block.lowest}, {x0, y0 + side, block.lowest}};
            // The two edges share their corner: it is placed in the horizon's view once.
            float view[3][3];
            for (int i = 0; i < 3; ++i)
                m_horizon->ToViewSpace(world[i], view[i]);
            m_horizon->Raise(view[0], view[1], HorizonBuffer::kInViewSpace);
            m_horizon->Raise(view[0], view[2], HorizonBuffer::kInViewSpace);
            break;
        }
        case kNothing: break;
        }
    }
}

} // namespace KR
