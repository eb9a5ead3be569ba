#pragma once
// Octagonal bounds: an axis box and a box over the diagonals u = x + y and v = x - y. Construction
// shapes are convex and often turned by 45 degrees, which an axis box alone bounds badly.
#include "KSL/math/crBox.h"
#include "KSL/math/crPoint.h"

#include <array>
#include <vector>

using Polygon = std::vector<KSL::Point>;

struct OctBounds {
    KSL::Box axis;     // x, y, z
    KSL::Box diagonal; // u, v, z

    static OctBounds OfPoint(const KSL::Point& p);
    // The box and the diagonals of its corners, maxima as the box has them.
    static OctBounds OfBox(const KSL::Box& box);
    // The maxima are the polygon's largest coordinates themselves, not one beyond.
    static OctBounds OfPolygon(const Polygon& polygon);

    // Growths from scripts are taken within this, far past any map: beyond it the diagonal box's
    // growth, 1.14 times the sum of two, would no longer fit 32 bits.
    static constexpr int32_t kLargestGrowth = 1 << 26;
    static int32_t ClampedGrowth(int32_t d);

    void Add(const OctBounds& other);
    // The axis box grows by d, the diagonal box by d * 1.14 (each within the largest growth).
    void Inflate(int32_t d);
    void Inflate(const KSL::Point& d);
    // Narrows each box to what the other allows.
    void Tighten();

    bool IsEmpty() const { return axis.IsEmpty(); }
    bool IsValid() const;
    // Both the axis and the diagonal boxes overlap, in x and y.
    bool Overlaps(const OctBounds& other) const;
    // The eight corners without height, from the low-y edge round.
    std::array<KSL::Point, 8> Corners() const;
};

// A degenerate box gives a small triangle around its minimum, so that it still has an area.
Polygon BoxToPolygon(const KSL::Box& box);
