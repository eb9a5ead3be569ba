#include "KR/terrain/trHorizonBuffer.h"

#include "KR/dev/materials/krTransform.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

namespace KR {

namespace {

Matrix4 IdentityMatrix()
{
    Matrix4 m{};
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    return m;
}

void TransformPoint(const Matrix4& m, const float p[3], float out[3])
{
    float v[4];
    for (int c = 0; c < 4; ++c)
        v[c] = p[0] * m.m[c] + p[1] * m.m[4 + c] + p[2] * m.m[8 + c] + m.m[12 + c];
    // A view places points without a division; dividing by 1 would change nothing.
    const float w = v[3] != 0.0f ? v[3] : 1.0f;
    if (w == 1.0f)
        out[0] = v[0], out[1] = v[1], out[2] = v[2];
    else
        out[0] = v[0] / w, out[1] = v[1] / w, out[2] = v[2] / w;
}

} // namespace

HorizonBuffer::HorizonBuffer() : m_view(IdentityMatrix()), m_viewProjection(IdentityMatrix())
{
    Clear();
}

void HorizonBuffer::Clear()
{
    m_columns.assign(kWidth, kCleared);
    m_blockHighest.assign(kWidth / kBlockColumns + 3, kCleared);
    m_blockLowest.assign(kWidth / kBlockColumns, kCleared);
    m_pending.clear();
    m_tests = m_updates = 0;
}

bool HorizonBuffer::Setup(const Matrix4& view, const Matrix4& projection, bool upright)
{
    Clear();
    Matrix4 camera = InvertAffineMatrix(view);
    const float fx = camera.m[8], fy = camera.m[9], fz = camera.m[10];
    const float level = fx * fx + fy * fy;
    const bool usable = level > 0.5f * (level + fz * fz);
    if (upright && level > 0.0f) {
        // The rows are divided by the squared length, as the horizon has always been built; neither
        // has unit length unless the camera is level.
        const float rows[9] = {-fy / level, fx / level, 0, 0, 0, 1, fx, fy, 0};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                camera.m[r * 4 + c] = rows[r * 3 + c];
        m_view = InvertAffineMatrix(camera);
    } else {
        m_view = view;
    }
    m_viewProjection = Multiply(m_view, projection);
    m_affine = m_view.m[3] == 0.0f && m_view.m[7] == 0.0f && m_view.m[11] == 0.0f && m_view.m[15] == 1.0f;
    for (int c = 0; c < 3; ++c) {
        m_levelReach[c] = std::sqrt(m_view.m[c] * m_view.m[c] + m_view.m[4 + c] * m_view.m[4 + c]);
        m_upReach[c] = std::fabs(m_view.m[8 + c]);
    }
    m_scaleX = projection.m[0];
    m_scaleY = projection.m[5];
    m_near = projection.m[10] != 0.0f ? -projection.m[14] / projection.m[10] : 0.0f;
    // -(translation row x transpose of the 3 x 3 part) of the view given.
    for (int i = 0; i < 3; ++i)
        m_cameraPosition[i] =
            -(view.m[12] * view.m[i * 4] + view.m[13] * view.m[i * 4 + 1] + view.m[14] * view.m[i * 4 + 2]);
    ++m_setups;
    return usable;
}

bool HorizonBuffer::Project(const float a[3], const float b[3], uint32_t flags, float ends[4]) const
{
    float p[3], q[3];
    if (flags & kInViewSpace) {
        std::copy(a, a + 3, p);
        std::copy(b, b + 3, q);
    } else {
        ToViewSpace(a, p);
        ToViewSpace(b, q);
    }
    if (p[2] < m_near && q[2] < m_near)
        return false;
    if (p[2] < m_near || q[2] < m_near) {
        float* behind = p[2] < m_near ? p : q;
        const float* front = p[2] < m_near ? q : p;
        const float t = (m_near - behind[2]) / (front[2] - behind[2]);
        behind[0] += (front[0] - behind[0]) * t;
        behind[1] += (front[1] - behind[1]) * t;
        behind[2] = m_near;
    }
    ends[0] = p[0] / p[2] * m_scaleX, ends[1] = p[1] / p[2] * m_scaleY;
    ends[2] = q[0] / q[2] * m_scaleX, ends[3] = q[1] / q[2] * m_scaleY;
    return true;
}

int HorizonBuffer::Segment(const float a[3], const float b[3], uint32_t flags)
{
    float ends[4];
    if (!Project(a, b, flags, ends))
        return kOutside;
    ++m_tests;
    Stretch stretch;
    const int placed = Place(ends[0], ends[1], ends[2], ends[3], stretch);
    const bool update = (flags & kUpdate) != 0;
    if (placed == kOutside)
        return kOutside;
    // A segment that cannot be placed raises nothing and is not hidden by the horizon.
    if (placed == kUnsure)
        return update ? kHidden : kVisible;
    // Narrower than a column: nothing to raise, and seen only above the column it falls in.
    if (placed == kHidden && update)
        return kHidden;
    // What was raised later comes first: this walk reads and raises the columns as they are.
    WalkPending();
    if (placed == kHidden)
        return m_columns[size_t(stretch.first)] < stretch.height ? kVisible : kHidden;
    if (update) {
        ++m_updates;
        return RaiseColumns(stretch) ? kVisible : kHidden;
    }
    for (int32_t c = stretch.first; c <= stretch.last; ++c)
        if (m_columns[size_t(c)] < stretch.HeightAt(c))
            return kVisible;
    return kHidden;
}

void HorizonBuffer::Raise(const float a[3], const float b[3], uint32_t flags)
{
    float ends[4];
    if (!Project(a, b, flags, ends))
        return;
    ++m_tests;
    Stretch stretch;
    if (Place(ends[0], ends[1], ends[2], ends[3], stretch) != kVisible)
        return;
    ++m_updates;
    // Each block it reaches may now be as high as the line between its ends at either end of its
    // stretch there, plus what the walk's rounding may stray from that line.
    const float margin =
        kWalkDrift * (1.0f + std::max(std::fabs(stretch.height),
                                      std::fabs(stretch.height + stretch.step * float(stretch.last - stretch.first))));
    // A walk of heights beyond measure is not foreseen: it is walked now.
    if (!std::isfinite(margin)) {
        RaiseColumns(stretch);
        return;
    }
    // Under every column it reaches as walked already (behind nearer hills), it would lift none.
    const float highest =
        std::max(stretch.height, stretch.height + stretch.step * float(stretch.last - stretch.first)) + margin;
    if (BlocksAtLeast(uint32_t(stretch.first / kBlockColumns), uint32_t(stretch.last / kBlockColumns), highest))
        return;
    for (int32_t block = stretch.first / kBlockColumns; block <= stretch.last / kBlockColumns; ++block) {
        const int32_t first = std::max(stretch.first, block * kBlockColumns) - stretch.first;
        const int32_t last = std::min(stretch.last, block * kBlockColumns + kBlockColumns - 1) - stretch.first;
        const float highest =
            std::max(stretch.height + stretch.step * float(first), stretch.height + stretch.step * float(last)) +
            margin;
        m_blockHighest[size_t(block)] = std::max(m_blockHighest[size_t(block)], highest);
    }
    m_pending.push_back(stretch);
}

const std::vector<float>& HorizonBuffer::Columns()
{
    WalkPending();
    return m_columns;
}

void HorizonBuffer::WalkPending()
{
    for (const Stretch& stretch : m_pending)
        RaiseColumns(stretch);
    m_pending.clear();
}

int HorizonBuffer::Place(float leftX, float leftY, float rightX, float rightY, Stretch& stretch) const
{
    if (leftX > rightX) {
        std::swap(leftX, rightX);
        std::swap(leftY, rightY);
    }
    if (std::isnan(leftX) || std::isnan(rightX))
        return kUnsure;
    float u0 = leftX * 0.33333334f + 0.5f, u1 = rightX * 0.33333334f + 0.5f;
    if (u1 < 0.0f || u0 > 1.0f || (leftY < kBelowScreen && rightY < kBelowScreen))
        return kOutside;
    int32_t c0 = Column(leftX), c1 = Column(rightX);
    // A segment within one column is tested against that column at its higher end; one at the very
    // right edge (u = 1) falls in the last column.
    const auto narrow = [&](int32_t column) {
        column = std::clamp(column, 0, kWidth - 1);
        stretch = {column, column, std::max(leftY, rightY), 0};
        return std::isnan(leftY) || std::isnan(rightY) ? kUnsure : kHidden;
    };
    if (c0 == c1)
        return narrow(c0);
    if (c0 < 0) {
        leftY += (rightY - leftY) * (0.0f - u0) / (u1 - u0);
        u0 = 0.0f;
        c0 = 0;
    }
    if (c1 >= kWidth) {
        rightY = leftY + (rightY - leftY) * (1.0f - u0) / (u1 - u0);
        u1 = 1.0f;
        c1 = kWidth - 1;
    }
    if (c0 == c1)
        return narrow(c0);
    stretch = {c0, c1, leftY, (rightY - leftY) / float(c1 - c0)};
    // An end at an infinite height, or ends at opposite infinities, leave no height to walk: from an
    // infinite start every column's height would be undefined, and a test would see none of them.
    if (!std::isfinite(stretch.height) || !std::isfinite(stretch.step))
        return kUnsure;
    return kVisible;
}

bool HorizonBuffer::RaiseColumns(const Stretch& stretch)
{
    // Every column's height is its own, so the walk goes a vector of columns at a time.
    float* columns = m_columns.data() + stretch.first;
    const int32_t count = stretch.last - stretch.first + 1;
    const float start = stretch.height, step = stretch.step;
    int raised = 0;
    for (int32_t k = 0; k < count; ++k) {
        const float height = start + step * float(k);
        const float column = columns[k];
        raised |= column < height;
        columns[k] = column < height ? height : column;
    }
    // A walk rises or falls steadily, so the highest height it brings to a block is the one at
    // either end of its stretch there.
    for (int32_t block = stretch.first / kBlockColumns; block <= stretch.last / kBlockColumns; ++block) {
        const int32_t first = std::max(stretch.first, block * kBlockColumns),
                      last = std::min(stretch.last, block * kBlockColumns + kBlockColumns - 1);
        float& highest = m_blockHighest[size_t(block)];
        highest = std::max(highest, std::max(stretch.HeightAt(first), stretch.HeightAt(last)));
        const float* blockColumns = m_columns.data() + block * kBlockColumns;
        float lowest = blockColumns[0];
        for (int32_t i = 1; i < kBlockColumns; ++i)
            lowest = std::min(lowest, blockColumns[i]);
        m_blockLowest[size_t(block)] = lowest;
    }
    return raised != 0;
}

bool HorizonBuffer::BlocksAtLeast(uint32_t first, uint32_t last, float height) const
{
    const float* lowest = m_blockLowest.data();
    for (uint32_t block = first; block <= last; ++block)
        if (!(lowest[block] >= height))
            return false;
    return true;
}

bool HorizonBuffer::Below(const Footprint& footprint)
{
    const uint32_t first = footprint.firstBlock, last = footprint.lastBlock;
    if (!(footprint.highest > kCleared) || first > last)
        return false;
    if (BlocksAtLeast(first, last, footprint.highest))
        return true;
    if (m_pending.empty())
        return false;
    WalkPending();
    return BlocksAtLeast(first, last, footprint.highest);
}

int32_t HorizonBuffer::Column(float x) const
{
    // A point far off the view's side, however far, lands a buffer's width past that side: beyond the
    // integers it would come out on the left, and a raise would write before the buffer.
    const float column = std::clamp(kWidth * (x * 0.33333334f + 0.5f), float(-kWidth), float(2 * kWidth));
    return KSL::SaturateToInt32(column);
}

void HorizonBuffer::ToViewSpace(const float point[3], float out[3]) const
{
    TransformPoint(m_view, point, out);
}

namespace {

// A lane of each cylinder: the processor's widest vectors where it has them, pairs of four-wide ones
// otherwise (the same steps, so the same answers). Only the footprints' own function handles them,
// so that the widest form is the one it is built for.
using Lanes = float __attribute__((vector_size(HorizonBuffer::kCylinderLanes * sizeof(float))));
using LaneInts = int32_t __attribute__((vector_size(HorizonBuffer::kCylinderLanes * sizeof(int32_t))));
// The bits of a float's magnitude.
constexpr int32_t kMagnitude = 0x7fffffff;

} // namespace

[[gnu::always_inline]] inline void HorizonBuffer::PlaceFootprints(const Cylinders& cylinders, float halfHeight,
                                                                  Footprint (&out)[kCylinderLanes]) const
{
    std::fill(std::begin(out), std::end(out), Footprint{});
    if (!m_affine || !(m_scaleX > 0.0f) || !(m_scaleY > 0.0f) || !(halfHeight >= 0.0f))
        return;
    // Each lane takes the steps one cylinder would take alone, in the same order, so that every
    // lane's answer is that of a call for its cylinder alone.
    Lanes x, y, z, radius;
    std::memcpy(&x, cylinders.x, sizeof(x));
    std::memcpy(&y, cylinders.y, sizeof(y));
    std::memcpy(&z, cylinders.z, sizeof(z));
    std::memcpy(&radius, cylinders.radius, sizeof(radius));
    Lanes p[3], reach[3];
    for (int c = 0; c < 3; ++c) {
        const Lanes tx = x * m_view.m[c], ty = y * m_view.m[4 + c], tz = z * m_view.m[8 + c];
        p[c] = tx + ty + tz + m_view.m[12 + c];
        // The reach along each view axis, with room for the rounding of the view transforms of the
        // centre and of the shape's own points: a few units of the last place of the largest of
        // their terms.
        const Lanes terms = Lanes(LaneInts(tx) & kMagnitude) + Lanes(LaneInts(ty) & kMagnitude) +
                            Lanes(LaneInts(tz) & kMagnitude) + std::fabs(m_view.m[12 + c]);
        reach[c] = radius * m_levelReach[c] + halfHeight * m_upReach[c] + 1e-6f * (1.0f + terms);
    }
    const Lanes nearest = p[2] - reach[2], farthest = p[2] + reach[2];
    // Wholly beyond the near plane: nothing of it is clipped.
    const LaneInts beyond = (radius >= 0.0f) & (nearest > m_near) & (nearest > 0.0f);
    // The picture's bounds: a coordinate below zero is lowest when nearest, above zero when farthest
    // (the rounding of the reciprocals is well within the margins).
    const Lanes toNearest = 1.0f / nearest, toFarthest = 1.0f / farthest;
    Lanes lows[2], highs[2];
    for (int axis = 0; axis < 2; ++axis) {
        const Lanes below = p[axis] - reach[axis], above = p[axis] + reach[axis];
        lows[axis] = below * (below < 0.0f ? toNearest : toFarthest);
        highs[axis] = above * (above > 0.0f ? toNearest : toFarthest);
    }
    const Lanes left = lows[0] * m_scaleX, right = highs[0] * m_scaleX;
    const Lanes bottom = lows[1] * m_scaleY, top = highs[1] * m_scaleY;
    // Far off the buffer's sides (or beyond what a column number holds) nothing is decided.
    constexpr float kSideReach = 1000.0f;
    const LaneInts placed = (left > -kSideReach) & (right < kSideReach) & (bottom > kCleared) & (top > kCleared);
    // A column either side for the rounding of the outline's own projection (as Column places them).
    const LaneInts first = __builtin_convertvector(float(kWidth) * (left * 0.33333334f + 0.5f), LaneInts) - 1;
    const LaneInts last = __builtin_convertvector(float(kWidth) * (right * 0.33333334f + 0.5f), LaneInts) + 1;
    const LaneInts decided = beyond & placed;
    const LaneInts known = decided & (last > -1) & (first < kWidth);
    // Its segments' walks may stray from the lines between their ends.
    const Lanes lowMagnitude = Lanes(LaneInts(bottom) & kMagnitude), highMagnitude = Lanes(LaneInts(top) & kMagnitude);
    const Lanes largest = lowMagnitude > highMagnitude ? lowMagnitude : highMagnitude;
    const Lanes lowest = bottom - kWalkDrift * (1.0f + largest);
    const Lanes highest = top + kWalkDrift * (1.0f + largest);
    // Wholly on screen, with its column of rounding either side: no segment within it is cut at the
    // buffer's sides, and none lies below it (as Place decides).
    const LaneInts inside = (first >= 0) & (last < kWidth) & (bottom > kBelowScreen);
    // The columns clamped to the buffer, in blocks.
    static_assert(kBlockColumns == 8, "blocks of columns are taken by a shift");
    const LaneInts firstBlocks = (first > 0 ? first : 0) >> 3;
    const LaneInts lastBlocks = (last < kWidth - 1 ? last : kWidth - 1) >> 3;
    for (int lane = 0; lane < kCylinderLanes; ++lane) {
        if (known[lane])
            out[lane] = {lowest[lane], uint16_t(firstBlocks[lane]), uint16_t(lastBlocks[lane]),
                         inside[lane] ? highest[lane] : kUnknown};
        // Wholly beside the screen, where every segment within it lies outside: seen, at any height.
        else if (decided[lane])
            out[lane] = {std::numeric_limits<float>::infinity(), 0, 0};
    }
}

[[gnu::target("avx2")]] void HorizonBuffer::PlaceFootprintsWide(const Cylinders& cylinders, float halfHeight,
                                                                Footprint (&out)[kCylinderLanes]) const
{
    PlaceFootprints(cylinders, halfHeight, out);
}

void HorizonBuffer::PlaceFootprintsNarrow(const Cylinders& cylinders, float halfHeight,
                                          Footprint (&out)[kCylinderLanes]) const
{
    PlaceFootprints(cylinders, halfHeight, out);
}

void HorizonBuffer::CylinderFootprints(const Cylinders& cylinders, float halfHeight,
                                       Footprint (&out)[kCylinderLanes]) const
{
    // Chosen at the first call rather than by the loader, which would run the choice before a
    // sanitizer's runtime is up.
    static const auto place =
        __builtin_cpu_supports("avx2") ? &HorizonBuffer::PlaceFootprintsWide : &HorizonBuffer::PlaceFootprintsNarrow;
    (this->*place)(cylinders, halfHeight, out);
}

} // namespace KR
