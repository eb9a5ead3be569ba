#pragma once
#include "KSL/fs/fsInterfaces.h"

namespace KSL {

// Sequential byte streams over any block. They carry raw bytes; typed values are encoded by their
// users.
class IReadStream : public virtual IRefCounted {
public:
    // All or nothing: a read past the end reads nothing and keeps the position.
    virtual const char* Read(void* buffer, uint32_t length) = 0;
    virtual const char* Skip(uint32_t length) = 0;
    // The bytes left to read.
    virtual uint32_t Remaining() const = 0;
};

class IWriteStream : public virtual IRefCounted {
public:
    // Grows the block as needed.
    virtual const char* Write(const void* data, uint32_t length) = 0;
    // Moves on without writing; a range past the end grows the block with unspecified content.
    virtual const char* Skip(uint32_t length) = 0;
    // Cuts the block to the last byte written when the stream grew it, lets go of the block and
    // reports whether that succeeded. A stream dropped without Close trims all the same, but can
    // only log a failure.
    virtual const char* Close() = 0;
};

class CReadBlockStream : public IReadStream, public CFSRefCounted {
public:
    explicit CReadBlockStream(RCPtr<IBlock> block) : m_block(std::move(block)) {}
    const char* Read(void* buffer, uint32_t length) override;
    const char* Skip(uint32_t length) override;
    uint32_t Remaining() const override;

private:
    const char* CheckRange(uint32_t length);

    RCPtr<IBlock> m_block;
    uint32_t m_position = 0;
};

class CWriteBlockStream : public IWriteStream, public CFSRefCounted {
public:
    CWriteBlockStream(RCPtr<IBlock> block, uint32_t position) : m_block(std::move(block)), m_position(position) {}
    ~CWriteBlockStream() override;
    const char* Write(const void* data, uint32_t length) override;
    const char* Skip(uint32_t length) override;
    const char* Close() override;

private:
    const char* Advance(const void* data, uint32_t length, bool write);

    RCPtr<IBlock> m_block;
    bool m_grown = false;
    uint32_t m_position;
};

// Each creator takes its own reference to the block and stores the stream (null when it cannot be
// allocated). The append stream starts at the block's current end.
void CreateReadBlockStream(RCPtr<IReadStream>& stream, RCPtr<IBlock> block);
void CreateWriteBlockStream(RCPtr<IWriteStream>& stream, RCPtr<IBlock> block);
void CreateAppendWriteBlockStream(RCPtr<IWriteStream>& stream, RCPtr<IBlock> block);

// Makes the target a copy of the source: sets its size, then copies in chunks of at most 1 MiB.
// The target keeps the source's size even when a later chunk fails.
const char* CopyBlock(RCPtr<IBlock> source, RCPtr<IBlock> target);

} // namespace KSL
