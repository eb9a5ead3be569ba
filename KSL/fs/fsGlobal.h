#pragma once
#include "KSL/fs/fsInterfaces.h"

#include <string>
#include <string_view>
#include <vector>

// The root file system of the program and the functions every subsystem reaches files through.
// Each call on the root runs under the global file-system lock; the blocks and cursors handed out
// are then used outside it by the calling thread.
namespace KSL::FS {

// Installs the root (boot, before other threads use files) and creates the global lock.
void SetRoot(RCPtr<IFileSystem> root);
// A new reference to the root, or null.
RCPtr<IFileSystem> GetRoot();
// Deletes the lock, then releases the root (now counted without a lock).
void Shutdown();

// Wrappers of the root's operations. Open and EnumFolder leave their out-parameter null on failure.
const char* Open(RCPtr<IBlock>& block, const char* path, uint32_t mode);
const char* EnumFolder(RCPtr<IEnum>& cursor, const char* folder);
// False without a root and for a null or empty path.
bool Exists(const char* path);
uint32_t GetFileSize(const char* path);
const char* Delete(const char* path);
const char* Rename(const char* oldPath, const char* newPath);
const char* Replace(const char* oldPath, const char* newPath);
const char* GetAttributes(uint32_t& attributes, const char* path);
const char* CreatePath(const char* folder);
const char* GetProperty(const char* path, StrID name, RCPtr<IBlock>& value);
const char* Flush();

// The property's bytes as a text (empty when the file system has no such property). Without a
// root, "OSPath" answers the path itself.
const char* GetPropertyString(const char* path, StrID name, std::string& text);
// A value of another size than a SystemTime leaves `time` untouched.
const char* GetCreationTime(const char* path, SystemTime& time);
// Both outputs are 0 when the file's bytes are not in memory.
const char* GetMemoryAddress(const char* path, uint64_t& address, uint32_t& size);

// The whole file as a text, up to its first zero byte.
const char* ReadTextFile(const char* path, std::string& text);
// The text becomes the whole new content of the file.
const char* WriteTextFile(const char* path, std::string_view text);

extern const char kDownloadFile[]; // "AppData/download.tmp"
// Copies the download file into the target.
const char* SaveDownloadedFile(const char* target);

// Appends the paths of the entries whose names match the wildcard pattern (without regard to
// case), of one folder or of the whole tree below it; files and folders alike.
const char* ListFiles(const char* folder, std::vector<std::string>& paths, const char* pattern);
const char* ListFilesTree(const char* folder, std::vector<std::string>& paths, const char* pattern);

} // namespace KSL::FS
