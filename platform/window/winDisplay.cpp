#include "platform/window/winDisplay.h"

#include <SDL.h>

namespace plat {

DisplaySize QueryDesktopSize()
{
    DisplaySize size;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return size;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        size.width = mode.w;
        size.height = mode.h;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return size;
}

} // namespace plat
