#pragma once
#include <fcntl.h>

#include <string>

namespace KSL {

// Where a path of a native file system lies on the disk: a name inside a folder, for the *at calls.
//
// The whole disk looks its paths up from the current folder and follows links. A file system
// confined to a root looks each name up inside the folder before it, from the root down, and
// follows no link: a path that meets one is refused, so whatever a link below the root points at,
// no path leads out of it.
class NativeLocation {
public:
    NativeLocation() = default;
    ~NativeLocation();
    NativeLocation(const NativeLocation&) = delete;
    NativeLocation& operator=(const NativeLocation&) = delete;

    // The folder the name is looked up in; AT_FDCWD for the whole disk.
    int Folder() const { return m_folder; }
    // The name inside the folder (for the whole disk, the whole resolved path).
    const char* Name() const { return m_name.c_str(); }
    // The absolute path on the disk, for the "OSPath" property.
    std::string OSPath() const;
    bool IsConfined() const { return m_confined; }
    // Flags that keep the *at calls from following a link at the name itself.
    int StatFlags() const { return m_confined ? AT_SYMLINK_NOFOLLOW : 0; }
    int OpenFlags() const { return m_confined ? O_NOFOLLOW : 0; }
    // The path for the error kind of ENOENT ("Path Not Found" when its folder is missing); a
    // confined location found its folders already, so its ENOENT means "File Not Found".
    const char* ErrorPath() const { return m_confined ? nullptr : m_name.c_str(); }
    // A descriptor of the folder opened for reading (to list it or sync it); -1 on failure.
    int OpenFolderForReading() const;

private:
    friend const char* LocateNative(int, const std::string&, const char*, NativeLocation&, bool);
    void Enter(int folder);

    int m_folder = AT_FDCWD;
    int m_owned = -1;
    bool m_confined = false;
    std::string m_name;
    std::string m_osPath;
};

// Finds `path` of a native file system: with `root` -1 on the whole disk, else below the open root
// folder whose absolute path is `rootPath`. The path passes the name rules of ValidateFileName; a
// confined path must also stay relative (no absolute root, no ".."), its folders must exist, and
// neither they nor the name may be links ("Access Denied"). A name missing in its exact spelling
// is looked up without regard to case unless `lastAsGiven` (a name about to be made). An empty
// path is the root (the current folder on the whole disk).
const char* LocateNative(int root, const std::string& rootPath, const char* path, NativeLocation& at,
                         bool lastAsGiven = false);

} // namespace KSL
