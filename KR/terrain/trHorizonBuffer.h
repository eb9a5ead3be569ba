#pragma once
// The horizon the hills make on screen: for each of 2048 screen columns the highest projected height
// drawn so far. What is drawn front to back raises it; a segment that stays below it in every column
// it covers is hidden.
#include "KR/dev/shaders/krShaderParams.h"

#include <cstdint>
#include <limits>
#include <vector>
#include <xmmintrin.h>

namespace KR {

class HorizonBuffer {
public:
    static constexpr int32_t kWidth = 2048;
    static constexpr float kCleared = -10000000.0f;
    // The columns of a block: footprints name the blocks they may cover.
    static constexpr int32_t kBlockColumns = 8;

    enum SegmentFlags : uint32_t { kInViewSpace = 1, kUpdate = 2 };
    enum SegmentResult : int { kHidden = 0, kVisible = 1, kOutside = 3 };

    HorizonBuffer();

    // Clears the horizon and places it for a camera. With `upright` the horizon stands level under
    // the camera's heading; false when the camera looks more than 45 degrees up or down.
    bool Setup(const Matrix4& view, const Matrix4& projection, bool upright);
    // A segment between two points (world space, or horizon view space with kInViewSpace): tested
    // against the horizon, or with kUpdate raising it (kVisible then meaning raised).
    int Segment(const float a[3], const float b[3], uint32_t flags);
    // Raises the horizon with a segment (kInViewSpace as for Segment) whose answer nobody reads: its
    // columns are walked when a test or a read first needs them (the horizon is the highest of what
    // was raised, in whatever order), its blocks know at once how high it may reach. One under every
    // column it reaches as walked already lifts none and is dropped.
    void Raise(const float a[3], const float b[3], uint32_t flags);
    // Where a shape's picture may fall: the blocks of columns it may cover and a height on screen
    // that every segment walked within it stays above, rounding included; when it lies wholly on
    // screen (no segment within it is cut or outside), also one that every such walk stays below.
    struct Footprint {
        float lowest = kUnknown;
        uint16_t firstBlock = 1, lastBlock = 0;
        float highest = kUnknown;
    };
    // Upright cylinders of one half height (world space, metres: the middle of each axis, each
    // radius), a coordinate of each to a lane.
    static constexpr int kCylinderLanes = 8;
    struct Cylinders {
        float x[kCylinderLanes] = {}, y[kCylinderLanes] = {}, z[kCylinderLanes] = {}, radius[kCylinderLanes] = {};
    };
    // The footprint of each cylinder that lies wholly beyond the near plane, placed all lanes at
    // once; NaN heights when unsure. One wholly beside the screen, whose segments all lie outside it,
    // is seen at any height: an infinite one over the first block.
    void CylinderFootprints(const Cylinders& cylinders, float halfHeight, Footprint (&out)[kCylinderLanes]) const;
    // Whether every column of the footprint is below its lowest height now, so that any segment
    // walked within it is seen: a test of a few blocks of columns that spares most objects in plain
    // view their outline's tests (once an object: inline). False when unsure.
    bool Above(const Footprint& footprint) const
    {
        const uint32_t first = footprint.firstBlock, last = footprint.lastBlock;
        const __m128 lowest = _mm_set1_ps(footprint.lowest);
        const float* highest = m_blockHighest.data();
        if (last < first + 4) {
            // Up to four blocks in one test, without a branch on how many (which most objects'
            // footprints would make hard to foresee): the blocks past the last are left out.
            if (first > last)
                return false;
            const int below = _mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(highest + first), lowest));
            const int blocks = (2 << (last - first)) - 1;
            return (below & blocks) == blocks;
        }
        // Four blocks at a time, the last four overlapping those before them.
        for (uint32_t block = first; block + 3 < last; block += 4)
            if (_mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(highest + block), lowest)) != 0xf)
                return false;
        return _mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(highest + last - 3), lowest)) == 0xf;
    }
    // Whether every column of the footprint is at or above its highest height now, so that any
    // segment within it is hidden, walked or within one column. False when unsure. Raises not yet
    // walked are walked when the columns as walked do not decide.
    bool Below(const Footprint& footprint);
    // A world point (metres) in the horizon's view space, for segments that share their ends.
    void ToViewSpace(const float point[3], float out[3]) const;

    // The horizon's columns, every raise walked.
    const std::vector<float>& Columns();
    const Matrix4& HorizonView() const { return m_view; }
    const float* CameraPosition() const { return m_cameraPosition; }
    uint32_t Tests() const { return m_tests; }
    uint32_t Updates() const { return m_updates; }
    uint32_t Setups() const { return m_setups; }

private:
    static constexpr float kUnknown = std::numeric_limits<float>::quiet_NaN();
    // A segment wholly below this height on screen lies outside it.
    static constexpr float kBelowScreen = -300.0f;

    // How far a walk's heights may stray from the line between its ends: each is its first height
    // plus its step times the columns from the first, rounded twice by at most 2^-24 of the largest
    // height each time, with ample room to spare.
    static constexpr float kWalkDrift = 2.5e-4f;

    // The columns a segment covers on screen, its height at the first and its step a column.
    struct Stretch {
        int32_t first = 0, last = -1;
        float height = 0, step = 0;
        // The walk's height at a column of the stretch, the same for a test and a raise.
        float HeightAt(int32_t column) const { return height + step * float(column - first); }
    };

    void Clear();
    // The steps of CylinderFootprints, built into two forms: one for the processor's widest vectors,
    // one for four-wide ones; the first call chooses by what the processor has.
    void PlaceFootprints(const Cylinders& cylinders, float halfHeight, Footprint (&out)[kCylinderLanes]) const;
    void PlaceFootprintsWide(const Cylinders& cylinders, float halfHeight, Footprint (&out)[kCylinderLanes]) const;
    void PlaceFootprintsNarrow(const Cylinders& cylinders, float halfHeight, Footprint (&out)[kCylinderLanes]) const;
    // A segment's ends on screen, after near clipping; false when it lies wholly behind the near plane.
    bool Project(const float a[3], const float b[3], uint32_t flags, float ends[4]) const;
    // Place's answer for a segment with an end or a height that is not a number.
    static constexpr int kUnsure = -1;
    // The stretch of a segment's ends on screen: kOutside; kUnsure; kHidden when narrower than a
    // column, the stretch then being that column at the higher end's height; else kVisible.
    int Place(float leftX, float leftY, float rightX, float rightY, Stretch& stretch) const;
    // Whether any column was raised.
    bool RaiseColumns(const Stretch& stretch);
    // Whether each block from the first to the last is at least `height` at its lowest as walked.
    bool BlocksAtLeast(uint32_t first, uint32_t last, float height) const;
    void WalkPending();
    int32_t Column(float x) const;

    std::vector<float> m_columns;
    // At least the highest column of each block of kBlockColumns columns, pending raises included;
    // three more past the last, read by a test of four blocks from one of the last three.
    std::vector<float> m_blockHighest;
    // At most the lowest column of each block, as walked (a raise only lifts columns, so a block
    // is never lower than it was when last walked).
    std::vector<float> m_blockLowest;
    // Raises whose columns are not walked yet.
    std::vector<Stretch> m_pending;
    // How far a horizontal world unit, and a vertical one, may reach along each axis of the
    // horizon's view (its rows need not have unit length).
    float m_levelReach[3] = {1, 1, 1}, m_upReach[3] = {1, 1, 1};
    // Whether the view places points without a division (footprints are known only then).
    bool m_affine = true;
    uint32_t m_tests = 0, m_updates = 0, m_setups = 0;
    Matrix4 m_view;
    Matrix4 m_viewProjection;
    float m_scaleX = 1, m_scaleY = 1, m_near = 0;
    float m_cameraPosition[3] = {};
};

} // namespace KR
