/*
 * Answers questions about SDL's display 0 by holding the video subsystem up around each query and
 * converting SDL's mode into the caller's struct. A failed query leaves that struct untouched.
 */
#include "platform/window/winDisplay.h"

#include <SDL.h>

namespace plat {

namespace {

// Keeps the video subsystem up for the duration of one query when no window holds it.
class VideoScope {
public:
    VideoScope() : m_ok(SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {}
    ~VideoScope()
    {
        // SDL counts subsystem inits, so this gives back only the one made here and a window's own
        // hold survives. A failed init has nothing to give back.
        if (m_ok)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    bool Ok() const { return m_ok; }

private:
    bool m_ok;
};

void Convert(const SDL_DisplayMode& from, DisplayMode& to)
{
    to.width = from.w;
    to.height = from.h;
    to.bitsPerPixel = int(SDL_BITSPERPIXEL(from.format));
    to.refreshRate = from.refresh_rate;
}

} // namespace

DisplaySize QueryDesktopSize()
{
    DisplaySize size;
    DisplayMode mode;
    if (QueryDesktopMode(mode)) {
        size.width = mode.width;
        size.height = mode.height;
    }
    return size;
}

bool QueryDesktopMode(DisplayMode& mode)
{
    VideoScope video;
    SDL_DisplayMode sdlMode;
    if (!video.Ok() || SDL_GetDesktopDisplayMode(0, &sdlMode) != 0)
        return false;
    Convert(sdlMode, mode);
    return true;
}

bool QueryDisplayMode(int index, DisplayMode& mode)
{
    VideoScope video;
    SDL_DisplayMode sdlMode;
    // SDL reports a failed count as a negative number, which the index test rejects too.
    if (!video.Ok() || index < 0 || index >= SDL_GetNumDisplayModes(0) || SDL_GetDisplayMode(0, index, &sdlMode) != 0)
        return false;
    Convert(sdlMode, mode);
    return true;
}

} // namespace plat
