#pragma once
// Records the renderer's named steps for the life of the object.
#include "KR/dev/device/krRenderTrace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace krtest {

class TraceRecorder {
public:
    TraceRecorder() { KR::RenderTrace::Attach(&steps); }
    ~TraceRecorder() { KR::RenderTrace::Attach(nullptr); }
    TraceRecorder(const TraceRecorder&) = delete;
    TraceRecorder& operator=(const TraceRecorder&) = delete;

    // Whether the steps hold `expected` in this order (other steps may come between).
    ::testing::AssertionResult InOrder(const std::vector<std::string>& expected) const
    {
        auto at = steps.begin();
        for (const std::string& step : expected) {
            at = std::find(at, steps.end(), step);
            if (at == steps.end())
                return ::testing::AssertionFailure() << "'" << step << "' missing or out of order in\n" << Dump();
            ++at;
        }
        return ::testing::AssertionSuccess();
    }
    bool Has(const std::string& step) const { return std::find(steps.begin(), steps.end(), step) != steps.end(); }
    std::string Dump() const
    {
        std::string text;
        for (const std::string& step : steps)
            text += step + "\n";
        return text;
    }

    std::vector<std::string> steps;
};

} // namespace krtest
