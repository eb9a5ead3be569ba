/*
 * Draws a one-triangle static mesh through a render queue and checks what the device has bound at
 * the moment of each draw. The fixture builds a minimal effect, a mesh file and a material, and
 * hands them to a render object. One recorder listens in two places: the object's callback tells
 * it the material, and the queue's draw hook then makes it copy the device's bindings. Each test
 * sets the pass, clears the queue, adds the object and calls Prepare before it renders the opaque
 * and then the blended list.
 */
#include <gtest/gtest.h>

#include "KR/dev/MeshFiles.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/meshes/krMeshAccess.h"
#include "KR/dev/meshes/krStaticMeshRenderObj.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderParams.h"
#include "KR/scene/views/krRenderQueue.h"
#include "platform/gfx/gfxDevice.h"

#include <memory>
#include <string>
#include <vector>

using namespace KR;

namespace {

// What the device had bound, and the material the queue named, at each draw.
struct BoundAtDraw {
    // These pointers are borrowed and only compared for identity.
    plat::GfxBuffer* vertices = nullptr;
    plat::GfxBuffer* indices = nullptr;
    plat::GfxVertexDecl* declaration = nullptr;
    const Material* material = nullptr;
};

class DrawRecorder : public IRenderQueueDrawHook, public IRenderObjCallback {
public:
    // The device state does not hold the material, so it is remembered here until the draw that
    // follows. A draw without a new OnRender would be recorded with the previous material.
    void OnRender(Shader*, const Material* material) override { pendingMaterial = material; }
    void OnDraw() override
    {
        const plat::GfxState& state = s_pDevice->State();
        draws.push_back({state.streams[0].buffer, state.indices, state.declaration, pendingMaterial});
    }

    const Material* pendingMaterial = nullptr;
    std::vector<BoundAtDraw> draws;
};

class MeshObjectQueue : public MeshTest {
protected:
    void SetUp() override
    {
        MeshTest::SetUp();
        Shader::InitStateCache(s_pDevice);
        // The global is pointed at the fixture's own parameters and put back in TearDown, or it
        // would dangle after the test.
        savedParams = g_pShaderParams;
        g_pShaderParams = &params;
        const std::string effect = "vertexshader VS { void main() { gl_Position = gfx_Position; } }\n"
                                   "pixelshader PS { void main() { gfx_Color = vec4(1.0); } }\n"
                                   "technique Main { pass p0 { VertexShader = VS; PixelShader = PS; } }\n";
        meshtest::FileBytes file;
        file.bytes.assign(effect.begin(), effect.end());
        Write("mesh.fx", file);
        shader = KSL::RCPtr<Shader>(new Shader());
        ASSERT_TRUE(shader->CreateEffectFromSource("mesh.fx", ShaderVariant{}, 0));
        Write("tri.smsh", meshtest::StaticFile(1, meshtest::kTriangle1, {0, 1, 2}));
        mesh = GetStaticMesh("tri.smsh", 1);
        ASSERT_TRUE(mesh);
        material.ownsTextures = false;
    }
    void TearDown() override
    {
        // The object goes first, because it holds plain pointers to the shader. Mesh and shader
        // follow while the device and the state cache still exist.
        object.reset();
        mesh = nullptr;
        shader = nullptr;
        g_pShaderParams = savedParams;
        Shader::InitStateCache(nullptr);
        MeshTest::TearDown();
    }

    // A static mesh object with the test material, drawn by the test shader in every pass.
    StaticMeshRenderObj& MakeObject()
    {
        object = std::make_unique<StaticMeshRenderObj>();
        object->SetMesh(mesh);
        // One material, given by address: a test may still change its opacity after MakeObject,
        // and the draw must name this very object.
        object->SetMaterial({&material, 1});
        // Every pass gets the same shader, so the pass a test chooses cannot leave the object
        // without one. The fixture's reference keeps it alive.
        for (Shader*& s : object->m_pShaders)
            s = shader.Get();
        object->m_fSize = 100;
        object->SetOpsDistance(10);
        object->SetOpsCallback(&recorder);
        return *object;
    }

    ShaderParams params;
    ShaderParams* savedParams = nullptr;
    KSL::RCPtr<Shader> shader;
    KSL::RCPtr<IMesh> mesh;
    Material material;
    std::unique_ptr<StaticMeshRenderObj> object;
    DrawRecorder recorder;
};

} // namespace

TEST_F(MeshObjectQueue, StaticObjectIsDrawnWithItsBuffersDeclarationAndMaterial)
{
    StaticMeshRenderObj& obj = MakeObject();
    RenderQueue queue(device.get(), nullptr);
    queue.SetPass(QueuePass::Scene);
    queue.Clear();
    queue.SetDrawHook(&recorder);
    ASSERT_TRUE(obj.AddToQueue(&queue));
    EXPECT_EQ(queue.GetCount(), 1);
    queue.Prepare();
    queue.RenderOpaque();
    queue.RenderBlended();

    // The buffers are reached through the concrete mesh type, as the fixture holds only the
    // interface.
    auto* staticMesh = dynamic_cast<StaticMesh*>(mesh.Get());
    // Both lists have been rendered, so a single record also shows that the object was not drawn
    // twice; the assertion guards the index below.
    ASSERT_EQ(recorder.draws.size(), 1u);
    const BoundAtDraw& draw = recorder.draws[0];
    EXPECT_EQ(draw.vertices, staticMesh->GetVertexBuffer().GetBuffer());
    EXPECT_EQ(draw.indices, staticMesh->GetIndexBuffer().GetBuffer());
    EXPECT_EQ(draw.declaration, StaticMeshFactory::GetDeclaration(false));
    EXPECT_EQ(draw.material, &material);
    EXPECT_TRUE(queue.GetBlended().Empty());
}

TEST_F(MeshObjectQueue, ObjectBelowFullOpacityGoesToTheBlendedList)
{
    StaticMeshRenderObj& obj = MakeObject();
    // Set before the object is queued, so that the sorting into opaque and blended sees it.
    material.opacity = 50;
    RenderQueue queue(device.get(), nullptr);
    queue.SetPass(QueuePass::Scene);
    queue.Clear();
    queue.SetDrawHook(&recorder);
    obj.AddToQueue(&queue);
    queue.Prepare();
    EXPECT_EQ(queue.GetBlended().entries.size(), 1u);
    // The opaque list is rendered on its own first, so a draw in the wrong list shows up before
    // the blended one runs.
    queue.RenderOpaque();
    EXPECT_TRUE(recorder.draws.empty()) << "not drawn with the opaque ops";
    queue.RenderBlended();
    ASSERT_EQ(recorder.draws.size(), 1u);
    EXPECT_EQ(recorder.draws[0].material, &material);
}
