#pragma once
// The game frame as the world editor sees it: the terrain point under the mouse from the frame's
// cursor state, the hold on the frame's camera controller during a stroke, the camera's eye, the
// strategy camera's heading and the canvas of the renderer's immediate drawing.
#include "EDIT/core/edEditor.h"

namespace KGE::Game {

EDIT::IEditorHost& GameEditorHost();

} // namespace KGE::Game
