#pragma once
#include "KSL/fs/fsInterfaces.h"

#include <string>

namespace KSL {

// A file system that wraps another and counts the calls made through it, for developers who tune
// loading. Found by walking from the root through each file system's base.
class IStatFS : public virtual IRefCounted {
public:
    // The statistics as a readable text.
    virtual std::string GetStatsText() = 0;
    // Writes the log of calls into the file of the root file system.
    virtual const char* WriteCallLog(const char* path) = 0;
    // The files in the order they were first opened, one per line.
    virtual std::string GetLoadOrder() = 0;
};

} // namespace KSL
