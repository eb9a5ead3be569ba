#pragma once
// Persistence streams over memory: the bytes a write leaves, and a read stream over given bytes.
#include "KSL/data/crPersistStream.h"
#include "KSL/fs/fsMemBlock.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// Runs `write` on a write stream, closes it and returns what it wrote.
template <class Fn>
std::string PersistedBytes(Fn write)
{
    KSL::RCPtr<KSL::IBlock> block;
    KSL::CreateMemBlock(block, 64);
    {
        KSL::RCPtr<KSL::IPersistStream> stream;
        KSL::CreatePersistStream(&stream, block, KSL::kPersistWrite);
        EXPECT_TRUE(stream);
        write(stream.Get());
        EXPECT_EQ(stream->Close(), nullptr);
    }
    std::string bytes(block->GetSize(), '\0');
    EXPECT_EQ(block->Read(0, bytes.data(), static_cast<uint32_t>(bytes.size())), nullptr);
    return bytes;
}

inline KSL::RCPtr<KSL::IPersistStream> PersistReader(const std::string& bytes)
{
    KSL::RCPtr<KSL::IBlock> block;
    KSL::CreateMemBlock(block, 64);
    block->SetSize(static_cast<uint32_t>(bytes.size()));
    block->Write(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    KSL::RCPtr<KSL::IPersistStream> stream;
    KSL::CreatePersistStream(&stream, block, KSL::kPersistRead);
    return stream;
}

} // namespace testsupport
