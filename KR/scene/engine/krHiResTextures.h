#pragma once
// Objects a script asked to show at full resolution: each frame of the dynamic texture manager they
// ask for their current material's textures at the largest size.
namespace KGE {
class GameObject;
}

namespace KR {

// The manager's requester for one such object (render thread, under the texture locks).
void RequestFullResolutionTextures(KGE::GameObject* object);

} // namespace KR
