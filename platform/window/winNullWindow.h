/*
 * Declares an in-memory window that can stand wherever an IWindow is used. Calls on the interface
 * mostly store values, and the extra controls let a test feed events in, choose the work area,
 * make creation fail and read back what was stored.
 */
#pragma once
#include "platform/window/winKeySnapshot.h"
#include "platform/window/winWindow.h"

#include <deque>
#include <mutex>

namespace plat {

// A window that exists only in memory: geometry is stored as given and events are those injected.
// Serves machines without any display and tests that drive the terminal.
class NullWindow : public IWindow {
public:
    bool Create(const char* title, int iconId, const WindowRect& client, bool fullScreen) override;
    void Destroy() override;
    bool IsOpen() const override { return m_open; }
    void Place(const WindowRect& client, bool fullScreen) override;
    WindowRect GetClientRect() const override { return m_client; }
    WindowRect GetWorkArea() const override { return m_workArea; }
    bool PollEvent(WindowEvent& event) override;
    void ShowCursor(bool visible) override { m_cursorVisible = visible; }
    void ConfineCursor(bool confine) override { m_cursorConfined = confine; }
    void WarpCursor(int clientX, int clientY) override;
    void GetCursorScreenPos(int& x, int& y) const override;
    void* CreateColorCursor(const uint32_t* pixels, int width, int height, int hotX, int hotY) override;
    void SetColorCursor(void* cursor) override { m_colorCursor = cursor; }
    void FreeColorCursor(void* cursor) override;
    bool IsKeyDown(int virtualKey) const override { return m_keys.IsDown(virtualKey); }
    bool IsKeyToggled(int virtualKey) const override { return m_keys.IsToggled(virtualKey); }
    void* GetNativeHandle() const override { return nullptr; }

    // Test and headless controls.
    void Inject(const WindowEvent& event);
    void SetWorkArea(const WindowRect& area) { m_workArea = area; }
    // While set, Create returns false before it changes anything.
    void SetFailCreate(bool fail) { m_failCreate = fail; }
    bool IsCursorVisible() const { return m_cursorVisible; }
    bool IsCursorConfined() const { return m_cursorConfined; }
    // The cursor image set last, its size and hotspot.
    struct ColorCursor {
        int width = 0, height = 0, hotX = 0, hotY = 0;
    };
    // The cast holds only for pointers that this class's CreateColorCursor made. Null when no
    // cursor is set.
    const ColorCursor* GetColorCursor() const { return static_cast<const ColorCursor*>(m_colorCursor); }
    const char* GetTitle() const { return m_title; }

private:
    // Guards m_events, so Inject may be called from another thread than PollEvent. The geometry,
    // title and cursor members have no lock.
    mutable std::mutex m_lock;
    std::deque<WindowEvent> m_events;
    // Changed only by PollEvent, as key and focus events leave the queue.
    KeySnapshot m_keys;
    WindowRect m_client;
    WindowRect m_workArea{0, 0, 1920, 1080};
    // Moved by WarpCursor and by polled mouse moves; placing the window elsewhere does not change
    // it.
    int m_cursorX = 0, m_cursorY = 0; // screen
    // Not owned: whoever created the cursor frees it through FreeColorCursor, and the window's
    // destructor leaves it alone.
    void* m_colorCursor = nullptr;
    bool m_open = false;
    bool m_failCreate = false;
    bool m_cursorVisible = true;
    bool m_cursorConfined = false;
    char m_title[256] = "";
};

} // namespace plat
