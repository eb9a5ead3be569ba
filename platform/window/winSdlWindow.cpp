/*
 * Implements the window on SDL and chooses between it and the in-memory one. PollEvent draws SDL
 * events through Translate, which updates the key snapshot and appends zero or more engine events
 * to m_pending; the caller then receives them one at a time in order. Create and Destroy bracket
 * one hold on SDL's video subsystem, and the window, its pending events and its empty cursor live
 * within that hold.
 */
#include "platform/window/winKeySnapshot.h"
#include "platform/window/winKeyTables.h"
#include "platform/window/winNullWindow.h"
#include "platform/window/winWindow.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <deque>

namespace plat {

namespace {

class SdlWindow : public IWindow {
public:
    ~SdlWindow() override { Destroy(); }

    bool Create(const char* title, int, const WindowRect& client, bool fullScreen) override
    {
        // A second Create is refused while a window is open; otherwise the first window and its
        // hold on the subsystem would be lost.
        if (m_window)
            return false;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        // The renderer makes its GL context on this window; the screen saver stays off while it runs.
        m_window = SDL_CreateWindow(title ? title : "", client.x, client.y, client.width > 0 ? client.width : 1,
                                    client.height > 0 ? client.height : 1, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        if (!m_window) {
            // Destroy does nothing without a window, so the init above has to be given back here.
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
        SDL_DisableScreenSaver();
        // SDL sends SDL_TEXTINPUT events only while text input is on, and PushText depends on
        // them.
        SDL_StartTextInput();
        m_windowId = SDL_GetWindowID(m_window);
        // The window was created as a plain one; this applies full screen when it is asked for.
        Place(client, fullScreen);
        return true;
    }

    void Destroy() override
    {
        if (!m_window)
            return;
        // The cursor goes while the video subsystem is still up. Clearing the pointer lets
        // SetColorCursor build a new one after another Create.
        if (m_emptyCursor) {
            SDL_FreeCursor(m_emptyCursor);
            m_emptyCursor = nullptr;
        }
        SDL_DestroyWindow(m_window);
        m_window = nullptr;
        m_pending.clear();
        // Key-up events for keys still held will not reach this window any more.
        m_keys.ReleaseAll();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool IsOpen() const override { return m_window != nullptr; }

    void Place(const WindowRect& client, bool fullScreen) override
    {
        if (!m_window)
            return;
        if (fullScreen) {
            SDL_DisplayMode mode;
            // Starts from the desktop mode to keep its pixel format and refresh rate, and replaces
            // only the size. If the query fails, the window still goes full screen, with whatever
            // mode SDL picks.
            if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
                mode.w = client.width;
                mode.h = client.height;
                SDL_SetWindowDisplayMode(m_window, &mode);
            }
            SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN);
            return;
        }
        // Full screen is left first, so that the size and position apply to the ordinary window.
        SDL_SetWindowFullscreen(m_window, 0);
        SDL_SetWindowSize(m_window, client.width, client.height);
        SDL_SetWindowPosition(m_window, client.x, client.y);
    }

    WindowRect GetClientRect() const override
    {
        WindowRect rect;
        if (m_window) {
            SDL_GetWindowPosition(m_window, &rect.x, &rect.y);
            SDL_GetWindowSize(m_window, &rect.width, &rect.height);
        }
        return rect;
    }

    WindowRect GetWorkArea() const override
    {
        SDL_Rect bounds;
        if (SDL_GetDisplayUsableBounds(0, &bounds) != 0)
            return {};
        return {bounds.x, bounds.y, bounds.w, bounds.h};
    }

    bool PollEvent(WindowEvent& event) override
    {
        SDL_Event sdlEvent;
        // One SDL event may yield nothing, as a key without a virtual key does, or several events,
        // as typed text can. The loop therefore runs until something is pending or SDL has no
        // more.
        while (m_pending.empty() && SDL_PollEvent(&sdlEvent))
            Translate(sdlEvent);
        if (m_pending.empty())
            return false;
        event = m_pending.front();
        m_pending.pop_front();
        return true;
    }

    void ShowCursor(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

    void ConfineCursor(bool confine) override
    {
        if (m_window)
            SDL_SetWindowGrab(m_window, confine ? SDL_TRUE : SDL_FALSE);
    }

    void WarpCursor(int clientX, int clientY) override
    {
        if (m_window)
            SDL_WarpMouseInWindow(m_window, clientX, clientY);
    }

    void GetCursorScreenPos(int& x, int& y) const override { SDL_GetGlobalMouseState(&x, &y); }

    void* CreateColorCursor(const uint32_t* pixels, int width, int height, int hotX, int hotY) override
    {
        if (!pixels || width <= 0 || height <= 0)
            return nullptr;
        // The surface borrows the caller's pixels instead of copying them: 32-bit ARGB in rows of
        // width * 4 bytes without padding. SDL only reads them here, hence the const_cast.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), width, height, 32,
                                                                  width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!surface)
            return nullptr;
        SDL_Cursor* cursor = SDL_CreateColorCursor(surface, hotX, hotY);
        // The cursor does not need the surface once it is made, so neither the surface nor the
        // caller's pixels have to outlive this call.
        SDL_FreeSurface(surface);
        return cursor;
    }

    void SetColorCursor(void* cursor) override
    {
        if (!cursor) {
            // No image: a cursor without a lit pixel.
            if (!m_emptyCursor) {
                // One pixel with alpha 0. The cursor is made on first use and kept until Destroy,
                // so hiding the image repeatedly does not create more.
                const uint32_t clear = 0;
                m_emptyCursor = static_cast<SDL_Cursor*>(CreateColorCursor(&clear, 1, 1, 0, 0));
            }
            cursor = m_emptyCursor;
        }
        if (cursor)
            SDL_SetCursor(static_cast<SDL_Cursor*>(cursor));
    }

    void FreeColorCursor(void* cursor) override
    {
        if (cursor)
            SDL_FreeCursor(static_cast<SDL_Cursor*>(cursor));
    }

    bool IsKeyDown(int vk) const override { return m_keys.IsDown(vk); }

    bool IsKeyToggled(int vk) const override
    {
        // The lock keys are asked of SDL, since they may have been switched on before this window
        // saw any key press. Other keys use the toggle bit counted from presses.
        const SDL_Keymod mods = SDL_GetModState();
        switch (vk) {
        case 0x14: return (mods & KMOD_CAPS) != 0;
        case 0x90: return (mods & KMOD_NUM) != 0;
        case 0x91: return (mods & KMOD_SCROLL) != 0;
        default: return m_keys.IsToggled(vk);
        }
    }

    void* GetNativeHandle() const override { return m_window; }

private:
    void Push(WindowEvent::Kind kind, WindowEvent event = {})
    {
        // Overwrites the kind in this copy, so callers fill in only the fields their kind needs
        // and may reuse their event afterwards.
        event.kind = kind;
        m_pending.push_back(event);
    }

    void Translate(const SDL_Event& e)
    {
        using Kind = WindowEvent::Kind;
        WindowEvent event;
        switch (e.type) {
        case SDL_QUIT: Push(Kind::Close); break;
        case SDL_WINDOWEVENT:
            // Events for any other SDL window are dropped.
            if (e.window.windowID == m_windowId)
                TranslateWindowEvent(e.window);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            event.virtualKey = VirtualKeyFromKey(e.key.keysym.scancode, e.key.keysym.sym);
            if (!event.virtualKey)
                break;
            // Must be read before Press sets the down bit. Left and right Shift share one virtual
            // key, so pressing the second while the first is held counts as a repeat and does not
            // flip the toggle.
            event.repeat = e.type == SDL_KEYDOWN && (e.key.repeat || m_keys.IsDown(event.virtualKey));
            if (e.type == SDL_KEYDOWN)
                m_keys.Press(event.virtualKey, event.repeat);
            else
                m_keys.Release(event.virtualKey);
            Push(e.type == SDL_KEYDOWN ? Kind::KeyDown : Kind::KeyUp, event);
            break;
        case SDL_TEXTINPUT: PushText(e.text.text); break;
        case SDL_MOUSEMOTION:
            event.x = e.motion.x;
            event.y = e.motion.y;
            Push(Kind::MouseMove, event);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT)
                event.button = WindowEvent::Left;
            else if (e.button.button == SDL_BUTTON_RIGHT)
                event.button = WindowEvent::Right;
            else if (e.button.button == SDL_BUTTON_MIDDLE)
                event.button = WindowEvent::Middle;
            else
                break;
            event.x = e.button.x;
            event.y = e.button.y;
            // SDL counts clicks made in quick succession. Even counts become double clicks, so
            // four fast clicks give down, double, down, double; each still gets its own button-up.
            if (e.type == SDL_MOUSEBUTTONUP)
                Push(Kind::ButtonUp, event);
            else
                Push(e.button.clicks > 0 && e.button.clicks % 2 == 0 ? Kind::ButtonDoubleClick : Kind::ButtonDown,
                     event);
            break;
        case SDL_MOUSEWHEEL: {
            // SDL negates the amounts when the direction is flipped, so negating again gives the
            // same sign for both settings. Purely horizontal scrolling has y 0 and is dropped.
            const int steps = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            if (!steps)
                break;
            // The position is asked for separately, as the mouse's current place in the focused
            // window.
            SDL_GetMouseState(&event.x, &event.y);
            // Each step counts 120, so two steps in one event give 240.
            event.wheelDelta = steps * 120;
            Push(Kind::Wheel, event);
            break;
        }
        default: break;
        }
    }

    void TranslateWindowEvent(const SDL_WindowEvent& e)
    {
        using Kind = WindowEvent::Kind;
        WindowEvent event;
        switch (e.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: Push(Kind::FocusGained); break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // Keys let go while another window has the focus send no key-up here, and would
            // otherwise seem held for good.
            m_keys.ReleaseAll();
            Push(Kind::FocusLost);
            break;
        case SDL_WINDOWEVENT_MOVED:
            event.x = e.data1;
            event.y = e.data2;
            Push(Kind::Moved, event);
            break;
        // Sent for size changes made by the program as well as by the user. The new width travels
        // in x and the height in y.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            event.x = e.data1;
            event.y = e.data2;
            Push(Kind::Resized, event);
            break;
        case SDL_WINDOWEVENT_MINIMIZED: Push(Kind::Minimized); break;
        case SDL_WINDOWEVENT_RESTORED: Push(Kind::Restored); break;
        case SDL_WINDOWEVENT_CLOSE: Push(Kind::Close); break;
        default: break;
        }
    }

    // Text arrives as UTF-8; the engine takes it one UTF-16 unit at a time.
    void PushText(const char* text)
    {
        // Unsigned bytes, because the comparisons and shifts below would go wrong on negative
        // chars.
        const auto* p = reinterpret_cast<const unsigned char*>(text);
        while (*p) {
            // A byte that cannot start a sequence keeps these values: it becomes one U+FFFD and is
            // skipped alone.
            uint32_t code = 0xFFFD;
            int length = 1;
            if (*p < 0x80)
                code = *p;
            else if ((*p >> 5) == 6)
                code = *p & 0x1F, length = 2;
            else if ((*p >> 4) == 14)
                code = *p & 0x0F, length = 3;
            else if ((*p >> 3) == 30)
                code = *p & 0x07, length = 4;
            // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC. A
            // byte of another kind ends the sequence as U+FFFD, and reading resumes at that byte.
            // The closing zero fails the test too, so a cut-off sequence never runs past the end
            // of the text.
            for (int i = 1; i < length; ++i) {
                if ((p[i] & 0xC0) != 0x80) {
                    code = 0xFFFD;
                    length = i;
                    break;
                }
                code = (code << 6) | (p[i] & 0x3F);
            }
            p += length;
            WindowEvent event;
            if (code >= 0x10000 && code <= 0x10FFFF) {
                // Code points above 0xFFFF need a surrogate pair, high half first. U+1F600 leaves
                // 0xF600 after the subtraction: its top bits 0x3D give 0xD83D, and its low ten
                // bits 0x200 give 0xDE00.
                event.unit = uint16_t(0xD800 + ((code - 0x10000) >> 10));
                Push(WindowEvent::Kind::Text, event);
                event.unit = uint16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                // Only values beyond 0x10FFFF, which four-byte sequences can spell, exceed 0xFFFF
                // here.
                event.unit = code > 0xFFFF ? 0xFFFD : uint16_t(code);
            }
            Push(WindowEvent::Kind::Text, event);
        }
    }

    SDL_Window* m_window = nullptr;
    // Owned by the window, unlike cursors handed out by CreateColorCursor, which the caller frees.
    SDL_Cursor* m_emptyCursor = nullptr;
    uint32_t m_windowId = 0;
    // Translated events not yet handed out; PollEvent asks SDL for more only when this is empty.
    std::deque<WindowEvent> m_pending;
    KeySnapshot m_keys;
};

} // namespace

std::unique_ptr<IWindow> CreateSdlWindow()
{
    return std::make_unique<SdlWindow>();
}

std::unique_ptr<IWindow> CreateWindowBackend()
{
    // Setting the variable to "null" forces the in-memory window even where a display exists;
    // other values are ignored.
    const char* choice = getenv("ENGINE_WINDOW");
    if (choice && strcmp(choice, "null") == 0)
        return std::make_unique<NullWindow>();
    // A trial start of the video subsystem: where it fails, the program gets the in-memory window
    // instead of one whose Create would fail.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return std::make_unique<NullWindow>();
    // Ends the trial; SdlWindow::Create takes its own hold when the window is opened.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return CreateSdlWindow();
}

} // namespace plat
