/*
 * Decides from environment variables alone, the explicit switch first, then SDL's driver, then the
 * displays; a display variable that is set but empty still counts as a display.
 */
#include "platform/sys/sysHeadless.h"

#include <cstdlib>
#include <cstring>

namespace plat {

bool IsHeadlessEnvironment()
{
    const char* headless = getenv("ENGINE_HEADLESS");
    if (headless && *headless && strcmp(headless, "0") != 0)
        return true;
    const char* driver = getenv("SDL_VIDEODRIVER");
    if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0))
        return true;
    return !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY");
}

} // namespace plat
