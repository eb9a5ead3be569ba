#pragma once
#include "KSL/core/crRefCounted.h"
#include "KSL/core/crStrID.h"
#include "KSL/core/crSync.h"

#include <atomic>
#include <cstdint>

// The three interfaces every file of the game is reached through: a file system (a tree of named
// files and folders), a block (an open file: a random-access run of bytes) and a folder cursor.
// Every operation that can fail returns null on success or one of the error kinds of
// KSL/core/crErrorKinds.h, with a detail line in the calling thread's message buffer.
namespace KSL {

class IBlock;
class IFileSystem;
namespace FS {
class IEnum;
}

namespace FS {

// Bits of the `mode` of IFileSystem::Open; a block remembers the mode it was opened with.
constexpr uint32_t kRead = 1;
constexpr uint32_t kWrite = 2;
constexpr uint32_t kCreate = 4;      // create the file when it is missing
constexpr uint32_t kTruncate = 8;    // empty the file
constexpr uint32_t kShareRead = 16;  // others may read while the file is open
constexpr uint32_t kShareWrite = 32; // others may write while the file is open
constexpr uint32_t kRaw = 64;        // the stored bytes of a compressed file, undecoded

// Attribute bits of files and folders; only read-only and hidden can be changed.
constexpr uint32_t kFolder = 1;
constexpr uint32_t kReadOnly = 2;
constexpr uint32_t kHidden = 4;

// Names of the properties file systems answer through GetProperty.
extern const StrID g_PropOSPath;           // absolute path on the disk, UTF-8 without terminator
extern const StrID g_PropCreationTime;     // a SystemTime in local time
extern const StrID g_PropModificationTime; // a SystemTime in local time
extern const StrID g_PropMemoryAddress;    // a MemoryAddressValue

// The 16-byte time record of the time properties (eight u16 in this order).
struct SystemTime {
    uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};
static_assert(sizeof(SystemTime) == 16);

// The value of "MemoryAddress": where a file's bytes lie in memory (0 when they do not), and how
// many there are. The address is pointer-wide; the value never goes into a file.
struct MemoryAddressValue {
    uint64_t address;
    uint32_t size;
    uint32_t unused;
};
static_assert(sizeof(MemoryAddressValue) == 16);

} // namespace FS

// The global file-system lock: re-entrant, created when the root is installed and deleted at
// shutdown (null outside that time). File-system objects count their references under it.
extern std::atomic<CriticalSection*> g_FSLock;

// Holds the global file-system lock for a scope; reads the lock pointer once, so a scope started
// without a lock also ends without one.
class FSLockScope : public ScopedLock {
public:
    FSLockScope() : ScopedLock(g_FSLock.load(std::memory_order_acquire)) {}
};

// Reference counting of file-system objects: counted and destroyed under the global lock, so that
// the last release on one thread and a new reference on another never interleave.
class CFSRefCounted : public CRefCounted {
public:
    int32_t AddRef() override
    {
        FSLockScope lock;
        return CRefCounted::AddRef();
    }
    int32_t Release() override
    {
        FSLockScope lock;
        return CRefCounted::Release();
    }
};

// An open file: a run of bytes with a size. Reads and writes are all or nothing and never pass the
// current size; a writer grows the block with SetSize first.
class IBlock : public virtual IRefCounted {
public:
    virtual const char* Read(uint32_t offset, void* buffer, uint32_t length) = 0;
    virtual const char* Write(uint32_t offset, const void* data, uint32_t length) = 0;
    virtual uint32_t GetSize() = 0;
    virtual const char* SetSize(uint32_t size) = 0;
    virtual const char* Flush() = 0;
    // Copies bytes inside the block; the ranges may overlap.
    virtual const char* Move(uint32_t target, uint32_t source, uint32_t length);
    // The block's bytes when they lie contiguously in memory, else null.
    virtual void* GetMemory();
};

namespace FS {

// A cursor over the entries of one folder. Callers test IsValid before reading an entry; the texts
// stay valid until the next Next or the release of the cursor.
class IEnum : public virtual IRefCounted {
public:
    virtual bool IsValid() = 0;
    // Moves to the next entry; at the end the cursor becomes invalid and the call succeeds.
    virtual const char* Next() = 0;
    virtual const char* GetName() = 0;
    // The folder the cursor was opened with, '/', and the name (only the name for an empty folder).
    virtual const char* GetPath() = 0;
    virtual uint32_t GetAttributes() = 0;
};

} // namespace FS

// A tree of named files and folders. Paths are UTF-8 with '/' between names.
class IFileSystem : public virtual IRefCounted {
public:
    virtual const char* Open(RCPtr<IBlock>& block, const char* path, uint32_t mode) = 0;
    // On failure the cursor may still hold an invalid cursor, which the caller releases.
    virtual const char* Enumerate(RCPtr<FS::IEnum>& cursor, const char* folder) = 0;
    virtual bool Exists(const char* path) = 0;
    // 0 when the file cannot be found.
    virtual uint32_t GetSize(const char* path) = 0;
    // A file or an empty folder.
    virtual const char* Delete(const char* path) = 0;
    virtual const char* Rename(const char* oldPath, const char* newPath) = 0;
    virtual const char* GetAttributes(uint32_t& attributes, const char* path) = 0;
    virtual const char* SetAttributes(const char* path, uint32_t set, uint32_t clear) = 0;
    // Creates the folder and every missing parent; an existing folder is success.
    virtual const char* CreatePath(const char* folder) = 0;
    virtual const char* Reserved9(const char* path, uint32_t a, uint32_t b) = 0;
    // A property the file system does not know gives success and a null value.
    virtual const char* GetProperty(const char* path, StrID name, RCPtr<IBlock>& value) = 0;
    virtual const char* Reserved11(const char* path, uint32_t a, uint32_t b) = 0;
    virtual const char* SetListener(const char* path, uint32_t a, RCPtr<IRefCounted> listener) = 0;
    // Writes out pending changes of the whole file system.
    virtual const char* Flush() = 0;
    // The file system a wrapper wraps; null for every other.
    virtual RCPtr<IFileSystem> GetBaseFS() = 0;
    // Puts the file `oldPath` in the place of `newPath`, replacing a file of that name. A file
    // system on the disk does it in one step: at every moment one of the two is there whole under
    // the new name, even when the program is killed or the machine stops. A pack, which is whole
    // only as a file of its own, lets the old entry make way.
    virtual const char* Replace(const char* oldPath, const char* newPath) = 0;
};

} // namespace KSL
