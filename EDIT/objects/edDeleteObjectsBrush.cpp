/*
 * A stroke paints coverage cells segment by segment, collects the attach roots standing on fully
 * covered cells, hides them, and at mouse up records them in an undo operation and destroys them.
 * Begin must supply a terrain first; without one the mouse handlers do nothing. Size and class
 * lists are read once at mouse down and hold for the whole stroke. Found objects are kept as
 * handles and resolved anew at each use, since an object may be gone by the next event.
 */
#include "EDIT/objects/edDeleteObjectsBrush.h"

#include "EDIT/core/edEditorCore.h"
#include "EDIT/undo/edObjectEditOps.h"
#include "EDIT/terrain/edStrokeWeights.h"
#include "KGE/map/terrain/geGrassInfo.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/handles/objHandleManager.h"
#include "KGE/obj/realm/objMap.h"

#include <algorithm>
#include <new>
#include <vector>

namespace EDIT {

namespace {

constexpr int32_t kCell = 100;

bool HasPoint(const KSL::Point& p)
{
    // A missing point is marked in x with the same sentinel that stands for a missing height in z.
    return p.x != KSL::Point::NoHeight;
}

KSL::Box Around(const KSL::Point& p, int32_t r)
{
    return KSL::Box({p.x - r, p.y - r, KSL::Point::NoHeight}, {p.x + r, p.y + r, KSL::Point::NoHeight});
}

class DeleteObjectsBrush final : public IEditBrush, public KGE::IMapEnum, public KSL::CRefCounted {
public:
    void Begin(KGE::Terrain* terrain) override
    {
        Reset();
        m_terrain = terrain;
        m_radius = 0;
        if (terrain) {
            m_width = terrain->Width() / kCell;
            m_height = terrain->Height() / kCell;
            m_coverage.assign(size_t(m_width) * size_t(m_height), 0.0f);
        }
    }
    void Reset() override
    {
        m_terrain = nullptr;
        m_coverage = {};
        m_found.clear();
    }

    void OnMouseDown(const KSL::Point& p) override
    {
        if (!m_terrain)
            return;
        std::fill(m_coverage.begin(), m_coverage.end(), 0.0f);
        m_found.clear();
        m_previous = m_last = p;
        Editor* editor = CurrentEditor();
        m_radius = editor ? editor->State().Size : 0;
        m_classes = KGE::ClassListFromString(editor ? editor->State().ObjClassList.c_str() : "");
        m_ignored = BrushesIgnoreClasses();
        ApplySegment(p);
    }
    void OnMouseMove(const KSL::Point& p) override
    {
        if (m_terrain)
            ApplySegment(p);
    }
    void OnMouseUp(const KSL::Point& p, EditOpPtr& op) override
    {
        op.Reset();
        if (!m_terrain)
            return;
        ApplySegment(p);
        // Recorded as they were before the stroke hid them, so an undo brings them back visible.
        std::vector<KGE::GameObject*> objects;
        for (Found& found : m_found)
            if (KGE::GameObject* object = Live(found.handle)) {
                if (found.wasVisible)
                    object->SetEnumFlags(KGE::efVisible);
                objects.push_back(object);
            }
        // The operation is built while the objects still exist and before they are destroyed; the
        // other way round it would be handed dead objects.
        op = CreateDeleteObjectsEditOp(objects);
        for (KGE::GameObject* object : objects)
            KGE::GameObject::Destroy(object);
        m_found.clear();
    }

    // Hides what the stroke has taken so far.
    void Update() override
    {
        for (const Found& found : m_found)
            if (KGE::GameObject* object = Live(found.handle))
                object->ClearEnumFlags(KGE::efVisible);
    }

    int OnObject(KGE::GameObject* object) override
    {
        // Class, position and deletion all go by the root, so meeting an attached part takes the
        // whole assembly or none of it.
        KGE::GameObject* root = GetAttachRoot(object);
        if (!IsOfClasses(root, m_classes))
            return kContinue;
        // What no operation can bring back is left standing.
        if (IsOfClasses(root, m_ignored))
            return kContinue;
        // The signs are tested before dividing because integer division rounds towards zero: x =
        // -50 would give cell 0 and pass as inside the map.
        if (root->pos.x < 0 || root->pos.y < 0 || root->pos.x / kCell >= m_width || root->pos.y / kCell >= m_height)
            return kContinue;
        if (m_coverage[size_t(root->pos.y / kCell) * size_t(m_width) + size_t(root->pos.x / kCell)] != 1.0f)
            return kContinue;
        // A root can turn up again through its other parts or in a later segment. By then Update
        // may have hidden it, and a second entry would record wasVisible as false and spoil the
        // state given to the undo operation.
        const bool known = std::any_of(m_found.begin(), m_found.end(),
                                       [root](const Found& found) { return found.handle == root->handle; });
        if (!known)
            m_found.push_back({root->handle, (root->enumFlags & KGE::efVisible) != 0});
        return kContinue;
    }
    uint32_t GetRequiredFlags() override { return 1; }
    uint32_t GetAnyFlags() override { return 0xFFFFFFFFu; }

private:
    struct Found {
        KGE::Handle handle;
        bool wasVisible;
    };

    static KGE::GameObject* Live(KGE::Handle handle)
    {
        KGE::GameObject* object = KGE::g_pHandleManager ? KGE::g_pHandleManager->Resolve(handle) : nullptr;
        // An object already waiting to be collected counts as gone, so it is neither recorded nor
        // destroyed a second time.
        return object && !(object->flags & KGE::gofWaitingGC) ? object : nullptr;
    }

    void ApplySegment(const KSL::Point& p)
    {
        // A stroke that began without a point stays without effect to its end, as m_previous is
        // only moved on below this test.
        if (!HasPoint(p) || !HasPoint(m_previous))
            return;
        BrushSegmentWeights(m_coverage.data(), m_width, m_height, m_previous, p, m_radius, m_radius,
                            DeleteObjectsWeightStep, 0, kCell);
        KSL::Box segment = Around(m_previous, m_radius);
        segment.AddBox(Around(p, m_radius));
        KGE::GrassInfo::PlaceObjectsInRect(*m_terrain, segment);
        // Painted cells stay painted, so only the segment's box can hold newly taken objects.
        if (KGE::IMap* map = KGE::GameObject::GetMap())
            map->EnumBox(segment, *this);
        Update();
        // The start of a segment lags one point behind the latest: going down at A and moving to B
        // and C paints A-A, A-B and A-C, and going up at C paints B-C.
        m_previous = m_last;
        m_last = p;
    }

    KGE::Terrain* m_terrain = nullptr;
    std::vector<float> m_coverage;
    int32_t m_width = 0, m_height = 0;
    KSL::Point m_previous, m_last;
    int32_t m_radius = 0;
    KGE::ClassList m_classes, m_ignored;
    std::vector<Found> m_found;
};

} // namespace

EditBrushPtr CreateDeleteObjectsBrush()
{
    // A failed allocation gives a null pointer here instead of an exception.
    return EditBrushPtr(new (std::nothrow) DeleteObjectsBrush);
}

} // namespace EDIT
