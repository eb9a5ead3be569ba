/*
 * Builds mesh files as bytes inside a test and runs them through the engine's mesh factories on a
 * device without a window. A test chains FileBytes calls into a file image, Write stores it below
 * the mounted root, and the engine opens it by that same relative path. VertexBytes and Indices
 * copy the resulting buffers out, and S16 and U32At decode packed values from such copies.
 * MeshTest owns the two chunked lists and lends them to the factories as raw pointers, so
 * factories stop before the lists are destroyed, and the lists go before the device.
 */
#pragma once
// A null render device with the mesh buffer lists and factories started as the engine starts them,
// a file-system root in scratch/meshes/ where tests write the mesh files they load, and builders
// of those files.
#include "NullDeviceFixture.h"
#include "ScratchRootFS.h"

#include "KR/dev/device/krBufferLists.h"
#include "KR/dev/meshes/krMeshFactories.h"
#include "KR/dev/shaders/krShader.h"
#include "KSL/fs/fsGlobal.h"

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace meshtest {

// Each call appends at the end and returns the same object, so calls chain in file order. Nothing
// is aligned or padded: the offset of a field is the sum of the sizes written before it.
class FileBytes {
public:
    FileBytes& U32(uint32_t v)
    {
        // Shifting out the low byte first gives little-endian output on any host: 0x01020304 is
        // stored as 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    // The conversion to unsigned wraps, so a parent of -1 is stored as FF FF FF FF.
    FileBytes& I32(int32_t v) { return U32(uint32_t(v)); }
    FileBytes& U16(uint16_t v)
    {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
        return *this;
    }
    FileBytes& U8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    FileBytes& F32(float v)
    {
        uint32_t bits;
        // Copies the bit pattern instead of converting the value: 1.0f becomes 0x3F800000, stored
        // as 00 00 80 3F.
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    FileBytes& F32s(std::initializer_list<float> values)
    {
        for (float v : values)
            F32(v);
        return *this;
    }
    FileBytes& U16s(std::initializer_list<uint16_t> values)
    {
        for (uint16_t v : values)
            U16(v);
        return *this;
    }
    FileBytes& Zeros(size_t count)
    {
        bytes.insert(bytes.end(), count, 0);
        return *this;
    }
    // A bone record of 136 bytes (132 without the trailing value): name, parent, row-major matrix.
    FileBytes& Bone(const char* name, int32_t parent, const float matrix[16], bool old = false)
    {
        // The zeroed array pads short names, and copying at most 63 characters keeps the last byte
        // as a terminator for longer ones.
        char field[64] = {};
        std::strncpy(field, name, 63);
        bytes.insert(bytes.end(), field, field + 64);
        I32(parent);
        for (int i = 0; i < 16; ++i)
            F32(matrix[i]);
        if (!old)
            F32(0);
        return *this;
    }

    std::vector<uint8_t> bytes;
};

inline const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A 4 x 4 row-major translation.
inline std::vector<float> Translation(float x, float y, float z)
{
    // The offset sits in the fourth row, elements 12 to 14, which is the layout for row vectors
    // multiplied from the left.
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

// Reads little-endian values of a packed vertex.
inline int16_t S16(const uint8_t* at)
{
    // The bytes are joined as an unsigned value before the sign is applied: FE FF gives 0xFFFE,
    // which is -2.
    return int16_t(uint16_t(at[0] | at[1] << 8));
}
inline uint32_t U32At(const uint8_t* at)
{
    // The top byte is widened before its shift, because a byte of 0x80 or more shifted by 24 does
    // not fit a signed int.
    return uint32_t(at[0] | at[1] << 8 | at[2] << 16) | uint32_t(at[3]) << 24;
}

} // namespace meshtest

class MeshTest : public NullRenderDevice {
protected:
    static constexpr const char* kRoot = "scratch/meshes/";

    void SetUp() override
    {
        NullRenderDevice::SetUp();
        // A fatal assertion inside the helper returns only from the helper; this wrapper makes
        // SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(krtest::MountScratchRoot(kRoot));
        KR::g_pBufferDevice = KR::s_pDevice;
        // Sizes are in bytes, and a single range has to be smaller than its chunk. With 1 << 18
        // bytes, an index range can hold at most 131071 indices of 2 bytes.
        vertexList.reset(KR::VertexBufferChunkedList::Create(1 << 20));
        indexList.reset(KR::IndexBufferChunkedList::Create(1 << 18));
        KR::VertexMeshFactory::Init(KR::s_pDevice, vertexList.get(), indexList.get());
        KR::StaticMeshFactory::Init(KR::s_pDevice, vertexList.get(), indexList.get());
        KR::SkinMeshFactory::Init(KR::s_pDevice, vertexList.get(), indexList.get());
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the factories hold pointers to the lists, so they finish while
        // the lists still exist.
        KR::SkinMeshFactory::Done();
        KR::StaticMeshFactory::Done();
        KR::VertexMeshFactory::Done();
        vertexList->ReleaseAll();
        indexList->ReleaseAll();
        vertexList.reset();
        indexList.reset();
        KR::g_pBufferDevice = nullptr;
        KSL::FS::Shutdown();
        NullRenderDevice::TearDown();
    }

    static void Write(const std::string& path, const meshtest::FileBytes& file)
    {
        krtest::WriteScratchFile(kRoot, path, file.bytes.data(), file.bytes.size());
    }
    static void Remove(const std::string& path) { std::filesystem::remove(std::string(kRoot) + path); }
    // A shader of a one-pass effect, written to `path`, that declares `declarations` and draws white.
    static KSL::RCPtr<KR::Shader> WhiteShader(const std::string& path, const std::string& declarations)
    {
        const std::string effect = declarations +
                                   "vertexshader VS { void main() { gl_Position = gfx_Position; } }\n"
                                   "pixelshader PS { void main() { gfx_Color = vec4(1.0); } }\n"
                                   "technique Main { pass p0 { VertexShader = VS; PixelShader = PS; } }\n";
        krtest::WriteScratchFile(kRoot, path, effect.data(), effect.size());
        KSL::RCPtr<KR::Shader> shader(new KR::Shader());
        // A non-fatal check, since the fatal kind cannot be used in a function that returns a
        // value. The shader is returned even when the effect fails, so callers see the failure
        // only in the test result.
        EXPECT_TRUE(shader->CreateEffectFromSource(path.c_str(), KR::ShaderVariant{}, 0)) << path;
        return shader;
    }

    // The bytes of a vertex range and the indices of an index range as the buffers hold them.
    static std::vector<uint8_t> VertexBytes(KR::VertexBuffer& buffer)
    {
        // The pointer is good only while the buffer is locked, so the bytes are copied out before
        // Unlock.
        const auto* at = static_cast<const uint8_t*>(buffer.Lock(0, buffer.GetCount(), KR::BufferLock::NoOverwrite));
        std::vector<uint8_t> bytes(at, at + size_t(buffer.GetCount()) * buffer.GetStride());
        buffer.Unlock();
        return bytes;
    }
    static std::vector<uint16_t> Indices(KR::IndexBuffer& buffer)
    {
        // The index buffer's Lock takes the mode first, then the start and the count, unlike the
        // vertex buffer's.
        const uint16_t* at = buffer.Lock(KR::BufferLock::NoOverwrite, 0, buffer.GetCount());
        std::vector<uint16_t> indices(at, at + buffer.GetCount());
        buffer.Unlock();
        return indices;
    }

    std::unique_ptr<KR::VertexBufferChunkedList> vertexList;
    std::unique_ptr<KR::IndexBufferChunkedList> indexList;
};
