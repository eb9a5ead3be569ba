/*
 * Creates textures, buffers, surfaces and vertex declarations on the device and checks what it
 * accepts, how memory is locked and which changes are passed on. A lock hands out a pointer into
 * the resource's CPU copy, and unlocking publishes the touched area as dirty. TakeDirty, called
 * here with the resource's mutex held, collects that area and clears it, while UpdateTexture
 * copies such areas from a system-memory texture to a default-pool one. Resources are counted by
 * reference and live until the last Release. One test works from several threads and another in a
 * child process short of address space.
 */
#include "NullDeviceFixture.h"

#include "platform/gfx/gfxFormat.h"
#include "platform/sys/sysThread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

using namespace plat;

TEST_F(NullDeviceTest, TextureLevelsShareTheTexturesCount)
{
    GfxTexture* tex = nullptr;
    // A level count of 0 asks for the full mip chain. Level n halves each side n times, never
    // below 1, so level 3 is 64/8 by 16/8, or 8x2.
    ASSERT_EQ(device->CreateTexture(64, 16, 0, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, &tex), GfxResult::Ok);
    EXPECT_EQ(tex->GetLevelCount(), 7u); // 64x16 down to 1x1
    GfxSurfaceDesc desc;
    ASSERT_EQ(tex->GetLevelDesc(3, &desc), GfxResult::Ok);
    EXPECT_EQ(desc.width, 8u);
    EXPECT_EQ(desc.height, 2u);
    EXPECT_EQ(tex->GetLevelDesc(7, &desc), GfxResult::InvalidCall);

    GfxSurface* level = nullptr;
    // The returned surface adds its reference to the texture, not to a count of its own, so the
    // count becomes 2 and either Release may come last.
    ASSERT_EQ(tex->GetSurfaceLevel(2, &level), GfxResult::Ok);
    EXPECT_EQ(tex->RefCount(), 2u);
    EXPECT_EQ(device->LiveCounts().textures, 1u);
    tex->Release();
    // The level keeps the texture alive.
    EXPECT_EQ(device->LiveCounts().textures, 1u);
    level->Release();
    EXPECT_EQ(device->LiveCounts().textures, 0u);
}

TEST_F(NullDeviceTest, CreationRefusesWhatTheDeviceCannotMake)
{
    // Each row breaks one rule: zero width, a width of 16384, a render target or a dynamic texture
    // in the managed pool, a depth format without depth usage, a compressed render target, and an
    // unknown format value.
    struct Case {
        uint32_t w, h, usage;
        GfxFormat format;
        GfxPool pool;
    } cases[] = {
        {0, 4, 0, GfxFormat::A8R8G8B8, GfxPool::Managed},
        {16384, 4, 0, GfxFormat::A8R8G8B8, GfxPool::Managed},
        {4, 4, GfxUsage::RenderTarget, GfxFormat::A8R8G8B8, GfxPool::Managed},
        {4, 4, GfxUsage::Dynamic, GfxFormat::A8R8G8B8, GfxPool::Managed},
        {4, 4, 0, GfxFormat::D16, GfxPool::Default},
        {4, 4, GfxUsage::RenderTarget, GfxFormat::DXT1, GfxPool::Default},
        {4, 4, 0, GfxFormat(0x12345), GfxPool::Managed},
    };
    for (const Case& c : cases) {
        // A non-null start value shows that a refused call writes null to the output instead of
        // leaving it alone.
        GfxTexture* tex = reinterpret_cast<GfxTexture*>(1);
        EXPECT_EQ(device->CreateTexture(c.w, c.h, 1, c.usage, c.format, c.pool, &tex), GfxResult::InvalidCall)
            << GfxFormatName(c.format) << " " << c.w;
        EXPECT_EQ(tex, nullptr);
    }
    GfxTexture* depth = nullptr;
    ASSERT_EQ(device->CreateTexture(32, 32, 1, GfxUsage::DepthStencil, GfxFormat::INTZ, GfxPool::Default, &depth),
              GfxResult::Ok);
    depth->Release();
}

TEST_F(NullDeviceTest, CompressedLevelsLockByBlockRows)
{
    GfxTexture* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 8, 0, 0, GfxFormat::DXT1, GfxPool::Managed, &tex), GfxResult::Ok);
    GfxLockedRect lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), GfxResult::Ok);
    EXPECT_EQ(lr.pitch, 4 * 8); // four blocks of eight bytes per block row
    uint8_t* base = static_cast<uint8_t*>(lr.bits);
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), GfxResult::InvalidCall) << "second lock";
    ASSERT_EQ(tex->UnlockRect(0), GfxResult::Ok);
    EXPECT_EQ(tex->UnlockRect(0), GfxResult::InvalidCall);

    // Offsets count in blocks: top 4 is block row 1 at 32 bytes, left 8 is block column 2 at 8
    // bytes each, so the pointer lies 48 bytes in.
    GfxRect aligned{8, 4, 16, 8};
    ASSERT_EQ(tex->LockRect(0, &lr, &aligned, 0), GfxResult::Ok);
    EXPECT_EQ(static_cast<uint8_t*>(lr.bits), base + 1 * 32 + 2 * 8);
    tex->UnlockRect(0);
    GfxRect unaligned{2, 0, 6, 4};
    EXPECT_EQ(tex->LockRect(0, &lr, &unaligned, 0), GfxResult::InvalidCall);
    // The edges sit on block boundaries, so it is the right edge, 20 against a width of 16, that
    // gets this one refused.
    GfxRect outside{0, 0, 20, 4};
    EXPECT_EQ(tex->LockRect(0, &lr, &outside, 0), GfxResult::InvalidCall);

    // The smallest levels still hold one whole block.
    GfxSurfaceDesc desc;
    tex->GetLevelDesc(3, &desc);
    EXPECT_EQ(desc.width, 2u);
    ASSERT_EQ(tex->LockRect(3, &lr, nullptr, 0), GfxResult::Ok);
    // Level 3 is 2x1 texels, and its pitch is that of one 8-byte block.
    EXPECT_EQ(lr.pitch, 8);
    tex->UnlockRect(3);
    tex->Release();
}

TEST_F(NullDeviceTest, DefaultPoolTexturesCannotBeLockedUnlessDynamic)
{
    GfxTexture* tex = nullptr;
    GfxLockedRect lr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Default, &tex), GfxResult::Ok);
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), GfxResult::InvalidCall);
    tex->Release();
    ASSERT_EQ(device->CreateTexture(8, 8, 1, GfxUsage::Dynamic, GfxFormat::L8, GfxPool::Default, &tex), GfxResult::Ok);
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, GfxLock::Discard), GfxResult::Ok);
    EXPECT_EQ(lr.pitch, 8);
    tex->UnlockRect(0);
    tex->Release();
}

TEST_F(NullDeviceTest, LockedWritesReachTheUploadOnlyAfterUnlock)
{
    GfxTexture* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, &tex), GfxResult::Ok);
    GfxSurface* level = tex->Level(0, 0);
    GfxLockedRect lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), GfxResult::Ok);
    std::memset(lr.bits, 0xAB, 16);
    {
        // The write above is already in memory, but it must not be handed over while the caller
        // may still be changing it.
        std::lock_guard<std::mutex> lock(level->Mutex());
        EXPECT_FALSE(level->TakeDirty()) << "uploaded while locked";
    }
    tex->UnlockRect(0);
    EXPECT_TRUE(tex->contentsChanged);
    {
        std::lock_guard<std::mutex> lock(level->Mutex());
        EXPECT_TRUE(level->TakeDirty());
        // Taking the change clears it, so the same write is not uploaded twice.
        EXPECT_FALSE(level->TakeDirty());
    }
    // A read-only lock changes nothing.
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, GfxLock::ReadOnly), GfxResult::Ok);
    tex->UnlockRect(0);
    {
        std::lock_guard<std::mutex> lock(level->Mutex());
        EXPECT_FALSE(level->TakeDirty());
    }
    tex->Release();
}

TEST_F(NullDeviceTest, BufferLocksTrackTheChangedRange)
{
    GfxBuffer* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(1024, GfxUsage::Dynamic | GfxUsage::WriteOnly, GfxPool::Default, &vb),
              GfxResult::Ok);
    void* p = nullptr;
    EXPECT_EQ(vb->Lock(1000, 100, &p, 0), GfxResult::InvalidCall);
    ASSERT_EQ(vb->Lock(100, 50, &p, GfxLock::NoOverwrite), GfxResult::Ok);
    EXPECT_EQ(static_cast<const uint8_t*>(p), vb->CpuBytes() + 100);
    vb->Unlock();
    ASSERT_EQ(vb->Lock(300, 20, &p, GfxLock::NoOverwrite), GfxResult::Ok);
    {
        std::lock_guard<std::mutex> lock(vb->Mutex());
        // Bytes 100 to 150 are already pending from the first lock, yet both calls return an empty
        // range while the second lock is held, and they do not lose the pending one.
        EXPECT_EQ(vb->TakeDirty().begin, vb->TakeDirty().end) << "nothing while locked";
    }
    vb->Unlock();
    {
        std::lock_guard<std::mutex> lock(vb->Mutex());
        // Separate locks merge into one span: 100 to 150 and 300 to 320 become 100 to 320, with
        // the untouched gap included.
        GfxBuffer::DirtyRange d = vb->TakeDirty();
        EXPECT_EQ(d.begin, 100u);
        EXPECT_EQ(d.end, 320u);
        EXPECT_FALSE(d.discard);
    }
    // Size 0 means the whole buffer, hence the end of 1024 below.
    ASSERT_EQ(vb->Lock(0, 0, &p, GfxLock::Discard), GfxResult::Ok);
    vb->Unlock();
    {
        std::lock_guard<std::mutex> lock(vb->Mutex());
        GfxBuffer::DirtyRange d = vb->TakeDirty();
        EXPECT_TRUE(d.discard);
        EXPECT_EQ(d.end, 1024u);
    }
    EXPECT_EQ(vb->Unlock(), GfxResult::InvalidCall);
    vb->Release();

    GfxBuffer* ib = nullptr;
    EXPECT_EQ(device->CreateIndexBuffer(64, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, &ib), GfxResult::InvalidCall);
    ASSERT_EQ(device->CreateIndexBuffer(64, 0, GfxFormat::Index16, GfxPool::Managed, &ib), GfxResult::Ok);
    EXPECT_EQ(ib->GetDesc().format, GfxFormat::Index16);
    ib->Release();
}

TEST_F(NullDeviceTest, LoadersCreateLockAndReleaseOnOtherThreads)
{
    constexpr int kThreads = 4, kRounds = 50;
    std::vector<Thread> threads(kThreads);
    std::atomic<int> failures{0};
    // t is captured by value because the loop variable moves on while the thread runs. The rest is
    // captured by reference, which holds because all threads are joined before this function
    // returns.
    for (int t = 0; t < kThreads; ++t)
        threads[t].Start(
            [&, t] {
                for (int i = 0; i < kRounds; ++i) {
                    GfxTexture* tex = nullptr;
                    GfxBuffer* vb = nullptr;
                    if (GfxFailed(device->CreateTexture(16, 16, 0, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, &tex)) ||
                        GfxFailed(device->CreateVertexBuffer(256, 0, GfxPool::Managed, &vb))) {
                        ++failures;
                        continue;
                    }
                    GfxLockedRect lr;
                    void* p;
                    if (GfxOk(tex->LockRect(1, &lr, nullptr, 0))) {
                        // Level 1 of a 16x16 texture is 8x8, so eight rows of pitch bytes fill it.
                        std::memset(lr.bits, t, size_t(lr.pitch) * 8);
                        tex->UnlockRect(1);
                    } else {
                        ++failures;
                    }
                    if (GfxOk(vb->Lock(0, 0, &p, 0))) {
                        std::memset(p, i, 256);
                        vb->Unlock();
                    }
                    tex->Release();
                    vb->Release();
                }
            },
            "loader");
    for (Thread& t : threads)
        t.Join();
    // Workers only count failures in the atomic; the check is made here once they have all ended.
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(NullDeviceTest, DeclarationsRejectDuplicatesAndBadStreams)
{
    // Both elements claim Position with usage index 0; their different offsets do not make them
    // distinct.
    const GfxVertexElement dup[] = {
        {0, 0, GfxDeclType::Float3, 0, GfxDeclUsage::Position, 0},
        {0, 12, GfxDeclType::Float3, 0, GfxDeclUsage::Position, 0},
        GfxDeclEnd,
    };
    const GfxVertexElement badStream[] = {
        {9, 0, GfxDeclType::Float3, 0, GfxDeclUsage::Position, 0},
        GfxDeclEnd,
    };
    GfxVertexDecl* decl = nullptr;
    EXPECT_EQ(device->CreateVertexDeclaration(dup, &decl), GfxResult::InvalidCall);
    EXPECT_EQ(device->CreateVertexDeclaration(badStream, &decl), GfxResult::InvalidCall);
    decl = MakeDecl();
    ASSERT_NE(decl, nullptr);
    EXPECT_EQ(decl->ElementCount(), 2u);
    decl->Release();
}

TEST_F(NullDeviceTest, AdapterReportsNoVendorPathAndSomeVideoMemory)
{
    GfxAdapterIdentity id;
    ASSERT_EQ(system->GetAdapterIdentifier(&id), GfxResult::Ok);
    EXPECT_NE(id.vendorId, 0x10DEu);
    EXPECT_NE(id.vendorId, 0x1002u);
    EXPECT_NE(id.vendorId, 0u);
    EXPECT_GT(device->GetAvailableTextureMem(), 0u);
    GfxCaps caps;
    system->GetDeviceCaps(&caps);
    EXPECT_EQ(caps.pixelShaderVersion, GfxShaderVersion(3, 0));
    EXPECT_TRUE(caps.devCaps2 & GfxDevCaps2::StreamOffset);

    struct Case {
        uint32_t usage;
        GfxResourceKind kind;
        GfxFormat format;
        bool supported;
    } cases[] = {
        {GfxUsage::DepthStencil, GfxResourceKind::Texture, GfxFormat::INTZ, true},
        {GfxUsage::DepthStencil, GfxResourceKind::Texture, GfxFormat::D16, true},
        {GfxUsage::DepthStencil, GfxResourceKind::Texture, GfxFormat::D24S8, true},
        {GfxUsage::RenderTarget, GfxResourceKind::Surface, GfxFormat::R16F, true},
        {GfxUsage::RenderTarget, GfxResourceKind::Surface, GfxFormat::NullTarget, true},
        {GfxUsage::DepthStencil, GfxResourceKind::Texture, GfxFormat(GfxFourCC('R', 'A', 'W', 'Z')), false},
        {GfxUsage::DepthStencil, GfxResourceKind::Texture, GfxFormat(GfxFourCC('D', 'F', '2', '4')), false},
        {GfxUsage::RenderTarget, GfxResourceKind::Surface, GfxFormat(GfxFourCC('R', 'E', 'S', 'Z')), false},
        {0, GfxResourceKind::Texture, GfxFormat::DXT5, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GfxOk(system->CheckDeviceFormat(c.usage, c.kind, c.format)), c.supported) << GfxFormatName(c.format);
    uint32_t quality = 0;
    EXPECT_EQ(system->CheckDeviceMultiSampleType(GfxFormat::A8R8G8B8, GfxMultiSample::Samples4, &quality),
              GfxResult::Ok);
    EXPECT_EQ(quality, 1u); // no mode with a quality above 0
}

TEST_F(NullDeviceTest, UpdatesCopyOnlyWhatChangedInTheSource)
{
    GfxTexture *src = nullptr, *dst = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 2, 0, GfxFormat::A8R8G8B8, GfxPool::SystemMem, &src), GfxResult::Ok);
    ASSERT_EQ(device->CreateTexture(8, 8, 2, 0, GfxFormat::A8R8G8B8, GfxPool::Default, &dst), GfxResult::Ok);
    ASSERT_EQ(device->UpdateTexture(src, dst), GfxResult::Ok); // a new source counts as changed everywhere

    GfxLockedRect lr;
    GfxRect corner{0, 0, 2, 2};
    // The rectangle starts at 0,0, so lr.bits is the start of the level and the write to row 5,
    // column 5 below lands outside the locked 2x2 area but inside the texture.
    src->LockRect(0, &lr, &corner, 0);
    reinterpret_cast<uint32_t*>(lr.bits)[0] = 0x11111111u;
    // A write outside the locked area is not part of the change.
    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + 5 * lr.pitch)[5] = 0x22222222u;
    src->UnlockRect(0);
    ASSERT_EQ(device->UpdateTexture(src, dst), GfxResult::Ok);
    // Indexing by 8 texels per row relies on tightly packed rows. Texel 45 keeps its 0 because
    // only the locked corner was copied.
    const uint32_t* out = reinterpret_cast<const uint32_t*>(dst->Level(0, 0)->CpuBits());
    EXPECT_EQ(out[0], 0x11111111u);
    EXPECT_EQ(out[5 * 8 + 5], 0u);

    // A dirty area on level 0 covers the matching area of the smaller levels.
    GfxRect area{4, 4, 7, 7};
    src->AddDirtyRect(&area);
    // The earlier update has already taken this level's changes; a leftover would widen the area
    // read here.
    GfxSurface* level1 = src->Level(0, 1);
    GfxRect taken{};
    {
        std::lock_guard<std::mutex> lock(level1->Mutex());
        EXPECT_TRUE(level1->TakeDirty(&taken));
    }
    // Halving rounds outward so no changed texel is missed: left 4 becomes 2, right 7 becomes 3.5
    // and then 4.
    EXPECT_EQ(taken.left, 2);
    EXPECT_EQ(taken.right, 4);
    src->Release();
    dst->Release();
}

// A resource whose system-memory copy cannot be had is answered OutOfMemory, as a device answers,
// not with an exception through the renderer. The address space is held in a child process to what
// it has plus 64 MiB, so neither 2 GiB buffers nor the largest texture (256 MiB) can be had there.
TEST_F(NullDeviceTest, AResourceWhoseMemoryCannotBeHadAnswersOutOfMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve address space that a limit would take away";
#else
    // In this style the child runs the test binary again up to the death statement, so it builds
    // its own fixture and device.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const uint32_t largest = device->GetDeviceCaps().maxTextureWidth;
    // 8192 x 8192 texels of 4 bytes are 256 MiB, well over the 64 MiB left to the child.
    ASSERT_GE(largest, 8192u);
    auto limitAndCreate = [this, largest] {
        long pages = 0;
        // The first number in statm is the process's total virtual size in pages, which is what
        // RLIMIT_AS limits.
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t held = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(64) << 20);
        const rlimit limit{held, held};
        // Code 2 marks a limit that could not be set, apart from 1 for a wrong answer; both fail
        // the test.
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(2);
        GfxBuffer *vertices = nullptr, *indices = nullptr;
        GfxTexture* texture = nullptr;
        GfxSurface* surface = nullptr;
        const bool answered =
            device->CreateVertexBuffer(1u << 31, 0, GfxPool::Managed, &vertices) == GfxResult::OutOfMemory &&
            device->CreateIndexBuffer(1u << 31, 0, GfxFormat::Index32, GfxPool::Managed, &indices) ==
                GfxResult::OutOfMemory &&
            device->CreateTexture(largest, largest, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, &texture) ==
                GfxResult::OutOfMemory &&
            device->CreateOffscreenPlainSurface(largest, largest, GfxFormat::A8R8G8B8, GfxPool::SystemMem,
                                                &surface) == GfxResult::OutOfMemory;
        // _exit leaves at once, without running destructors or exit handlers under the tight
        // limit.
        _exit(answered && !vertices && !indices && !texture && !surface ? 0 : 1);
    };
    // Only a normal exit with 0 matches. An exception leaving the lambda would skip the _exit
    // calls and so fail here.
    EXPECT_EXIT(limitAndCreate(), ::testing::ExitedWithCode(0), "");
#endif
}
