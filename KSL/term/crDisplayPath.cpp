#include "KSL/term/crDisplayPath.h"

#include "KSL/fs/fsOSPath.h"

namespace KSL {

// Kept apart from the debug configuration, which asks the terminal, so that the script library names
// files in its error texts without linking the window layer.
std::string ResolveDisplayPath(const char* text)
{
    return ToOSPath(text);
}

} // namespace KSL
