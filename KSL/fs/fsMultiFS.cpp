/*
 * A lookup asks the members from newest to oldest whether they have the path, and the call is then
 * passed on to the first that says yes; when none does, the answer is PathNotFound, or 0 for a
 * size. Calls that would add, remove or rename paths are refused before a member is asked, though
 * a found file may still be written or have its attributes changed through its member. Enumerate
 * works differently: it walks a copy of the member list and merges the folder listings.
 */
#include "KSL/fs/fsMultiFS.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"

#include <algorithm>
#include <new>
#include <string>
#include <unordered_set>

namespace KSL {

// Lists a folder over every member that has it, newest first; a name is given once, by the newest
// member that has it.
class CMultiFS::Enum : public FS::IEnum, public CFSRefCounted {
public:
    // m_next is set from m_members, not from the parameter, which has been moved from by then;
    // m_members is declared first and so is built first.
    Enum(std::vector<RCPtr<IFileSystem>> members, const char* folder)
        : m_members(std::move(members)), m_folder(folder ? folder : ""), m_next(m_members.size())
    {}

    // Puts the cursor on the first entry of the newest member that has one. A member's failure is
    // returned here, whereas NextMember passes over a failing member. With no entries anywhere the
    // result is success and an invalid cursor.
    const char* Open()
    {
        while (m_next > 0) {
            RCPtr<IFileSystem>& member = m_members[--m_next];
            if (!member->Exists(m_folder.c_str()))
                continue;
            RCPtr<FS::IEnum> cursor;
            const char* error = member->Enumerate(cursor, m_folder.c_str());
            // The folder can vanish between Exists and Enumerate; that counts as a member without
            // it. Error kinds are compared by pointer.
            if (error == Error::PathNotFound)
                continue;
            if (error)
                return error;
            if (cursor && cursor->IsValid()) {
                m_current = std::move(cursor);
                m_seen.insert(m_current->GetName());
                return nullptr;
            }
        }
        return nullptr;
    }

    bool IsValid() override { return bool(m_current); }

    // Steps until a name comes up that m_seen does not hold yet. If the newer member lists a and b
    // and the older one b and c, the calls after a give b, skip the older b because its insert
    // fails, and give c; the next call ends the listing with success and an invalid cursor.
    const char* Next() override
    {
        if (!m_current)
            return Debug::SetThreadError(Error::FileSystemError, "enum is not valid");
        do {
            if (const char* error = m_current->Next())
                return error;
            if (!m_current->IsValid() && !NextMember())
                return nullptr;
        } while (!m_seen.insert(m_current->GetName()).second);
        return nullptr;
    }

    const char* GetName() override { return m_current ? m_current->GetName() : ""; }
    const char* GetPath() override { return m_current ? m_current->GetPath() : ""; }
    uint32_t GetAttributes() override { return m_current ? m_current->GetAttributes() : 0; }

private:
    // Moves on to the next older member with entries in the folder; false when none is left.
    bool NextMember()
    {
        m_current.Reset();
        while (m_next > 0) {
            RCPtr<IFileSystem>& member = m_members[--m_next];
            RCPtr<FS::IEnum> cursor;
            if (member->Exists(m_folder.c_str()) && !member->Enumerate(cursor, m_folder.c_str()) && cursor &&
                cursor->IsValid()) {
                m_current = std::move(cursor);
                return true;
            }
        }
        return false;
    }

    std::vector<RCPtr<IFileSystem>> m_members;
    std::string m_folder;
    size_t m_next; // members below this index are still to be listed
    RCPtr<FS::IEnum> m_current;
    std::unordered_set<std::string> m_seen; // exact bytes: members already fold case themselves
};

namespace {

const char* NotFound(const char* path)
{
    return Debug::SetThreadError(Error::PathNotFound, path);
}

} // namespace

// Costs an Exists call per member until one agrees; the forwarded call then looks the path up
// again in that member.
RCPtr<IFileSystem> CMultiFS::FindMember(const char* path)
{
    for (auto member = m_members.rbegin(); member != m_members.rend(); ++member)
        if ((*member)->Exists(path))
            return *member;
    return {};
}

const char* CMultiFS::Register(RCPtr<IFileSystem> member)
{
    FSLockScope lock;
    m_members.push_back(std::move(member));
    return nullptr;
}

const char* CMultiFS::Unregister(RCPtr<IFileSystem> member)
{
    FSLockScope lock;
    // Searched from the oldest end, so a member registered twice loses its older place and keeps
    // the newer.
    auto found = std::find(m_members.begin(), m_members.end(), member);
    if (found == m_members.end())
        return Debug::SetThreadError(Error::PathNotFound, "can't unregister FS");
    m_members.erase(found);
    return nullptr;
}

const char* CMultiFS::Open(RCPtr<IBlock>& block, const char* path, uint32_t mode)
{
    // Just kCreate is refused; other modes, writing among them, are left to the member to judge.
    if (mode & FS::kCreate)
        return Debug::SetThreadError(Error::AccessDenied, "file creation is not allowed in multiFS");
    RCPtr<IFileSystem> member = FindMember(path);
    return member ? member->Open(block, path, mode) : NotFound(path);
}

const char* CMultiFS::Enumerate(RCPtr<FS::IEnum>& cursor, const char* folder)
{
    // The cursor gets its own copy of the list, so a later Register or Unregister does not disturb
    // a listing under way, and the copied references hold the members.
    auto* merged = new (std::nothrow) Enum(m_members, folder);
    cursor = merged;
    return merged ? merged->Open() : Error::AllocationError;
}

bool CMultiFS::Exists(const char* path)
{
    return bool(FindMember(path));
}

uint32_t CMultiFS::GetSize(const char* path)
{
    RCPtr<IFileSystem> member = FindMember(path);
    return member ? member->GetSize(path) : 0;
}

const char* CMultiFS::Delete(const char*)
{
    return Debug::SetThreadError(Error::AccessDenied, "deleting files is not allowed in MultiFS");
}

const char* CMultiFS::Rename(const char*, const char*)
{
    return Debug::SetThreadError(Error::AccessDenied, "renaming files is not allowed in MultiFS");
}

const char* CMultiFS::Replace(const char*, const char*)
{
    return Debug::SetThreadError(Error::AccessDenied, "replacing files is not allowed in MultiFS");
}

const char* CMultiFS::GetAttributes(uint32_t& attributes, const char* path)
{
    RCPtr<IFileSystem> member = FindMember(path);
    return member ? member->GetAttributes(attributes, path) : NotFound(path);
}

const char* CMultiFS::SetAttributes(const char* path, uint32_t set, uint32_t clear)
{
    RCPtr<IFileSystem> member = FindMember(path);
    return member ? member->SetAttributes(path, set, clear) : NotFound(path);
}

const char* CMultiFS::CreatePath(const char*)
{
    return Debug::SetThreadError(Error::AccessDenied, "path creation is not allowed in MultiFS");
}

const char* CMultiFS::Reserved9(const char* path, uint32_t a, uint32_t b)
{
    RCPtr<IFileSystem> member = FindMember(path);
    return member ? member->Reserved9(path, a, b) : NotFound(path);
}

const char* CMultiFS::GetProperty(const char* path, StrID name, RCPtr<IBlock>& value)
{
    RCPtr<IFileSystem> member = FindMember(path);
    return member ? member->GetProperty(path, name, value) : NotFound(path);
}

const char* CMultiFS::Reserved11(const char* path, uint32_t a, uint32_t b)
{
    RCPtr<IFileSystem> member = FindMember(path);
    return member ? member->Reserved11(path, a, b) : NotFound(path);
}

const char* CMultiFS::SetListener(const char* path, uint32_t a, RCPtr<IRefCounted> listener)
{
    RCPtr<IFileSystem> member = FindMember(path);
    return member ? member->SetListener(path, a, std::move(listener)) : NotFound(path);
}

const char* CMultiFS::Flush()
{
    // Stops at the first member that fails, leaving the older ones unflushed.
    for (auto member = m_members.rbegin(); member != m_members.rend(); ++member)
        if (const char* error = (*member)->Flush())
            return error;
    return nullptr;
}

RCPtr<IFileSystem> CMultiFS::GetBaseFS()
{
    return {};
}

const char* CreateMultiFS(RCPtr<IMultiFS>& fs)
{
    fs = new (std::nothrow) CMultiFS;
    return fs ? nullptr : Error::AllocationError;
}

} // namespace KSL
