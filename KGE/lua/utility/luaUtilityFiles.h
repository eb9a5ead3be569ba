#pragma once

struct lua_State;

namespace KGE {

// The file helpers of the utility library: GetUserUpdateString, FileAgeOlderThanDays, the player
// profile (ReadPlayerProfile, WritePlayerProfile), ObfuscateData, UnobfuscateData,
// AuthenticateFile and the file-system statistics (GetFsStats, DumpFsLog, SaveLoadOrder).
void LuaRegisterUtilityFileFunctions(lua_State* L);

// The storage result code scripts compare with const.Error*: 0 success, 1 any other error,
// 2 "Disk Full", 3 "File is corrupt", 4 "No such user", 5 "File Not Found", 6 "Not Ready" or
// "Storage disconnected".
int LuaStorageResultCode(const char* error);

} // namespace KGE
