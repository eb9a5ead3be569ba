#pragma once
#include "KSL/core/crSync.h"
#include "KSL/term/crTerminalInput.h"

#include <cstdint>
#include <memory>

namespace plat {
class IWindow;
struct WindowEvent;
struct WindowRect;
} // namespace plat

namespace KSL {
namespace Terminal {

// Serialises the message pump with the dispatch of queued input.
extern CriticalSection g_TerminalLock;

// Window placement flags of RenderWindow::Init.
enum WindowFlags : uint32_t {
    kFullScreen = 0x01,
    kPlaceTop = 0x08,
    kPlaceBottom = 0x10,
    kPlaceLeft = 0x20,
    kPlaceRight = 0x40,
};

// The native window: the platform window object, whose native handle the renderer draws on.
using WindowHandle = plat::IWindow*;

// Replaces the window back end (before the window is created); tests hand in a null window.
void SetWindowBackend(std::unique_ptr<plat::IWindow> backend);

void Done();
void SetScreenSize(int width, int height, bool fullScreen);
void UpdateWindowRect();
void PlaceWindowRect(plat::WindowRect& rect);
// Turns one window event into input records and state changes.
void WindowProc(const plat::WindowEvent& event);
// One pass of the message pump on the main thread; false once the window was asked to close.
bool PumpMessages();
void SetActive(bool active);
void RequestQuit();

void HideCursor();
void ShowCursor();
bool IsCursorOff();
// Colour cursor images of the window (window thread): made from 32-bit ARGB pixels, rows top down,
// with their hotspot (null when none can be made), shown (null shows no image) and freed.
void* CreateColorCursor(const uint32_t* pixels, int width, int height, int hotX, int hotY);
void SetColorCursor(void* cursor);
void FreeColorCursor(void* cursor);
void SetClipCursor(bool clip);
void ApplyCursorClip();

int GetScreenWidth();
int GetScreenHeight();
int GetSafeFrameWidth();
int GetSafeFrameHeight();
int GetSafeFrameBorderX();
int GetSafeFrameBorderY();
int GetDesktopWidth();
int GetDesktopHeight();
int GetWindowX();
int GetWindowY();
bool IsFullScreen();
bool IsActive();
bool IsMinimized();
WindowHandle* GetWindowHandle();

bool IsLButtonDown();
bool IsRButtonDown();
bool IsMButtonDown();
// The client position of the last mouse move.
void GetLastMousePoint(int& x, int& y);
void GetMousePos(int& x, int& y);
void SetMousePos(int x, int y);
void GetCursorScreenPos(int& x, int& y);
void GetMousePosNorm(float& x, float& y);
void ScreenToNorm(int screenX, int screenY, float& x, float& y);
void SetMousePosNorm(float x, float y);
void CenterMouse();

bool IsKeyToggled(int virtualKey);
// The window system's own idea of a key, for threads that do not dispatch input.
bool IsWindowKeyDown(int virtualKey);

// Display modes of the primary display, numbered from 1.
bool GetDisplayMode(int index, int& width, int& height, int& bitsPerPixel, int& refreshRate);
int GetDesktopDisplayMode();

} // namespace Terminal
} // namespace KSL

// Creates the one main window of the process. The first form is the system library's; the second
// takes the title first, as the renderer's start-up has it. Both return false when a window exists.
class RenderWindow {
public:
    static bool Init(int iconId, const char* className, int width, int height, uint32_t flags);
    static bool Init(const char* title, int width, int height, uint32_t flags, int iconId = 0)
    {
        return Init(iconId, title, width, height, flags);
    }
};
