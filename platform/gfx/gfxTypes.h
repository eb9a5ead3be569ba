/*
 * Defines the enums, flag constants and plain structs that the graphics layer passes around, with
 * compile-time helpers that pack format codes and shader versions. Flags are uint32_t constants in
 * namespaces so that they combine with |, while single choices are enum classes that do not
 * convert by accident. The structs give their members defaults, so a fresh value is never
 * uninitialised. The limits at the end size the binding tables of GfxState, so changing one
 * changes that layout too.
 */
#pragma once
// Value types of the graphics layer. Numeric values of formats, states and flags follow the
// numbering the renderer and its data files already use (render state numbers written as raw
// integers, format codes stored in texture files), so they are kept exactly.
#include <cstdint>

namespace plat {

// Packs the first character into the lowest byte: 'D', 'X', 'T', '1' gives 0x31545844, which a
// little-endian file stores in reading order. The casts through uint8_t keep a negative char from
// sign-extending over the other bytes.
constexpr uint32_t GfxFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

// In the packed integer colour formats the name lists channels from the highest bits down, so
// A8R8G8B8 has blue in bits 0 to 7.
enum class GfxFormat : uint32_t {
    Unknown = 0,
    R8G8B8 = 20,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
    X1R5G5B5 = 24,
    A1R5G5B5 = 25,
    A4R4G4B4 = 26,
    A8 = 28,
    X4R4G4B4 = 30,
    A8B8G8R8 = 32,
    X8B8G8R8 = 33,
    G16R16 = 34,
    A16B16G16R16 = 36,
    L8 = 50,
    A8L8 = 51,
    D16Lockable = 70,
    D32 = 71,
    D24S8 = 75,
    D24X8 = 77,
    D16 = 80,
    D32FLockable = 82,
    Index16 = 101,
    Index32 = 102,
    R16F = 111,
    G16R16F = 112,
    A16B16G16R16F = 113,
    R32F = 114,
    G32R32F = 115,
    A32B32G32R32F = 116,
    DXT1 = GfxFourCC('D', 'X', 'T', '1'),
    DXT2 = GfxFourCC('D', 'X', 'T', '2'),
    DXT3 = GfxFourCC('D', 'X', 'T', '3'),
    DXT4 = GfxFourCC('D', 'X', 'T', '4'),
    DXT5 = GfxFourCC('D', 'X', 'T', '5'),
    // A depth format that can be sampled as a texture.
    INTZ = GfxFourCC('I', 'N', 'T', 'Z'),
    // A render target without colour storage (depth-only passes).
    NullTarget = GfxFourCC('N', 'U', 'L', 'L'),
};

enum class GfxPool : uint32_t { Default = 0, Managed = 1, SystemMem = 2, Scratch = 3 };

namespace GfxUsage {
// Each flag here, in GfxLock and in GfxClear is a single bit, so sets are built with | and tested
// with &.
constexpr uint32_t RenderTarget = 0x1;
constexpr uint32_t DepthStencil = 0x2;
constexpr uint32_t WriteOnly = 0x8;
constexpr uint32_t Points = 0x40;
constexpr uint32_t Dynamic = 0x200;
constexpr uint32_t AutoGenMipmap = 0x400;
} // namespace GfxUsage

namespace GfxLock {
constexpr uint32_t ReadOnly = 0x10;
constexpr uint32_t NoSysLock = 0x800;
constexpr uint32_t NoOverwrite = 0x1000;
constexpr uint32_t Discard = 0x2000;
constexpr uint32_t NoDirtyUpdate = 0x8000;
} // namespace GfxLock

namespace GfxClear {
constexpr uint32_t Target = 0x1;
constexpr uint32_t ZBuffer = 0x2;
constexpr uint32_t Stencil = 0x4;
} // namespace GfxClear

// For n triangles a list takes 3n vertices, a strip or fan n + 2; for n lines a list takes 2n, a
// strip n + 1.
enum class GfxPrimitive : uint32_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

// GfxTexture serves both 2D and cube textures and GfxBuffer both vertex and index buffers, so the
// kind tells them apart where the class cannot.
enum class GfxResourceKind : uint32_t {
    Surface = 1,
    VolumeUnused = 2,
    Texture = 3,
    VolumeTextureUnused = 4,
    CubeTexture = 5,
    VertexBuffer = 6,
    IndexBuffer = 7,
    VertexDeclaration = 100,
    StateBlock = 101,
    Program = 102,
};

enum class GfxCubeFace : uint32_t { PositiveX = 0, NegativeX, PositiveY, NegativeY, PositiveZ, NegativeZ };

enum class GfxTextureFilter : uint32_t { None = 0, Point = 1, Linear = 2, Anisotropic = 3 };

// The Samples values equal their sample count, but None is 0, so it cannot be used as a count or
// divisor.
enum class GfxMultiSample : uint32_t { None = 0, NonMaskable = 1, Samples2 = 2, Samples4 = 4, Samples8 = 8 };

// Right and bottom are exclusive: left 2 and right 5 cover columns 2, 3 and 4, and Width() gives
// 3. Nothing orders the edges, so swapped ones yield a negative size.
struct GfxRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
};

struct GfxPoint {
    int32_t x = 0, y = 0;
};

// Starts with an empty area but the full depth range.
struct GfxViewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
};

struct GfxSurfaceDesc {
    GfxFormat format = GfxFormat::Unknown;
    GfxResourceKind kind = GfxResourceKind::Surface;
    uint32_t usage = 0;
    GfxPool pool = GfxPool::Default;
    GfxMultiSample multiSample = GfxMultiSample::None;
    uint32_t multiSampleQuality = 0;
    uint32_t width = 0, height = 0;
};

struct GfxBufferDesc {
    GfxFormat format = GfxFormat::Unknown; // Index16/Index32 for index buffers
    GfxResourceKind kind = GfxResourceKind::VertexBuffer;
    uint32_t usage = 0;
    GfxPool pool = GfxPool::Default;
    uint32_t size = 0;
};

// Row y starts y * pitch bytes after bits; for block formats, use y / 4. Step by the pitch, not by
// width times pixel size, since the two need not agree.
struct GfxLockedRect {
    int32_t pitch = 0; // bytes per row; for block formats bytes per row of 4x4 blocks
    void* bits = nullptr;
};

enum class GfxSwapEffect : uint32_t { Discard = 1, Flip = 2, Copy = 3 };

namespace GfxPresentInterval {
constexpr uint32_t Default = 0;
constexpr uint32_t One = 1;
constexpr uint32_t Immediate = 0x80000000u;
} // namespace GfxPresentInterval

struct GfxPresentParams {
    uint32_t backBufferWidth = 0, backBufferHeight = 0;
    GfxFormat backBufferFormat = GfxFormat::A8R8G8B8;
    uint32_t backBufferCount = 1;
    GfxMultiSample multiSample = GfxMultiSample::None;
    uint32_t multiSampleQuality = 0;
    GfxSwapEffect swapEffect = GfxSwapEffect::Discard;
    bool windowed = true;
    bool autoDepthStencil = false;
    GfxFormat autoDepthStencilFormat = GfxFormat::Unknown;
    uint32_t fullScreenRefreshRate = 0;
    uint32_t presentationInterval = GfxPresentInterval::Immediate;
};

struct GfxDisplayMode {
    uint32_t width = 0, height = 0, refreshRate = 0;
    GfxFormat format = GfxFormat::X8R8G8B8;
};

namespace GfxDevCaps2 {
constexpr uint32_t StreamOffset = 0x1;
} // namespace GfxDevCaps2

// Every field starts at 0, so a limit that is not filled in reads as nothing supported.
struct GfxCaps {
    uint32_t vertexShaderVersion = 0; // major << 8 | minor, with 0xFFFE0000 as the version tag
    uint32_t pixelShaderVersion = 0;
    uint32_t maxTextureWidth = 0, maxTextureHeight = 0;
    uint32_t maxAnisotropy = 0;
    uint32_t maxStreams = 0;
    uint32_t maxSimultaneousTextures = 0;
    uint32_t maxPrimitiveCount = 0;
    uint32_t maxVertexIndex = 0;
    uint32_t maxUserClipPlanes = 0;
    uint32_t numSimultaneousRTs = 0;
    uint32_t devCaps2 = 0;
};

// Version 3.0 gives 0xFFFE0300. The tag is the same for all results, so they compare in version
// order. Both arguments must stay below 256, or minor spills into major and major into the tag.
constexpr uint32_t GfxShaderVersion(uint32_t major, uint32_t minor)
{
    return 0xFFFE0000u | (major << 8) | minor;
}

// The text arrays start zeroed; a writer must leave room for the terminator, so driver holds at
// most 511 characters and deviceName 31.
struct GfxAdapterIdentity {
    char driver[512] = {};
    char description[512] = {};
    char deviceName[32] = {};
    uint64_t driverVersion = 0;
    uint32_t vendorId = 0, deviceId = 0, subSysId = 0, revision = 0;
    uint8_t guid[16] = {};
};

// Vertex declarations.
enum class GfxDeclType : uint8_t {
    Float1 = 0,
    Float2 = 1,
    Float3 = 2,
    Float4 = 3,
    Color = 4,  // four bytes in B, G, R, A memory order, normalised
    UByte4 = 5, // four bytes, not normalised
    Short2 = 6,
    Short4 = 7, // signed shorts, not normalised
    // The types ending in N are normalised: a byte of 255 reads as 1.0 here but as 255 in UByte4.
    UByte4N = 8,
    Short2N = 9,
    Short4N = 10,
    UShort2N = 11,
    UShort4N = 12,
    UDec3 = 13,
    Dec3N = 14,
    Float16x2 = 15,
    Float16x4 = 16,
    Unused = 17,
};

enum class GfxDeclUsage : uint8_t {
    Position = 0,
    BlendWeight = 1,
    BlendIndices = 2,
    Normal = 3,
    PointSize = 4,
    TexCoord = 5,
    Tangent = 6,
    Binormal = 7,
    TessFactor = 8,
    PositionT = 9,
    Color = 10,
    Fog = 11,
    Depth = 12,
    Sample = 13,
};

// One vertex attribute, found offset bytes into each vertex of its stream. Usage and usageIndex
// together name the input, so a second texture coordinate is TexCoord with index 1. A list ends
// with GfxDeclEnd, which GfxVertexDecl::ElementCount subtracts, so a list without it comes out one
// short.
struct GfxVertexElement {
    uint16_t stream = 0;
    uint16_t offset = 0;
    GfxDeclType type = GfxDeclType::Float3;
    uint8_t method = 0;
    GfxDeclUsage usage = GfxDeclUsage::Position;
    uint8_t usageIndex = 0;
};

// Terminates an element list.
constexpr GfxVertexElement GfxDeclEnd{0xFF, 0, GfxDeclType::Unused, 0, GfxDeclUsage::Position, 0};

// Stream frequency flags for instancing.
namespace GfxStreamFreq {
// The flags take the top two bits and leave the rest for a number: IndexedData | 10 draws ten
// instances, and InstanceData | 1 advances that stream once per instance.
constexpr uint32_t IndexedData = 1u << 30;
constexpr uint32_t InstanceData = 2u << 30;
} // namespace GfxStreamFreq

enum class GfxStateBlockType : uint32_t { All = 1, PixelState = 2, VertexState = 3 };

constexpr int kGfxMaxStreams = 4;
constexpr int kGfxMaxTextureStages = 16;
// GfxSamplerSlot maps 257 to 260 onto slots 16 to 19; the numbers from 16 to 256 have no slot and
// give -1.
constexpr int kGfxVertexSamplerBase = 257; // vertex-texture sampler numbers start here
constexpr int kGfxVertexSamplers = 4;
// 16 + 4 = 20 slots, the length of the texture and sampler state arrays in GfxState.
constexpr int kGfxSamplerSlots = kGfxMaxTextureStages + kGfxVertexSamplers;
constexpr int kGfxMaxClipPlanes = 6;
constexpr int kGfxMaxRenderTargets = 4;

} // namespace plat
