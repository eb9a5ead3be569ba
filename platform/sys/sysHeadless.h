#pragma once

namespace plat {

// True when nobody can see or answer a window: ENGINE_HEADLESS is set (and not "0"), SDL draws
// offscreen or nowhere, or there is no X or Wayland display. Boxes then log and answer by
// themselves, and the clipboard stays inside the process.
bool IsHeadlessEnvironment();

} // namespace plat
