// Writes the sample game's clip: clipmake OUTPUT.avi [WIDTH HEIGHT FRAMES FPS]
#include "tools/clipmake-src/clipMake.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    // argc counts the program's own name, so 2 is the output path alone and 6 the path with all
    // four numbers.
    if (argc != 2 && argc != 6) {
        std::fprintf(stderr, "usage: clipmake OUTPUT.avi [WIDTH HEIGHT FRAMES FPS]\n");
        return 2;
    }
    // Left at its defaults, this gives 30 frames at 25 a second: 1.2 seconds of 64 by 64 video
    // without sound.
    clipmake::ClipLayout layout;
    if (argc == 6) {
        layout.width = std::atoi(argv[2]);
        layout.height = std::atoi(argv[3]);
        layout.frames = std::atoi(argv[4]);
        layout.framesPerSecond = std::atoi(argv[5]);
    }
    std::string error;
    if (!clipmake::WriteClip(argv[1], layout, &error)) {
        std::fprintf(stderr, "clipmake: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
