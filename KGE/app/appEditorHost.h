#pragma once
// The game frame as the world editor sees it: the terrain point under the mouse from the frame's
// cursor state, the hold on the frame's camera controller during a stroke, and the camera's eye.
#include "KGE/editor/edEditor.h"

namespace KGE::Game {

EDIT::IEditorHost& GameEditorHost();

} // namespace KGE::Game
