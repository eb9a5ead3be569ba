/*
 * Forwards the block calls of an open pack file to its pool block unchanged; the mode is kept for
 * callers and not checked here. Each file stays on the pack's m_openFiles list from construction
 * to destruction.
 */
#include "KSL/pack/fsPackFile.h"

namespace KSL {

CPackFS::CBlock::CBlock(CPackFS* fs, uint32_t handle, RCPtr<IBlock> poolBlock, uint32_t mode)
    : m_fs(fs), m_handle(handle), m_poolBlock(std::move(poolBlock)), m_mode(mode)
{
    m_next = fs->m_openFiles;
    fs->m_openFiles = this;
}

CPackFS::CBlock::~CBlock()
{
    // m_fs still holds the pack here: members are released after this body, the pool block before
    // the pack.
    m_fs->Unlink(this);
}

const char* CPackFS::CBlock::Read(uint32_t offset, void* buffer, uint32_t length)
{
    return m_poolBlock->Read(offset, buffer, length);
}

const char* CPackFS::CBlock::Write(uint32_t offset, const void* data, uint32_t length)
{
    return m_poolBlock->Write(offset, data, length);
}

uint32_t CPackFS::CBlock::GetSize()
{
    return m_poolBlock->GetSize();
}

const char* CPackFS::CBlock::SetSize(uint32_t size)
{
    return m_poolBlock->SetSize(size);
}

const char* CPackFS::CBlock::Flush()
{
    return m_poolBlock->Flush();
}

const char* CPackFS::CBlock::Move(uint32_t target, uint32_t source, uint32_t length)
{
    return m_poolBlock->Move(target, source, length);
}

void* CPackFS::CBlock::GetMemory()
{
    return m_poolBlock->GetMemory();
}

} // namespace KSL
