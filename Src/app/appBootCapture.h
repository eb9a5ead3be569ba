#pragma once
#include <cstdint>

// The frames a player sees first, written out for the tests that judge them: with the environment
// variable VELTRANA_CAPTURE_FRAMES=N the render thread writes the first N frames the program
// presents (the boot's own frames among them) as "frame-first-K.png", and the first N frames after
// each change into the scene mode as "frame-scene-K.png", K counting from 1, into the game's own
// folder: the boot draws before the user's folders exist. Without the variable nothing is written.
namespace KGE::Game {

// Called on the render thread before it draws a frame, with whether that frame shows the scene.
void CaptureComingFrame(bool scene);

} // namespace KGE::Game
