#pragma once
// The mouse cursor: an image file chosen by the game, shown as the window system's colour cursor,
// or drawn by the renderer as a quad at the mouse position after the interface when that is not
// wanted (config.UseDXCursor) or not possible. A cursor's hotspot is the mean position of the lit
// pixels of a companion image ("name.hotspot.tga" beside "name.tga", likewise ".dds"; for other
// endings the image itself).
#include <cstdint>
#include <string>
#include <vector>

namespace KR {

class Cursor {
public:
    // Applies or draws the cursor; render thread (which owns the window), once per drawn frame.
    virtual void Update() = 0;
    // The image file to use from now on; any thread.
    virtual void SetImage(const char* file) = 0;
    virtual ~Cursor() = default;
};

// The cursor for this run, one of two program-wide instances; the engine keeps it.
Cursor* CreateCursor();
// Frees the built window cursors and the drawn cursor's device objects (renderer shutdown).
void ReleaseCursors();

// The file holding a cursor's hotspot.
std::string GetHotspotFileName(const std::string& file);
// The hotspot of a cursor file; (0, 0) when its hotspot image cannot be read or has no lit pixel.
void LoadHotspot(const char* file, int& x, int& y);
// A window-system cursor built from an image file; null when it cannot be built.
void* LoadWinCursor(const char* file);

} // namespace KR
