#include "KGE/pf/grid/pfPlaceSample.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/pf/core/pfPathfinder.h"
#include "KSL/math/crTruncToInt.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/math/crSquaredDistance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace KGE {

int64_t PlacementLength(int64_t dx, int64_t dy)
{
    KSL::SquaredDistance squares = KSL::SquareOf(dx) + KSL::SquareOf(dy);
    int64_t scale = 1;
    while (squares >> 32) {
        squares /= 4;
        scale *= 2;
    }
    return int64_t(KSL::ISqrt(uint32_t(squares))) * scale;
}

KSL::Point ScorePlaceSample(const Terrain& terrain, const KSL::Point& centre, int32_t angle, const KSL::Point& forward,
                            const std::vector<KSL::Point>& offsets, const KSL::BitGrid& mask)
{
    const KSL::Point v = KSL::Point(0, forward.y).Rotate(angle);
    const KSL::Point quarter(v.x / 4, v.y / 4, 0), half(v.x / 2, v.y / 2, 0);
    const struct {
        KSL::Point at;
        int64_t weight;
    } candidates[5] = {
        {centre, 100}, {centre + quarter, 80}, {centre + half, 60}, {centre - quarter, 80}, {centre - half, 60}};
    const KSL::HierarchicalBitGrid64* road = terrain.GetGrid(Terrain::kRoad);
    KSL::Point best = centre;
    int64_t bestScore = 0;
    for (const auto& c : candidates) {
        int64_t score = 0;
        for (const KSL::Point& o : offsets) {
            const PFCell cell{KSL::ClampToInt32((int64_t{c.at.x} + o.x) / kPathCellSize),
                              KSL::ClampToInt32((int64_t{c.at.y} + o.y) / kPathCellSize)};
            if (!mask.Get(cell.x, cell.y))
                score -= c.weight;
            else if (cell.x >= 0 && cell.y >= 0 && cell.x < terrain.PassCellsAcross() &&
                     cell.y < terrain.PassCellsDown() && road->Get(uint32_t(cell.y), uint32_t(cell.x)))
                score += 6 * c.weight;
            else
                score += c.weight;
        }
        if (score > bestScore) {
            bestScore = score;
            best = c.at;
        }
    }
    return best;
}

namespace {

// The walk back from a slot probes every 50 units, and no probe beyond the mask can land on a set
// cell. A slot that a script put far beyond the mask (the mask never leaves the map) is first moved
// back along its line, by whole steps, to just beyond the mask's farthest corner, so that the walk
// is as long as the mask is wide whatever the offsets.
KSL::Point WithinReach(const KSL::Point& from, const KSL::Point& slot, const KSL::BitGrid& mask)
{
    const int64_t x0 = int64_t(mask.Origin().x) * kPathCellSize, y0 = int64_t(mask.Origin().y) * kPathCellSize;
    const int64_t x1 = x0 + int64_t(mask.Size().x) * kPathCellSize, y1 = y0 + int64_t(mask.Size().y) * kPathCellSize;
    const int64_t dx = std::max(std::abs(x0 - from.x), std::abs(x1 - from.x));
    const int64_t dy = std::max(std::abs(y0 - from.y), std::abs(y1 - from.y));
    const int64_t reach = int64_t(std::sqrt(double(dx * dx + dy * dy))) + 2 * kPathCellSize;
    KSL::Point d = slot - from;
    const int64_t length = d.Len();
    if (length <= reach)
        return slot;
    d.SetLen(int32_t(length - (length - reach) / kPathCellSize * kPathCellSize));
    return from + d;
}

} // namespace

KSL::Point PlaceSlot(GameObject* object, const KSL::Point& slot, const KSL::Point& floodCentre,
                     const KSL::BitGrid& mask, KSL::Point& reached)
{
    // The flood sets cells only from a centre on the map, whose cell the mask always holds; from a
    // centre beyond the mask there is nothing to walk back to, and the walk could take billions of steps.
    const int64_t cx = floodCentre.x / kPathCellSize - int64_t{mask.Origin().x},
                  cy = floodCentre.y / kPathCellSize - int64_t{mask.Origin().y};
    const bool centreInMask = cx >= 0 && cy >= 0 && cx < mask.Size().x && cy < mask.Size().y;
    reached = centreInMask
                  ? KSL::BitGrid::FindFarthestSetPoint(floodCentre, WithinReach(floodCentre, slot, mask), mask)
                  : floodCentre;
    if (mask.Get(reached.x / kPathCellSize, reached.y / kPathCellSize))
        return reached;
    return object->GetVisualPos();
}

uint64_t PlaceSamples(const std::vector<GameObject*>& objects, const std::vector<KSL::Point>& offsets,
                      const KSL::Point& slotCentre, int32_t turn, const KSL::Point& floodCentre,
                      std::vector<KSL::Point>& targets, std::vector<int64_t>& distances, const KSL::BitGrid& mask)
{
    targets.assign(objects.size(), KSL::Point());
    distances.assign(objects.size(), 0);
    uint64_t sum = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
        // A unit beyond the formation's slots takes the formation's centre.
        const KSL::Point given = i < offsets.size() ? offsets[i] : KSL::Point(0, 0);
        const KSL::Point offset = turn ? given.Rotate(turn) : given;
        // A slot past the range's end stands at the end: off the map, where nothing was flooded.
        KSL::Point slot(KSL::ClampToInt32(int64_t{slotCentre.x} + offset.x),
                        KSL::ClampToInt32(int64_t{slotCentre.y} + offset.y));
        if (slotCentre.HasHeight() && offset.HasHeight())
            slot.z = KSL::ClampToInt32(int64_t{slotCentre.z} + offset.z);
        KSL::Point reached;
        targets[i] = PlaceSlot(objects[i], slot, floodCentre, mask, reached);
        const KSL::Point at = objects[i]->GetVisualPos();
        distances[i] = PlacementLength(int64_t(at.x) - reached.x, int64_t(at.y) - reached.y);
        sum += uint64_t(distances[i]);
    }
    const uint64_t average = objects.empty() ? 0 : sum / objects.size();
    return std::max<uint64_t>(average, 1);
}

std::vector<int32_t> PlacementPercentages(const std::vector<int64_t>& distances, uint64_t average)
{
    std::vector<int32_t> percentages;
    for (int64_t d : distances)
        percentages.push_back(
            d == 0 ? 100 : int32_t(std::clamp<int64_t>(int64_t(uint64_t(d) * 100 / average), 50, 150)));
    return percentages;
}

} // namespace KGE
