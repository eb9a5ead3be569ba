#pragma once
// The world editor: created at boot as a terminal target, dormant until the scripts set
// EditorState.Active; then strokes of the left mouse button become brush actions on the current
// realm, each ending in an undoable operation.
#include "KSL/math/crPoint.h"
#include "KSL/term/crTerminalInput.h"

#include <vector>

namespace KGE {
class GameObject;
class Realm;
} // namespace KGE

namespace EDIT {

class IEditorCanvas;

class IEditor : public KSL::Terminal::Target {
public:
    // Makes this the current editor (g_pEditor).
    virtual void Enter() = 0;
    // Resets the brushes and clears g_pEditor.
    virtual void Leave() = 0;
    // The per-frame step, on the render thread after the main view (render-hook phase 8): draws the
    // current brush's cursor. Takes the game lock, after the frame lock when the caller holds it.
    virtual void Update() = 0;
    virtual bool IsActive() = 0;
    // The realm that has become current: a fresh undo history and the brushes begun on it. A null
    // realm changes nothing.
    virtual void SetRealm(KGE::Realm* realm) = 0;
    // The realm's terrain was rebuilt for a new realm: the brushes are made anew on it.
    virtual void ResetTerrain() = 0;
    // The selected objects, in the order they were selected.
    virtual std::vector<KGE::GameObject*> GetSelection() = 0;
};

// What the editor needs of the game frame, which the application registers at boot.
class IEditorHost {
public:
    virtual ~IEditorHost() = default;
    // The terrain point under pixel (x, y) of the view (the mouse event's own position), false
    // when it is off the terrain.
    virtual bool GetCursorTerrainPoint(int x, int y, KSL::Point& point) = 0;
    // Puts the game frame's camera controller on hold (it ignores the user's input) or lifts it.
    virtual void ActivateFrameController() = 0;
    virtual void DeactivateFrameController() = 0;
    // The camera's eye and the point 10 metres ahead of it along the view, in world units
    // (truncated from metres * 100 + 0.1); false when the game frame has no placed camera.
    virtual bool GetCameraEyeAndAhead(KSL::Point&, KSL::Point&) { return false; }
    // The terrain point under the centre of the view; false when there is none.
    virtual bool GetScreenCentreTerrainPoint(KSL::Point&) { return false; }
    // The strategy camera's heading in whole degrees, which turns the rubber band with the screen;
    // 0 without one.
    virtual int32_t GetCameraHeading() { return 0; }
    // Where the frame update draws the brush cursors; null draws nothing.
    virtual IEditorCanvas* GetCanvas() { return nullptr; }
    // What the game frame's camera sees under the mouse: the nearest object hit, and the nearest
    // hit among those carrying gofEditorSelection.
    struct ObjectPick {
        KGE::GameObject* object = nullptr;
        KGE::GameObject* selected = nullptr;
    };
    virtual ObjectPick PickObjectAtMouse() { return {}; }
    // Every object under the mouse, each with the point where the pick met it.
    virtual void PickObjectsAtMouse(std::vector<KGE::GameObject*>& objects, std::vector<KSL::Point>& hits)
    {
        objects.clear();
        hits.clear();
    }
    // The ray from the camera's eye through the mouse, in render units; false without a camera.
    virtual bool GetMouseRay(float /*origin*/[3], float /*direction*/[3]) { return false; }
    // The camera in render units: its eye, its right and up vectors reaching the edges of the
    // view at the near distance, and its unit look direction; false without a camera.
    virtual bool GetCameraAxes(float /*eye*/[3], float /*right*/[3], float /*up*/[3], float /*look*/[3])
    {
        return false;
    }
    // The mouse position across the window, -1 (left, top) to 1 (right, bottom).
    virtual void GetMousePosNorm(float& x, float& y) { x = y = 0.0f; }
};
void SetEditorHost(IEditorHost* host);
// The registered host, or null.
IEditorHost* GetEditorHost();

// The current editor, or none.
extern IEditor* g_pEditor;

// A new editor, not yet current; null when it cannot be made.
IEditor* CreateEditor();

// Acts on the current editor: with `recreate` the brushes are made anew; then the variables are
// synced and the gizmo brushes begun again.
void ReloadEditor(bool recreate);

} // namespace EDIT
