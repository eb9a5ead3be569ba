/*
 * Renders the billboarded classes from eight headings into one render target, saves it as a colour
 * picture and then as a normal picture, and writes an index of where a class landed.
 * GenerateBillboards answers a request flag: under the frame and game locks it swaps device and
 * shader state for its own and walks one sorted class list twice, calling DrawClass for each name.
 * A class uses up a place only when DrawClass returns true, so both walks have to accept the same
 * classes. The state is put back at the end, even when no target could be made.
 */
#include "KR/scene/billboards/krBillboardAtlas.h"

#include "KGE/lua/luaClassManager.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/materials/krRenderObj.h"
#include "KR/dev/materials/krRenderOp.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderParams.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/scene/views/krRenderQueue.h"
#include "KR/world/renderobjects/krStateRender.h"
#include "KSL/core/crLockOrder.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crGameLock.h"
#include "KSL/data/crIni.h"
#include "KSL/fs/fsGlobal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace KR {

// Atomic because scripts set it while the render thread takes it down. Several requests before a
// drawn frame give a single run.
std::atomic<bool> g_bGenerateBillboards{false};

namespace {

constexpr const char* kGenerationEffect = "shaders/KR/genbb.fx";
constexpr int kGrannyTypeID = 23089;

// Collects every class it is shown.
class CBillboardEnum final : public KGE::IClassEnum {
public:
    void OnClass(KSL::StrID className) override { names.push_back(className); }
    std::vector<KSL::StrID> names;
};

// The rows are laid out for row vectors, with the translation in the fourth row. They are copied
// as they stand, so m.m has to hold sixteen floats in that order.
Matrix4 MatrixOf(const float (&rows)[4][4])
{
    Matrix4 m{};
    std::memcpy(m.m, rows, sizeof m.m);
    return m;
}

// Screen x = -view x, screen y = view z, depth = 0.5 view y + 0.5: the view looks along its y axis.
Matrix4 AtlasProjection()
{
    // View coordinates from -1 to 1 fill the viewport, and depth runs from 0 at view y = -1 to 1
    // at view y = 1.
    const float rows[4][4] = {{-1, 0, 0, 0}, {0, 0, 0.5f, 0}, {0, 1, 0, 0}, {0, 0, 0.5f, 1}};
    return MatrixOf(rows);
}

// Turned about the vertical by `angle`, scaled to the cell by sh across and sv up, with the box
// centre `c` (metres) in the middle.
Matrix4 CellView(float angle, float sh, float sv, const float c[3])
{
    const float ca = std::cos(angle), sa = std::sin(angle);
    // The first column gives (ca * x - sa * y) * sh, and the fourth row subtracts the same sum
    // taken for the centre, so the centre lands on 0 whatever the angle.
    const float rows[4][4] = {{ca * sh, sa * sh, 0, 0},
                              {-sa * sh, ca * sh, 0, 0},
                              {0, 0, sv, 0},
                              {-(ca * c[0] - sa * c[1]) * sh, -(sa * c[0] + ca * c[1]) * sh, -c[2] * sv, 1}};
    return MatrixOf(rows);
}

// The first state of the entity that the atlas can show: one without an animation.
int32_t StaticState(const KGE::Entity& entity)
{
    // A null name is passed over: only a name that is there but empty counts. The -1 makes
    // DrawClass leave the class out.
    for (int32_t state = 0; state < KGE::g_EntityTables.stateCount; ++state)
        if (const char* anim = entity.GetAnimFile(state); anim && !*anim)
            return state;
    return -1;
}

// What the two walks share. The target, projection and light have to be set before the first
// DrawClass. The index has to exist while colours are drawn and is not touched while normals are.
struct Generator {
    RenderDevice& device;
    ShaderParams& context;
    std::unique_ptr<IRenderQueue> queue;
    int target = -1;
    KSL::RCPtr<KSL::IIni> index;

    // One class at atlas place `place`; false when it is left out of the atlas.
    bool DrawClass(KSL::StrID className, int place, bool normals)
    {
        // None of the tests below looks at `normals`, so the second walk refuses the same classes
        // as the first and hands out the same places.
        const KGE::ClassInfo* info = KGE::FindClassInfo(className);
        if (!info || !(info->classFlags & KGE::cfHasBillboard))
            return false;
        // Four classes a row and 32 rows make 128 places, 0 to 127.
        if (place >= kBillboardCapacity) {
            KSL_PRINTF(KSL::g_catDebug, "Class %s not billboarded: no more room left in the billboard atlas\n",
                       className.c_str());
            return false;
        }
        KGE::Entity* entity = info->entity;
        const int32_t state = entity ? StaticState(*entity) : -1;
        if (state < 0) {
            KSL_PRINTF(KSL::g_catDebug, "Class %s has no static mesh state and can not not have billboard\n",
                       className.c_str());
            return false;
        }
        StateRender* render = GetStateRender(entity, state, true);
        if (!render || render->lods.empty() || !render->lods[0].mesh) {
            KSL_PRINTF(KSL::g_catDebug, "Class %s is missing render data in it's default state.\n", className.c_str());
            return false;
        }
        KSL::Point bmin, bmax;
        entity->GetStateBBox(state, bmin, bmax);
        // Flat or thin states would divide by zero: a side of at least one unit.
        const float sh = 100.0f / float(std::max((std::max(bmax.x - bmin.x, bmax.y - bmin.y)) / 2, 1));
        // Boxes are in hundredths of a metre and the view in metres, hence the 100 in both scales.
        // A box 400 wide has a half side of 200 and sh = 0.5, so its edge, 2 m from the centre,
        // lands on 1, the border of the cell. MakeCorners sizes the card from the same halves of
        // the same box, so the two must change together.
        const float sv = 100.0f / float(std::max((bmax.z - bmin.z) / 2, 1));
        const float centre[3] = {float((bmin.x + bmax.x) / 2) * 0.01f, float((bmin.y + bmax.y) / 2) * 0.01f,
                                 float((bmin.z + bmax.z) / 2) * 0.01f};

        StateRender::Lod& lod = render->lods[0];
        std::unique_ptr<IRenderObj> object(lod.mesh->CreateRenderObj());
        if (!object)
            return false;
        object->SetMesh(lod.mesh);
        // At the origin, unturned and whole, and never too small to be drawn.
        object->m_Transform = Transform();
        object->m_Transform.SetPosition({0, 0, 0});
        object->m_mWorld = object->m_Transform.ToMatrix();
        object->SetOpsSize(1.0f);
        object->SetOpsDistance(1.0f);
        Material* source = lod.materials.empty() ? nullptr : lod.materials[0].second;
        // A copy, so that the change of effect and the end of instancing stay out of the class's
        // own material. Only the first material of the first lod is used; without one a default
        // Material stands in.
        Material material = source ? Material(*source) : Material();
        material.key.effect = KSL::StrID(kGenerationEffect);
        material.DisableInstancing();
        object->SetMaterial({&material, 1});
        const float white[4] = {1, 1, 1, 1};
        object->AddShaderConstantToOps(KSL::StrID("ColorModifier"), white);
        object->ResolveAllConstantHandles();
        if (Shader* shader = material.GetShader(0)) {
            plat::FxEffect* effect = shader->GetEffect();
            const auto set = [&](const char* name, float value) {
                // A parameter without a handle is skipped.
                if (Shader::Handle handle = shader->GetFloatParam(name))
                    effect->SetFloat(handle, value);
            };
            set("TangentSpace", source && source->textures[1] != -1 ? 1.0f : 0.0f);
            set("Granny", object->GetTypeID() == kGrannyTypeID ? 1.0f : 0.0f);
            set("GenerateNMap", normals ? 1.0f : 0.0f);
        }
        // Set anew for each class drawn, as the value left by the class before would otherwise
        // still be in force.
        device.SetRenderState(plat::GfxRS::CullMode, source && (source->options & MaterialOption::kTwoSided)
                                                         ? plat::GfxCull::None
                                                         : plat::GfxCull::CCW);
        // Place 5 is column 1, row 1; its view 3 starts at pixel x = 64 * (8 + 3) = 704, y = 64.
        const int column = place % kBillboardClassesPerRow, row = place / kBillboardClassesPerRow;
        for (int k = 0; k < kBillboardViews; ++k) {
            plat::GfxViewport viewport;
            viewport.x = uint32_t(kBillboardCell * (kBillboardViews * column + k));
            viewport.y = uint32_t(kBillboardCell * row);
            viewport.width = viewport.height = kBillboardCell;
            device.SetViewport(viewport);
            // 0.7854 is an eighth of a turn in radians, so the eight views go round once in steps
            // of 45 degrees.
            context.SetMatrix(ShaderMatrix::View, CellView(float(k) * 0.7854f, sh, sv, centre));
            // Emptied first, or the view before would be drawn again into this cell.
            queue->Clear();
            object->AddToQueue(queue.get());
            queue->Prepare();
            queue->RenderOpaque();
        }
        // The object dies on return, so nothing of it may stay queued.
        queue->Clear();
        // The state goes in the upper 16 bits and the place in the lower: state 2 at place 5 is
        // stored as 131077. MakeCorners splits the value again with >> 16 and & 0xFFFF.
        if (!normals)
            index->SetInt(kBillboardIndexSection, className.c_str(), state * 65536 + place);
        return true;
    }
};

} // namespace

void GenerateBillboards()
{
    // The exchange comes first, so a request made while there is no engine, device or shader
    // parameters is dropped and not kept for a later frame.
    if (!g_bGenerateBillboards.exchange(false) || !g_pEngine || !g_pEngine->GetDevice() || !g_pShaderParams)
        return;
    // Frames are held off and the game logic waits, in the system's lock order, for the whole run.
    KSL::ServingLock frames(g_FrameLock);
    KSL::ScopedLock game(KGE::g_GameLock);
    const float threshold = cv::kr_SceneThreshold;
    if (threshold != 0.0f)
        cv::kr_SceneThreshold.SetValue(0.0f);

    CBillboardEnum classes;
    if (KGE::g_pClassManager)
        KGE::g_pClassManager->EnumClasses(&classes);
    // Sorted by their text, so that places follow from the names and not from the order of
    // enumeration.
    std::sort(classes.names.begin(), classes.names.end(),
              [](KSL::StrID a, KSL::StrID b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
    if (!KSL::FS::Exists("Write/textures"))
        KSL::FS::CreatePath("Write/textures");

    RenderDevice& device = *g_pEngine->GetDevice();
    const bool dtm = g_pTextureManager && g_pTextureManager->IsDtmEnabled();
    if (dtm)
        g_pTextureManager->EnableDtm(false);
    ShaderParams& context = *g_pShaderParams;
    // Copied whole, because the run overwrites view, projection and light values in the shared
    // parameters.
    const ShaderParams saved = context;
    Generator generator{device, context, std::unique_ptr<IRenderQueue>(CreateRenderQueue(&device, nullptr)), -1, {}};
    RenderTargetDesc desc;
    desc.width = desc.height = kBillboardAtlasSize;
    desc.depthKind = DepthKind::Surface;
    desc.depthFormat = plat::GfxFormat::D16;
    desc.name = KSL::StrID("billboards");
    generator.target = device.CreateRenderTarget(desc);
    const int previousTarget = device.GetCurrentRenderTarget();
    plat::GfxViewport previousViewport;
    device.GetDevice()->GetViewport(&previousViewport);
    if (generator.target >= 0) {
        generator.queue->SetPass(QueuePass::Scene);
        device.SetRenderTarget(generator.target);
        device.BeginScene();
        const uint32_t clear = device.GetClearColor();
        // Alpha 0 and mid-range colour stay wherever no class is drawn, in both pictures, as there
        // is no second clear before the normals.
        device.SetClearColor(0x007F7F7Fu);
        device.Clear(ClearFlags::kColour | ClearFlags::kDepth);
        device.SetClearColor(clear);
        device.SetRenderState(plat::GfxRS::AlphaBlendEnable, 0);
        context.SetMatrix(ShaderMatrix::Projection, AtlasProjection());
        context.SetVector(ShaderVector::SunDirWorld, {0, 0, -1, 1});
        context.SetVector(ShaderVector::SunColor, {1, 1, 1, 1});
        context.SetVector(ShaderVector::SkyColor, {0.5f, 0.5f, 0.5f, 1});

        // Colours first, with the index; the normals then draw over the same cells.
        generator.index = KSL::CreateIni();
        int place = 0;
        // With classes A, B and C of which B is refused, A gets place 0, B is offered 1 but leaves
        // it, and C gets 1.
        for (KSL::StrID name : classes.names)
            place += generator.DrawClass(name, place, false) ? 1 : 0;
        // Saved before the second walk, which draws over the same target.
        device.SaveRenderTarget(generator.target, kBillboardColourFile);
        generator.index->SaveToFile(kBillboardIndexFile);
        generator.index = nullptr;
        place = 0;
        for (KSL::StrID name : classes.names)
            place += generator.DrawClass(name, place, true) ? 1 : 0;
        device.SaveRenderTarget(generator.target, kBillboardNormalFile);

        device.EndScene();
        device.ApplyDefaultStates();
        // The old target is bound before the atlas target is released. The viewport has to be put
        // back too, as DrawClass leaves it on a single cell.
        device.SetRenderTarget(previousTarget, true);
        device.SetViewport(previousViewport);
        device.ReleaseRenderTarget(generator.target);
    }
    generator.queue.reset();
    context = saved;
    if (dtm)
        g_pTextureManager->EnableDtm(true);
    if (threshold != 0.0f)
        cv::kr_SceneThreshold.SetValue(threshold);
}

} // namespace KR
