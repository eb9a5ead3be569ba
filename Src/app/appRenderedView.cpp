#include "Src/app/appRenderedView.h"

#include "Src/app/appGame.h"

#include <mutex>

namespace KGE::Game {

namespace {

std::mutex s_lock;
KR::Camera s_camera;
KR::CursorState s_cursor;
bool s_published = false;

} // namespace

void PublishRenderedView(const KR::Camera& camera, const KR::CursorState& cursor)
{
    std::lock_guard lock(s_lock);
    s_camera = camera;
    s_cursor = cursor;
    s_published = true;
}

bool CopyRenderedCamera(KR::Camera& out)
{
    const GameFrame* frame = g_pGameFrame;
    if (!frame || !frame->camera)
        return false;
    std::lock_guard lock(s_lock);
    if (!s_published)
        return false;
    out = s_camera;
    return true;
}

bool CopyRenderedCursor(KR::CursorState& out)
{
    const GameFrame* frame = g_pGameFrame;
    if (!frame || !frame->cursorState)
        return false;
    {
        std::lock_guard lock(s_lock);
        out = s_cursor;
    }
    // The realm changes only under the frame and game locks, and a copy must never keep one that
    // has been released since the last frame.
    out.realm = frame->cursorState->realm;
    out.terrain = frame->cursorState->terrain;
    return true;
}

} // namespace KGE::Game
