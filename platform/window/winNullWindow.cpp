/*
 * Plays the part of a window without a display. Injected events wait in a locked queue, and
 * polling one both returns it and applies its effect on the key and cursor state, so that state
 * follows what has been polled rather than what has been injected.
 */
#include "platform/window/winNullWindow.h"

#include <cstdio>

namespace plat {

bool NullWindow::Create(const char* title, int, const WindowRect& client, bool fullScreen)
{
    if (m_failCreate)
        return false;
    // Cuts a long title to 255 characters and always ends it with a zero.
    snprintf(m_title, sizeof m_title, "%s", title ? title : "");
    m_open = true;
    Place(client, fullScreen);
    return true;
}

void NullWindow::Destroy()
{
    m_open = false;
    std::lock_guard<std::mutex> lock(m_lock);
    m_events.clear();
}

void NullWindow::Place(const WindowRect& client, bool fullScreen)
{
    m_client = client;
    // A full-screen window starts at the screen's origin whatever position was asked for; its size
    // is kept as given.
    if (fullScreen)
        m_client.x = m_client.y = 0;
}

bool NullWindow::PollEvent(WindowEvent& event)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_events.empty())
        return false;
    event = m_events.front();
    m_events.pop_front();
    if (event.kind == WindowEvent::Kind::KeyDown)
        m_keys.Press(event.virtualKey, event.repeat);
    else if (event.kind == WindowEvent::Kind::KeyUp)
        m_keys.Release(event.virtualKey);
    else if (event.kind == WindowEvent::Kind::FocusLost)
        m_keys.ReleaseAll();
    else if (event.kind == WindowEvent::Kind::MouseMove) {
        // Mouse events carry client coordinates, while the cursor is kept in screen coordinates: x
        // 10 in a window at x 100 is stored as 110.
        m_cursorX = m_client.x + event.x;
        m_cursorY = m_client.y + event.y;
    }
    return true;
}

void* NullWindow::CreateColorCursor(const uint32_t* pixels, int width, int height, int hotX, int hotY)
{
    if (!pixels || width <= 0 || height <= 0)
        return nullptr;
    // Only the size and hotspot are recorded; the pixels are not kept.
    return new ColorCursor{width, height, hotX, hotY};
}

void NullWindow::FreeColorCursor(void* cursor)
{
    // Forgets the current cursor before it is deleted, so GetColorCursor does not return a
    // dangling pointer.
    if (m_colorCursor == cursor)
        m_colorCursor = nullptr;
    delete static_cast<ColorCursor*>(cursor);
}

void NullWindow::WarpCursor(int clientX, int clientY)
{
    m_cursorX = m_client.x + clientX;
    m_cursorY = m_client.y + clientY;
}

void NullWindow::GetCursorScreenPos(int& x, int& y) const
{
    x = m_cursorX;
    y = m_cursorY;
}

void NullWindow::Inject(const WindowEvent& event)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_events.push_back(event);
}

} // namespace plat
