/*
 * Holds a rectangle of terrain as grids of heights, shown heights and ground types, and stamps it
 * onto the map. Capture cuts the grids out of a terrain and GetGrids turns them into text;
 * LoadGrids reads such text back, and SetPos reworks the heights for the place they go to. An
 * exact stamp overwrites the ground with the loaded values, the other kind adds the turned and
 * scaled relief to it. Apply writes heights, then types, and queues both as one undo step.
 * TransformObject carries an object's placement along with the stamp.
 */
#include "EDIT/prefabs/edPrefab.h"

#include "EDIT/core/edCurrentRealm.h"
#include "EDIT/core/edBrushCursors.h"
#include "EDIT/core/edEditorCore.h"
#include "EDIT/undo/edTerrainEditOps.h"
#include "KGE/map/terrain/geHeightWriteLocks.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/terrain/geTerrainTypes.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/core/crText.h"
#include "KSL/math/crAxisAngle.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <strings.h>

namespace EDIT {

namespace {

constexpr int32_t kCell = KGE::Terrain::kHeightCell;

double Radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

// The cast to 64 bits drops the fraction, and the clamp comes before the narrowing, so 70000
// becomes 65535 and -3 becomes 0 instead of wrapping round.
uint16_t ToHeight(double value)
{
    return uint16_t(std::clamp<int64_t>(int64_t(value), 0, 65535));
}

// A map of `across` x `down` cells; cell (c, r) is written only when it lies inside.
template <class T>
struct MapGrid {
    // Borrowed: it points into the terrain's own arrays, so a write through At changes the map at
    // once.
    T* cells;
    int32_t across, down;
    bool Inside(int64_t c, int64_t r) const { return c >= 0 && r >= 0 && c < across && r < down; }
    // Checks nothing, so Inside has to be asked first. The index is row by row, `across` cells to
    // a row.
    T& At(int64_t c, int64_t r) const { return cells[size_t(r) * size_t(across) + size_t(c)]; }
};

// Every destination cell of the turned and scaled w x h footprint centred on (cx, cy), with the
// source point (u, v) it samples.
template <class Visit>
void ForEachRotatedCell(int32_t w, int32_t h, float scale, float angle, int32_t cx, int32_t cy, Visit visit)
{
    const Extent e = GetRotatedExtent(w, h, scale, angle);
    const int32_t hx = (e.maxX - e.minX) / 2, hy = (e.maxY - e.minY) / 2;
    const double a = Radians(angle), cosA = std::cos(a), sinA = std::sin(a);
    // Runs over the destination and turns each cell back into the source, so an enlarged stamp has
    // no holes. j and t count from the source's corner (0, 0), and the shift by e.minX and hx
    // brings the middle of the extent to cx. With w 40, scale 2 and angle 0, j runs from 0 to 79
    // and lands on cx - 40 + j; j 3 samples u 1.5.
    for (int32_t t = e.minY; t < e.maxY; ++t)
        for (int32_t j = e.minX; j < e.maxX; ++j) {
            const double u = (j * cosA + t * sinA) / scale, v = (t * cosA - j * sinA) / scale;
            visit(int64_t(cx) - hx + (j - e.minX), int64_t(cy) - hy + (t - e.minY), u, v);
        }
}

KSL::Box RasterizeHeights(const std::vector<uint16_t>& src, int32_t w, int32_t h, float angle, float scale,
                          const MapGrid<uint16_t>& dst, int32_t cx, int32_t cy, int32_t add)
{
    ForEachRotatedCell(w, h, scale, angle, cx, cy, [&](int64_t c, int64_t r, double u, double v) {
        if (!dst.Inside(c, r))
            return;
        // floor and not a plain cast, so that a u of -0.3 gives -1 and is dropped instead of
        // counting as cell 0.
        const int64_t i0 = int64_t(std::floor(u)), k0 = int64_t(std::floor(v));
        if (i0 < 0 || i0 >= w || k0 < 0 || k0 >= h)
            return;
        // In the last column or row the neighbour is the cell itself, so nothing is read past the
        // grid.
        const int64_t i1 = i0 + 1 < w ? i0 + 1 : i0, k1 = k0 + 1 < h ? k0 + 1 : k0;
        // The weights blend the four cells round the sample: between 100 and 200 a wu of 0.25
        // gives 125.
        const double wu = u - double(i0), wv = v - double(k0);
        const auto s = [&](int64_t i, int64_t k) { return double(src[size_t(i) + size_t(w) * size_t(k)]); };
        const double value =
            (s(i0, k0) * (1 - wu) + s(i1, k0) * wu) * (1 - wv) + (s(i0, k1) * (1 - wu) + s(i1, k1) * wu) * wv;
        // The relief is added to the height already there. At scale 1 a sample of 300 with an add
        // of -100 raises ground at 1000 to 1200.
        dst.At(c, r) = ToHeight(std::trunc(std::trunc(value) * scale + dst.At(c, r) + add));
    });
    const Extent e = GetRotatedExtent(w, h, scale, angle);
    const int32_t hx = (e.maxX - e.minX) / 2, hy = (e.maxY - e.minY) / 2;
    // The extra cell covers odd extents: 41 halves to 20, cells cx - 20 to cx + 20 are written,
    // and the last of them ends at cx + 21. The box is not cut to the map.
    return KSL::Box({(cx - hx - 1) * kCell, (cy - hy - 1) * kCell, KSL::Point::NoHeight},
                    {(cx + hx + 1) * kCell, (cy + hy + 1) * kCell, KSL::Point::NoHeight});
}

template <class Transparent>
void RasterizeTypes(const std::vector<uint8_t>& types, int32_t w, int32_t h, Transparent transparent, float angle,
                    float scale, const MapGrid<uint8_t>& dst, int32_t cx, int32_t cy)
{
    ForEachRotatedCell(w, h, scale, angle, cx, cy, [&](int64_t c, int64_t r, double u, double v) {
        // Types are numbers of kinds and cannot be blended as heights are, so the one cell under
        // the sample is taken.
        const int64_t i = int64_t(u), k = int64_t(v);
        if (!dst.Inside(c, r) || i < 0 || i >= w || k < 0 || k >= h)
            return;
        const uint8_t type = types[size_t(i) + size_t(w) * size_t(k)];
        if (!transparent(type))
            dst.At(c, r) = type;
    });
}

// The source cells under non-transparent type cells, copied unturned with their centre at (cx, cy).
template <class T, class Transparent>
void CopyMasked(const std::vector<T>& src, int32_t w, int32_t h, const std::vector<uint8_t>& types, int32_t tw,
                int32_t th, Transparent transparent, const MapGrid<T>& dst, int32_t cx, int32_t cy)
{
    const int64_t ox = int64_t(cx) - w / 2, oy = int64_t(cy) - h / 2;
    // Source and mask each have their own row length, w and tw. Visiting only the part they share
    // keeps both indices inside their grids.
    for (int32_t j = 0; j < std::min(h, th); ++j)
        for (int32_t i = 0; i < std::min(w, tw); ++i)
            if (dst.Inside(ox + i, oy + j) && !transparent(types[size_t(i) + size_t(tw) * size_t(j)]))
                dst.At(ox + i, oy + j) = src[size_t(i) + size_t(w) * size_t(j)];
}

std::vector<uint16_t> Copy16(const uint16_t* from, size_t count)
{
    return {from, from + count};
}

void GrowExtent(Extent& e, double x, double y)
{
    // Upper bounds round up and lower ones down, so a cell the footprint covers only in part still
    // belongs to the extent.
    e.maxX = std::max(e.maxX, int32_t(std::ceil(x)));
    e.minX = std::min(e.minX, int32_t(std::floor(x)));
    e.maxY = std::max(e.maxY, int32_t(std::ceil(y)));
    e.minY = std::min(e.minY, int32_t(std::floor(y)));
}

template <class T>
std::vector<T> Decoded(const char* text, size_t count)
{
    // The result has `count` values whatever the text is; a null text gives zeros, so a grid's
    // length agrees with its sides.
    std::vector<T> out(count, T(0));
    if (text && count)
        KSL::Base64Decode(text, out.data(), int(count * sizeof(T)));
    return out;
}

template <class T>
std::string Encoded(const std::vector<T>& grid)
{
    // The raw bytes of the values are encoded, so Decoded has to be called with the same T.
    return KSL::Base64Encode(grid.data(), grid.size() * sizeof(T), true);
}

bool ValidSide(int32_t side)
{
    // A side of 0 passes and gives empty grids. The upper limit bounds the memory LoadGrids asks
    // for.
    return side >= 0 && side <= Prefab::kMaxSide;
}

} // namespace

Extent GetRotatedExtent(int32_t w, int32_t h, float scale, float angle)
{
    const double a = Radians(angle), cosA = std::cos(a), sinA = std::sin(a);
    Extent e;
    // The fourth corner, (0, 0), is left out because turning and scaling do not move it. At angle
    // 0 and scale 1.5 a 40 x 20 footprint reaches from 0 to 60 and from 0 to 30.
    for (const auto& [x, y] : {std::pair{w, h}, std::pair{0, h}, std::pair{w, 0}}) {
        const double sx = x * double(scale), sy = y * double(scale);
        GrowExtent(e, sx * cosA - sy * sinA, sx * sinA + sy * cosA);
    }
    return e;
}

// Without a type of that name no cell is transparent (the type table would answer 0, a real type).
Prefab::Prefab()
{
    const size_t index = KGE::GetTerrainTypeIndex("RandomMap");
    const KGE::TerrainTypeTable& table = KGE::g_TerrainTypes;
    // The range test has to come first, as RecordAt is called with the index. The name is compared
    // without regard to case.
    m_hasTransparent = index < table.order.size() && strcasecmp(table.RecordAt(index).name.c_str(), "RandomMap") == 0;
    m_transparent = uint8_t(index);
}

bool Prefab::IsTransparent(uint8_t type) const
{
    return m_hasTransparent && type == m_transparent;
}

// Goes through the constructor, so the transparent type is looked up again in the type table as it
// is now.
void Prefab::Clear()
{
    *this = Prefab();
}

Prefab Prefab::Capture(KGE::Terrain& terrain, const KSL::Box& box)
{
    Prefab p;
    const int32_t dx = std::max(0, box.max.x - box.min.x), dy = std::max(0, box.max.y - box.min.y);
    // The position is the middle of the box, as everywhere in this class, and has no height yet.
    p.m_position = KSL::Point(box.min.x + dx / 2, box.min.y + dy / 2, KSL::Point::NoHeight);
    // Only whole cells count; a remainder at the far side of the box is dropped. A box turned
    // inside out has been cut to 0 and gives empty grids.
    p.m_width = p.m_typeWidth = dx / kCell;
    p.m_height = p.m_typeHeight = dy / kCell;
    const size_t cells = size_t(p.m_width) * size_t(p.m_height);
    p.m_heights.assign(cells, 0);
    p.m_visible.assign(cells, 0);
    p.m_types.assign(cells, 0);
    const int32_t x0 = box.min.x / kCell, y0 = box.min.y / kCell;
    for (int32_t j = 0; j < p.m_height; ++j)
        for (int32_t i = 0; i < p.m_width; ++i) {
            const int32_t x = x0 + i, y = y0 + j;
            const size_t at = size_t(i) + size_t(p.m_width) * size_t(j);
            // Cells beyond the terrain are left 0.
            if (x < 0 || y < 0 || x >= terrain.TypeCellsAcross() || y >= terrain.TypeCellsDown())
                continue;
            // Heights are stored per point and types per cell, so each array is indexed with its
            // own row length.
            const size_t point = size_t(y) * size_t(terrain.PointsAcross()) + size_t(x);
            p.m_heights[at] = terrain.Heights()[point];
            p.m_visible[at] = terrain.VisibleHeights()[point];
            p.m_types[at] = terrain.Types()[size_t(y) * size_t(terrain.TypeCellsAcross()) + size_t(x)];
        }
    p.m_empty = false;
    return p;
}

// Returns false and leaves `out` alone for an empty prefab. The heights written are the working
// ones, so after SetPos they include its lift and sloping border.
bool Prefab::GetGrids(Grids& out) const
{
    if (m_empty)
        return false;
    out.heights = Encoded(m_heights);
    out.visible = Encoded(m_visible);
    out.types = Encoded(m_types);
    out.size = KSL::Point(m_width, m_height, KSL::Point::NoHeight);
    out.typeSize = KSL::Point(m_typeWidth, m_typeHeight, KSL::Point::NoHeight);
    out.worldSize = KSL::Point(m_width * kCell, m_height * kCell, KSL::Point::NoHeight);
    out.position = m_position;
    return true;
}

void Prefab::LoadGrids(const char* heights, const KSL::Point& size, const char* visible, const char* types,
                       const KSL::Point& typeSize)
{
    // Clearing comes before the check of the sides, so a refused load leaves a cleared prefab and
    // not the previous one.
    Clear();
    if (!ValidSide(size.x) || !ValidSide(size.y) || !ValidSide(typeSize.x) || !ValidSide(typeSize.y))
        return;
    m_width = size.x;
    m_height = size.y;
    m_typeWidth = typeSize.x;
    m_typeHeight = typeSize.y;
    const size_t cells = size_t(m_width) * size_t(m_height);
    m_heights = Decoded<uint16_t>(heights, cells);
    m_visible = Decoded<uint16_t>(visible, cells);
    m_types = Decoded<uint8_t>(types, size_t(m_typeWidth) * size_t(m_typeHeight));
    // SetPos rebuilds the working grids from these copies each time, so lifts and slopes do not
    // pile up, and the exact stamp copies them as they are.
    m_pristineHeights = m_heights;
    m_pristineVisible = m_visible;
    // The level the border falls to, and the one taken off when the relief is added to the ground.
    m_minHeight = m_heights.empty() ? 0 : *std::min_element(m_heights.begin(), m_heights.end());
    m_empty = false;
}

void Prefab::SetPos(const KSL::Point& position)
{
    // Must read the old position before it is replaced. While that has no height the offset is 0;
    // from then on it follows the changes: heights of 100, 150 and 130 in turn give offsets of 0,
    // 50 and 30.
    m_offset = m_position.HasHeight() ? m_offset + (position.z - m_position.z) : 0;
    m_position = position;
    RebuildWorkingGrid(m_heights, m_pristineHeights);
    RebuildWorkingGrid(m_visible, m_pristineVisible);
}

// The loaded heights lifted by the offset, with a border that falls to the lowest loaded height
// along a quarter sine; grids under 30 cells a side are left as they are.
void Prefab::RebuildWorkingGrid(std::vector<uint16_t>& dst, const std::vector<uint16_t>& src) const
{
    // A sixth of each side, at most 15: a 60 x 42 grid gets 10 and 7, a 200 x 200 grid 15 and 15.
    // As each side has at least 30 cells, opposite borders cannot overlap. A captured prefab has
    // no pristine copies, so the size test leaves its heights alone.
    int32_t bx = m_width / 6, by = m_height / 6;
    if (bx < 5 || by < 5 || src.size() != dst.size())
        return;
    bx = std::min(bx, 15);
    by = std::min(by, 15);
    for (size_t i = 0; i < dst.size(); ++i)
        dst[i] = uint16_t(std::clamp(int64_t(src[i]) + m_offset, int64_t(0), int64_t(65535)));
    const auto at = [&](int32_t c, int32_t r) -> uint16_t& { return dst[size_t(c) + size_t(m_width) * size_t(r)]; };
    // s is 0 at the outer edge, which gives the lowest height, and grows inwards. With bx 10, r 5
    // has s 0.707, so an inner height of 300 over a lowest of 100 becomes 100 + 141 = 241.
    const auto fall = [&](uint16_t inner, double s) {
        return ToHeight(m_minHeight + std::trunc((inner - m_minHeight) * s));
    };
    // The rows are filled from the edge inwards, and this order is needed: row m_height - bx feeds
    // the whole far border and is itself overwritten in the last round.
    for (int32_t r = 0; r < bx; ++r) {
        const double s = std::sin(r * (std::numbers::pi / 2) / bx);
        for (int32_t c = 0; c < m_width; ++c) {
            at(c, r) = fall(at(c, bx), s);
            at(c, m_height - 1 - r) = fall(at(c, m_height - bx), s);
        }
    }
    // Works on the rows as already sloped, so the corners fall in both directions.
    for (int32_t k = 0; k < by; ++k) {
        const double s = std::sin(k * (std::numbers::pi / 2) / by);
        for (int32_t j = 0; j < m_height; ++j) {
            at(k, j) = fall(at(by, j), s);
            at(m_width - 1 - k, j) = fall(at(m_width - by, j), s);
        }
    }
}

KSL::Point Prefab::WorldToLocal(const KSL::Point& p) const
{
    // Takes the placement off again: shift, then scale, then a turn by the negative angle, in
    // whole degrees. The scale must not be 0. If either point has no height, z is scaled without
    // the shift.
    const double inv = 1.0 / double(m_scale);
    const double dx = std::trunc(double(p.x - m_position.x) * inv), dy = std::trunc(double(p.y - m_position.y) * inv);
    const double dz = std::trunc(double(p.HasHeight() && m_position.HasHeight() ? p.z - m_position.z : p.z) * inv);
    float sinA = 0, cosA = 1;
    KSL::SinCosDegF(int32_t(-m_angle), sinA, cosA);
    return KSL::Point(int32_t(dx * cosA - dy * sinA), int32_t(dy * cosA + dx * sinA), int32_t(dz));
}

bool Prefab::ContainsPoint(const KSL::Point& p, bool solidOnly) const
{
    const int32_t hw = m_width * kCell / 2, hh = m_height * kCell / 2;
    // Tested in the prefab's own frame, where the turned and scaled footprint is an upright
    // rectangle again. The near edges belong to it, the far ones do not.
    if (!solidOnly) {
        const KSL::Point l = WorldToLocal(p);
        return -hw <= l.x && l.x < hw && -hh <= l.y && l.y < hh;
    }
    // The solid test takes the footprint unturned and unscaled, as the exact stamp lays it down,
    // and then asks for the type of the cell under the point.
    if (p.x < m_position.x - hw || p.x >= m_position.x + hw || p.y < m_position.y - hh || p.y >= m_position.y + hh)
        return false;
    const int32_t c = (m_typeWidth * kCell / 2 - m_position.x + p.x) / kCell;
    const int32_t r = (m_typeHeight * kCell / 2 - m_position.y + p.y) / kCell;
    return c >= 0 && r >= 0 && c < m_typeWidth && r < m_typeHeight &&
           !IsTransparent(m_types[size_t(c) + size_t(m_typeWidth) * size_t(r)]);
}

void Prefab::ComputeCorners(KSL::Point corners[4]) const
{
    const int32_t hw = m_width * kCell / 2, hh = m_height * kCell / 2;
    float sinA = 0, cosA = 1;
    KSL::SinCosDegF(int32_t(m_angle), sinA, cosA);
    const int32_t whole = int32_t(m_scale);
    // The corners go round the outline, so each one and the next make an edge.
    const int32_t local[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    for (int k = 0; k < 4; ++k) {
        const int32_t x = int32_t(local[k][0] * cosA - local[k][1] * sinA);
        const int32_t y = int32_t(local[k][0] * sinA + local[k][1] * cosA);
        corners[k] = KSL::Point(m_position.x + x * whole, m_position.y + y * whole, KSL::Point::NoHeight);
    }
}

void Prefab::TransformObject(const KGE::Terrain& terrain, const KSL::Point& origin, int32_t& angle, KSL::Point& axis,
                             int32_t& scale, KSL::Point& pos) const
{
    // The object's place counted from the corner of the loaded grid, which is centred on `origin`;
    // InterpolateGrid needs it in this form.
    const KSL::Point rel(pos.x - (origin.x - m_width * kCell / 2), pos.y - (origin.y - m_height * kCell / 2), 0);
    const int64_t ground = m_pristineHeights.empty()
                               ? 0
                               : terrain.InterpolateGrid(rel, kCell, m_pristineHeights.data(), m_width, m_height);
    const double dx = pos.x - origin.x, dy = pos.y - origin.y;
    // Only the height above the old ground is carried over; an object without a height counts as
    // standing on the ground. At scale 2 and angle 0, one 300 to the side of the origin and 40
    // above the ground ends 600 to the side and 80 above.
    const double dz = pos.HasHeight() ? double(pos.z - ground) : 0.0;
    const double t = Radians(m_angle), s = m_scale;
    const int32_t nx = int32_t((dx * std::cos(t) - dy * std::sin(t)) * s);
    const int32_t ny = int32_t((dy * std::cos(t) + dx * std::sin(t)) * s);
    const int32_t nz = int32_t(dz * s);
    scale = int32_t(scale * s);
    KSL::Point combined;
    int32_t minutes = 0;
    KSL::CombineAxisAngle(axis, KSL::Point(0, 0, 4096), combined, minutes, angle * 60, int32_t(m_angle) * 60);
    axis = combined;
    angle = int32_t(float(minutes) * 0.016666668f);
    const KSL::Point at(m_position.x + nx, m_position.y + ny, KSL::Point::NoHeight);
    // Reads the terrain as it is at the time of the call, so the object stands on the stamped
    // ground only if Apply has run before. The result has a height even when the object came
    // without one.
    pos = KSL::Point(at.x, at.y,
                     int32_t(terrain.InterpolateGrid(at, kCell, terrain.VisibleHeights(), terrain.PointsAcross(),
                                                     terrain.PointsDown())) +
                         nz);
}

EditOpPtr Prefab::ApplyHeights(KGE::Terrain& terrain, bool exact, KSL::Box& box) const
{
    // Taken at each stamp, so a terrain resized since loading is backed up whole.
    const std::vector<uint16_t> heights = Copy16(terrain.Heights(), terrain.HeightCount());
    // The copies have to be made before any write below, since they are the state that undo brings
    // back.
    const std::vector<uint16_t> visible = Copy16(terrain.VisibleHeights(), terrain.HeightCount());
    const std::vector<uint16_t> water = Copy16(terrain.Water(), terrain.WaterCount());
    const MapGrid<uint16_t> base{terrain.Heights(), terrain.PointsAcross(), terrain.PointsDown()};
    const MapGrid<uint16_t> shown{terrain.VisibleHeights(), terrain.PointsAcross(), terrain.PointsDown()};
    const int32_t cx = m_position.x / kCell, cy = m_position.y / kCell;
    const auto transparent = [this](uint8_t type) { return IsTransparent(type); };
    // The frame builder reads the heights while it builds grass and stands objects on the ground.
    KGE::HeightWriteLocks heightLocks;
    // The exact stamp replaces heights, leaves the ground under transparent cells alone, and uses
    // neither the lift nor the sloping border.
    if (exact) {
        CopyMasked(m_pristineHeights, m_width, m_height, m_types, m_typeWidth, m_typeHeight, transparent, base, cx, cy);
        CopyMasked(m_pristineVisible, m_width, m_height, m_types, m_typeWidth, m_typeHeight, transparent, shown, cx,
                   cy);
        const int32_t hw = m_width * kCell / 2, hh = m_height * kCell / 2;
        box = KSL::Box({m_position.x - hw, m_position.y - hh, KSL::Point::NoHeight},
                       {m_position.x + hw, m_position.y + hh, KSL::Point::NoHeight});
    } else {
        // Taking the lowest height off leaves only the relief: at scale 1 a cell at that height
        // changes nothing, so the sloped border meets the ground without a step. Both calls cover
        // the same box, so the second result is not needed.
        box = RasterizeHeights(m_heights, m_width, m_height, m_angle, m_scale, base, cx, cy, -m_minHeight);
        RasterizeHeights(m_visible, m_width, m_height, m_angle, m_scale, shown, cx, cy, -m_minHeight);
    }
    // Made after the writes: the old heights come from the copies, the new ones are in the
    // terrain.
    return CreateHeightEditOp(heights.data(), visible.data(), water.data(), terrain, box);
}

EditOpPtr Prefab::ApplyTypes(KGE::Terrain& terrain, bool exact, const KSL::Box& box) const
{
    // An empty pointer tells Apply that there is only the height change to queue.
    if (KGE::TerrainTypesDisabled())
        return {};
    const std::vector<uint8_t> before(terrain.VisibleTypes(), terrain.VisibleTypes() + terrain.TypeCount());
    const auto transparent = [this](uint8_t type) { return IsTransparent(type); };
    {
        std::lock_guard lock(terrain.TypeLock());
        // The stored and the shown types are stamped alike, so the two maps agree over the stamped
        // cells.
        for (uint8_t* map : {terrain.Types(), terrain.VisibleTypes()}) {
            const MapGrid<uint8_t> dst{map, terrain.TypeCellsAcross(), terrain.TypeCellsDown()};
            const int32_t cx = m_position.x / kCell, cy = m_position.y / kCell;
            if (exact)
                CopyMasked(m_types, m_typeWidth, m_typeHeight, m_types, m_typeWidth, m_typeHeight, transparent, dst,
                           cx, cy);
            else
                RasterizeTypes(m_types, m_typeWidth, m_typeHeight, transparent, m_angle, m_scale, dst, cx, cy);
        }
    }
    return CreateTypeEditOp(before.data(), terrain, box);
}

KSL::Box Prefab::Apply(const KSL::Point& p, bool exact)
{
    KGE::IRealm* realm = CurrentRealm();
    KGE::Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
    if (m_empty || !terrain)
        return KSL::Box();
    // `p` counts only for the exact stamp, which also resets the scale and the turn for good.
    // Otherwise the stamp lands where SetPos last put the prefab.
    if (exact) {
        SetPos(p);
        m_scale = 1.0f;
        m_angle = 0.0f;
    }
    KSL::Box box;
    // Fills in `box`, which the type stamp and all the invalidations below use, so it has to run
    // first.
    const EditOpPtr heights = ApplyHeights(*terrain, exact, box);
    const EditOpPtr types = ApplyTypes(*terrain, exact, box);
    terrain->InvalidateTypeRect(box);
    terrain->InvalidateHeightRect(box);
    terrain->InvalidatePassRect(box);
    realm->InvalidateRect(box, KGE::asAll);
    // Heights and types go in as one entry, so a single undo takes back the whole stamp. Without
    // an editor the stamp stays but cannot be undone.
    if (Editor* editor = CurrentEditor())
        editor->UndoQueue().Push(types ? CreateTupleEditOp(heights, types) : heights);
    return box;
}

void Prefab::CopyTypeInCircle(const KSL::Point& centre, const KSL::Point& localPos, int32_t radius, int32_t angle)
{
    KGE::IRealm* realm = CurrentRealm();
    KGE::Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
    if (m_empty || !terrain || radius < 0)
        return;
    // Only the part of the circle on the map is visited, however large the radius.
    const auto edge = [](int32_t c, int32_t d) { return KSL::ClampToInt32(int64_t(c) + d); };
    KSL::Box box({edge(centre.x, -radius), edge(centre.y, -radius), KSL::Point::NoHeight},
                 {edge(centre.x, radius), edge(centre.y, radius), KSL::Point::NoHeight});
    box.Intersect(KSL::Box({0, 0, KSL::Point::NoHeight}, {terrain->Width(), terrain->Height(), KSL::Point::NoHeight}));
    // A circle wholly off the map ends here, before the type map is copied and without an entry in
    // the undo queue.
    if (box.min.x >= box.max.x || box.min.y >= box.max.y)
        return;
    const std::vector<uint8_t> before(terrain->VisibleTypes(), terrain->VisibleTypes() + terrain->TypeCount());
    // Everything is counted in whole cells from here on. A radius below one cell gives r 0, which
    // paints the centre cell alone.
    const int64_t r = radius / kCell, cx = centre.x / kCell, cy = centre.y / kCell;
    // A localPos of 0 is the middle of the type grid, so it is shifted to count from the grid's
    // corner.
    const double ox = localPos.x / kCell + m_typeWidth / 2, oy = localPos.y / kCell + m_typeHeight / 2;
    const double t = Radians(angle), cosT = std::cos(t), sinT = std::sin(t);
    const MapGrid<uint8_t> types{terrain->Types(), terrain->TypeCellsAcross(), terrain->TypeCellsDown()};
    const MapGrid<uint8_t> shown{terrain->VisibleTypes(), terrain->TypeCellsAcross(), terrain->TypeCellsDown()};
    std::unique_lock lock(terrain->TypeLock());
    // Offsets from the centre cell, cut at the map's edges: with the centre in column 2 and r 5
    // the columns start at -2, not -6.
    const int64_t firstDy = std::max(-(r + 1), -cy), lastDy = std::min(r + 1, int64_t(types.down) - 1 - cy);
    const int64_t firstDx = std::max(-(r + 1), -cx), lastDx = std::min(r + 1, int64_t(types.across) - 1 - cx);
    for (int64_t dy = firstDy; dy <= lastDy; ++dy)
        for (int64_t dx = firstDx; dx <= lastDx; ++dx) {
            if (!types.Inside(cx + dx, cy + dy) || dx * dx + dy * dy > r * r)
                continue;
            // The offset is turned and added to the local point to find the prefab's cell. Where
            // the circle reaches past the prefab, the ground keeps its type.
            const int64_t i = int64_t(dx * cosT - dy * sinT + ox), k = int64_t(dy * cosT + dx * sinT + oy);
            if (i < 0 || k < 0 || i >= m_typeWidth || k >= m_typeHeight)
                continue;
            types.At(cx + dx, cy + dy) = shown.At(cx + dx, cy + dy) =
                m_types[size_t(i) + size_t(m_typeWidth) * size_t(k)];
        }
    lock.unlock();
    terrain->InvalidateTypeRect(box);
    realm->InvalidateRect(box, asTerrain);
    // Undoable like every other change of the terrain.
    if (Editor* editor = CurrentEditor())
        editor->UndoQueue().Push(CreateTypeEditOp(before.data(), *terrain, box));
}

void Prefab::DrawPreview(const GroundCanvas& g) const
{
    // Uses the working heights less the lowest one, as the turned and scaled stamp does, so the
    // preview shows the relief that stamp would add.
    if (!m_empty)
        DrawHeightGridPreview(g, m_width, m_position, m_height, int32_t(m_angle), m_scale, m_visible.data(),
                              -m_minHeight);
}

} // namespace EDIT
