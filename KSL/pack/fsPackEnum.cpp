/*
 * Walks a private copy of a directory's entry run, so the directory can change or leave memory
 * while a cursor is open. Each cursor links itself into the pack's m_enums list and stays there
 * until its destructor runs Unlink.
 */
#include "KSL/pack/fsPackEnum.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/pack/fsPackDir.h"

namespace KSL {

CPackFS::CEnum::CEnum(CPackFS* fs, const CDir& dir, std::string folder)
    : m_fs(fs), m_run(dir.Run()), m_path(std::move(folder)), m_listedHandle(dir.Handle())
{
    m_next = fs->m_enums;
    fs->m_enums = this;
    ReadEntry(0);
}

CPackFS::CEnum::~CEnum()
{
    m_fs->Unlink(this);
}

void CPackFS::CEnum::ReadEntry(size_t offset)
{
    PackDir::Entry entry;
    m_valid = PackDir::EntryAt(m_run, offset, entry);
    if (!m_valid)
        return;
    m_position = entry.End();
    m_attributes = entry.attributes;
    m_name.assign(entry.name);
}

const char* CPackFS::CEnum::Next()
{
    FSLockScope lock;
    if (!m_valid)
        return Debug::SetThreadError(Error::FileSystemError, "enum is not valid");
    // Passing the last entry is no error: m_valid turns false, and just a further Next fails.
    ReadEntry(m_position);
    return nullptr;
}

const char* CPackFS::CEnum::GetName()
{
    if (!m_valid)
        return nullptr;
    return m_name.c_str();
}

const char* CPackFS::CEnum::GetPath()
{
    if (!m_valid)
        return "";
    // An empty folder path gets no leading slash.
    m_text = m_path.empty() ? m_name : m_path + '/' + m_name;
    return m_text.c_str();
}

uint32_t CPackFS::CEnum::GetAttributes()
{
    return m_valid ? m_attributes : 0;
}

} // namespace KSL
