#pragma once
#include "KSL/fs/fsNativeFS.h"
#include "KSL/fs/fsNativeSharing.h"

#include <mutex>

namespace KSL {

// An open file of the disk. Reads and writes are positioned (pread, pwrite), so the block's own lock
// only keeps a write, a resize and a flush from interleaving.
class CNativeFS::Block : public IBlock, public CFSRefCounted {
public:
    Block(int fd, uint32_t mode, const NativeFileId& id) : m_fd(fd), m_mode(mode), m_id(id) {}
    ~Block() override;

    const char* Read(uint32_t offset, void* buffer, uint32_t length) override;
    const char* Write(uint32_t offset, const void* data, uint32_t length) override;
    uint32_t GetSize() override;
    const char* SetSize(uint32_t size) override;
    const char* Flush() override;

private:
    bool IsWritable() const { return (m_mode & (FS::kWrite | FS::kShareWrite)) != 0; }
    const char* CheckRange(uint32_t offset, uint32_t length, uint32_t& size);

    int m_fd;
    uint32_t m_mode;
    NativeFileId m_id;
    // The file's size when a read last asked it. While a block that neither writes nor shares
    // writing is open, no open of this process can change the file (the sharing rules refuse it), so
    // its reads trust this size. Kept under the native lock.
    uint32_t m_knownSize = 0;
    std::mutex m_lock;
};

} // namespace KSL
