#pragma once
// The world editor's cursors and overlays drawn through the renderer's immediate drawing, inside the
// game frame's render hook.
#include "EDIT/core/edEditorCanvas.h"

namespace KGE::Game {

EDIT::IEditorCanvas& GameEditorCanvas();

} // namespace KGE::Game
