#pragma once
// A file written under a temporary name beside the file it will replace, seen as a block: the pack
// file system writes a new pack's bytes straight into it where they belong, so a pack never has to
// be held whole in memory. The file takes the target's name only when committed; a block released
// without a commit removes it, so a failure leaves the old file as it was and nothing half written.
#include "KSL/fs/fsInterfaces.h"

#include <string>
#include <vector>

namespace kpk {

class TemporaryFile : public KSL::IBlock, public KSL::CFSRefCounted {
public:
    // Creates the temporary file for `target`; null with `error` set when it cannot be made.
    static KSL::RCPtr<TemporaryFile> Create(const std::string& target, std::string& error);
    ~TemporaryFile() override;

    const char* Read(uint32_t offset, void* buffer, uint32_t length) override;
    const char* Write(uint32_t offset, const void* data, uint32_t length) override;
    uint32_t GetSize() override { return m_size; }
    const char* SetSize(uint32_t size) override;
    const char* Flush() override { return nullptr; }

    // Gives the file its final length, closes it and renames it over the target. The block takes
    // no writes afterwards.
    bool Commit(std::string& error);

private:
    TemporaryFile(int fd, std::string target, std::string temporary);
    const char* CheckOpen(uint32_t offset, uint32_t length) const;
    const char* WriteOut(uint64_t offset, const char* bytes, size_t length);
    // Writes the bytes held back; reads and writes elsewhere come after it.
    const char* Drain();

    int m_fd;
    const std::string m_target;
    const std::string m_temporary;
    // The length the block has; the file on the disk may be shorter (bytes never written read as
    // zeros) or longer (bytes past a shrink) until the commit cuts it.
    uint32_t m_size = 0;
    // Writes that follow one another are held back and go to the file together: a pack of many
    // small files would otherwise cost a system call for each of them.
    std::vector<char> m_pending;
    uint64_t m_pendingOffset = 0;
};

} // namespace kpk
