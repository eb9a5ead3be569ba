/*
 * Renders profiler rows as one HTML text with two tables, the first sorted by local time and the
 * second by total time. LuaProfileReportHtml sums the local times, then passes each row through
 * AppendRow with the pair of times the table is about. Helpers append to the same string, so the
 * order of the calls is the order of the page.
 */
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "KGE/lua/luaProfiler.h"

namespace KGE {

const char kLuaProfileReportPath[] = "Write/profile.html";

namespace {

constexpr char kStyleHead[] =
    "\t<head>\n\t\t<style type=\"text/css\">\n\t\t\tbody { font-family: Tahoma; font-size: 9pt; background-color: "
    "white; } table { font-family: Tahoma; font-size: 9pt; text-align=\"center\"; border: 1px solid; "
    "border-collapse: collapse; border-color: #333; } td { border: 1px solid;  border-color: #333;} th{ font-size: "
    "11 pt; background-color: #EEEEEE; border-color: #333; }th.alleft { text-align=\"left\"; }</style>\n\t</head>\n";

constexpr char kLinkLine[] =
    "<a href = \"#C\" >C functions  </a> <br/> <a href = \"#lua_local\" >lua script:local time  </a> <br/> <a href = "
    "\"#lua_total\" >lua script:total time</a><br/>";

constexpr char kCellOpen[] = "\t\t\t<td align = \"right\">\n";
constexpr char kCellClose[] = "\t\t\t</td>\n";

// Picks the largest unit in which the value is at least 1: 0.0025 s fails the first test, gives
// 2.5 in the second and prints as 2.500ms. Zero falls through to 0.000ns.
void AppendTimeCell(std::string& out, uint64_t ticks)
{
    double seconds = static_cast<double>(ticks) / static_cast<double>(kLuaProfilerFrequency);
    char text[64];
    if (seconds >= 1)
        std::snprintf(text, sizeof text, "%.3fs", seconds);
    else if (seconds * 1000 >= 1)
        std::snprintf(text, sizeof text, "%.3fms", seconds * 1000);
    else if (seconds * 1000000 >= 1)
        std::snprintf(text, sizeof text, "%.3fus", seconds * 1000000);
    else
        std::snprintf(text, sizeof text, "%.3fns", seconds * 1000000000);
    out += kCellOpen;
    out += "\t\t\t";
    out += text;
    out += "\n\t\t\t</td>\n";
}

// The column order here, name, percent, calls, max, average, total, must match the order of the
// cells in AppendRow.
void AppendTableHead(std::string& out, const char* title)
{
    out += "\t<table width=\"100%\" border=\"1\" cellpadding=\"2\">\n";
    out += "\t\t<tr>\n";
    out += "\t\t\t<th style=\"width:35%\" class=\"alleft\" rowspan=\"2\">Script Function Name\n\t\t\t</th>\n";
    out += "<th style=\"width:10%\" rowspan=\"2\">Percent\n\t\t\t</th>\n";
    out += "<th style=\"width:10%\" rowspan=\"2\">Function calls\n\t\t\t</th>\n";
    out += std::string("<th colspan=\"4\">") + title + "\n\t\t\t</th>\n";
    out += "\t\t<tr>\n";
    out += "\t\t\t<th style=\"width:15%\">Max\n\t\t\t</th>\n";
    out += "\t\t\t<th style=\"width:15%\">Avg\n\t\t\t</th>\n";
    out += "\t\t\t<th style=\"width:15%\">Total\n\t\t\t</th>\n";
    out += "\t\t</tr>\n";
}

// value and max are both local or both total times, while total is the sum of local times in
// either table. The percentage is rounded down: 999 of 1000 ticks shows 99%.
void AppendRow(std::string& out, const LuaProfileRow& row, uint64_t value, uint64_t max, uint64_t total)
{
    std::string name = row.displayName;
    if (size_t at = name.find("=[C]"); at != std::string::npos)
        name.replace(at, 4, "C/C++ export");
    char text[64];
    out += "\t\t<tr>\n";
    out += "\t\t\t<td align = \"left\">\n" + name + "\n\t\t\t</td>\n";
    // With nothing profiled every share is 0.
    int64_t percent = total ? static_cast<int64_t>(value * 100 / total) : 0;
    std::snprintf(text, sizeof text, "\t\t\t%2" PRId64 "%%\n", percent);
    out += std::string("\t\t\t<td align =\"right\">\n") + text + kCellClose;
    std::snprintf(text, sizeof text, "%u", row.calls);
    out += std::string(kCellOpen) + text + kCellClose;
    AppendTimeCell(out, max);
    // A row without calls shows NA, which also keeps the division below from dividing by zero.
    if (row.calls == 0)
        out += std::string(kCellOpen) + "\t\t\tNA\n" + kCellClose;
    else
        AppendTimeCell(out, value / row.calls);
    AppendTimeCell(out, value);
    out += "\t\t</tr>\n";
}

void AppendTableEnd(std::string& out)
{
    out += "\t\t<pr/>\n\t</table>\n<br/><hr/><br/>\n";
}

} // namespace

// Takes the rows by value, since it sorts them twice and the caller's order should not change.
std::string LuaProfileReportHtml(std::vector<LuaProfileRow> rows)
{
    // Local times are summed because total times may count the same ticks in several rows; shares
    // in the second table therefore need not add up to 100%.
    uint64_t total = 0;
    for (const LuaProfileRow& row : rows)
        total += row.localTime;
    std::string out = kStyleHead;

    std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.localTime > b.localTime; });
    out += kLinkLine;
    out += "<a name = \"lua_local\"></a><br/>";
    out += "Total profiled time :";
    AppendTimeCell(out, total);
    out += "<br/>";
    AppendTableHead(out, "Local time");
    for (const LuaProfileRow& row : rows)
        AppendRow(out, row, row.localTime, row.maxLocalTime, total);
    AppendTableEnd(out);

    // The sort is stable, so rows with equal total time stay in the local-time order of the first
    // table.
    std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.totalTime > b.totalTime; });
    out += kLinkLine;
    out += "<a name = \"lua_total\"></a><br/>";
    AppendTableHead(out, "Total time");
    for (const LuaProfileRow& row : rows)
        AppendRow(out, row, row.totalTime, row.maxTotalTime, total);
    AppendTableEnd(out);
    return out;
}

} // namespace KGE
