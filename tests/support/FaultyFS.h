#pragma once
// The error-injecting file system: it forwards to another file system and counts every operation
// that can fail (opening, reading, writing, sizing and flushing files, deleting, renaming, making
// folders). The chosen operation fails with "Disk Full" instead (and, with `persistent`, every one
// after it, as a disk that stays full), so that a test can make every step of a flow fail in turn
// and check what the flow leaves behind.
#include "KSL/core/crErrorKinds.h"
#include "KSL/fs/fsInterfaces.h"

#include <cstdint>
#include <memory>

namespace testsupport {

class FaultyFS final : public KSL::IFileSystem, public KSL::CFSRefCounted {
public:
    // Operations are counted from 0.
    FaultyFS(KSL::RCPtr<KSL::IFileSystem> base, uint64_t failing, bool persistent = false)
        : m_base(std::move(base)), m_count(std::make_shared<Count>(Count{0, failing, persistent}))
    {}

    // Operations counted so far, whether any was refused, and the kind of the one refused first.
    uint64_t Operations() const { return m_count->operations; }
    bool Failed() const { return m_count->operations > m_count->failing; }
    const char* Refused() const { return m_count->refused; }

    const char* Open(KSL::RCPtr<KSL::IBlock>& block, const char* path, uint32_t mode) override
    {
        if (const char* error = Step("open"))
            return error;
        KSL::RCPtr<KSL::IBlock> inner;
        if (const char* error = m_base->Open(inner, path, mode))
            return error;
        block = new Block(std::move(inner), m_count);
        return nullptr;
    }
    const char* Enumerate(KSL::RCPtr<KSL::FS::IEnum>& cursor, const char* folder) override
    {
        return m_base->Enumerate(cursor, folder);
    }
    bool Exists(const char* path) override { return m_base->Exists(path); }
    uint32_t GetSize(const char* path) override { return m_base->GetSize(path); }
    const char* Delete(const char* path) override
    {
        return Step("delete") ? Step("delete", true) : m_base->Delete(path);
    }
    const char* Rename(const char* from, const char* to) override
    {
        return Step("rename") ? Step("rename", true) : m_base->Rename(from, to);
    }
    const char* Replace(const char* from, const char* to) override
    {
        return Step("replace") ? Step("replace", true) : m_base->Replace(from, to);
    }
    const char* GetAttributes(uint32_t& attributes, const char* path) override
    {
        return m_base->GetAttributes(attributes, path);
    }
    const char* SetAttributes(const char* path, uint32_t set, uint32_t clear) override
    {
        return Step("attributes") ? Step("attributes", true) : m_base->SetAttributes(path, set, clear);
    }
    const char* CreatePath(const char* folder) override
    {
        return Step("folder") ? Step("folder", true) : m_base->CreatePath(folder);
    }
    const char* Reserved9(const char* path, uint32_t a, uint32_t b) override { return m_base->Reserved9(path, a, b); }
    const char* GetProperty(const char* path, KSL::StrID name, KSL::RCPtr<KSL::IBlock>& value) override
    {
        return m_base->GetProperty(path, name, value);
    }
    const char* Reserved11(const char* path, uint32_t a, uint32_t b) override { return m_base->Reserved11(path, a, b); }
    const char* SetListener(const char* path, uint32_t a, KSL::RCPtr<KSL::IRefCounted> listener) override
    {
        return m_base->SetListener(path, a, listener);
    }
    const char* Flush() override { return Step("flush") ? Step("flush", true) : m_base->Flush(); }
    KSL::RCPtr<KSL::IFileSystem> GetBaseFS() override { return m_base; }

private:
    struct Count {
        uint64_t operations;
        uint64_t failing;
        bool persistent;
        const char* refused = "";
    };

    // Counts one operation of the kind `what`; its error when it is refused. `again` answers the
    // same error without counting, for the callers above that test and then return it.
    const char* Step(const char* what, bool again = false) { return Step(*m_count, what, again); }
    static const char* Step(Count& count, const char* what, bool again = false)
    {
        if (!again)
            ++count.operations;
        const uint64_t current = count.operations - 1;
        const bool refused = count.persistent ? current >= count.failing : current == count.failing;
        if (refused && current == count.failing)
            count.refused = what;
        return refused ? KSL::Error::DiskFull : nullptr;
    }

    class Block final : public KSL::IBlock, public KSL::CFSRefCounted {
    public:
        Block(KSL::RCPtr<KSL::IBlock> inner, std::shared_ptr<Count> count)
            : m_inner(std::move(inner)), m_count(std::move(count))
        {}
        const char* Read(uint32_t offset, void* buffer, uint32_t length) override
        {
            return Step(*m_count, "read") ? Step(*m_count, "read", true) : m_inner->Read(offset, buffer, length);
        }
        const char* Write(uint32_t offset, const void* data, uint32_t length) override
        {
            return Step(*m_count, "write") ? Step(*m_count, "write", true) : m_inner->Write(offset, data, length);
        }
        uint32_t GetSize() override { return m_inner->GetSize(); }
        const char* SetSize(uint32_t size) override
        {
            return Step(*m_count, "size") ? Step(*m_count, "size", true) : m_inner->SetSize(size);
        }
        const char* Flush() override
        {
            return Step(*m_count, "file flush") ? Step(*m_count, "file flush", true) : m_inner->Flush();
        }

    private:
        KSL::RCPtr<KSL::IBlock> m_inner;
        std::shared_ptr<Count> m_count;
    };

    KSL::RCPtr<KSL::IFileSystem> m_base;
    std::shared_ptr<Count> m_count;
};

} // namespace testsupport
