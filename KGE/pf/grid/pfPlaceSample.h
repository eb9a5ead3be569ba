#pragma once
// Where a group of units stands in formation: the formation's centre shifted along the facing to
// where most slots land on reachable (best on road) cells, and every slot pulled back towards the
// flood's centre until it lies on a reachable cell.
#include "KSL/math/crBitGrid.h"

#include <cstdint>
#include <vector>

namespace KGE {

class GameObject;
class Terrain;

// 2D length of (dx, dy) as the placement measures it: the sum of squares quartered into 32 bits and
// the root doubled back, exact in its squares across the whole coordinate range.
int64_t PlacementLength(int64_t dx, int64_t dy);

// The best centre among the centre and centre ± a quarter or a half of the turned forward vector.
KSL::Point ScorePlaceSample(const Terrain& terrain, const KSL::Point& centre, int32_t angle, const KSL::Point& forward,
                            const std::vector<KSL::Point>& offsets, const KSL::BitGrid& mask);

// The target of one slot: the farthest reachable point on the way from the flood's centre to the
// slot, else the object's own position; `reached` is that farthest point (the flood's centre when
// none is reachable), from which the walk is measured.
KSL::Point PlaceSlot(GameObject* object, const KSL::Point& slot, const KSL::Point& floodCentre,
                     const KSL::BitGrid& mask, KSL::Point& reached);

// The targets and walking distances of the objects for the formation turned by `turn` degrees about
// the slot centre; units beyond the offsets take the slot centre. Returns the average distance, at
// least 1.
uint64_t PlaceSamples(const std::vector<GameObject*>& objects, const std::vector<KSL::Point>& offsets,
                      const KSL::Point& slotCentre, int32_t turn, const KSL::Point& floodCentre,
                      std::vector<KSL::Point>& targets, std::vector<int64_t>& distances, const KSL::BitGrid& mask);

// Each unit's distance as a percentage of the average: 100 when it does not move, else within 50..150.
std::vector<int32_t> PlacementPercentages(const std::vector<int64_t>& distances, uint64_t average);

} // namespace KGE
