#pragma once
// What the cameras and their script functions need of the game frame, which lives above the
// renderer: the current controller, making another one current, the game camera, the cursor state
// and whether the world editor is working. The game installs its host at start; without one the functions see no controller.
#include "KR/world/cameras/krFrameController.h"

#include <functional>
#include <vector>

namespace KGE {
class GameObject;
}

namespace KR {

struct CursorState;

class CameraHost {
public:
    virtual ~CameraHost() = default;
    virtual FrameController* GetController() = 0;
    // Makes `controller` current, deleting the previous one; making the current one current again
    // detaches and re-attaches it. Without a game frame the controller is deleted.
    virtual void SetController(FrameController* controller) = 0;
    // The frame builder moves the game camera and the render thread refreshes the cursor state
    // under the frame lock; everyone else works on copies as the last rendered frame left them.
    // False without a game camera.
    virtual bool CopyGameCamera(Camera& out) = 0;
    // Where the cursor points into the current realm; false without a game frame.
    virtual bool CopyCursorState(CursorState& out) = 0;
    // Runs `change` of the current controller's frame or of the state its update reads while the
    // frame builder cannot move the camera (the game holds its frame lock meanwhile); a host
    // without a frame builder runs it at once.
    virtual void ChangeController(const std::function<void()>& change) { change(); }
    virtual bool IsEditorActive() = 0;
    // The world editor's selected objects, in the order they were selected.
    virtual void GetEditorSelection(std::vector<KGE::GameObject*>& objects) { objects.clear(); }
    // The editor's object selection is current and may select decorations baked into the grass,
    // which picking then turns back into objects.
    virtual bool SelectionAcceptsBakedClasses() { return false; }
};

void SetCameraHost(CameraHost* host);
CameraHost* GetCameraHost();

} // namespace KR
