// Billboarded objects on OpenGL: an object beyond its fade start shows as an upright picture from
// the atlas, tinted by its colour modifier, at its place; a nearer one leaves its model to show.
#include "KR/dev/GLDeviceFixture.h"
#include "KR/dev/SampleShaders.h"
#include "WorldFixture.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/scene/billboards/krBillboardAtlas.h"
#include "KR/scene/billboards/krBillboardObjects.h"
#include "KR/scene/frame/krFrameSlot.h"
#include "platform/image/imgTGA.h"

namespace {

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class BillboardObjectsGL : public GLDevice {
protected:
    void SetUp() override
    {
        m_savedRenderThread = KR::g_RenderThreadId;
        GLDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(CopySampleShaders());
        // The atlas in one colour: every view of every class shows red.
        std::vector<uint8_t> tga;
        const std::vector<uint32_t> red(32 * 32, kRed);
        plat::WriteTGA(reinterpret_cast<const uint8_t*>(red.data()), 32 * 4, 32, 32, true, &tga);
        WriteBytes(KR::kBillboardColourFile, tga);
        WriteBytes(KR::kBillboardNormalFile, tga);
        WriteBytes(KR::kBillboardIndexFile, {'[', 'B', ']', '\n'});

        KR::Shader::InitStateCache(KR::s_pDevice);
        KR::Shader::SetParameterContext(view.m_pParams.get());
        KR::TextureManager::Create(false);
        KR::g_pTextureManager->SetDevice(KR::s_pDevice);
        KR::g_pBufferDevice = KR::s_pDevice;
        m_cache.reset(KR::ShaderCache::Create());
        objectStorage.resize(8 * KGE::kGameObjectBlockSize);
        extensionStorage.resize(8 * KGE::kGameObjectExBlockSize);
        KGE::CreateGameObjectAllocators(8, objectStorage.data(), 8, extensionStorage.data());
        m_enabled = KR::cv::kr_ObjectBillboards;
        KR::cv::kr_ObjectBillboards.SetValue(1);

        // A 2 x 3 metre box standing on its place, at atlas place 0.
        entity.states.resize(1);
        entity.states[0].bboxMin = KSL::Point(-100, -50, 0);
        entity.states[0].bboxMax = KSL::Point(100, 50, 300);
        entity.billboardEntry = 0;
        info.entity = &entity;
        info.classFlags = KGE::cfHasBillboard;
        terrain.SetSize(257, 257);
        KR::BillboardObjects::Init(&map, &terrain);
        ASSERT_TRUE(KR::BillboardObjects::IsInitialised());

        // An eye 1.5 metres up looking north along y = 100 m over the whole first cell.
        KR::Camera& camera = view.m_Camera;
        camera.frame.rows[0] = {1, 0, 0};
        camera.frame.rows[1] = {0, 0, 1};
        camera.frame.rows[2] = {0, 1, 0};
        camera.frame.position = {100, 70, 1.5f};
        camera.frame.scale = 1;
        camera.fovX = 1.0f;
        camera.fovY = 2.0f * std::atan(std::tan(0.5f) * float(kHeight) / float(kWidth));
        camera.aspect = float(kWidth) / float(kHeight);
        camera.nearZ = 0.5f;
        camera.farZ = 500;
        camera.UpdateMatrices();
        view.m_pParams->SetMatrix(KR::ShaderMatrix::View, camera.view);
        view.m_pParams->SetMatrix(KR::ShaderMatrix::Projection, camera.projection);
        view.m_pParams->SetVectorXYZ(KR::ShaderVector::EyePosWorld, 100, 70, 1.5f);
        view.m_TerrainPatches.push_back({0, 0, 0, 0, 0, 0x0fffffff, 4, {}, 1});
    }
    void TearDown() override
    {
        if (m_cache) {
            KR::BillboardObjects::Done();
            for (KGE::GameObject* object : map.objects)
                delete object;
            KR::cv::kr_ObjectBillboards.SetValue(m_enabled);
            KGE::ReleaseGameObjectAllocators();
            m_cache.reset();
            KR::g_pBufferDevice = nullptr;
            KR::TextureManager::Destroy();
            KR::Shader::SetParameterContext(nullptr);
            KR::Shader::InitStateCache(nullptr);
        }
        GLDevice::TearDown();
        KR::g_RenderThreadId = m_savedRenderThread;
    }

    // An object of the class fading from `fadeStart` metres, entered on the map.
    KGE::GameObject& Place(KSL::Point at, int fadeStart)
    {
        auto* object = new KGE::GameObject();
        object->classInfo = &info;
        object->GetEx()->shapeshifterEntity = &entity;
        object->pos = at;
        object->enumFlags = KGE::efVisible | KGE::efHasBillboard;
        object->fadeDistances = uint16_t((fadeStart + 5) << 6 | 5);
        map.objects.push_back(object);
        map.AddBillboardDirty(at);
        return *object;
    }
    plat::Image Frame(const char* shot)
    {
        KR::BillboardObjects::RebuildDirtyCells();
        KR::BillboardObjects::UpdateBuffers();
        device->SetClearColor(kBlue);
        device->BeginScene();
        device->Clear(KR::ClearFlags::kColour | KR::ClearFlags::kDepth);
        KR::BillboardObjects::Render(&view);
        device->EndScene();
        EXPECT_TRUE(device->SaveScreenshot(0, 0, shot));
        return ReadBack(shot);
    }

    KR::FrameData view;
    krtest::ObjectMap map;
    KGE::Terrain terrain;
    KGE::Entity entity;
    KGE::ClassInfo info;
    std::unique_ptr<KR::ShaderCache> m_cache;
    std::vector<uint8_t> objectStorage, extensionStorage;
    uint32_t m_savedRenderThread = 0;
    int32_t m_enabled = 0;
};

TEST_F(BillboardObjectsGL, AnObjectBeyondItsFadeStartShowsAsAnUprightPictureTintedByItsColour)
{
    // 30 metres ahead, standing on the ground: 2 metres wide and 3 high, from 1.5 below the eye.
    KGE::GameObject& far = Place({10000, 10000, 0}, 10);
    far.colorModifier = 0x00326464; // half the red
    const plat::Image shot = Frame("shots/billboards.png");
    EXPECT_EQ(Pixel(shot, 32, 26), 0xFF800000u) << "the picture, half red";
    EXPECT_EQ(Pixel(shot, 32, 4), kBlue) << "above it";
    EXPECT_EQ(Pixel(shot, 12, 26), kBlue) << "beside it";

    // Nearer than its fade start its model would show: no picture.
    far.pos = {10000, 7800, 0};
    map.AddBillboardDirty(far.pos);
    EXPECT_EQ(Pixel(Frame("shots/near.png"), 32, 26), kBlue);
}

} // namespace
