/*
 * Supplies texture tests with image files made in memory and a running texture manager to load
 * them. DDSHeader, DDSFile and TGAFile return complete bytes, Write stores them below the scratch
 * root, and LevelBytes reads a texture level back for comparison. SetUp brings up the device, the
 * root, the render thread id and then the manager; TearDown takes them down in the opposite order,
 * so the manager never outlives its device.
 */
#pragma once
// A null render device, the texture manager over it on this (the render) thread, and a file-system
// root in scratch/textures/ where tests write the image files they load.
#include "NullDeviceFixture.h"
#include "ScratchRootFS.h"

#include "KR/dev/textures/krTextureLowLevel.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KSL/fs/fsGlobal.h"
#include "platform/image/imgTGA.h"
#include "platform/sys/sysThread.h"

#include <string>
#include <vector>

namespace textest {

using Bytes = std::vector<uint8_t>;

// Overwrites four bytes in place, lowest first; `at` + 4 must not pass the end, as nothing grows
// the vector.
inline void PutU32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

// The 128-byte header of a block-compressed DDS file.
inline Bytes DDSHeader(plat::GfxFormat format, uint32_t width, uint32_t height, uint32_t levels,
                       uint32_t linearSize = 0)
{
    // Fields not set below stay zero.
    Bytes header(128, 0);
    std::copy_n("DDS ", 4, header.begin());
    PutU32(header, 4, 124);
    PutU32(header, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);
    PutU32(header, 12, height);
    PutU32(header, 16, width);
    // A 4 x 4 block takes 8 bytes in DXT1; every other format passed here is counted at 16.
    const uint32_t blockBytes = format == plat::GfxFormat::DXT1 ? 8 : 16;
    // A `linearSize` of 0 means compute it from the top level: 8 x 8 in DXT5 is 2 * 2 blocks of 16
    // bytes, so 64. Another value is written as given, which lets a test state a size that differs
    // from the data.
    PutU32(header, 20, linearSize ? linearSize : std::max(1u, width / 4) * std::max(1u, height / 4) * blockBytes);
    PutU32(header, 28, levels);
    PutU32(header, 76, 32);
    PutU32(header, 80, 0x4);
    // The enum value itself is written as the format code of the file.
    PutU32(header, 84, uint32_t(format));
    return header;
}

// A square block-compressed DDS file whose level n is filled with the byte `first + n`.
inline Bytes DDSFile(plat::GfxFormat format, uint32_t size, uint32_t levels, uint8_t first = 1)
{
    Bytes file = DDSHeader(format, size, size, levels);
    const uint32_t blockBytes = format == plat::GfxFormat::DXT1 ? 8 : 16;
    for (uint32_t level = 0; level < levels; ++level) {
        // Edges stop at 1 and a level takes at least one block. A DXT1 file of size 8 with 4
        // levels has edges 8, 4, 2 and 1, which take 32, 8, 8 and 8 bytes.
        const uint32_t edge = std::max(1u, size >> level);
        const size_t bytes = size_t(std::max(1u, edge / 4)) * std::max(1u, edge / 4) * blockBytes;
        file.insert(file.end(), bytes, uint8_t(first + level));
    }
    return file;
}

// A 32-bit TGA of one colour (A8R8G8B8).
inline Bytes TGAFile(uint32_t width, uint32_t height, uint32_t colour = 0xff204080)
{
    std::vector<uint32_t> pixels(size_t(width) * height, colour);
    Bytes file;
    // Rows are width * 4 bytes with no padding, matching the pixel vector.
    plat::WriteTGA(reinterpret_cast<const uint8_t*>(pixels.data()), width * 4, width, height, true, &file);
    return file;
}

} // namespace textest

class TextureTest : public NullRenderDevice {
protected:
    static constexpr const char* kRoot = "scratch/textures/";

    void SetUp() override
    {
        NullRenderDevice::SetUp();
        ASSERT_NO_FATAL_FAILURE(krtest::MountScratchRoot(kRoot));
        m_savedRenderThread = KR::g_RenderThreadId;
        // The id is global, so the earlier one is saved and restored in TearDown.
        KR::g_RenderThreadId = plat::CurrentThreadId();
        // `dtmOn` is read here, so a derived fixture that wants it on has to set it before this
        // SetUp runs.
        KR::TextureManager::Create(dtmOn);
        KR::g_pTextureManager->SetDevice(KR::s_pDevice);
    }
    void TearDown() override
    {
        KR::TextureManager::Destroy();
        KR::g_RenderThreadId = m_savedRenderThread;
        KSL::FS::Shutdown();
        NullRenderDevice::TearDown();
    }

    static void Write(const std::string& path, const textest::Bytes& bytes)
    {
        krtest::WriteScratchFile(kRoot, path, bytes.data(), bytes.size());
    }
    static void WriteText(const std::string& path, const std::string& text)
    {
        Write(path, textest::Bytes(text.begin(), text.end()));
    }

    // Valid only between SetUp and TearDown, while the manager exists.
    KR::TextureManager& Manager() { return *KR::g_pTextureManager; }
    KR::CTextureLowLevel& Table() { return *KR::g_pTextureLowLevel; }
    // The bytes of a texture level as the texture holds them.
    static textest::Bytes LevelBytes(plat::GfxTexture* texture, uint32_t level)
    {
        plat::GfxLockedRect locked;
        EXPECT_TRUE(plat::GfxOk(texture->LockRect(level, &locked, nullptr, plat::GfxLock::ReadOnly)));
        plat::GfxSurfaceDesc desc;
        texture->GetLevelDesc(level, &desc);
        const auto* bits = static_cast<const uint8_t*>(locked.bits);
        // Copies one unbroken run sized from the level's format and dimensions, so it counts on
        // rows that follow each other without padding.
        textest::Bytes bytes(bits, bits + plat::GfxSurfaceBytes(desc.format, desc.width, desc.height));
        texture->UnlockRect(level);
        return bytes;
    }

    bool dtmOn = false;

private:
    uint32_t m_savedRenderThread = 0;
};
