#include "KSL/term/crDisplayPath.h"

#include "KSL/fs/fsOSPath.h"

namespace KSL {

// Apart from the debug configuration, which asks the terminal: the script library names files in its
// error texts without bringing the window in.
std::string ResolveDisplayPath(const char* text)
{
    return ToOSPath(text);
}

} // namespace KSL
