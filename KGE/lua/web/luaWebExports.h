#pragma once

struct lua_State;

namespace KGE {

// Bug reports posted as forms (ReportBetaBugBegin, ReportBugBegin, ReportBugStatus, ReportBugEnd)
// and one download at a time into "AppData/download.tmp" (DownloadBegin, DownloadStatus,
// DownloadSize, DownloadEnd). A download is installed into a file only when the script named the
// SHA-256 it must have and the bytes matched it.
void LuaRegisterWebFunctions(lua_State* L);

// Ends the current report and download (shutdown and tests).
void LuaEndWebTransfers();

} // namespace KGE
