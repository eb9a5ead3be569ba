/*
 * Turns game objects into 32-bit grass records kept per terrain tile, and turns the records back
 * into objects. Packing unpacks each new record as a test and destroys the object only if the
 * result is close enough; placing creates the objects and empties the tiles. Both note the tiles
 * they touch in a list of changes that TakeChangedTiles hands over. One lock guards the records
 * and that list. When the class list differs from the saved one, BuildRemap and RemapTileRecords
 * translate the stored class indices.
 */
#include "KGE/map/terrain/geGrassInfo.h"

#include "KGE/map/terrain/geGrassClasses.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/realm/objMap.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/math/crAxisAngle.h"
#include "KSL/settings/crConfigVar.h"

#include <algorithm>
#include <cmath>

namespace KGE {

// Recursive because functions that already hold it call MarkTileChanged, which locks it again; a
// plain mutex would deadlock there.
std::recursive_mutex g_GrassLock;

namespace GrassInfo {

namespace {

constexpr int32_t kTile = Terrain::kGrassTile;
// The length of a unit vector in fixed point: 4096 stands for 1.0.
constexpr int32_t kUp = 4096;
bool (*s_editorActive)() = nullptr;

// The terrain renderer's quantisation limits, by name: they belong to the renderer's settings.
int32_t RendererInt(const char* name, int32_t fallback)
{
    const LuaVar* var = LuaVar::Find(name);
    // The kind is tested before the cast, so a setting of another type gives the fallback, just as
    // a missing one does.
    return var && var->GetKind() == LuaVar::Kind::Int ? static_cast<const LuaInt*>(var)->GetValue() : fallback;
}

uint32_t PositionCode(int32_t world)
{
    const float v = static_cast<float>(world) * 256.0f / static_cast<float>(kTile);
    const auto low = static_cast<uint32_t>(static_cast<int64_t>(v) & 0xFF);
    const auto rounded = static_cast<uint32_t>(static_cast<int64_t>(v + 0.5f) & 0xFF);
    // Taking the larger code keeps an object at the tile's far edge in place: 255.7 rounds to 256,
    // which wraps to 0 and would move it to the near edge, so the truncated 255 wins. Elsewhere
    // rounding wins: 10.6 gives 11.
    return std::max(low, rounded);
}

int32_t PositionDecode(uint32_t code, int32_t tile)
{
    return tile * kTile + static_cast<int32_t>(static_cast<float>(code) * (1.0f / 256.0f) * static_cast<float>(kTile));
}

KSL::Point NormalTimes4096(const Terrain& terrain, const KSL::Point& p)
{
    float n[3];
    terrain.GetNormal(p, n);
    return KSL::Point(static_cast<int32_t>(n[0] * kUp), static_cast<int32_t>(n[1] * kUp),
                      static_cast<int32_t>(n[2] * kUp));
}

Object Describe(GameObject& object)
{
    Object description;
    description.className = object.classInfo->name;
    description.position = object.GetVisualPos(object.GetTime());
    description.scale = object.scale;
    description.axis = object.GetVisualAxis();
    // Objects hold their angle in sixtieths of a degree; the description holds whole degrees.
    description.angle = object.GetVisualAngle() / 60;
    return description;
}

void TilesOf(const Terrain& terrain, const KSL::Box& box, int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1)
{
    x0 = std::max(0, box.min.x / kTile);
    y0 = std::max(0, box.min.y / kTile);
    // The end is exclusive, and the added 1 takes in the tile holding the box's far edge: a box
    // from 2.5 to 4.2 tiles covers tiles 2, 3 and 4.
    x1 = std::min(terrain.GrassTilesAcross(), box.max.x / kTile + 1);
    y1 = std::min(terrain.GrassTilesDown(), box.max.y / kTile + 1);
}

} // namespace

uint32_t PackRecord(const Terrain& terrain, const Object& object, int32_t& tileX, int32_t& tileY)
{
    const uint8_t index = GrassClassIndex(object.className);
    // Returns before the tile is worked out, so tileX and tileY are left as the caller set them.
    if (index == kNoGrassClass)
        return 0;
    tileX = object.position.x / kTile;
    tileY = object.position.y / kTile;
    // Five bits hold the scale in steps of 6.25 percent, up to 200. Scale 100 gives 3300 / 200 - 1
    // = 15, and unpacking gives (15 * 200 + 200) / 32 = 100 again.
    const uint32_t scale = static_cast<uint32_t>(std::clamp((object.scale * 32 + 100) / 200 - 1, 0, 31));
    // The remainder of a negative angle is negative, so a turn is added: -90 becomes 270.
    const int32_t degrees = ((object.angle % 360) + 360) % 360;
    // Steps of 11.25 degrees. An angle of 355 rounds to step 32, which wraps to 0 and so does not
    // spill into the upright bit.
    const uint32_t angle = static_cast<uint32_t>(static_cast<int32_t>(degrees * (1.0f / 360.0f) * 32.0f + 0.5f) % 32);

    // Upright unless the object's up leans towards the ground's normal more than towards world up.
    KSL::Point up;
    KSL::RotateAroundAxisDeg(up, object.angle, KSL::Point(0, 0, kUp), object.axis);
    float n[3];
    terrain.GetNormal(object.position, n);
    const float along =
        n[0] * static_cast<float>(up.x) + n[1] * static_cast<float>(up.y) + n[2] * static_cast<float>(up.z);
    // On flat ground the normal is world up and the two values are equal, so the object counts as
    // upright.
    const uint32_t upright = along > static_cast<float>(up.z) ? 0u : 1u;

    // From the top bit: x in 8 bits, y in 8, class in 5, scale in 5, upright in 1, angle in 5.
    // UnpackRecord, RemapTileRecords and SortAndDeduplicate rely on this layout.
    return PositionCode(object.position.x) << 24 | PositionCode(object.position.y) << 16 | uint32_t(index) << 11 |
           scale << 6 | upright << 5 | angle;
}

Object UnpackRecord(const Terrain& terrain, uint32_t record, int32_t tileX, int32_t tileY)
{
    Object object;
    object.position.x = PositionDecode(record >> 24, tileX);
    object.position.y = PositionDecode((record >> 16) & 0xFF, tileY);
    // Records hold no height, so the object stands on the terrain as it is at the time of
    // unpacking.
    object.position.z = terrain.GetHeight(object.position);
    object.classIndex = static_cast<uint8_t>((record >> 11) & 0x1F);
    object.className = GrassClassName(object.classIndex);
    object.scale = static_cast<int32_t>((((record >> 6) & 0x1F) * 200 + 200) / 32);
    const int32_t degrees = static_cast<int32_t>(static_cast<float>(record & 0x1F) * (1.0f / 32.0f) * 360.0f);

    const KSL::Point target = (record & 0x20) ? KSL::Point(0, 0, kUp) : NormalTimes4096(terrain, object.position);
    // The direction midway between world up and the target: half a turn around it carries up onto
    // the target.
    KSL::Point half(target.x / 2, target.y / 2, (target.z + kUp) / 2);
    // Happens when the target points straight down. Half a turn around any level axis then does
    // the job, so one is chosen.
    if (half.x == 0 && half.y == 0 && half.z == 0)
        half = KSL::Point(0, kUp, 0);
    int32_t angle = 0;
    // 10800 is 180 degrees in sixtieths. The first turn gets an extra 180 to cancel the half turn:
    // for an upright object both axes are world up, and the sum is the stored angle plus a full
    // circle.
    KSL::CombineAxisAngle(KSL::Point(0, 0, kUp), half, object.axis, angle, degrees * 60 + 10800, 10800);
    object.angle = ((angle / 60) % 360 + 360) % 360;
    return object;
}

bool RoundTripAccepted(const Terrain& terrain, uint32_t record, int32_t tileX, int32_t tileY, const Object& object)
{
    const Object unpacked = UnpackRecord(terrain, record, tileX, tileY);
    if (!RendererInt("kr.GrassPackUnderWater", 0) && terrain.IsUnderWater(unpacked.position))
        return false;
    const double rise = std::fabs(double(object.position.z) - double(unpacked.position.z)) * 0.01;
    // With the default of 10, an object 25 units above or below the ground stays an object,
    // because its record would put it on the ground.
    if (rise > RendererInt("kr.GrassHeightQuantizationLimit", 10) * 0.01)
        return false;
    // Both axes are 4096 long, so dividing by 4096 squared gives the cosine between them. The
    // default of 950 accepts 0.95, a tilt of about 18 degrees.
    const double dot = (double(unpacked.axis.x) * object.axis.x + double(unpacked.axis.y) * object.axis.y +
                        double(unpacked.axis.z) * object.axis.z) /
                       (double(kUp) * kUp);
    return dot >= RendererInt("kr.GrassAxisQuantizationLimit", 950) * 0.001;
}

void PackObjectsInRect(Terrain& terrain, const KSL::Box& box)
{
    IRealm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    if (!realm || !realm->GetMap())
        return;
    int32_t x0, y0, x1, y1;
    TilesOf(terrain, box, x0, y0, x1, y1);
    const KSL::Box tiles(KSL::Point(x0 * kTile, y0 * kTile, KSL::Point::NoHeight),
                         KSL::Point(x1 * kTile, y1 * kTile, KSL::Point::NoHeight));
    ObjectVector objects;
    // Gathered into a list first, so destroying objects in the loop does not disturb the map's own
    // walk.
    realm->GetMap()->CollectBox(tiles, objects, 8, 0xFFFFFFFF);
    for (GameObject* object : objects) {
        if (!object->classInfo || !(object->classInfo->classFlags & cfBakeInGrass) ||
            (object->flags & gofEditorCursorObj))
            continue;
        const Object description = Describe(*object);
        int32_t tileX = 0, tileY = 0;
        const uint32_t record = PackRecord(terrain, description, tileX, tileY);
        // The box was widened to whole tiles, but an object on its far edge can still belong to
        // the next tile, which may not exist, so the tile is tested before it is used.
        if (record == 0 || tileX < x0 || tileX >= x1 || tileY < y0 || tileY >= y1 ||
            !RoundTripAccepted(terrain, record, tileX, tileY, description))
            continue;
        {
            // The frame builder copies the tiles' records under the lock.
            std::lock_guard lock(g_GrassLock);
            terrain.GrassTile(tileX, tileY).push_back(record);
        }
        // Reached only once the record is stored; an object refused above stays on the map.
        GameObject::Destroy(object);
    }
    const bool editing = s_editorActive && s_editorActive();
    std::lock_guard lock(g_GrassLock);
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            std::vector<uint32_t>& tile = terrain.GrassTile(x, y);
            if (editing)
                SortAndDeduplicate(tile);
            tile.shrink_to_fit();
            MarkTileChanged(terrain, x, y);
        }
}

void PlaceObjectsInRect(Terrain& terrain, const KSL::Box& box)
{
    int32_t x0, y0, x1, y1;
    TilesOf(terrain, box, x0, y0, x1, y1);
    std::lock_guard lock(g_GrassLock);
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            std::vector<uint32_t>& tile = terrain.GrassTile(x, y);
            for (uint32_t record : tile) {
                const Object unpacked = UnpackRecord(terrain, record, x, y);
                // An index past the class list has no name. Such a record makes no object, and it
                // goes when the tile is cleared below.
                if (unpacked.className == KSL::StrID())
                    continue;
                GameObject* object = GameObject::Create(unpacked.className, unpacked.position);
                if (!object)
                    continue;
                const int32_t time = object->GetTime();
                object->SetPos(unpacked.position, time, 0);
                object->SetScale(unpacked.scale);
                object->SetAxis(unpacked.axis.x, unpacked.axis.y, unpacked.axis.z, time, 0);
                object->SetAngle(unpacked.angle * 60, time, 0);
                object->SetFlags(gofPermanent);
            }
            tile.clear();
            MarkTileChanged(terrain, x, y);
        }
}

void MarkTileChanged(Terrain& terrain, int32_t tileX, int32_t tileY)
{
    std::lock_guard lock(g_GrassLock);
    const std::pair<int32_t, int32_t> tile(tileX, tileY);
    // Each tile is listed once, however often it changes before the list is taken.
    if (std::find(terrain.grassChanged.begin(), terrain.grassChanged.end(), tile) == terrain.grassChanged.end())
        terrain.grassChanged.push_back(tile);
}

void RefreshCellsInRect(const KSL::Box& box, Terrain& terrain)
{
    std::lock_guard lock(g_GrassLock);
    const int32_t x0 = std::max(0, box.min.x / kTile), y0 = std::max(0, box.min.y / kTile);
    const int32_t x1 = std::min(terrain.GrassTilesAcross(), box.max.x / kTile);
    const int32_t y1 = std::min(terrain.GrassTilesDown(), box.max.y / kTile);
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            MarkTileChanged(terrain, x, y);
}

void SetTileRecords(Terrain& terrain, int32_t tileX, int32_t tileY, std::vector<uint32_t> records)
{
    // Records and mark change under one lock, so whoever takes the changed tiles under it finds
    // the new records.
    std::lock_guard lock(g_GrassLock);
    terrain.GrassTile(tileX, tileY) = std::move(records);
    MarkTileChanged(terrain, tileX, tileY);
}

void TakeChangedTiles(Terrain& terrain, std::vector<std::pair<int32_t, int32_t>>& out)
{
    std::lock_guard lock(g_GrassLock);
    // A swap, not a copy: the caller's vector should be empty, since what it held becomes the
    // terrain's list of changes.
    out.swap(terrain.grassChanged);
}

void ClearChangedTiles(Terrain& terrain)
{
    std::lock_guard lock(g_GrassLock);
    terrain.grassChanged.clear();
}

std::vector<uint8_t> BuildRemap(const std::vector<KSL::StrID>& savedNames)
{
    std::vector<uint8_t> table;
    for (const KSL::StrID& name : savedNames)
        table.push_back(GrassClassIndex(name));
    return table;
}

void RemapTileRecords(std::vector<uint32_t>& records, const std::vector<uint8_t>& table)
{
    std::vector<uint32_t> kept;
    for (uint32_t record : records) {
        const uint32_t index = (record >> 11) & 0x1F;
        if (index >= table.size() || table[index] == kNoGrassClass)
            continue;
        // Only the class bits are replaced. With saved names A, B, C and a present list of A, C
        // the table is 0, 255, 1: class 2 becomes 1, and records of class 1 are dropped.
        kept.push_back((record & ~(0x1Fu << 11)) | uint32_t(table[index]) << 11);
    }
    records.swap(kept);
}

void SortAndDeduplicate(std::vector<uint32_t>& records)
{
    // The key is the x and y codes in the top 16 bits. Sorting brings equal positions together, as
    // unique compares only neighbours, and its stability makes the earliest record at a position
    // the one that stays, whatever its class.
    std::stable_sort(records.begin(), records.end(), [](uint32_t a, uint32_t b) { return (a >> 16) < (b >> 16); });
    records.erase(
        std::unique(records.begin(), records.end(), [](uint32_t a, uint32_t b) { return (a >> 16) == (b >> 16); }),
        records.end());
}

void SetEditorActiveQuery(bool (*isActive)())
{
    s_editorActive = isActive;
}

} // namespace GrassInfo
} // namespace KGE
