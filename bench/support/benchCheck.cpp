#include "bench/support/benchCheck.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace benchcheck {

namespace {

// Prints as the console does and remembers whether any run reported an error.
class CheckingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.error_occurred)
                failed = true;
        ConsoleReporter::ReportRuns(runs);
    }
    bool failed = false;
};

} // namespace

bool TakeCheckFlag(int argc, char** argv)
{
    // One iteration of each benchmark is enough to see a wrong result.
    static char minTime[] = "--benchmark_min_time=0";
    bool found = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0) {
            argv[i] = minTime;
            found = true;
        }
    }
    return found;
}

int RunBenchmarks(bool check)
{
    CheckingReporter reporter;
    const size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (check && (reporter.failed || ran == 0)) {
        std::fprintf(stderr, "benchmark check failed\n");
        return 1;
    }
    return 0;
}

} // namespace benchcheck
