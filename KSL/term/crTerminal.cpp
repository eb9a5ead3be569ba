/*
 * Holds the state of the one game window and turns the events of its back end into queued
 * keyboard, mouse and system events. RenderWindow::Init creates the window, PumpMessages then
 * polls it and passes each event to WindowProc, and Done destroys it. Wishes such as quitting or
 * hiding the cursor are stored as flags that the next pump pass carries out. Size, position and
 * button getters read the stored state, while cursor and key calls need the open window and do
 * nothing or answer neutral values without one.
 */
#include "KSL/term/crTerminal.h"

#include "KSL/core/crDebug.h"
#include "KSL/math/crTruncToInt.h"
#include "KSL/term/crKeyNames.h"
#include "platform/dialog/dlgMessageBox.h"
#include "platform/sys/sysThread.h"
#include "platform/window/winDisplay.h"
#include "platform/window/winKeyTables.h"
#include "platform/window/winWindow.h"

#include <atomic>
#include <cmath>
#include <string>

namespace KSL {
namespace Terminal {

CriticalSection g_TerminalLock;

namespace {

// Written on the main thread, read from any thread: every field that crosses threads is atomic.
struct TerminalState {
    // Owns the window object, which outlives Done and serves the next Init; `handle` points to the
    // same object, but only between a successful Init and Done.
    std::unique_ptr<plat::IWindow> backend;
    WindowHandle handle = nullptr;
    std::string className;
    std::atomic<uint32_t> flags{0};
    std::atomic<int> width{0}, height{0};
    std::atomic<int> windowX{0}, windowY{0};
    std::atomic<int> desktopWidth{0}, desktopHeight{0};
    std::atomic<bool> active{false}, activating{false}, focus{false}, minimized{false};
    std::atomic<bool> cursorHidden{false}, cursorHiddenApplied{false}, clipCursor{false};
    std::atomic<bool> quitRequest{false};
    bool quitPosted = false;   // main thread only
    bool sawMouseMove = false; // main thread only, per pump pass
    std::atomic<uint32_t> buttons{0};
    std::atomic<int> lastMouseX{0}, lastMouseY{0};
};

TerminalState& State()
{
    static TerminalState* state = new TerminalState;
    return *state;
}

plat::IWindow* Backend()
{
    TerminalState& t = State();
    if (!t.backend)
        t.backend = plat::CreateWindowBackend();
    return t.backend.get();
}

// The window once it was created; null before and after.
plat::IWindow* OpenWindow()
{
    return State().handle;
}

void ReadDesktopSize()
{
    TerminalState& t = State();
    plat::DisplaySize size = plat::QueryDesktopSize();
    if (size.width <= 0 || size.height <= 0) {
        const plat::WindowRect area = Backend()->GetWorkArea();
        size.width = area.width;
        size.height = area.height;
    }
    t.desktopWidth = size.width;
    t.desktopHeight = size.height;
}

void SetButton(int button, bool down)
{
    if (down)
        State().buttons.fetch_or(1u << button);
    else
        State().buttons.fetch_and(~(1u << button));
}

} // namespace

void SetWindowBackend(std::unique_ptr<plat::IWindow> backend)
{
    TerminalState& t = State();
    // While a window is open the new back end is discarded, since `handle` points to the current
    // one.
    if (!t.handle)
        t.backend = std::move(backend);
}

void Done()
{
    TerminalState& t = State();
    if (t.handle) {
        t.handle->Destroy();
        t.handle = nullptr;
    }
    plat::SetDialogPumpThread(0);
    t.active = false;
    t.focus = false;
    ClearKeyNameTable();
}

void SetScreenSize(int width, int height, bool fullScreen)
{
    TerminalState& t = State();
    t.width = width;
    t.height = height;
    if (fullScreen)
        t.flags.fetch_or(kFullScreen);
    else
        t.flags.fetch_and(~uint32_t(kFullScreen));
    ReadDesktopSize();
    if (fullScreen)
        t.windowX = t.windowY = 0;
}

// Centres the rectangle in the work area unless a flag ties it to an edge; top and left win over
// bottom and right. A 1280x720 window in a 1920x1040 area at the origin lands at (320, 160). A
// window larger than that area would start at a negative position and is moved to 0 instead.
void PlaceWindowRect(plat::WindowRect& rect)
{
    TerminalState& t = State();
    plat::WindowRect area = Backend()->GetWorkArea();
    if (area.width <= 0 || area.height <= 0)
        area = {0, 0, t.desktopWidth, t.desktopHeight};
    const uint32_t flags = t.flags;
    if (flags & kPlaceTop)
        rect.y = 0;
    else if (flags & kPlaceBottom)
        rect.y = area.y + area.height - rect.height;
    else
        rect.y = area.y + (area.height - rect.height) / 2;
    if (flags & kPlaceLeft)
        rect.x = 0;
    else if (flags & kPlaceRight)
        rect.x = area.x + area.width - rect.width;
    else
        rect.x = area.x + (area.width - rect.width) / 2;
    if (rect.x < 1)
        rect.x = 0;
    if (rect.y < 1)
        rect.y = 0;
}

void UpdateWindowRect()
{
    TerminalState& t = State();
    plat::IWindow* window = OpenWindow();
    if (IsFullScreen()) {
        t.windowX = t.windowY = 0;
        if (window)
            window->Place({0, 0, t.width, t.height}, true);
    } else if (window) {
        plat::WindowRect rect{0, 0, t.width, t.height};
        PlaceWindowRect(rect);
        window->Place(rect, false);
        // The window may not get the size it asked for, so the stored position and size are taken
        // from its actual client area.
        const plat::WindowRect client = window->GetClientRect();
        t.windowX = client.x;
        t.windowY = client.y;
        t.width = client.width;
        t.height = client.height;
    }
    QueueSysEvent(SysSize);
    ApplyCursorClip();
}

void WindowProc(const plat::WindowEvent& event)
{
    using Kind = plat::WindowEvent::Kind;
    TerminalState& t = State();
    switch (event.kind) {
    // Only noted here: the events still waiting are handled before PumpMessages returns false.
    case Kind::Close: t.quitPosted = true; break;
    case Kind::Moved:
        t.windowX = event.x;
        t.windowY = event.y;
        break;
    case Kind::Resized:
    case Kind::Restored:
        t.minimized = false;
        // For a resize, x and y carry the new size, and 0 by 0 is not announced; a restore always
        // is.
        if (event.kind == Kind::Restored || (event.x | event.y) != 0)
            QueueSysEvent(SysSize);
        break;
    case Kind::Minimized: t.minimized = true; break;
    case Kind::FocusGained:
        t.focus = true;
        SetActive(!t.minimized);
        break;
    case Kind::FocusLost:
        t.focus = false;
        SetActive(false);
        break;
    case Kind::KeyDown:
        QueueKbdEvent(KbdEvent::KeyDown, event.virtualKey, plat::VirtualKeyToChar(event.virtualKey), event.repeat);
        break;
    case Kind::KeyUp:
        QueueKbdEvent(KbdEvent::KeyUp, event.virtualKey, plat::VirtualKeyToChar(event.virtualKey), false);
        break;
    case Kind::Text: QueueKbdEvent(KbdEvent::Char, -1, event.unit, false); break;
    case Kind::MouseMove:
        if (!t.focus)
            break;
        t.lastMouseX = event.x;
        t.lastMouseY = event.y;
        t.sawMouseMove = true;
        QueueMouseEvent(MouseEvent::Move, event.x, event.y, 0);
        break;
    case Kind::ButtonDown:
    case Kind::ButtonDoubleClick:
    case Kind::ButtonUp: {
        SetButton(event.button, event.kind != Kind::ButtonUp);
        // Relies on the mouse event codes lying in threes per button: down, up, double click. A
        // double click of button 1 gives LButtonDown + 3 * 1 + 2, that is 5 above the first code.
        // It also counts as a press for the button bits.
        const int step = event.kind == Kind::ButtonDown ? 0 : event.kind == Kind::ButtonUp ? 1 : 2;
        QueueMouseEvent(MouseEvent::LButtonDown + 3 * event.button + step, event.x, event.y, 0);
        break;
    }
    case Kind::Wheel: QueueMouseEvent(MouseEvent::Wheel, event.x, event.y, event.wheelDelta); break;
    }
}

bool PumpMessages()
{
    TerminalState& t = State();
    // A message box asked for by the thread that holds this lock is shown here while we wait.
    while (!g_TerminalLock.TryEnterFor(10))
        plat::ServiceDialogRequests();
    // exchange takes and clears the request in one step, so one made by another thread just after
    // is kept for the next pass.
    if (t.quitRequest.exchange(false))
        t.quitPosted = true;
    plat::IWindow* window = OpenWindow();
    // HideCursor and ShowCursor only store the wish and never touch the window; it is told here,
    // and only when the wish differs from what it was last told.
    if (window && t.cursorHidden != t.cursorHiddenApplied) {
        window->ShowCursor(!t.cursorHidden);
        t.cursorHiddenApplied = t.cursorHidden.load();
    }
    plat::ServiceDialogRequests();
    t.sawMouseMove = false;
    plat::WindowEvent event;
    while (window && window->PollEvent(event))
        WindowProc(event);
    if (t.quitPosted) {
        // Cleared so that the next pump runs normally if the caller goes on; the closing pass
        // sends no Pos event.
        t.quitPosted = false;
        g_TerminalLock.Leave();
        return false;
    }
    if (t.sawMouseMove)
        QueueMouseEvent(MouseEvent::Pos, t.lastMouseX, t.lastMouseY, 0);
    g_TerminalLock.Leave();
    return true;
}

void SetActive(bool active)
{
    TerminalState& t = State();
    // The test order matters: `activating` is claimed only when the state has to change, and a
    // nested call made while a change is under way is dropped, not queued.
    if (t.active == active || t.activating.exchange(true))
        return;
    if (active) {
        t.active = true;
        QueueSysEvent(SysActivate);
        ApplyCursorClip();
    } else {
        // The event goes out while the window still counts as active; on activation the flag is
        // set first.
        QueueSysEvent(SysInactivate);
        t.active = false;
        // A button released after the focus is gone may never be reported, so the buttons are
        // taken as up.
        t.buttons = 0;
        t.lastMouseX = 0;
        t.lastMouseY = 0;
        if (plat::IWindow* window = OpenWindow())
            window->ConfineCursor(false);
    }
    t.activating = false;
}

void RequestQuit()
{
    State().quitRequest = true;
}
void HideCursor()
{
    State().cursorHidden = true;
}
void ShowCursor()
{
    State().cursorHidden = false;
}
bool IsCursorOff()
{
    return State().cursorHidden || !State().active;
}
void SetClipCursor(bool clip)
{
    // Takes effect at the next ApplyCursorClip, such as on activation or when the window is
    // placed.
    State().clipCursor = clip;
}

void* CreateColorCursor(const uint32_t* pixels, int width, int height, int hotX, int hotY)
{
    plat::IWindow* window = OpenWindow();
    return window ? window->CreateColorCursor(pixels, width, height, hotX, hotY) : nullptr;
}

void SetColorCursor(void* cursor)
{
    if (plat::IWindow* window = OpenWindow())
        window->SetColorCursor(cursor);
}

void FreeColorCursor(void* cursor)
{
    if (plat::IWindow* window = OpenWindow())
        window->FreeColorCursor(cursor);
}

void ApplyCursorClip()
{
    TerminalState& t = State();
    if (plat::IWindow* window = OpenWindow())
        window->ConfineCursor(t.clipCursor && t.width != 0 && t.height != 0);
}

int GetScreenWidth()
{
    return IsFullScreen() ? State().desktopWidth.load() : State().width.load();
}
int GetScreenHeight()
{
    return IsFullScreen() ? State().desktopHeight.load() : State().height.load();
}
namespace {
// The safe frame is this share of the screen, in per cent; the product is taken in 64 bits, so a
// side of any size keeps its safe frame and a border of 0.
constexpr int64_t kSafeFramePercent = 100;
int SafeFrameOf(int side)
{
    return ClampToInt32(side * kSafeFramePercent / 100);
}
} // namespace

int GetSafeFrameWidth()
{
    return SafeFrameOf(GetScreenWidth());
}
int GetSafeFrameHeight()
{
    return SafeFrameOf(GetScreenHeight());
}
int GetSafeFrameBorderX()
{
    return (GetScreenWidth() - GetSafeFrameWidth()) / 2;
}
int GetSafeFrameBorderY()
{
    return (GetScreenHeight() - GetSafeFrameHeight()) / 2;
}
int GetDesktopWidth()
{
    return State().desktopWidth;
}
int GetDesktopHeight()
{
    return State().desktopHeight;
}
int GetWindowX()
{
    return State().windowX;
}
int GetWindowY()
{
    return State().windowY;
}
bool IsFullScreen()
{
    return (State().flags & kFullScreen) != 0;
}
bool IsActive()
{
    return State().active;
}
bool IsMinimized()
{
    return State().minimized;
}
WindowHandle* GetWindowHandle()
{
    // The address stays the same for the whole run, so a holder sees the value turn from null to
    // the window in Init and back in Done.
    return &State().handle;
}

bool IsLButtonDown()
{
    return (State().buttons & 1) != 0;
}
bool IsRButtonDown()
{
    return (State().buttons & 2) != 0;
}
bool IsMButtonDown()
{
    return (State().buttons & 4) != 0;
}

void GetLastMousePoint(int& x, int& y)
{
    x = State().lastMouseX;
    y = State().lastMouseY;
}

void GetMousePos(int& x, int& y)
{
    x = y = 0;
    if (plat::IWindow* window = OpenWindow()) {
        window->GetCursorScreenPos(x, y);
        const plat::WindowRect client = window->GetClientRect();
        x -= client.x;
        y -= client.y;
    }
}

void SetMousePos(int x, int y)
{
    if (plat::IWindow* window = OpenWindow())
        window->WarpCursor(x, y);
}

void GetCursorScreenPos(int& x, int& y)
{
    x = y = 0;
    if (plat::IWindow* window = OpenWindow())
        window->GetCursorScreenPos(x, y);
}

void ScreenToNorm(int screenX, int screenY, float& x, float& y)
{
    TerminalState& t = State();
    // The centre of the window becomes 0 and its edges -1 and 1: with width 1280 and windowX 100,
    // screen x 740 gives 0 and 1380 gives 1. A side below 2 halves to 0 and gives 0 instead of a
    // division by zero.
    const int halfW = t.width / 2, halfH = t.height / 2;
    x = halfW ? float(screenX - halfW - t.windowX) / float(halfW) : 0.0f;
    y = halfH ? float(screenY - halfH - t.windowY) / float(halfH) : 0.0f;
}

void GetMousePosNorm(float& x, float& y)
{
    int screenX, screenY;
    GetCursorScreenPos(screenX, screenY);
    ScreenToNorm(screenX, screenY, x, y);
}

void SetMousePosNorm(float x, float y)
{
    TerminalState& t = State();
    const int w = t.width, h = t.height;
    // Undoes ScreenToNorm: for width 1280, windowX 100 and x 0.5 this is 640 + 100 + 320 = 1060,
    // and taking off windowX again passes 960 to the window.
    const int screenX = w / 2 + t.windowX - int(std::trunc(-0.5f * float(w) * x));
    const int screenY = h / 2 + t.windowY - int(std::trunc(-0.5f * float(h) * y));
    SetMousePos(screenX - t.windowX, screenY - t.windowY);
}

void CenterMouse()
{
    TerminalState& t = State();
    SetMousePos(t.width / 2, t.height / 2);
}

bool IsKeyToggled(int virtualKey)
{
    plat::IWindow* window = OpenWindow();
    return window && window->IsKeyToggled(virtualKey);
}

bool IsWindowKeyDown(int virtualKey)
{
    plat::IWindow* window = OpenWindow();
    return window && window->IsKeyDown(virtualKey);
}

bool GetDisplayMode(int index, int& width, int& height, int& bitsPerPixel, int& refreshRate)
{
    plat::DisplayMode mode;
    // Callers count modes from 1, the platform from 0. On failure the outputs are left untouched.
    if (index < 1 || !plat::QueryDisplayMode(index - 1, mode))
        return false;
    width = mode.width;
    height = mode.height;
    bitsPerPixel = mode.bitsPerPixel;
    refreshRate = mode.refreshRate;
    return true;
}

int GetDesktopDisplayMode()
{
    plat::DisplayMode desktop, mode;
    if (!plat::QueryDesktopMode(desktop))
        return 0;
    // The search ends at the first index the platform has no mode for; the result is counted from
    // 1, ready for GetDisplayMode, and 0 means no match.
    for (int i = 0; plat::QueryDisplayMode(i, mode); ++i)
        if (mode.width == desktop.width && mode.bitsPerPixel == desktop.bitsPerPixel && mode.height == desktop.height &&
            mode.refreshRate == desktop.refreshRate)
            return i + 1;
    return 0;
}

} // namespace Terminal
} // namespace KSL

bool RenderWindow::Init(int iconId, const char* className, int width, int height, uint32_t flags)
{
    using namespace KSL::Terminal;
    TerminalState& t = State();
    if (t.handle)
        return false;
    t.className = className ? className : "";
    ClearTargets();
    // With the flags cleared the window is created centred; the requested flags are stored after
    // creation, and UpdateWindowRect then places it by them.
    t.flags = 0;
    t.active = false;
    t.desktopWidth = t.desktopHeight = 0;

    plat::IWindow* window = Backend();
    ReadDesktopSize();
    plat::WindowRect rect{0, 0, width, height};
    PlaceWindowRect(rect);
    if (!window->Create(t.className.c_str(), iconId, rect, false)) {
        if (KSL::g_catDebug.enabled)
            KSL_FATAL("RenderWindow::Init(): can not create a window!");
        return false;
    }
    // From here on OpenWindow finds the window, which UpdateWindowRect needs, along with the flags
    // and size set below, to place it. A failed Create leaves the handle null, so Init can be
    // tried again.
    t.handle = window;
    plat::SetDialogPumpThread(plat::CurrentThreadId());
    t.flags = flags;
    t.width = width;
    t.height = height;
    if (flags & kFullScreen)
        ReadDesktopSize();
    UpdateWindowRect();
    BuildKeyNameTable();
    return true;
}
