/*
 * Lets the mouse select objects by click or rubber band, and drag, clone, turn or scale the
 * selected ones. The button press picks a stroke mode from the keys held, the object hit and the
 * current selection; moves and the release then act on that mode alone. For a drag, turn or scale
 * the selection is handed to a work list at the press and taken back from it at the release. The
 * selection as it stood at the press is kept as handles, so that the release can return one
 * undoable step to the caller. Begin must attach the work list before a stroke.
 */
#include "EDIT/objects/edSelectObjectsBrush.h"

#include "EDIT/core/edBrushCursors.h"
#include "EDIT/core/edEditorCore.h"
#include "EDIT/core/edEditorHooks.h"
#include "EDIT/undo/edObjectEditOps.h"
#include "EDIT/objects/edObjectSnapping.h"
#include "EDIT/objects/edSelectionWorkList.h"
#include "EDIT/undo/edTransformEditOps.h"
#include "KGE/map/terrain/geGrassInfo.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objMap.h"
#include "KSL/math/crPoly2D.h"
#include "KSL/term/crTerminal.h"
#include "KSL/term/crTerminalInput.h"

#include <algorithm>
#include <new>
#include <utility>

namespace EDIT {

namespace {

// The default filter: IsKindOfAny also takes derived classes, so everything that derives from this
// class passes until SetFilter narrows it.
const KSL::StrID kBaseClass("CObject");
// A rubber band passes over objects of this class; a click does not test for it.
const KSL::StrID kParticleClass("ParSystem");

// Stroke modes.
constexpr int32_t kIdle = 0;
constexpr int32_t kRubberBand = 1;
// Serves both as the stroke started with right Shift and as the mode DragRect sets while it
// unmarks what the old rectangle took.
constexpr int32_t kDeselect = 2;
constexpr int32_t kDrag = 3;
constexpr int32_t kTurnEach = 4;
constexpr int32_t kTurnGroup = 5;
constexpr int32_t kScale = 6;
// The groups dialog is told of the start and end of this stroke; moves do nothing here and the
// release gives no undo step.
constexpr int32_t kGroupsDrag = 8;
constexpr int32_t kTurnGroupSnapped = 10;

// Windows virtual key codes, as the terminal reports them.
constexpr int kShift = 0x10;
constexpr int kCapsLock = 0x14;
// The two Shift keys mean different things at the press: left adds, turns or scales, right
// deselects. kShift stands for either one and holds off snapping.
constexpr int kLeftShift = 0xA0;
constexpr int kRightShift = 0xA1;
constexpr int kLeftControl = 0xA2;
constexpr int kRightControl = 0xA3;
constexpr int kLeftAlt = 0xA4;
constexpr int kRightAlt = 0xA5;

constexpr int32_t kNoHeight = KSL::Point::NoHeight;
// Marks that no band is shown. DrawCursor compares against it, and EndStroke puts it back when the
// band is done.
const KSL::Box kNoRect(KSL::Point(0, 0, kNoHeight), KSL::Point(0, 0, kNoHeight));

bool IsKeyDown(int key)
{
    return KSL::Terminal::GetKeyState(key);
}

// It is its own map enumerator: RectPass hands *this to the map, and OnObject reads m_mode to know
// whether it is selecting or deselecting.
class SelectObjectsBrushImpl final : public SelectObjectsBrush, public KGE::IMapEnum, public KSL::CRefCounted {
public:
    void Begin(KGE::Terrain* terrain) override
    {
        // A stroke of the old terrain leaves nothing behind on the new one.
        Reset();
        m_terrain = terrain;
        Editor* editor = CurrentEditor();
        // Without a terrain or an editor the work list is attached to nothing.
        m_work.Attach(terrain && editor ? &editor->WorkList() : nullptr);
        m_mode = kIdle;
        m_work.moved = false;
    }
    void Reset() override
    {
        m_terrain = nullptr;
        m_snapshot.handles.clear();
        ClearWorkLists();
        m_pendingOp = {};
    }

    // The tests run in order of precedence: a second button, turning by keys, empty ground, an
    // unselected object, deselecting, and last the strokes on an object already selected. The
    // turning strokes need a selection but no object under the mouse, so they come before any test
    // of the pick.
    void OnMouseDown(const KSL::Point& point) override
    {
        Editor* editor = CurrentEditor();
        // A click that activates the window selects nothing.
        if (!editor || !KSL::Terminal::IsActive())
            return;
        IEditorHost* host = GetEditorHost();
        KGE::GameObject* picked = nullptr;
        if (host) {
            // A selected object under the mouse wins over another one, so a press on overlapping
            // objects keeps hold of the selection. The other one counts only while visible.
            const IEditorHost::ObjectPick pick = host->PickObjectAtMouse();
            picked = pick.selected;
            if (!picked && pick.object && (pick.object->enumFlags & KGE::efVisible))
                picked = pick.object;
        }
        // Attached parts are handled through the object they hang on, so the root stands for all
        // of them from here on.
        if (picked)
            picked = GetAttachRoot(picked);
        // Must be set before UpdateRect, which spans the band from it. With both corners at the
        // same point the band starts with no area, and nothing of the last stroke's rectangle is
        // left.
        m_downPoint = point;
        UpdateRect(point);
        m_snapshot.handles.clear();
        for (KGE::GameObject* object : editor->GetSelection())
            m_snapshot.handles.push_back(object->handle);
        m_pendingOp = {};
        m_additive = false;
        // A second button during a stroke only lets the camera go.
        if (m_mode != kIdle) {
            if ((m_mode == kRubberBand || m_mode == kDrag) && host)
                host->DeactivateFrameController();
            return;
        }
        m_work.SetGrabPoint(point);
        if (IsKeyDown(kRightAlt)) {
            // The start is passed by value and the result by reference, so one variable can be
            // both. Repeated presses with right Alt step on through the pile, and a press without
            // it starts over at 0. When nothing in the pile is accepted, the ordinary pick stands.
            if (KGE::GameObject* cycled = PickCycle(m_cycleIndex, m_cycleIndex))
                picked = cycled;
        } else {
            m_cycleIndex = 0;
        }
        const bool leftShift = IsKeyDown(kLeftShift), leftAlt = IsKeyDown(kLeftAlt);
        const bool ctrl = IsKeyDown(kLeftControl) || IsKeyDown(kRightControl);
        // Caps Lock counts while it is held, whatever its light shows.
        const bool capsLock = IsKeyDown(kCapsLock);
        // A copy, because ClearSelection below empties the editor's own selection while the stroke
        // still needs the objects.
        std::vector<KGE::GameObject*> selection = editor->GetSelection();
        if (!selection.empty() && leftShift && leftAlt) {
            ClearWorkLists();
            m_mode = kTurnEach;
            // The list has to be filled before the centre and the starting angles are taken from
            // it. No pending op is needed here: the release builds the undo step from the starting
            // angles.
            m_work.AddAllToWorkList(selection, Names());
            m_work.ComputeCentre();
            m_work.SnapshotOrientations();
            m_work.SnapshotBearings(point);
            m_work.TurnEach(point);
            ClearSelection();
            return;
        }
        if (!selection.empty() && (leftAlt || capsLock)) {
            ClearWorkLists();
            // Caps Lock decides when it is held together with left Alt.
            m_mode = capsLock ? kTurnGroupSnapped : kTurnGroup;
            // Recorded before RotateGroup moves anything, so that it holds the objects where they
            // stood. EndStroke joins it with an op that places them where they end up.
            m_pendingOp = CreateDeleteObjectsEditOp(selection);
            m_work.AddAllToWorkList(selection, Names());
            m_work.ComputeCentre();
            m_work.SnapshotPositions();
            m_work.SnapshotOrientations();
            m_work.SetStartBearing(point, m_mode == kTurnGroupSnapped);
            m_work.RotateGroup(point, m_mode == kTurnGroupSnapped);
            ClearSelection();
            return;
        }
        // A rejected object gives way to the next accepted one under the mouse.
        if (picked && !IsAccepted(picked)) {
            // Starting at 0 tries position 1 first and position 0 last. The position found goes to
            // a throwaway so that the right Alt cycle is not disturbed. If nothing is accepted,
            // the press counts as one on empty ground.
            int32_t ignored = 0;
            picked = PickCycle(0, ignored);
        }
        if (!picked) {
            m_mode = kRubberBand;
            // Left Shift with Ctrl keeps the selection and lets the band add to it; with any other
            // keys the press on empty ground clears it, unless it is locked.
            m_additive = leftShift && ctrl;
            if (!m_additive)
                ClearSelection();
            return;
        }
        const bool found = editor->IsInSelection(picked);
        if (!found && !m_locked) {
            ClearWorkLists();
            if (!leftShift) {
                m_mode = kDrag;
                // Taken before the object moves, for the same pairing of old and new place as in
                // the group turn.
                m_pendingOp = CreateDeleteObjectsEditOp({picked});
                m_work.AddToWorkList(picked, Names());
                ClearSelection();
                CallStartDraggingHook();
            } else {
                m_mode = kRubberBand;
                editor->AddToSelection(picked);
            }
            // A grouped object brings its whole group into the selection; an object on its own is
            // only dragged.
            if (KGE::GameObject::IsGrouped(picked))
                for (KGE::GameObject* member : WithGroup(picked))
                    if (!editor->IsInSelection(member))
                        editor->AddToSelection(member);
            return;
        }
        if (found && !m_locked && IsKeyDown(kRightShift)) {
            // Moves are ignored in this mode, so the whole group is taken out at once at the
            // press.
            m_mode = kDeselect;
            for (KGE::GameObject* member : WithGroup(picked))
                editor->RemoveFromSelection(member);
            return;
        }
        // Only a selected object or a locked selection gets this far. With a locked selection and
        // an unselected object the mode stays idle, and the ClearSelection at the end does nothing
        // because of the lock.
        ClearWorkLists();
        const bool groupsOpen = IsGroupsDlgOpen();
        if (!selection.empty() && found) {
            if (groupsOpen) {
                m_mode = kGroupsDrag;
                GroupsDlgSetDrag(true, leftShift, ctrl);
                return;
            }
            if (!leftShift) {
                m_mode = kDrag;
                if (!ctrl) {
                    m_pendingOp = CreateDeleteObjectsEditOp(selection);
                    m_work.AddAllToWorkList(selection, Names());
                } else {
                    // The originals stay where they are, so m_pendingOp stays empty and the
                    // release records only the placing of the worked objects.
                    m_work.CloneSelection(selection, Names());
                }
            } else if (!ctrl) {
                m_mode = kScale;
                m_work.AddAllToWorkList(selection, Names());
                // The starting scales and the starting mouse height go together: each later move
                // scales from these and not from the last step, so errors do not add up.
                m_work.SnapshotScales();
                m_scaleStartY = MouseNormY();
                m_work.ScaleByMouse(m_scaleStartY, MouseNormY());
            } else {
                // Left Shift with Ctrl starts a band even on top of a selected object, and the
                // selection is kept.
                m_mode = kRubberBand;
            }
        } else if (groupsOpen) {
            return;
        }
        if (m_mode != kRubberBand)
            ClearSelection();
    }

    void OnMouseMove(const KSL::Point& point) override
    {
        switch (m_mode) {
        case kRubberBand: DragRect(point); break;
        case kDrag: m_work.DragMove(point); break;
        case kTurnEach: m_work.TurnEach(point); break;
        case kTurnGroup: m_work.RotateGroup(point, false); break;
        case kTurnGroupSnapped: m_work.RotateGroup(point, true); break;
        case kScale: m_work.ScaleByMouse(m_scaleStartY, MouseNormY()); break;
        default: break;
        }
    }

    // The op is handed to the caller and is not pushed on the undo queue here. It is empty when
    // the stroke left nothing to undo or there is no editor. The pending op is dropped only after
    // EndStroke has had its chance to use it.
    void OnMouseUp(const KSL::Point& point, EditOpPtr& op) override
    {
        op = {};
        Editor* editor = CurrentEditor();
        if (editor)
            op = EndStroke(*editor, point);
        m_pendingOp = {};
        CallSelChangedHook();
    }

    std::vector<KGE::GameObject*> GetWorkObjects() override
    {
        KSL::ScopedLock lock(m_work.Lock());
        // The returned copy is made before the lock is released, so the caller can walk it without
        // holding the lock.
        return m_work.Objects();
    }

    void DrawCursor(IEditorCanvas& canvas, KGE::Terrain& terrain, const KSL::Point& cursor) override
    {
        // The editor's frame step holds the game lock.
        KSL::ScopedLock lock(m_work.Lock());
        const GroundCanvas g{canvas, terrain};
        DrawGroundMarker(g, cursor);
        // A selected object stays marked by a frame on the ground round its bounds.
        if (Editor* editor = CurrentEditor())
            for (KGE::GameObject* object : editor->GetSelection())
                DrawTerrainRect(g, object->GetBoundingBox());
        if (m_mode == kRubberBand && m_rectBox != kNoRect) {
            // The band's outline, from the fourth corner round to the third.
            for (int i = 0; i < 4; ++i)
                DrawTerrainLine(g, m_rectCorners[(i + 3) % 4], m_rectCorners[i], 0xFFFFFFFFu);
        } else if (m_mode == kTurnEach || m_mode == kTurnGroup || m_mode == kTurnGroupSnapped) {
            DrawTerrainLine(g, m_work.Centre(), cursor, 0xFFFFFFFFu);
        } else if (m_mode == kScale) {
            DrawTerrainLine(g, m_downPoint, cursor, 0xFFFFFFFFu);
        } else if (m_mode == kDrag && !IsKeyDown(kShift)) {
            // Same conditions as in EndStroke, one object and no Shift, so the preview shows up
            // just when the release would snap.
            const std::vector<KGE::GameObject*> dragged = m_work.Objects();
            if (dragged.size() == 1) {
                canvas.ResetState();
                canvas.SetDepthWrite(true);
                DrawSnapSpots(dragged, canvas);
                PreviewSnap(dragged.front(), canvas);
                canvas.ResetState();
            }
        }
    }

    // A rubber-band pass: the selection marks and unmarks objects as they are met, so later
    // visits of the same pass see them changed.
    int OnObject(KGE::GameObject* object) override
    {
        Editor* editor = CurrentEditor();
        if (!editor)
            return kContinue;
        if (m_mode == kRubberBand) {
            // Objects already marked are skipped, which also makes a second visit in the same pass
            // harmless.
            if (object->flags & KGE::gofEditorSelection)
                return kContinue;
            KGE::GameObject* root = GetAttachRoot(object);
            // The root's position decides, not its bounds: an object that merely reaches into the
            // band is not taken.
            if (!InsideRect(root->pos) || editor->IsInSelection(root) || !root->classInfo ||
                root->classInfo->name == kParticleClass || !IsAccepted(root) || !(root->enumFlags & KGE::efVisible))
                return kContinue;
            // Group members join wherever they stand and whether or not the filter accepts them,
            // so a group is not selected in part.
            for (KGE::GameObject* member : WithGroup(root))
                if (member == root || !editor->IsInSelection(member))
                    editor->AddToSelection(member);
        } else if (m_mode == kDeselect) {
            if (!InsideRect(object->pos) || !(object->flags & KGE::gofEditorSelection))
                return kContinue;
            for (KGE::GameObject* member : WithGroup(object))
                editor->RemoveFromSelection(member);
        }
        return kContinue;
    }

    void SetFilter(const char* text) override
    {
        // Read before the filter is replaced, since only the change from accepting to not
        // accepting baked classes calls for packing such objects into the grass again, over the
        // whole map.
        const bool acceptedBaked = AcceptsBakedClasses();
        m_filter = KGE::ClassListFromString(text);
        if (acceptedBaked && !AcceptsBakedClasses() && m_terrain) {
            const KSL::Box wholeMap(KSL::Point(0, 0, 0x7fffffff),
                                    KSL::Point(m_terrain->Width(), m_terrain->Height(), 0x7fffffff));
            KGE::GrassInfo::PackObjectsInRect(*m_terrain, wholeMap);
        }
    }
    const KGE::ClassList& GetFilter() const override { return m_filter; }

    // Looks at the flag of the named classes themselves. A filter that names a baked class accepts
    // it, unless inverted; a filter that names none shuts baked classes out, but when inverted it
    // lets them in.
    bool AcceptsBakedClasses() const override
    {
        for (KSL::StrID name : m_filter)
            if (const KGE::ClassInfo* info = KGE::FindClassInfo(name); info && (info->classFlags & KGE::cfBakeInGrass))
                return !m_inverted;
        return m_inverted;
    }
    bool IsFilterInverted() const override { return m_inverted; }
    void SetFilterInverted(bool inverted) override { m_inverted = inverted; }
    // Tells only whether the class is or derives from one in the filter, and ignores the
    // inversion, which IsAccepted applies. Without a class manager nothing matches.
    bool FilterNames(KSL::StrID className) const override
    {
        return KGE::g_pClassManager && KGE::g_pClassManager->IsKindOfAny(className, m_filter);
    }
    bool ToggleLock() override { return m_locked = !m_locked; }

    // Does nothing while the selection is locked, so code that must clear it regardless has to
    // lift the lock first, as the end of a drag does.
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
            // An object without a group goes in alone; for a grouped one the ring yields every
            // member, so the group is selected as a whole.
            if (!editor->GetNextInGroup(object)) {
                chosen.push_back(object);
                continue;
            }
            KSL::RCPtr<KGE::GameObject::IGroupEnum> ring = KGE::GameObject::GetGroupEnum(object);
            while (ring && ring->Next())
                chosen.push_back(ring->Get());
        }
        // The new selection comes first and the old one second. The op must be built before
        // ClearSelection, while the editor still holds the old selection.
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
        // Last to first. Each object leaves the selection before it is destroyed; those of the
        // ignored classes are only deselected and stay on the map.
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
    // The predicate holds this brush and not a copy of the filter, so it follows later filter
    // changes and must not outlive the brush. Like FilterNames it ignores the inversion.
    SelectionWorkList::FilterNames Names() const
    {
        return
            [this](const KGE::GameObject* object) { return object->classInfo && FilterNames(object->classInfo->name); };
    }

    float MouseNormY() const
    {
        float x = 0.0f, y = 0.0f;
        if (IEditorHost* host = GetEditorHost())
            host->GetMousePosNorm(x, y);
        return y;
    }

    // Unmarks the worked objects and empties the work list.
    void ClearWorkLists() { m_work.Clear(); }

    // Whether the selection differs from the snapshot of the button down.
    bool SelectionChanged(Editor& editor)
    {
        // Order does not count: with equal sizes it is enough that each object now selected was
        // selected before. From {A, B} to {B, A} is no change, from {A, B} to {A, C} is one.
        const std::vector<KGE::GameObject*> now = editor.GetSelection();
        const std::vector<KGE::GameObject*> before = LiveObjects(m_snapshot);
        if (now.size() != before.size())
            return true;
        for (KGE::GameObject* object : now)
            if (std::find(before.begin(), before.end(), object) == before.end())
                return true;
        return false;
    }

    EditOpPtr EndStroke(Editor& editor, const KSL::Point& point)
    {
        EditOpPtr op;
        switch (m_mode) {
        case kRubberBand:
        case kDeselect:
            // One last update, so that the band ends at the release point even if no move reported
            // it. DragRect leaves the mode at kRubberBand, so the mode must be reset after it.
            DragRect(point);
            m_rectBox = kNoRect;
            m_mode = kIdle;
            return CreateChangeSelectionEditOp(editor.GetSelection(), LiveObjects(m_snapshot));
        case kDrag: {
            // The end of a drag selects what was dragged even while the selection is locked.
            const bool locked = std::exchange(m_locked, false);
            ClearSelection();
            m_locked = locked;
            m_work.MoveWorkListToSelection();
            // A drag that did not move anything is a plain click, and only the change of selection
            // can be undone.
            if (!m_work.moved) {
                op = CreateChangeSelectionEditOp(editor.GetSelection(), LiveObjects(m_snapshot));
            } else {
                KSL::ScopedLock lock(m_work.Lock());
                const std::vector<KGE::GameObject*> worked = m_work.Objects();
                // Snapping comes before the place op is made, so that the op records the snapped
                // place.
                if (!IsKeyDown(kShift) && worked.size() == 1)
                    SnapObject(worked.front());
                EditOpPtr selectionOp;
                if (SelectionChanged(editor))
                    selectionOp = CreateChangeSelectionEditOp(editor.GetSelection(), LiveObjects(m_snapshot));
                // A move is recorded as deleting the objects at their old place and placing them
                // at the new one. The selection part stays empty when the selection is the same as
                // at the press.
                op = CreateTupleEditOp3(selectionOp, m_pendingOp, CreatePlaceObjectsEditOp(worked));
            }
            ClearWorkLists();
            m_mode = kIdle;
            m_work.moved = false;
            return op;
        }
        case kTurnEach:
            ClearSelection();
            m_work.MoveWorkListToSelection();
            // Applied once more for the release point before the op is made. The starting angles
            // are still needed by the op, so the work list is cleared only after the switch.
            m_work.TurnEach(point);
            op = CreateRotateObjectsEditOp(editor.GetSelection(), m_work.StartAngles());
            break;
        case kTurnGroup:
        case kTurnGroupSnapped:
            ClearSelection();
            m_work.MoveWorkListToSelection();
            m_work.RotateGroup(point, m_mode == kTurnGroupSnapped);
            op = CreateTupleEditOp(m_pendingOp, CreatePlaceObjectsEditOp(m_work.Objects()));
            break;
        case kScale:
            ClearSelection();
            m_work.MoveWorkListToSelection();
            m_work.ScaleByMouse(m_scaleStartY, MouseNormY());
            op = CreateScaleObjectsEditOp(editor.GetSelection(), m_work.StartScales());
            break;
        case kGroupsDrag:
            m_mode = kIdle;
            GroupsDlgSetDrag(false, false, false);
            return op;
        default: return op;
        }
        ClearWorkLists();
        m_mode = kIdle;
        return op;
    }

    // The next object under the mouse after position `start` that the filter accepts and that is
    // visible, the objects taken farthest from the camera first; `last` is the position tried last.
    KGE::GameObject* PickCycle(int32_t start, int32_t& last)
    {
        // Keeps the caller's position when there is no host or nothing under the mouse.
        last = start;
        IEditorHost* host = GetEditorHost();
        if (!host)
            return nullptr;
        std::vector<KGE::GameObject*> objects;
        std::vector<KSL::Point> hits;
        host->PickObjectsAtMouse(objects, hits);
        std::vector<std::pair<KGE::GameObject*, KSL::Point>> picks;
        for (size_t i = 0; i < objects.size() && i < hits.size(); ++i)
            if (objects[i])
                picks.emplace_back(GetAttachRoot(objects[i]), hits[i]);
        // Sorting by pointer only brings equal roots together for unique. Being stable, it keeps
        // the first hit of each root, so several parts of one object count once.
        std::stable_sort(picks.begin(), picks.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        picks.erase(
            std::unique(picks.begin(), picks.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
            picks.end());
        KSL::Point eye, ahead;
        host->GetCameraEyeAndAhead(eye, ahead);
        std::stable_sort(picks.begin(), picks.end(), [&eye](const auto& a, const auto& b) {
            return KSL::Point::DistSquared(eye, a.second) > KSL::Point::DistSquared(eye, b.second);
        });
        const int32_t count = int32_t(picks.size());
        // Brings any start into 0..count-1, since the pile may be smaller than at the last press:
        // with 3 objects, 5 becomes 2 and -1 becomes 2. The loop steps on before it tests, so a
        // start of 0 tries 1, 2, then 0, the farthest object last.
        int32_t index = count ? ((start % count) + count) % count : 0;
        for (int32_t tries = 0; tries < count; ++tries) {
            index = (index + 1) % count;
            last = index;
            KGE::GameObject* object = picks[size_t(index)].first;
            if (IsAccepted(object) && (object->enumFlags & KGE::efVisible))
                return object;
        }
        return nullptr;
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

    bool IsAccepted(const KGE::GameObject* object) const
    {
        // An object passes when the filter match and the inversion differ. One without class info
        // is rejected either way.
        return object->classInfo && FilterNames(object->classInfo->name) != m_inverted;
    }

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
        // Tells which two corners of the upright box the mouse did not set. Pressed at (100, 200)
        // and now at (300, 50), the start has the least x and the greatest y, so u is (100, 50)
        // and v is (300, 200).
        const bool antiDiagonal = (s.x == maxX && s.y == minY) || (s.x == minX && s.y == maxY);
        KSL::Point u = antiDiagonal ? KSL::Point(minX, minY, kNoHeight) : KSL::Point(maxX, minY, kNoHeight);
        KSL::Point v = antiDiagonal ? KSL::Point(maxX, maxY, kNoHeight) : KSL::Point(minX, maxY, kNoHeight);
        IEditorHost* host = GetEditorHost();
        const int32_t heading = host ? host->GetCameraHeading() : 0;
        if (heading == 0) {
            m_rectBox = box;
        } else {
            const KSL::Point c = box.Center();
            // The pressed point and the mouse stay fixed as one diagonal, and only the other
            // diagonal turns about the centre. Tilting the sides by an angle while one diagonal
            // stays turns the other by twice that angle, hence the factor 2. A heading of 90 gives
            // 0, a heading of 60 gives 60.
            const int32_t turn = 2 * (90 - heading);
            u = KSL::Point(c.x, c.y, 0) + KSL::Point(u.x - c.x, u.y - c.y, 0).Rotate(turn);
            v = KSL::Point(c.x, c.y, 0) + KSL::Point(v.x - c.x, v.y - c.y, 0).Rotate(turn);
            u.z = v.z = kNoHeight;
            // The turned corners can lie outside the upright box, so the box for the map query is
            // widened to hold all four.
            m_rectBox = KSL::Box(KSL::Point(std::min({s.x, p.x, u.x, v.x}), std::min({s.y, p.y, u.y, v.y}), kNoHeight),
                                 KSL::Point(std::max({s.x, p.x, u.x, v.x}), std::max({s.y, p.y, u.y, v.y}), kNoHeight));
        }
        // Mouse-set and computed corners must alternate, or the outline would cross itself and
        // InsideRect would test the wrong shape. In the example above with no turn the corners run
        // (300, 50), (100, 50), (100, 200), (300, 200).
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
        // The first pass needs the old corners, so it must run before UpdateRect overwrites them.
        // Without it, objects would stay selected after the band had shrunk away from them.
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
        // The box is only the upright bounds of the band; OnObject tests each position against the
        // turned corners itself.
        map->EnumBox(m_rectBox, *this);
        map->EnumOutsideBox(m_rectBox, *this);
        // The deselecting pass also unmarks objects that were selected before the press. An
        // additive band puts those back, so sweeping over them and away again does not lose them.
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
    // The band's true shape, in order round the outline; m_rectBox holds only its bounds.
    KSL::Point m_rectCorners[4];
    // The selection at the last button press, as handles; LiveObjects turns them back into objects
    // when the undo step is built.
    KGE::ObjList m_snapshot;
    KGE::ClassList m_filter{kBaseClass};
    bool m_inverted = false;
    bool m_locked = false;
    SelectionWorkList m_work;
    int32_t m_cycleIndex = 0;
    float m_scaleStartY = 0.0f;
    // The worked objects as they stood before a drag or group turn; empty for the other strokes
    // and for clones.
    EditOpPtr m_pendingOp;
};

} // namespace

KSL::RCPtr<SelectObjectsBrush> CreateSelectObjectsBrush()
{
    // Gives a null pointer when memory runs out, so the caller has to check the result.
    return KSL::RCPtr<SelectObjectsBrush>(new (std::nothrow) SelectObjectsBrushImpl);
}

// False when there is no editor or it has no selection brush.
bool SelectionAcceptsBakedClasses()
{
    Editor* editor = CurrentEditor();
    SelectObjectsBrush* brush = editor ? editor->GetSelectObjectsBrush() : nullptr;
    return brush && brush->AcceptsBakedClasses();
}

} // namespace EDIT
