/*
 * Runs the editor around one brush object per slot: OnMouse turns mouse events into strokes of the
 * current brush and queues what undoes them, while Update draws the cursor for the brush type each
 * frame. SyncState takes in the script variables outside a stroke and lets SelectBrush choose the
 * brush. CreateBrushes sets m_bBrushesReady once the brushes exist, ResetBrushes clears it, and
 * drawing and selection stop without it. Update, OnMouse, OnKeyboard and ResetTerrain take the
 * game lock around their use of the brushes, because scripts may replace them on another thread.
 */
#include "EDIT/core/edEditorCore.h"

#include "EDIT/core/edBrushCursors.h"
#include "EDIT/core/edEditorConstants.h"
#include "EDIT/core/edEditorHooks.h"
#include "EDIT/gizmos/edGizmoBrush.h"
#include "EDIT/gizmos/edGizmoRotateBrush.h"
#include "EDIT/objects/edPlaceSingleObjectBrush.h"
#include "EDIT/objects/edSelectObjectsBrush.h"
#include "EDIT/prefabs/edPrefabFrame.h"
#include "EDIT/prefabs/edSelectPrefabBrush.h"
#include "EDIT/terrain/edVertexPushBrush.h"
#include "KGE/map/terrain/geGrassInfo.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/realms/geRealm.h"
#include "KGE/obj/session/objGameSession.h"
#include "KSL/core/crGameLock.h"

#include <new>

namespace EDIT {

// Set by Enter; Leave and the destructor clear it only when it still points to that editor, so
// another editor that has entered since stays current.
IEditor* g_pEditor = nullptr;

namespace {

// May be null and is not deleted here; the functions below test it before calling it.
IEditorHost* g_host = nullptr;
constexpr int kSpaceKey = 0x20;
constexpr uint32_t kGameLockWaitMs = 10;

// Lets go of the game lock that Update took.
struct UnlockOnReturn {
    ~UnlockOnReturn() { KGE::g_GameLock.Leave(); }
};

KGE::Realm* SessionRealm()
{
    return KGE::g_pGameSession ? dynamic_cast<KGE::Realm*>(KGE::g_pGameSession->GetRealm()) : nullptr;
}

} // namespace

IEditorHost* GetEditorHost()
{
    return g_host;
}

void SetEditorHost(IEditorHost* host)
{
    g_host = host;
}

void Editor::LoadPrefabAtScreenCentre(const char* heights, const KSL::Point& size, const char* visible,
                                      const char* types, const KSL::Point& typeSize)
{
    m_Prefab.LoadGrids(heights, size, visible, types, typeSize);
    KSL::Point centre(0, 0, KSL::Point::NoHeight);
    if (g_host && g_host->GetScreenCentreTerrainPoint(centre))
        m_Prefab.SetPos(centre);
}

bool GetCameraEyeAndAhead(KSL::Point& eye, KSL::Point& ahead)
{
    return g_host && g_host->GetCameraEyeAndAhead(eye, ahead);
}

Editor* CurrentEditor()
{
    return dynamic_cast<Editor*>(g_pEditor);
}

IEditor* CreateEditor()
{
    // Packing decorations sorts and deduplicates their tiles while the designer edits.
    KGE::GrassInfo::SetEditorActiveQuery([] { return g_pEditor && g_pEditor->IsActive(); });
    // The editor is not current until Enter; the query above reads g_pEditor at each call, so it
    // also works with no editor. Null when memory runs out.
    return new (std::nothrow) Editor;
}

Editor::Editor() : m_Patterns(LoadBrushPatterns()), m_pUndoQueue(CreateUndoQueue())
{
    RegisterPrefabFrame();
}

Editor::~Editor()
{
    if (g_pEditor == this)
        g_pEditor = nullptr;
    // The frame may hold the address of m_Prefab, a member, so it has to let go before the member
    // is destroyed.
    ShowPrefabFrame(nullptr);
    m_state.ClearStrings();
    ResetBrushes();
    m_GroupHead.clear();
    m_GroupOf.clear();
    m_GroupNext.clear();
    for (int slot = kBrushSlots - 1; slot >= 0; --slot)
        m_Brushes[slot].Reset();
    m_pCurrentBrush.Reset();
}

void Editor::Enter()
{
    g_pEditor = this;
}

void Editor::Leave()
{
    if (m_bBrushesReady)
        ResetBrushes();
    if (g_pEditor == this)
        g_pEditor = nullptr;
}

void Editor::Update()
{
    if (!m_state.Active || !g_host) {
        ShowPrefabFrame(nullptr);
        return;
    }
    IEditorCanvas* canvas = g_host->GetCanvas();
    // The script thread may be replacing the brushes or the realm. A script that waits for this very
    // frame (RenderFrame) holds the lock the whole time: the frame then goes out without the
    // editor's drawing rather than never.
    if (!KGE::g_GameLock.TryEnterFor(kGameLockWaitMs))
        return;
    const UnlockOnReturn unlock;
    ShowPrefabFrame(m_Prefab.IsEmpty() ? nullptr : &m_Prefab);
    KGE::Realm* realm = SessionRealm();
    KGE::Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
    if (!terrain || !m_bBrushesReady)
        return;
    const EditorState& s = m_state;
    const KSL::Point cursor = GetCursor();
    const int32_t type = s.BrushType;
    // Gizmos and vertex push come before the map test, so they are drawn with the mouse off the
    // map too.
    if (type == g_ebtGizmoMove || type == g_ebtGizmoScale || type == g_ebtGizmoRotate) {
        const int slot = type == g_ebtGizmoMove    ? kSlotGizmoMove
                         : type == g_ebtGizmoScale ? kSlotGizmoScale
                                                   : kSlotGizmoRotate;
        if (auto* gizmo = dynamic_cast<IGizmoBrush*>(m_Brushes[slot].Get()))
            gizmo->DrawFrame(canvas);
        return;
    }
    if (type == g_ebtVertexPushHeight) {
        DrawVertexPushCursor(m_Brushes[kSlotVertexPush].Get(), canvas, cursor, s.HalfSize, s.Size);
        return;
    }
    // A dense object stroke goes on with the frames while its button is held, under the game lock
    // its mouse steps run under.
    if (type == g_ebtPlaceObjects || type == g_ebtEnrichTerrain)
        if (IEditBrush* brush = m_Brushes[kSlotPlaceObjects].Get())
            brush->Update();
    // Off the map the cursors and the object waiting under the mouse stay where they were.
    const KSL::Box map({0, 0, KSL::Point::NoHeight}, {terrain->Width(), terrain->Height(), KSL::Point::NoHeight});
    if (!map.Contains2D(cursor))
        return;
    if (type == g_ebtPlaceSingleObject) {
        FollowCursor(m_Brushes[kSlotPlaceSingleObject].Get(), cursor);
        return;
    }
    if (!canvas)
        return;
    const GroundCanvas g{*canvas, *terrain};
    if (type == g_ebtTerrainType)
        DrawTerrainTypeCursor(g, s.Size, cursor);
    else if (type == g_ebtTerrainSetHeight || type == g_ebtTerrainMakePath)
        DrawSetHeightCursor(g, s.Size, cursor, s.HalfSize);
    else if (type == g_ebtTerrainChangeHeight || type == g_ebtTerrainRamp)
        DrawChangeHeightCursor(g, s.Size, cursor, s.HalfSize, s.BrushHeightChange);
    else if (type == g_ebtTerrainSmoothHeight)
        DrawSmoothCursor(g, s.Size, cursor);
    else if (type == g_ebtAddWater || type == g_ebtRemoveWater)
        DrawGroundMarker(g, cursor);
    else if (type == g_ebtSelectPrefab) {
        DrawPrefabSelection(m_Brushes[kSlotSelectPrefab].Get(), g);
        DrawGroundMarker(g, cursor);
    } else if (type == g_ebtObjects) {
        if (SelectObjectsBrush* brush = GetSelectObjectsBrush())
            brush->DrawCursor(*canvas, *terrain, cursor);
    } else if (type == g_ebtDeleteObjects)
        DrawDeleteCursor(g, s.Size, cursor);
    else if (type == g_ebtPlaceObjects || type == g_ebtEnrichTerrain)
        DrawPlaceObjectsCursor(g, s.BrushObjectsDensity, s.Size, cursor);
    else if (type == g_ebtPassability)
        DrawPassabilityCursor(g, s.HalfSize, cursor);
}

// The fresh undo queue drops the operations recorded on the earlier realm. A null realm changes
// nothing.
void Editor::SetRealm(KGE::Realm* realm)
{
    if (!realm)
        return;
    m_pUndoQueue.reset(CreateUndoQueue());
    BeginBrushes(realm);
}

void Editor::ResetTerrain()
{
    // Runs on the render thread while the script thread may be using the brushes.
    KSL::ScopedLock lock(KGE::g_GameLock);
    Reload(true);
}

void Editor::CreateBrushes()
{
    if (m_bBrushesReady || !m_state.Active)
        return;
    for (int slot = 0; slot < kBrushSlots; ++slot)
        m_Brushes[slot] = MakeBrush(slot);
    // Set before the two calls below, since both test it, and SelectBrush calls CreateBrushes
    // again: with the flag still false that would recurse without end.
    m_bBrushesReady = true;
    BeginBrushes(nullptr);
    SelectBrush();
}

void Editor::ResetBrushes()
{
    if (!m_bBrushesReady)
        return;
    // The skipped range relies on the gizmo and vertex push slots having consecutive numbers.
    for (int slot = 0; slot < kBrushSlots; ++slot) {
        // The gizmos and the vertex push brush keep what they hold.
        if (slot >= kSlotGizmoMove && slot <= kSlotVertexPush)
            continue;
        if (m_Brushes[slot])
            m_Brushes[slot]->Reset();
    }
    // The brush objects stay allocated, but with the flag false the next CreateBrushes in an
    // active editor replaces them.
    m_bBrushesReady = false;
}

void Editor::BeginBrushes(KGE::Realm* realm)
{
    if (!realm)
        realm = SessionRealm();
    if (!realm || !m_bBrushesReady)
        return;
    for (EditBrushPtr& brush : m_Brushes)
        if (brush)
            brush->Begin(realm->GetTerrain());
}

// With recreate the brushes are reset and, while the editor is active, built anew. In both cases
// the gizmos then attach to the session's terrain again, and the pattern settings are applied
// after SyncState, which may have read another BrushPattern.
void Editor::Reload(bool recreate)
{
    if (recreate) {
        ResetBrushes();
        CreateBrushes();
    }
    SyncState();
    KGE::Realm* realm = SessionRealm();
    if (m_bBrushesReady && realm)
        for (int slot : {kSlotGizmoMove, kSlotGizmoScale, kSlotGizmoRotate})
            if (m_Brushes[slot])
                m_Brushes[slot]->Begin(realm->GetTerrain());
    ApplyPatternAngleScale();
}

// Numbers start at 1: 1 gives the first pattern, while 0, negatives and numbers past the end give
// null.
const BrushPattern* Editor::GetPattern(int32_t number) const
{
    return number >= 1 && size_t(number) <= m_Patterns.size() ? m_Patterns[size_t(number) - 1].get() : nullptr;
}

void Editor::SetPatternAngleScale(int32_t scale, int32_t angle)
{
    m_PatternScale = scale;
    m_PatternAngle = angle;
    ApplyPatternAngleScale();
}

void Editor::ApplyPatternAngleScale()
{
    const int32_t number = m_state.BrushPattern;
    if (number >= 1 && size_t(number) <= m_Patterns.size()) {
        // Only the selected pattern is changed. The scale is a percentage: 150 becomes 1.5.
        m_Patterns[size_t(number) - 1]->angle = float(m_PatternAngle);
        m_Patterns[size_t(number) - 1]->scale = float(m_PatternScale) * 0.01f;
    }
}

void ReloadEditor(bool recreate)
{
    if (Editor* editor = CurrentEditor())
        editor->Reload(recreate);
}

void Editor::SyncState()
{
    CreateBrushes();
    const bool statusChanged = m_state.StatusTextChanged(1) || m_state.StatusTextChanged(2);
    // During a stroke the variables stay unread, so a script that changes the brush type takes
    // effect only after the mouse up.
    if (!m_bDragging) {
        const bool classListChanged = m_state.ClassListChanged();
        m_state.ReadVars();
        if (m_bBrushesReady && classListChanged)
            ReloadClassList(m_Brushes[kSlotPlaceSingleObject].Get());
        // ReadVars may just have turned Active on, in which case the call at the top did nothing.
        CreateBrushes();
        SelectBrush();
    }
    if (statusChanged)
        CreateBrushes();
    // Leaving the editor takes away the object waiting under the mouse.
    if (!m_state.Active && !m_WorkList.handles.empty())
        DestroyCursorObjects(m_Brushes[kSlotPlaceSingleObject].Get());
}

// Returns false when the editor used the event and true to leave it to others. The current brush
// gets points without height; where the mouse hits no terrain all three coordinates are NoHeight.
bool Editor::OnMouse(const KSL::Terminal::MouseEvent& event)
{
    using KSL::Terminal::MouseEvent;
    if (!m_state.Active || !m_pCurrentBrush || m_state.Mode != 0)
        return true;
    KSL::ScopedLock lock(KGE::g_GameLock);
    KSL::Point cursor(0, 0, KSL::Point::NoHeight);
    if (g_host && g_host->GetCursorTerrainPoint(event.x, event.y, cursor))
        cursor.z = KSL::Point::NoHeight;
    else
        cursor = KSL::Point(KSL::Point::NoHeight, KSL::Point::NoHeight, KSL::Point::NoHeight);
    // Packs x into the low and y into the high 32 bits, so that one store publishes both together:
    // (5, 2) becomes 0x0000000200000005. The cast through uint32_t stops a negative x from
    // spreading its sign into y.
    m_Cursor.store(uint64_t(uint32_t(cursor.x)) | uint64_t(uint32_t(cursor.y)) << 32);
    m_mouseX = event.x;
    m_mouseY = event.y;

    switch (event.event) {
    case MouseEvent::LButtonDown:
        // With space held the press is left to others and no stroke begins.
        if (KSL::Terminal::GetKeyState(kSpaceKey))
            return true;
        KSL::Terminal::SetMouseCaptureTarget(this);
        m_bDragging = true;
        if (g_host)
            g_host->ActivateFrameController();
        m_pCurrentBrush->OnMouseDown(cursor);
        return false;
    case MouseEvent::Pos:
        // Moves without a stroke are passed on, but the cursor stored above still follows them.
        if (!m_bDragging)
            return true;
        m_pCurrentBrush->OnMouseMove(cursor);
        return false;
    case MouseEvent::LButtonUp:
        if (!m_bDragging)
            return true;
        EndStroke(cursor);
        return false;
    case MouseEvent::Wheel: return !m_pCurrentBrush->OnWheel(event.extra);
    default: return true;
    }
}

// Only the rotate gizmo reacts to a key press, and the event is passed on even then.
bool Editor::OnKeyboard(const KSL::Terminal::KbdEvent& event)
{
    if (m_state.Active && event.event == KSL::Terminal::KbdEvent::KeyDown)
        if (auto* gizmo = dynamic_cast<GizmoRotateBrush*>(m_pCurrentBrush.Get())) {
            KSL::ScopedLock lock(KGE::g_GameLock);
            gizmo->OnKeyDown();
        }
    return true;
}

void Editor::EndStroke(const KSL::Point& cursor)
{
    KSL::Terminal::SetMouseCaptureTarget(nullptr);
    EditOpPtr op;
    m_pCurrentBrush->OnMouseUp(cursor, op);
    // A null op means the stroke left nothing to undo.
    if (op && m_pUndoQueue)
        m_pUndoQueue->Push(op);
    m_bDragging = false;
    CallStopDrawingHook();
    // While the camera editor is locked the frame controller stays active.
    if (!IsCameraEditorLocked() && g_host)
        g_host->DeactivateFrameController();
}

} // namespace EDIT
