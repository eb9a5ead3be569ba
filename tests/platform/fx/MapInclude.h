/*
 * Serves effect includes from a map filled by the test, with counters that show whether each
 * successful open was matched by a close.
 */
#pragma once
#include "platform/fx/fxTypes.h"

#include <map>
#include <string>

// Include files served from memory, counting opens and closes.
class MapInclude : public plat::FxInclude {
public:
    std::map<std::string, std::string> files;
    int opened = 0, closed = 0;

    bool Open(const std::string& name, std::string* contents) override
    {
        auto it = files.find(name);
        if (it == files.end())
            return false;
        *contents = it->second;
        // A missing name returns before this, so failed opens leave the counters balanced.
        ++opened;
        return true;
    }
    void Close() override { ++closed; }
};
