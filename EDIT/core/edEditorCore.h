#pragma once
// The editor object behind IEditor, as the other editor parts reach it through CurrentEditor().
#include "EDIT/terrain/edBrushPattern.h"
#include "EDIT/core/edEditBrush.h"
#include "EDIT/core/edEditor.h"
#include "EDIT/core/edEditorState.h"
#include "EDIT/prefabs/edPrefab.h"
#include "EDIT/undo/edUndoQueue.h"
#include "KGE/obj/handles/objObjList.h"

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace KGE {
class GameObject;
}

namespace EDIT {

class SelectObjectsBrush;

// The brush slots, in the order the brushes are made.
enum BrushSlot : int {
    kSlotTerrainType,
    kSlotSetHeight,
    kSlotChangeHeight,
    kSlotSmoothHeight,
    kSlotAddWater,
    kSlotRemoveWater,
    kSlotSelectObjects,
    kSlotSelectPrefab,
    kSlotDeleteObjects,
    kSlotPlaceObjects,
    kSlotPlaceSingleObject,
    kSlotGizmoMove,
    kSlotGizmoScale,
    kSlotGizmoRotate,
    kSlotVertexPush,
    kSlotMakePath,
    kSlotTerrainRamp,
    kSlotPassability,
    kBrushSlots
};

// The brush of a slot, null when that brush is not made.
EditBrushPtr MakeBrush(int slot);

class Editor final : public IEditor {
public:
    Editor();
    ~Editor() override;

    void Enter() override;
    void Leave() override;
    void Update() override;
    bool IsActive() override { return m_state.Active; }
    void SetRealm(KGE::Realm* realm) override;
    void ResetTerrain() override;

    bool OnMouse(const KSL::Terminal::MouseEvent& event) override;
    // A key down reaches the rotate gizmo while it is current; every key event is passed on.
    bool OnKeyboard(const KSL::Terminal::KbdEvent& event) override;

    void CreateBrushes();
    void ResetBrushes();
    // Begins every brush on the realm's terrain (null: the session's current realm).
    void BeginBrushes(KGE::Realm* realm);
    // Makes the brush that EditorState.BrushType names current and writes the status texts.
    void SelectBrush();
    void SyncState();
    void Reload(bool recreate);

    EditBrushPtr GetCurrentBrush() const { return m_pCurrentBrush; }
    EditBrushPtr GetBrush(int slot) const { return m_Brushes[slot]; }
    EditBrushPtr GetPlaceObjectsBrush() const { return m_Brushes[kSlotPlaceObjects]; }
    EditBrushPtr GetPassabilityBrush() const { return m_Brushes[kSlotPassability]; }
    EditorState& State() { return m_state; }
    IUndoQueue& UndoQueue() { return *m_pUndoQueue; }
    // What editor.BegOperation recorded, for editor.EndOperation to pair with.
    EditOpPtr& PendingOp() { return m_pPendingOp; }
    bool IsDragging() const { return m_bDragging; }
    // The client pixel position of the last mouse event the editor handled.
    int32_t GetMouseX() const { return m_mouseX; }
    int32_t GetMouseY() const { return m_mouseY; }
    // The terrain point under the mouse at the last mouse event (no height).
    KSL::Point GetCursor() const
    {
        const uint64_t packed = m_Cursor.load();
        return KSL::Point(int32_t(uint32_t(packed)), int32_t(uint32_t(packed >> 32)), KSL::Point::NoHeight);
    }

    // Brush patterns are numbered from 1; null for a number that names none.
    const BrushPattern* GetPattern(int32_t number) const;
    // Remembers the script's pattern angle (degrees) and scale (percent) and gives them to the
    // pattern EditorState.BrushPattern names.
    void SetPatternAngleScale(int32_t scale, int32_t angle);

    // The one prefab the editor places and stamps.
    Prefab& GetPrefab() { return m_Prefab; }
    // Loads the prefab's grids and puts it on the ground under the centre of the view.
    void LoadPrefabAtScreenCentre(const char* heights, const KSL::Point& size, const char* visible, const char* types,
                                  const KSL::Point& typeSize);

    // The objects the selection brush drags, turns or scales, or the placement brush's objects
    // waiting under the mouse: the brush that is current fills it.
    KGE::ObjList& WorkList() { return m_WorkList; }
    // The objects the last single placement made.
    KGE::ObjList& LastPlaced() { return m_LastPlaced; }

    // The selected objects, in the order they were selected; they carry gofEditorSelection.
    std::vector<KGE::GameObject*> GetSelection() override;
    // Marks the object selected and appends it unless it is already in the list.
    void AddToSelection(KGE::GameObject* object);
    void RemoveFromSelection(KGE::GameObject* object);
    bool IsInSelection(const KGE::GameObject* object) const;
    // The selection list alone, leaving the object's gofEditorSelection as it is (the undo of object
    // operations sets the flags afterwards).
    void AppendToSelectionList(KGE::GameObject* object);
    void RemoveFromSelectionList(KGE::GameObject* object);
    // Drops every handle, including those of objects that died while selected.
    void ClearSelectionHandles() { m_Selection.handles.clear(); }
    // The brush of slot 6, null when it is not made.
    SelectObjectsBrush* GetSelectObjectsBrush() const;
    // Leaving the editor drops the selection (unless it is locked), so that no object stays marked.
    void DropSelectionDrag();

    // Object groups: rings of objects, each ring named by a group id.
    void SetObjectGroup(KGE::GameObject* object, int32_t group);
    void RemoveObjectFromGroup(KGE::GameObject* object);
    int32_t GetObjectGroup(KGE::GameObject* object) const;
    KGE::GameObject* GetNextInGroup(KGE::GameObject* object) const;
    void SetNextInGroup(KGE::GameObject* object, KGE::GameObject* next) { m_GroupNext[object] = next; }
    void ClearGroupHeads() { m_GroupHead.clear(); }
    void GenerateGroupIDs();
    using GroupRings = std::map<KGE::GameObject*, KGE::GameObject*>;
    using ObjectGroups = std::map<KGE::GameObject*, int32_t>;
    using GroupHeads = std::map<int32_t, KGE::GameObject*>;
    GroupRings GetGroupRings() const { return m_GroupNext; }
    ObjectGroups GetObjectGroups() const { return m_GroupOf; }
    GroupHeads GetGroupHeads() const { return m_GroupHead; }
    void SetGroupRings(GroupRings rings) { m_GroupNext = std::move(rings); }
    void SetObjectGroups(ObjectGroups groups) { m_GroupOf = std::move(groups); }
    void SetGroupHeads(GroupHeads heads) { m_GroupHead = std::move(heads); }

private:
    void EndStroke(const KSL::Point& cursor);
    void ApplyPatternAngleScale();

    bool m_bBrushesReady = false;
    bool m_bDragging = false;
    int32_t m_mouseX = 0, m_mouseY = 0;
    // x and y of the cursor point (its z is never set), written by the input thread and read by the
    // frame's update: one word, so a reader never sees half of a point.
    std::atomic<uint64_t> m_Cursor{0};
    EditBrushPtr m_pCurrentBrush;
    EditOpPtr m_pPendingOp;
    EditBrushPtr m_Brushes[kBrushSlots];
    KGE::ObjList m_Selection;
    KGE::ObjList m_WorkList;
    KGE::ObjList m_LastPlaced;
    BrushPatterns m_Patterns;
    int32_t m_PatternScale = 100;
    int32_t m_PatternAngle = 0;
    Prefab m_Prefab;
    GroupRings m_GroupNext;
    ObjectGroups m_GroupOf;
    GroupHeads m_GroupHead;
    std::unique_ptr<IUndoQueue> m_pUndoQueue;
    EditorState m_state;
};

// The live objects of a list, in its order: entries of dead objects and of objects waiting to be
// collected are passed over.
std::vector<KGE::GameObject*> LiveObjects(KGE::ObjList& list);

// The current editor when it is the real one, else null.
Editor* CurrentEditor();

// The camera of the registered editor host (IEditorHost::GetCameraEyeAndAhead); false without one.
bool GetCameraEyeAndAhead(KSL::Point& eye, KSL::Point& ahead);

} // namespace EDIT
