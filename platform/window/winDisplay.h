#pragma once

namespace plat {

struct DisplaySize {
    int width = 0;
    int height = 0;
};

struct DisplayMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int refreshRate = 0;
};

// Size of the primary display's desktop mode; zero when there is no display.
DisplaySize QueryDesktopSize();

// The desktop mode of the primary display; false when there is no display.
bool QueryDesktopMode(DisplayMode& mode);

// Mode `index` (from 0) of the primary display's list; false past its end.
bool QueryDisplayMode(int index, DisplayMode& mode);

} // namespace plat
