/*
 * Lays a sloping band between the ground at the press and the ground at the cursor. The press
 * snapshots both height maps and fixes the start. A move copies the height map back over the old
 * band and rasterises a new one into the visible map alone, so the real heights stay intact as the
 * source for removing the preview. The release takes the last preview back, writes the band into
 * both maps and builds the operation from the snapshots and the changed rectangle.
 */
#include "EDIT/terrain/edTerrainRampBrush.h"

#include "EDIT/core/edCurrentRealm.h"
#include "EDIT/core/edEditorCore.h"
#include "EDIT/undo/edTerrainEditOps.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/realm/objRealm.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace EDIT {

namespace {

constexpr int32_t asHeight = 16;
// Triangle flags of the terrain's rasteriser: into the height map, into the visible height map;
// none copies the height map into the visible one.
constexpr int kToHeights = 1, kToVisible = 2;

class TerrainRampBrush final : public IEditBrush, public KSL::CRefCounted {
public:
    void Begin(KGE::Terrain* terrain) override
    {
        Reset();
        m_terrain = terrain;
        m_active = false;
        if (terrain)
            TakeSnapshots();
    }
    void Reset() override
    {
        m_terrain = nullptr;
        m_heights = {};
        m_visible = {};
    }
    void OnMouseDown(const KSL::Point& p) override
    {
        if (!m_terrain)
            return;
        // Taken anew at the press, because an earlier stroke may have changed the maps since
        // Begin.
        TakeSnapshots();
        m_halfWidth = CurrentEditor() ? CurrentEditor()->State().BrushSize : 0;
        m_start = m_end = ClampPoint(p);
        m_hasRamp = false;
        m_changed = KSL::Box();
        m_active = true;
    }
    void OnMouseMove(const KSL::Point& p) override
    {
        if (!m_active)
            return;
        // Must come before BuildRamp, which overwrites the triangles that say where the old
        // preview lies.
        RemovePreview();
        m_end = ClampPoint(p);
        BuildRamp(kToVisible);
    }
    void OnMouseUp(const KSL::Point&, EditOpPtr& op) override
    {
        op.Reset();
        if (!m_terrain)
            return;
        if (m_active) {
            RemovePreview();
            BuildRamp(kToHeights | kToVisible);
            m_active = false;
        }
        op = CreateHeightEditOp(m_heights.data(), m_visible.data(), nullptr, *m_terrain, m_changed);
    }

private:
    void TakeSnapshots()
    {
        m_heights.assign(m_terrain->Heights(), m_terrain->Heights() + m_terrain->HeightCount());
        m_visible.assign(m_terrain->VisibleHeights(), m_terrain->VisibleHeights() + m_terrain->HeightCount());
    }

    KSL::Point ClampPoint(const KSL::Point& p) const
    {
        // The corners lie one half width off the centre line, so a margin of two keeps the whole
        // band inside the map. With a half width of 100 on a map 1000 wide, x is held to 200..800.
        const int32_t m = 2 * m_halfWidth;
        KSL::Point out(std::max(m, std::min(p.x, m_terrain->Width() - m)),
                       std::max(m, std::min(p.y, m_terrain->Height() - m)), 0);
        // Read from the height map, not the visible one, so the band's ends take the real ground
        // and not a preview.
        out.z = int32_t(m_terrain->InterpolateGrid(out, KGE::Terrain::kHeightCell, m_terrain->Heights(),
                                                   m_terrain->PointsAcross(), m_terrain->PointsDown()));
        return out;
    }

    // A press without a drag, or a drag back to the press, has no direction: no ramp is laid.
    void BuildRamp(int flags)
    {
        const double dx = double(m_end.x) - m_start.x, dy = double(m_end.y) - m_start.y;
        const double length = std::sqrt(dx * dx + dy * dy);
        if (!(length > 0.0)) {
            m_hasRamp = false;
            return;
        }
        // The drag direction turned by a right angle and scaled to the half width. A drag of (300,
        // 400) has length 500; with a half width of 50 this gives (40, -30), and the corners lie
        // at plus and minus that offset.
        const int32_t sx = int32_t(m_halfWidth * (dy / length)), sy = int32_t(-m_halfWidth * (dx / length));
        const KSL::Point a1(m_start.x - sx, m_start.y - sy, m_start.z), a2(m_start.x + sx, m_start.y + sy, m_start.z);
        const KSL::Point b1(m_end.x - sx, m_end.y - sy, m_end.z), b2(m_end.x + sx, m_end.y + sy, m_end.z);
        // The two triangles share the diagonal from a1 to b2, so together they cover the band
        // without a gap.
        m_triangles[0][0] = a1;
        m_triangles[0][1] = b1;
        m_triangles[0][2] = b2;
        m_triangles[1][0] = a1;
        m_triangles[1][1] = b2;
        m_triangles[1][2] = a2;
        m_hasRamp = true;
        for (const auto& triangle : m_triangles)
            m_terrain->SetHeightsToTriangle(triangle, flags);
        // The rectangle of this ramp alone: each preview before it was taken back to the height map
        // over its own rectangle, so the operation needs only the ramp laid last.
        m_changed = KSL::Box::FromPoint2D(KSL::Point(a1.x, a1.y, KSL::Point::NoHeight));
        for (const KSL::Point& corner : {b1, b2, a2})
            m_changed.AddBox(KSL::Box::FromPoint2D(KSL::Point(corner.x, corner.y, KSL::Point::NoHeight)));
        m_terrain->InvalidateHeightRect(m_changed);
        RefreshDecorations(m_changed);
    }

    void RemovePreview()
    {
        if (!m_hasRamp)
            return;
        // Flags of 0 copy the height map over the same triangles the preview was drawn with.
        for (const auto& triangle : m_triangles)
            m_terrain->SetHeightsToTriangle(triangle, 0);
        m_terrain->InvalidateHeightRect(m_changed);
        if (KGE::IRealm* realm = CurrentRealm()) {
            realm->InvalidateRect(m_changed, asHeight);
            realm->RefreshDecorationsInRect(m_changed);
        }
    }

    KGE::Terrain* m_terrain = nullptr;
    std::vector<uint16_t> m_heights, m_visible;
    KSL::Box m_changed;
    KSL::Point m_start, m_end;
    // The band laid last, kept so that RemovePreview can cover exactly its area; valid while
    // m_hasRamp is set.
    KSL::Point m_triangles[2][3];
    bool m_active = false, m_hasRamp = false;
    int32_t m_halfWidth = 0;
};

} // namespace

EditBrushPtr CreateTerrainRampBrush()
{
    // The pointer is empty when the allocation fails.
    return EditBrushPtr(new (std::nothrow) TerrainRampBrush);
}

} // namespace EDIT
