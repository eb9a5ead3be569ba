/*
 * Walks a folder tree depth first with a stack of cursors, one for each open folder level, whose
 * top is the current entry. Open pushes the first cursor, and Next advances the top one; both then
 * call Descend to settle on the entry to report. An empty stack means that the walk is over or was
 * never opened.
 */
#include "KSL/fs/fsFolderEnum.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsGlobal.h"

#include <new>
#include <string>

namespace KSL {

namespace {

const char* EnumerateRoot(RCPtr<FS::IEnum>& cursor, const char* folder)
{
    FSLockScope lock;
    RCPtr<IFileSystem> root = FS::GetRoot();
    if (!root)
        return Debug::SetThreadError(Error::FileSystemError, "no root file system");
    return root->Enumerate(cursor, folder);
}

} // namespace

const char* CFolderEnum::Open(const char* folder)
{
    std::string start(folder ? folder : "");
    if (!start.empty() && (start.back() == '/' || start.back() == '\\'))
        start.pop_back();
    RCPtr<FS::IEnum> cursor;
    if (const char* error = EnumerateRoot(cursor, start.c_str()))
        return error;
    // A file system may answer without an enumerator: nothing below the folder.
    if (!cursor)
        return nullptr;
    m_stack.push_back(std::move(cursor));
    return Descend();
}

// Needs a non-empty stack. If "a" holds the folder "b" with the file "c.txt", the walk opens a
// cursor on "b" and reports "c.txt"; the following Next exhausts that cursor, pops it and reports
// "b".
const char* CFolderEnum::Descend()
{
    while (m_stack.back()->IsValid() && (m_stack.back()->GetAttributes() & FS::kFolder)) {
        RCPtr<FS::IEnum> inner;
        if (const char* error = EnumerateRoot(inner, m_stack.back()->GetPath()))
            return error;
        if (!inner)
            return nullptr; // listed as an empty folder
        m_stack.push_back(std::move(inner));
    }
    if (m_stack.back()->IsValid())
        return nullptr;
    // The innermost folder is exhausted: the cursor below it stands on that folder, which is now
    // reported after its contents.
    m_stack.pop_back();
    return nullptr;
}

bool CFolderEnum::IsValid()
{
    return !m_stack.empty() && m_stack.back()->IsValid();
}

const char* CFolderEnum::Next()
{
    if (m_stack.empty())
        return Debug::SetThreadError(Error::FileSystemError, "enum is not valid");
    // After a folder was reported, this moves past it, so Descend does not enter it again.
    if (const char* error = m_stack.back()->Next())
        return error;
    return Descend();
}

const char* CFolderEnum::GetName()
{
    return m_stack.empty() ? "" : m_stack.back()->GetName();
}

const char* CFolderEnum::GetPath()
{
    return m_stack.empty() ? "" : m_stack.back()->GetPath();
}

uint32_t CFolderEnum::GetAttributes()
{
    return m_stack.empty() ? 0 : m_stack.back()->GetAttributes();
}

const char* CreateFolderEnum(RCPtr<FS::IEnum>& cursor, const char* folder)
{
    auto* walk = new (std::nothrow) CFolderEnum;
    // The cursor takes ownership before Open runs, so a failed walk is still released by its
    // holder.
    cursor = walk;
    if (!walk)
        return Error::AllocationError;
    return walk->Open(folder);
}

} // namespace KSL
