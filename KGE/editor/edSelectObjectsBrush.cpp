/*
 * Selects map objects by dragging a rectangle over the ground, and holds the class filter, the
 * selection lock and the undoable selection and delete commands. A press stores the current
 * selection as handles; each drag step runs one enumeration that deselects under the old rectangle
 * and one that selects under the new. Both arrive in OnObject, which m_mode tells what to do. The
 * release returns an undo operation built from the selection then and the stored one. A locked
 * selection ignores dragging and clearing.
 */
#include "KGE/editor/edSelectObjectsBrush.h"

#include "KGE/editor/edEditorCore.h"
#include "KGE/editor/edEditorHooks.h"
#include "KGE/editor/edObjectEditOps.h"
#include "KGE/editor/edTransformEditOps.h"
#include "KGE/map/geGrassInfo.h"
#include "KGE/map/geTerrain.h"
#include "KGE/obj/objClassInfo.h"
#include "KGE/obj/objGameObject.h"
#include "KGE/obj/objMap.h"
#include "KSL/math/crPoly2D.h"
#include "KSL/term/crTerminalInput.h"

#include <algorithm>
#include <new>

namespace EDIT {

namespace {

const KSL::StrID kBaseClass("CObject");
const KSL::StrID kParticleClass("ParSystem");

// Stroke modes.
constexpr int32_t kIdle = 0;
// Between mouse events a stroke rests in kRubberBand; kDeselect is set only while DragRect runs
// its first pass.
constexpr int32_t kRubberBand = 1;
constexpr int32_t kDeselect = 2;

// Windows virtual key codes, as the terminal reports them.
constexpr int kLeftShift = 0xA0;
constexpr int kLeftControl = 0xA2;
constexpr int kRightControl = 0xA3;

constexpr int32_t kNoHeight = KSL::Point::NoHeight;
// The box held between strokes; OnMouseUp puts it back so that the last rectangle is not carried
// over.
const KSL::Box kNoRect(KSL::Point(0, 0, kNoHeight), KSL::Point(0, 0, kNoHeight));

bool IsKeyDown(int key)
{
    return KSL::Terminal::GetKeyState(key);
}

class SelectObjectsBrushImpl final : public SelectObjectsBrush, public KGE::IMapEnum, public KSL::CRefCounted {
public:
    void Begin(KGE::Terrain* terrain) override
    {
        m_terrain = terrain;
        m_mode = kIdle;
    }
    void Reset() override
    {
        m_terrain = nullptr;
        m_snapshot.handles.clear();
    }

    // Picking objects under the cursor is not part of this brush yet: every stroke draws a rubber
    // band on the ground.
    void OnMouseDown(const KSL::Point& point) override
    {
        // A second press during a stroke is ignored, so it cannot replace the start corner or the
        // stored selection.
        Editor* editor = CurrentEditor();
        if (!editor || m_mode != kIdle)
            return;
        // Must be set before UpdateRect, which spans its rectangle from this point.
        m_downPoint = point;
        UpdateRect(point);
        // Stored before ClearSelection below, because the undo operation needs the selection as it
        // was. Handles are kept instead of pointers, and LiveObjects later leaves out those that
        // no longer give an object.
        m_snapshot.handles.clear();
        for (KGE::GameObject* object : editor->GetSelection())
            m_snapshot.handles.push_back(object->handle);
        m_mode = kRubberBand;
        // Only left Shift counts, with either Control key. Without the pair, the stroke starts
        // from a cleared selection unless the lock is on.
        m_additive = IsKeyDown(kLeftShift) && (IsKeyDown(kLeftControl) || IsKeyDown(kRightControl));
        if (!m_additive)
            ClearSelection();
    }
    void OnMouseMove(const KSL::Point& point) override
    {
        if (m_mode == kRubberBand)
            DragRect(point);
    }
    void OnMouseUp(const KSL::Point& point, EditOpPtr& op) override
    {
        op = {};
        Editor* editor = CurrentEditor();
        if (editor && (m_mode == kRubberBand || m_mode == kDeselect)) {
            // Applies the release point as a last drag step, so the operation below compares the
            // final selection with the one from before the press.
            DragRect(point);
            m_rectBox = kNoRect;
            m_mode = kIdle;
            op = CreateChangeSelectionEditOp(editor->GetSelection(), LiveObjects(m_snapshot));
        }
        CallSelectionChangedHook();
    }

    // A rubber-band pass: the selection marks and unmarks objects as they are met, so later
    // visits of the same pass see them changed.
    int OnObject(KGE::GameObject* object) override
    {
        Editor* editor = CurrentEditor();
        if (!editor)
            return kContinue;
        if (m_mode == kRubberBand) {
            if (object->flags & KGE::gofEditorSelection)
                return kContinue;
            // An attached object stands for its root: position, class, filter and visibility are
            // all tested on the root, and the root is what gets selected.
            KGE::GameObject* root = GetAttachRoot(object);
            if (!InsideRect(root->pos) || editor->IsInSelection(root) || !root->classInfo ||
                root->classInfo->name == kParticleClass || !IsAccepted(root) || !(root->enumFlags & KGE::efVisible))
                return kContinue;
            // A group is taken as a whole, including members that lie outside the rectangle or
            // that the filter would reject.
            for (KGE::GameObject* member : WithGroup(root))
                if (member == root || !editor->IsInSelection(member))
                    editor->AddToSelection(member);
        } else if (m_mode == kDeselect) {
            // Runs while the corners are still those of the previous step, which is why DragRect
            // calls UpdateRect only afterwards.
            if (!InsideRect(object->pos) || !(object->flags & KGE::gofEditorSelection))
                return kContinue;
            for (KGE::GameObject* member : WithGroup(object))
                editor->RemoveFromSelection(member);
        }
        return kContinue;
    }

    void SetFilter(const char* text) override
    {
        const bool acceptedBaked = AcceptsBakedClasses();
        m_filter = KGE::ClassListFromString(text);
        // Packs the whole map only when the new list stops accepting baked classes that the old
        // one accepted; other filter changes leave the grass alone.
        if (acceptedBaked && !AcceptsBakedClasses() && m_terrain) {
            const KSL::Box wholeMap(KSL::Point(0, 0, 0x7fffffff),
                                    KSL::Point(m_terrain->Width(), m_terrain->Height(), 0x7fffffff));
            KGE::GrassInfo::PackObjectsInRect(*m_terrain, wholeMap);
        }
    }
    const KGE::ClassList& GetFilter() const override { return m_filter; }

    // Only the flags of the listed classes themselves count, and unknown names are skipped. With a
    // baked class in the list the answer is yes, or no when inverted; with none listed, an
    // inverted filter answers yes because it accepts what is not listed.
    bool AcceptsBakedClasses() const override
    {
        for (KSL::StrID name : m_filter)
            if (const KGE::ClassInfo* info = KGE::FindClassInfo(name); info && (info->classFlags & KGE::cfBakeInGrass))
                return !m_inverted;
        return m_inverted;
    }
    bool IsFilterInverted() const override { return m_inverted; }
    void SetFilterInverted(bool inverted) override { m_inverted = inverted; }
    // Leaves the inversion out; IsAccepted adds it. Without a class manager nothing matches.
    bool FilterNames(KSL::StrID className) const override
    {
        return KGE::g_pClassManager && KGE::g_pClassManager->IsKindOfAny(className, m_filter);
    }
    bool ToggleLock() override { return m_locked = !m_locked; }

    void ClearSelection() override
    {
        Editor* editor = CurrentEditor();
        if (m_locked || !editor)
            return;
        for (KGE::GameObject* object : editor->GetSelection())
            editor->RemoveFromSelection(object);
        editor->ClearSelectionHandles();
    }

    void ChangeSelectionWithUndo(const std::vector<KGE::GameObject*>& objects) override
    {
        Editor* editor = CurrentEditor();
        if (!editor)
            return;
        std::vector<KGE::GameObject*> chosen;
        for (KGE::GameObject* object : objects) {
            if (!object)
                continue;
            // An object without a group goes in alone; otherwise the enumeration supplies the
            // members of its group.
            if (!editor->GetNextInGroup(object)) {
                chosen.push_back(object);
                continue;
            }
            KSL::RCPtr<KGE::GameObject::IGroupEnum> ring = KGE::GameObject::GetGroupEnum(object);
            while (ring && ring->Next())
                chosen.push_back(ring->Get());
        }
        // Built before ClearSelection, since it reads the old selection as the state to return to.
        editor->UndoQueue().Push(CreateChangeSelectionEditOp(chosen, editor->GetSelection()));
        ClearSelection();
        for (KGE::GameObject* object : chosen)
            editor->AddToSelection(object);
    }

    void ClearSelectionWithUndo() override
    {
        Editor* editor = CurrentEditor();
        if (m_locked || !editor)
            return;
        EditOpPtr op = CreateChangeSelectionEditOp({}, editor->GetSelection());
        ClearSelection();
        editor->UndoQueue().Push(op);
    }

    void DeleteSelectionWithUndo() override
    {
        Editor* editor = CurrentEditor();
        if (!editor)
            return;
        const KGE::ClassList ignore = BrushesIgnoreClasses();
        std::vector<KGE::GameObject*> selection = editor->GetSelection();
        if (selection.empty())
            return;
        // Both are recorded before anything is destroyed, so the undo can bring every object back;
        // it re-creates them first and then selects them again.
        EditOpPtr reselect = CreateChangeSelectionEditOp(selection, selection);
        EditOpPtr recreate = CreateDeleteObjectsEditOp(selection);
        // Each object leaves the selection before it is destroyed, so the editor is not left
        // holding a destroyed one. Objects of the ignored classes are deselected but stay on the
        // map.
        for (auto it = selection.rbegin(); it != selection.rend(); ++it) {
            KGE::GameObject* object = *it;
            editor->RemoveFromSelection(object);
            if (!IsOfClasses(object, ignore))
                KGE::GameObject::Destroy(object, true);
        }
        editor->ClearSelectionHandles();
        editor->UndoQueue().Push(CreateTupleEditOp(reselect, recreate));
    }

private:
    static std::vector<KGE::GameObject*> LiveObjects(KGE::ObjList& list)
    {
        std::vector<KGE::GameObject*> objects;
        KGE::ObjList::Iterator it;
        for (it.Init(list, 0); !it.AtEnd(); it.Advance())
            if (KGE::GameObject* object = it.Get())
                objects.push_back(object);
        return objects;
    }

    // The object, followed by the other members of its group when it has one.
    static std::vector<KGE::GameObject*> WithGroup(KGE::GameObject* object)
    {
        std::vector<KGE::GameObject*> members{object};
        if (!KGE::GameObject::IsGrouped(object))
            return members;
        KSL::RCPtr<KGE::GameObject::IGroupEnum> ring = KGE::GameObject::GetGroupEnum(object);
        while (ring && ring->Next())
            if (KGE::GameObject* member = ring->Get(); member && member != object)
                members.push_back(member);
        return members;
    }

    // Comparing with m_inverted flips the match: a listed class passes when m_inverted is false
    // and fails when it is true.
    bool IsAccepted(const KGE::GameObject* object) const
    {
        return object->classInfo && FilterNames(object->classInfo->name) != m_inverted;
    }

    // Tests the turned corners rather than m_rectBox, which for a turned rectangle is only its
    // larger upright bounds.
    bool InsideRect(const KSL::Point& p) const { return KSL::IsPointInsidePoly2D(4, m_rectCorners, p); }

    // The rectangle spanned by the button-down point and p, turned with the camera so that it
    // follows the screen.
    void UpdateRect(const KSL::Point& p)
    {
        const KSL::Point& s = m_downPoint;
        const int32_t minX = std::min(s.x, p.x), maxX = std::max(s.x, p.x);
        const int32_t minY = std::min(s.y, p.y), maxY = std::max(s.y, p.y);
        const KSL::Box box(KSL::Point(minX, minY, kNoHeight), KSL::Point(maxX, maxY, kNoHeight));
        if (box == m_rectBox)
            return;
        // The two drag points are opposite corners, and this picks the other two. Dragging from
        // (10, 40) to (30, 20) is the anti-diagonal case and gives u (10, 20) and v (30, 40).
        const bool antiDiagonal = (s.x == maxX && s.y == minY) || (s.x == minX && s.y == maxY);
        KSL::Point u = antiDiagonal ? KSL::Point(minX, minY, kNoHeight) : KSL::Point(maxX, minY, kNoHeight);
        KSL::Point v = antiDiagonal ? KSL::Point(maxX, maxY, kNoHeight) : KSL::Point(minX, maxY, kNoHeight);
        IEditorHost* host = GetEditorHost();
        const int32_t heading = host ? host->GetCameraHeading() : 0;
        if (heading == 0) {
            m_rectBox = box;
        } else {
            const KSL::Point c = box.Center();
            // The drag points stay put and only the other diagonal turns about the shared centre.
            // Diagonals of equal length that halve each other still form a rectangle, and its
            // sides turn by half as much, hence the factor 2: heading 60 turns u and v by 60 and
            // the sides by 30. At heading 90 nothing turns.
            const int32_t turn = 2 * (90 - heading);
            u = KSL::Point(c.x, c.y, 0) + KSL::Point(u.x - c.x, u.y - c.y, 0).Rotate(turn);
            v = KSL::Point(c.x, c.y, 0) + KSL::Point(v.x - c.x, v.y - c.y, 0).Rotate(turn);
            u.z = v.z = kNoHeight;
            m_rectBox = KSL::Box(KSL::Point(std::min({s.x, p.x, u.x, v.x}), std::min({s.y, p.y, u.y, v.y}), kNoHeight),
                                 KSL::Point(std::max({s.x, p.x, u.x, v.x}), std::max({s.y, p.y, u.y, v.y}), kNoHeight));
        }
        // Drag points and computed corners alternate, so the polygon follows the outline instead
        // of crossing itself. In the example above the order is (30, 20), (10, 20), (10, 40), (30,
        // 40).
        const KSL::Point c1 = s.y == minY ? KSL::Point(s.x, s.y, kNoHeight) : KSL::Point(p.x, p.y, kNoHeight);
        const KSL::Point c2 = s.y == minY ? KSL::Point(p.x, p.y, kNoHeight) : KSL::Point(s.x, s.y, kNoHeight);
        m_rectCorners[0] = c1;
        m_rectCorners[1] = u;
        m_rectCorners[2] = c2;
        m_rectCorners[3] = v;
    }

    // Deselects what the old rectangle took, then selects what the new one covers.
    void DragRect(const KSL::Point& p)
    {
        if (m_locked)
            return;
        // Deselecting everything under the old rectangle first lets a shrinking rectangle drop
        // objects; the second pass takes back those still covered.
        m_mode = kDeselect;
        RectPass();
        UpdateRect(p);
        m_mode = kRubberBand;
        RectPass();
    }

    void RectPass()
    {
        KGE::IMap* map = KGE::GameObject::GetMap();
        Editor* editor = CurrentEditor();
        if (!map || !editor)
            return;
        // Both calls report to OnObject, whose InsideRect test decides, so an attached piece
        // beyond the box can still lead to a root inside the rectangle.
        map->EnumBox(m_rectBox, *this);
        map->EnumOutsideBox(m_rectBox, *this);
        // The deselect pass may have removed objects that were selected before the stroke; an
        // additive stroke puts them back from the stored handles.
        if (m_mode == kRubberBand && m_additive)
            for (KGE::GameObject* object : LiveObjects(m_snapshot))
                if (!(object->flags & KGE::gofEditorSelection))
                    editor->AddToSelection(object);
    }

    KGE::Terrain* m_terrain = nullptr;
    int32_t m_mode = kIdle;
    KSL::Point m_downPoint;
    bool m_additive = false;
    KSL::Box m_rectBox = kNoRect;
    KSL::Point m_rectCorners[4];
    KGE::ObjList m_snapshot;
    KGE::ClassList m_filter{kBaseClass};
    bool m_inverted = false;
    bool m_locked = false;
};

} // namespace

KSL::RCPtr<SelectObjectsBrush> CreateSelectObjectsBrush()
{
    return KSL::RCPtr<SelectObjectsBrush>(new (std::nothrow) SelectObjectsBrushImpl);
}

// Gives false when there is no editor or it has no selection brush.
bool SelectionAcceptsBakedClasses()
{
    Editor* editor = CurrentEditor();
    SelectObjectsBrush* brush = editor ? editor->GetSelectObjectsBrush() : nullptr;
    return brush && brush->AcceptsBakedClasses();
}

} // namespace EDIT
