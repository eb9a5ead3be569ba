#pragma once
// Objects a script asked to show at full resolution: each frame of the dynamic texture manager they
// ask for their current material's textures at the largest size.
namespace KGE {
class GameObject;
}

namespace KR {

struct FrameSlot;

// On the frame builder: notes in the slot being built which material each such object shows now.
// Scripts change states and material variants under the map lock, which this takes; the texture
// locks come after it.
void CaptureFullResolutionMaterials(FrameSlot& slot);

// The manager's requester for one such object (render thread, under the texture locks): asks for
// the textures of the material the frame being drawn noted for it, never reading the object.
void RequestFullResolutionTextures(KGE::GameObject* object);

} // namespace KR
