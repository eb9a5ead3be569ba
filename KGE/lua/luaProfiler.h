#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct lua_State;

namespace KGE {

// Registers the table "profiler" (start, stop): the time of every script and C function call of
// the profiled script threads, written to "Write/profile.html" when profiling stops.
int LuaOpenProfiler(lua_State* L);

// One function's line of the report; times are in ticks of kLuaProfilerFrequency.
struct LuaProfileRow {
    std::string displayName;
    uint64_t maxLocalTime = 0;
    uint64_t maxTotalTime = 0;
    uint64_t localTime = 0;
    uint64_t totalTime = 0;
    uint32_t calls = 0;
};
constexpr uint64_t kLuaProfilerFrequency = 1000000000; // the counter reads nanoseconds

// The HTML report of the rows, a page of its own: local-time table first, then total-time table.
std::string LuaProfileReportHtml(std::vector<LuaProfileRow> rows);
// The file the report goes to, relative to the root file system.
extern const char kLuaProfileReportPath[];

} // namespace KGE
