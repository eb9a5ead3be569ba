#pragma once
#include "platform/window/winDisplay.h"

#include <cstdint>
#include <memory>

namespace plat {

struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// One thing that happened to the window, in the engine's terms: keys carry Windows virtual-key
// numbers, text comes as UTF-16 units, mouse positions are client pixels, wheel steps are 120.
struct WindowEvent {
    enum class Kind {
        KeyDown,
        KeyUp,
        Text,
        MouseMove,
        ButtonDown,
        ButtonUp,
        ButtonDoubleClick,
        Wheel,
        FocusGained,
        FocusLost,
        Moved,
        Resized,
        Minimized,
        Restored,
        Close
    };
    enum Button { Left = 0, Right = 1, Middle = 2 };

    Kind kind = Kind::Close;
    int virtualKey = 0;  // keys
    bool repeat = false; // key down: the key was already down
    uint16_t unit = 0;   // text
    int x = 0, y = 0;    // mouse: client position; moved: screen position; resized: client size
    int button = Left;   // button events
    int wheelDelta = 0;  // wheel: +120 per step forward
};

// The main window of the process and the queue of its events. The SDL back end needs the thread
// that created it to pump; the null back end keeps everything in memory and takes injected events.
class IWindow {
public:
    virtual ~IWindow() = default;

    // `iconId` 0 is the application's default icon. The rectangle is the client area on screen.
    virtual bool Create(const char* title, int iconId, const WindowRect& client, bool fullScreen) = 0;
    virtual void Destroy() = 0;
    virtual bool IsOpen() const = 0;

    virtual void Place(const WindowRect& client, bool fullScreen) = 0;
    virtual WindowRect GetClientRect() const = 0;
    // Where windows may go: the desktop without panels.
    virtual WindowRect GetWorkArea() const = 0;

    // The next pending event; false when none is left.
    virtual bool PollEvent(WindowEvent& event) = 0;

    virtual void ShowCursor(bool visible) = 0;
    // Keeps the cursor inside the window while `confine` is true.
    virtual void ConfineCursor(bool confine) = 0;
    virtual void WarpCursor(int clientX, int clientY) = 0;
    virtual void GetCursorScreenPos(int& x, int& y) const = 0;
    // A colour cursor from 32-bit ARGB pixels (rows top down) with its hotspot; null when none can
    // be made. The cursor shown over the window (null: no cursor image), and freeing one.
    virtual void* CreateColorCursor(const uint32_t* pixels, int width, int height, int hotX, int hotY) = 0;
    virtual void SetColorCursor(void* cursor) = 0;
    virtual void FreeColorCursor(void* cursor) = 0;

    // Key state as the window system sees it, for threads that do not dispatch input.
    virtual bool IsKeyDown(int virtualKey) const = 0;
    virtual bool IsKeyToggled(int virtualKey) const = 0;

    // The SDL_Window for the renderer; null for the null back end.
    virtual void* GetNativeHandle() const = 0;
};

// SDL when a video driver can be started (SDL_VIDEODRIVER=offscreen in CI), else the null back end.
// ENGINE_WINDOW=null forces the null back end.
std::unique_ptr<IWindow> CreateWindowBackend();
std::unique_ptr<IWindow> CreateSdlWindow();

} // namespace plat
