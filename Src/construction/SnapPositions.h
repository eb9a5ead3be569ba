#pragma once
// Offsets at which a dragged group of objects fits against its neighbours: edge to edge with a
// gap, lined up with a neighbour's edges or cut corners, or in the corner between two neighbours;
// offsets that push the group into another neighbour are dropped, the rest ranked best first.
#include "KSL/math/crPoint.h"

#include <cstdint>
#include <vector>

namespace KGE {
class GameObject;
}

struct SnapCandidate {
    int32_t dx = 0, dy = 0;
    int32_t z = KSL::Point::NoHeight;
    int64_t dist2 = 0;
    // Scaled by 1.415 in the diagonal frame, so wider than the gaps given.
    int64_t gap = 0;
    // 0 lined up or corner; 1 and 2 edge snaps moving in x, or in y only; 3 and 4 the same turned
    // by 45 degrees.
    int32_t kind = 0;
    bool loose = false;
    KGE::GameObject* object = nullptr;
    KGE::GameObject* object2 = nullptr;
    // The neighbour whose edges gave the candidate; -1 for corner snaps.
    int32_t source = -1;
};

// gaps[j] lists the gaps to try against neighbours[j].
std::vector<SnapCandidate> FindSnapPositions(const std::vector<KGE::GameObject*>& group,
                                             const std::vector<KGE::GameObject*>& neighbours, int32_t maxDist,
                                             const std::vector<std::vector<int32_t>>& gaps);
