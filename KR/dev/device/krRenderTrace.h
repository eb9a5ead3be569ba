#pragma once
// A record of named renderer steps in the order they ran. Nothing is kept unless a recorder is
// attached; tests attach one to see the order of the start-up stages and of a frame's work.
#include <string>
#include <vector>

namespace KR {

class RenderTrace {
public:
    // Starts recording into `steps` (null stops).
    static void Attach(std::vector<std::string>* steps);
    static void Step(const char* name);
};

} // namespace KR
