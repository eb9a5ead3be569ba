/*
 * Paints discs into one of the terrain's two forced passability grids and makes each drag
 * undoable. A press copies both grids before the first disc, moves add discs, and the release adds
 * a last one and hands the copies to the operation. The changed rectangle grows with each disc and
 * outlives both strokes and resets.
 */
#include "EDIT/terrain/edPassabilityBrush.h"

#include "EDIT/core/edEditorCore.h"
#include "EDIT/undo/edTerrainEditOps.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/passability/geTerrainPassability.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/realm/objRealm.h"

#include <memory>
#include <new>

namespace EDIT {

namespace {

using Grid = KSL::HierarchicalBitGrid64;

class PassabilityBrush final : public IEditBrush, public KSL::CRefCounted {
public:
    void Begin(KGE::Terrain* terrain) override
    {
        Reset();
        m_terrain = terrain;
        if (terrain)
            TakeSnapshots();
    }
    void Reset() override
    {
        m_terrain = nullptr;
        m_impassable.reset();
        m_passable.reset();
    }
    void OnMouseDown(const KSL::Point& p) override
    {
        if (!m_terrain)
            return;
        // Must precede the first disc, or undo would restore a grid that already holds it.
        TakeSnapshots();
        Paint(p);
    }
    void OnMouseMove(const KSL::Point& p) override
    {
        if (m_terrain)
            Paint(p);
    }
    void OnMouseUp(const KSL::Point& p, EditOpPtr& op) override
    {
        op.Reset();
        if (!m_terrain)
            return;
        // Painted before the rectangle is used, so the redraw and the operation include the final
        // disc.
        Paint(p);
        if (KGE::IRealm* realm = KGE::g_pGameSession ? KGE::g_pGameSession->GetRealm() : nullptr)
            realm->InvalidateRect(m_changed, asBlockPass);
        // The copies exist whenever m_terrain is set, since Begin makes both together and Reset
        // drops them together.
        op = CreatePassabilityEditOp(*m_impassable, *m_passable, *m_terrain, m_changed);
    }

    // Both flags are read at each disc, so a change during a drag applies from the next one.
    bool passable = false;
    bool erase = false;

private:
    void TakeSnapshots()
    {
        // Both grids are copied whichever one is painted, as the flag can switch between them
        // during a stroke.
        m_impassable = std::make_unique<Grid>();
        m_impassable->Assign(*m_terrain->GetGrid(KGE::Terrain::kForcedImpassable));
        m_passable = std::make_unique<Grid>();
        m_passable->Assign(*m_terrain->GetGrid(KGE::Terrain::kForcedPassable));
    }

    void Paint(const KSL::Point& p)
    {
        if (p.x == KSL::Point::NoHeight)
            return;
        Editor* editor = CurrentEditor();
        // Also read per disc. Without an editor the radius is 0.
        const int32_t r = editor ? editor->State().HalfSize : 0;
        // The rectangle added below reaches one unit further on its upper sides: p.x = 100 with r
        // = 10 gives 90..111.
        KGE::PaintForcedGrid(*m_terrain, passable ? KGE::Terrain::kForcedPassable : KGE::Terrain::kForcedImpassable, p,
                             r, !erase);
        // Never emptied: each operation covers everything painted since the brush was made.
        m_changed.AddBox(KSL::Box(KSL::Point(p.x - r, p.y - r, KSL::Point::NoHeight),
                                  KSL::Point(p.x + r + 1, p.y + r + 1, KSL::Point::NoHeight)));
    }

    KGE::Terrain* m_terrain = nullptr;
    std::unique_ptr<Grid> m_impassable, m_passable;
    KSL::Box m_changed;
};

} // namespace

EditBrushPtr CreatePassabilityBrush()
{
    return EditBrushPtr(new (std::nothrow) PassabilityBrush);
}

bool SetPassabilityProps(IEditBrush* brush, bool passable, bool erase)
{
    auto* pass = dynamic_cast<PassabilityBrush*>(brush);
    if (pass) {
        pass->passable = passable;
        pass->erase = erase;
    }
    return pass != nullptr;
}

// Leaves both outputs untouched when it answers false.
bool GetPassabilityProps(IEditBrush* brush, bool& passable, bool& erase)
{
    auto* pass = dynamic_cast<PassabilityBrush*>(brush);
    if (pass) {
        passable = pass->passable;
        erase = pass->erase;
    }
    return pass != nullptr;
}

} // namespace EDIT
