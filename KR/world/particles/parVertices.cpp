/*
 * Packs one particle into the four vertices of its quad. Both writers quantise positions in the
 * operation's box and take texture corners from a cell rectangle in the same corner order.
 * WriteFacing repeats the centre and encodes the corner offset in cornerX and cornerY, while
 * WriteOriented computes the four corner positions itself and reuses cornerX, cornerY and angle
 * for the facing normal. Whoever reads a vertex must therefore know which writer filled it.
 */
#include "KR/world/particles/parVertices.h"

#include "KR/dev/meshes/krVertexPack.h"

#include <algorithm>
#include <cmath>

namespace KR::Particles {

namespace {

int16_t QuantiseAxis(float value, float center, float half)
{
    // The negated test also turns away a NaN half size, so the division below never sees one.
    if (!(half > 0))
        return 0;
    // With centre 100 and half 50, a value of 125 gives 16383.5, rounded to 16384. Values outside
    // the box stick to its faces.
    return int16_t(SaturateToInt(std::round((value - center) * 32767.0f / half), -32767, 32767));
}

uint8_t TexByte(float coordinate)
{
    return uint8_t(SaturateToInt(coordinate * 180.0f, 0, 255));
}

// 128 ∓ size / largest × 126, truncated.
int16_t CornerValue(float size, float largest, int side)
{
    // A size of 2 with a largest of 4 gives an offset of 63, so the sides become 65 and 191. A
    // largest of 0 puts both sides on 128, which collapses the quad.
    const float offset = largest > 0 ? size / largest * 126.0f : 0.0f;
    return int16_t(SaturateToInt(128.0f + float(side) * offset, 2, 254));
}

void SetCorner(ParticleVertex& v, const CellRect& cell, bool right, bool top, uint32_t color)
{
    v.color = color;
    v.u = TexByte(right ? cell.u1 : cell.u0);
    v.v = TexByte(top ? cell.v0 : cell.v1);
}

} // namespace

CellRect AtlasCell(const Particle& p, int framesX, int framesY, float shrink)
{
    // Frame counts below 1 count as 1, so the divisions below stay defined.
    const float fx = float(std::max(framesX, 1)), fy = float(std::max(framesY, 1));
    // The cell is inset by a twentieth on each side before shrink: column 1 of 4 spans 0.2625 to
    // 0.4875.
    return {(float(p.FrameColumn) + 0.05f) / fx + shrink, (float(p.FrameRow) + 0.05f) / fy + shrink,
            (float(p.FrameColumn) + 0.95f) / fx - shrink, (float(p.FrameRow) + 0.95f) / fy - shrink};
}

uint8_t AngleByte(float degrees)
{
    // Multiplying before dividing keeps the precision: 450 degrees becomes 90, then 22950 / 360 =
    // 63.
    return uint8_t(SaturateToInt(degrees) % 360 * 255 / 360);
}

void Quantise(const Vec3& position, const QuantBox& box, ParticleVertex& out)
{
    out.x = QuantiseAxis(position.x, box.center.x, box.half.x);
    out.y = QuantiseAxis(position.y, box.center.y, box.half.y);
    out.z = QuantiseAxis(position.z, box.center.z, box.half.z);
}

void WriteFacing(const Particle& p, const QuantBox& box, const CellRect& cell, ParticleVertex out[4])
{
    const bool rights[] = {false, true, true, false}, tops[] = {false, false, true, true};
    const uint8_t angle = AngleByte(p.Angle);
    for (int i = 0; i < 4; ++i) {
        ParticleVertex& v = out[i];
        Quantise(p.Position, box, v);
        v.cornerX = CornerValue(p.SizeX, box.maxSize, rights[i] ? 1 : -1);
        SetCorner(v, cell, rights[i], tops[i], p.Color);
        v.angle = angle;
        v.cornerY = uint8_t(CornerValue(p.SizeY, box.maxSize, tops[i] ? 1 : -1));
    }
}

void WriteOriented(const Particle& p, const QuantBox& box, const CellRect& cell, const ViewAxes& view,
                   ParticleVertex out[4])
{
    Vec3 e1, e2;
    if (p.OrientFlags & kOrientAlongMovement) {
        e1 = Normalized(p.Velocity);
        // Without a facing flag the quad turns about its movement towards the camera. When the
        // movement is nearly parallel to the view, the cross product almost vanishes, so the
        // camera's up axis takes its place.
        if (p.OrientFlags & kOrientFacing)
            e2 = Normalized(Cross(e1, p.Facing));
        else if (std::fabs(std::fabs(Dot(e1, view.forward)) - 1.0f) > 0.001f)
            e2 = Normalized(Cross(e1, view.forward));
        else
            e2 = view.up;
    } else {
        const Vec3& f = p.Facing;
        // The horizontal perpendicular shrinks to nothing when the facing is nearly vertical, so
        // the x axis stands in. A facing of (0, 1, 0) gives base (-1, 0, 0) and side (0, 0, 1).
        const Vec3 base = std::fabs(std::fabs(f.z) - 1.0f) <= 0.01f ? Vec3{1, 0, 0} : Normalized({-f.y, f.x, 0});
        const Vec3 side = Cross(f, base);
        const float radians = p.Angle * 0.017453292f;
        const float c = std::cos(radians), s = std::sin(radians);
        e1 = base * c + side * s;
        e2 = side * c - base * s;
    }
    e1 *= p.SizeX * 0.5f;
    e2 *= p.SizeX * 0.5f;
    const float normal[3] = {p.Facing.x, p.Facing.y, p.Facing.z};
    const uint32_t packed = PackNormalToColor(normal);
    const bool rights[] = {false, true, true, false}, tops[] = {false, false, true, true};
    for (int i = 0; i < 4; ++i) {
        ParticleVertex& v = out[i];
        // Corners are clamped to the box like any position, so the box has to enclose whole quads
        // and not just particle centres.
        Quantise(p.Position + e1 * (rights[i] ? 1.0f : -1.0f) + e2 * (tops[i] ? 1.0f : -1.0f), box, v);
        SetCorner(v, cell, rights[i], tops[i], p.Color);
        v.cornerX = int16_t(packed & 0xFF);
        v.angle = uint8_t(packed >> 16);
        v.cornerY = uint8_t(packed >> 8);
    }
}

} // namespace KR::Particles
