#pragma once
// The game frame as the world editor sees it: the terrain point under the mouse from the frame's
// cursor state, and the hold on the frame's camera controller during a stroke.
#include "KGE/editor/edEditor.h"

namespace KGE::Game {

EDIT::IEditorHost& GameEditorHost();

} // namespace KGE::Game
