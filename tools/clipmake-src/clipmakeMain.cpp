// Writes the sample game's clip: clipmake OUTPUT.avi [WIDTH HEIGHT FRAMES FPS]
#include "tools/clipmake-src/clipMake.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 6) {
        std::fprintf(stderr, "usage: clipmake OUTPUT.avi [WIDTH HEIGHT FRAMES FPS]\n");
        return 2;
    }
    clipmake::ClipSpec spec;
    if (argc == 6) {
        spec.width = std::atoi(argv[2]);
        spec.height = std::atoi(argv[3]);
        spec.frames = std::atoi(argv[4]);
        spec.framesPerSecond = std::atoi(argv[5]);
    }
    std::string error;
    if (!clipmake::WriteClip(argv[1], spec, &error)) {
        std::fprintf(stderr, "clipmake: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
