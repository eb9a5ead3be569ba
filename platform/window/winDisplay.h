#pragma once

namespace plat {

struct DisplaySize {
    int width = 0;
    int height = 0;
};

// Size of the primary display's desktop mode; zero when there is no display.
DisplaySize QueryDesktopSize();

} // namespace plat
