// The post-processing chain: full-screen shader stages over the rendered scene, described by the
// script file kr.Postprocess names. The effect for the card class is read from the script's
// `pp_effect` table through the script core's interface (keys are never put into script text),
// its registers get render targets, and its stages are drawn in two phases: before the main
// view's blended objects and at the end of the frame.
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaCallbackScope.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"
#include "KGE/map/realms/geSceneParams.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krGpuClass.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/device/krVarChanges.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/scene/postprocessing/krPostProcessing.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/core/crGameLock.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <strings.h>
#include <utility>
#include <vector>

namespace KR {

namespace {

// Indices into the chain's registers. LoadEffect creates these four first and in this order; the
// script's own registers follow from 4.
constexpr int kRegisterScreen = 0, kRegisterScene = 1, kRegisterDepth = 2, kRegisterLinearDepth = 3;
// Both are negative, so a test for >= 0 finds a real register. They differ for a stage's resolve:
// kNoRegister skips it, kUnknownRegister resolves the stage's output in place.
constexpr int kNoRegister = -2, kUnknownRegister = -1;
constexpr uint32_t kFlagNoStereo = 0x1;

struct FormatRow {
    const char* name;
    plat::GfxFormat format;
    int creatorWord;
};

// Names are matched without regard to case. "l8" gets the same four-channel format as "a8r8g8b8".
const FormatRow kFormats[] = {
    {"a4r4g4b4", plat::GfxFormat::A4R4G4B4, 21},
    {"r5g6b5", plat::GfxFormat::R5G6B5, 21},
    {"a8r8g8b8", plat::GfxFormat::A8R8G8B8, 21},
    {"r32f", plat::GfxFormat::R32F, 114},
    {"a32b32g32r32f", plat::GfxFormat::A32B32G32R32F, 116},
    {"r16f", plat::GfxFormat::R16F, 111},
    {"a16b16g16r16f", plat::GfxFormat::A16B16G16R16F, 113},
    {"l8", plat::GfxFormat::A8R8G8B8, 21},
};

// The effect parameters post-processing shaders share; owned by their shader.
class PostShaderData final : public IShaderData {
public:
    // Looks up the handles by name; tex0 to tex3 and TexParams0 to TexParams3 belong to a stage's
    // inputs 0 to 3. RunPostProcessing tests each handle before it sets a value, so a shader may
    // lack some of them.
    void BindParameters(Shader& shader) override
    {
        params = shader.GetVectorParam("params");
        data = shader.GetVectorParam("data");
        for (int i = 0; i < 4; ++i) {
            const std::string index = std::to_string(i);
            tex[i] = shader.GetTextureParam(("tex" + index).c_str());
            texParams[i] = shader.GetVectorParam(("TexParams" + index).c_str());
        }
        noise = shader.GetTextureParam("noise_norm");
        sunBeams = shader.GetVectorParam("SunBeamsParams");
    }
    bool IsOwnedByShader() const override { return true; }

    Shader::Handle params = nullptr, data = nullptr, tex[4] = {}, texParams[4] = {}, noise = nullptr,
                   sunBeams = nullptr;
};

struct GridKey {
    int width, height;
    // Orders by width, then height, so that two sizes count as the same map key only when both are
    // equal.
    bool operator<(const GridKey& other) const
    {
        return width != other.width ? width < other.width : height < other.height;
    }
};

// The state that loading and drawing share. Registers, stages and split belong to the loaded
// effect and are rebuilt by each load; the free targets, declaration, noise texture and grids
// outlive it.
struct Chain {
    std::vector<PostProcRegister> registers;
    std::vector<PostProcStage> stages;
    // Index of the first stage of the end-of-frame phase. At 0 the earlier phase has nothing to
    // draw.
    size_t split = 0;
    // Device slots left by earlier effects. They stay allocated until AllocatePostProcTarget hands
    // them out again or they are released.
    std::vector<int> freeTargets;
    plat::GfxVertexDecl* declaration = nullptr;
    TextureId noise = kNoTexture;
    std::map<GridKey, std::vector<float>> grids;
    // The subdivision the cached grids were built with; BuildPostProcGrid drops them all when the
    // variable no longer matches.
    int gridSubdivision = -1;
};

Chain& TheChain()
{
    static Chain chain;
    return chain;
}

// Reads fields of the table on top of the stack; a missing or mistyped field gives its default.
class TableReader {
public:
    // The index should be absolute, from lua_gettop: a relative one would point at something else
    // once the caller pushes more values. Each read pops what it pushed, so the stack keeps its
    // height.
    TableReader(lua_State* L, int index) : m_L(L), m_index(index) {}

    std::string String(const char* key) const
    {
        lua_getfield(m_L, m_index, key);
        // The type is checked first because lua_tostring would also accept a number and turn it
        // into a string in place. A number here therefore reads as empty.
        const char* text = lua_type(m_L, -1) == LUA_TSTRING ? lua_tostring(m_L, -1) : nullptr;
        // Copied before the pop, after which Lua may collect the string.
        std::string value = text ? text : "";
        lua_pop(m_L, 1);
        return value;
    }
    // Script numbers are integers; fractions come as text.
    float Float(const char* key) const
    {
        // A number and the text "0.5" both work; text that does not start with a number gives 0,
        // like a missing field.
        lua_getfield(m_L, m_index, key);
        float value = 0.0f;
        if (lua_type(m_L, -1) == LUA_TNUMBER)
            value = float(lua_tonumber(m_L, -1));
        else if (lua_type(m_L, -1) == LUA_TSTRING)
            value = std::strtof(lua_tostring(m_L, -1), nullptr);
        lua_pop(m_L, 1);
        return value;
    }
    int Int(const char* key) const { return KSL::SaturateToInt32(Float(key)); }
    bool Bool(const char* key) const
    {
        lua_getfield(m_L, m_index, key);
        // This is Lua's own truth: nil and false are false, while 0 and the empty string are true.
        const bool value = lua_toboolean(m_L, -1) != 0;
        lua_pop(m_L, 1);
        return value;
    }
    bool Has(const char* key) const
    {
        lua_getfield(m_L, m_index, key);
        const bool present = !lua_isnil(m_L, -1);
        lua_pop(m_L, 1);
        return present;
    }

private:
    lua_State* m_L;
    int m_index;
};

// Handles the empty name itself, so that an input left blank does not log an unknown register.
int StageRegister(const std::string& name)
{
    return name.empty() ? kUnknownRegister : FindPostProcRegister(name.c_str());
}

// A shader that already has data keeps it, so stages and later loads can share one shader.
// RunPostProcessing casts the data back to PostShaderData, so shaders used in stages must carry
// that type.
void GiveShaderItsBinder(Shader* shader)
{
    if (shader && !shader->GetShaderData())
        shader->SetShaderData(new PostShaderData());
}

} // namespace

// The result refers to one row per thread, which the next call on that thread overwrites. Use it
// or copy it before looking up another format.
const PostProcFormatRow& LookupPostProcFormat(const char* name, plat::GfxFormat mainFormat)
{
    static thread_local PostProcFormatRow row;
    // The fallback for a null, empty or unknown name: the main target's format, with its number as
    // the creator word.
    row = {mainFormat, int(mainFormat)};
    if (name)
        for (const FormatRow& entry : kFormats)
            if (strcasecmp(entry.name, name) == 0)
                row = {entry.format, entry.creatorWord};
    return row;
}

// The name must not be null. Registers are searched first, then "#none"; any other name is logged
// and gives kUnknownRegister, so the caller can go on.
int FindPostProcRegister(const char* name)
{
    const std::vector<PostProcRegister>& registers = TheChain().registers;
    for (size_t i = 0; i < registers.size(); ++i)
        if (registers[i].name == name)
            return int(i);
    if (std::string(name) == "#none")
        return kNoRegister;
    KSL_PRINTF(KSL::g_catKR, "Unknown post-processing register %s!\n", name);
    return kUnknownRegister;
}

// Prefers a parked target to a new one. A negative result means failure, which is also what a
// missing device gives; otherwise the slot belongs to the caller, who has to record it in a
// register for it to be parked or released later.
int AllocatePostProcTarget(int width, int height, const PostProcFormatRow& row)
{
    RenderDevice* device = g_pEngine ? g_pEngine->GetDevice() : nullptr;
    if (!device)
        return -1;
    std::vector<int>& free = TheChain().freeTargets;
    for (size_t i = free.size(); i-- > 0;) {
        int w = 0, h = 0;
        // Size and format must match exactly, since stages take their texel sizes and grid from
        // the target's real size.
        if (device->GetRenderTargetSize(free[i], w, h) && w == width && h == height &&
            device->GetRenderTargetFormat(free[i]) == row.format) {
            const int slot = free[i];
            // The last entry fills the gap, as the order of the free slots does not matter.
            free[i] = free.back();
            free.pop_back();
            return slot;
        }
    }
    RenderTargetDesc desc;
    desc.width = width;
    desc.height = height;
    desc.kind = TargetKind::Texture;
    desc.depthKind = DepthKind::None;
    desc.creatorWord = row.creatorWord;
    desc.colourFormat = row.format;
    desc.depthFormat = plat::GfxFormat::D16;
    desc.creatorIndex = 0;
    return device->CreateRenderTarget(desc);
}

// Gives the full-screen grid for a target size as x, y, u, v per vertex and six vertices per cell,
// building it on first use. Subdivision 1 gives 24 floats, subdivision 4 gives 16 cells and 384
// floats. The reference survives the adding of other sizes, but not a change of the subdivision.
const std::vector<float>& BuildPostProcGrid(int width, int height)
{
    Chain& chain = TheChain();
    const int asked = cv::kr_PostProcSubdivison;
    if (asked != chain.gridSubdivision) {
        chain.grids.clear();
        chain.gridSubdivision = asked;
    }
    const int cells = asked;
    std::vector<float>& grid = chain.grids[{width, height}];
    // With a subdivision of 0 or less the grid stays empty, and RunPostProcessing then skips the
    // draw call.
    if (!grid.empty() || cells <= 0)
        return grid;
    // Clip space is 2 wide, so 1 / width is half a pixel: at width 800 a pixel is 0.0025 and dx is
    // 0.00125. The shift left and up by that much lines texels up with pixels under Direct3D 9
    // rules.
    const float dx = 1.0f / float(width), dy = 1.0f / float(height), c = float(cells);
    for (int r = 0; r < cells; ++r)
        for (int k = 0; k < cells; ++k) {
            const float x0 = 2.0f * float(k) / c - 1.0f - dx, x1 = 2.0f * float(k + 1) / c - 1.0f - dx;
            const float y0 = 1.0f + dy - 2.0f * float(r) / c, y1 = 1.0f + dy - 2.0f * float(r + 1) / c;
            const float u0 = float(k) / c, u1 = float(k + 1) / c, v0 = float(r) / c, v1 = float(r + 1) / c;
            const float cell[6][4] = {{x0, y0, u0, v0}, {x1, y0, u1, v0}, {x0, y1, u0, v1},
                                      {x0, y1, u0, v1}, {x1, y0, u1, v0}, {x1, y1, u1, v1}};
            for (const auto& vertex : cell)
                grid.insert(grid.end(), vertex, vertex + 4);
        }
    return grid;
}

const std::vector<PostProcRegister>& GetPostProcRegisters()
{
    return TheChain().registers;
}

const std::vector<PostProcStage>& GetPostProcStages()
{
    return TheChain().stages;
}

size_t GetPostProcPhaseSplit()
{
    return TheChain().split;
}

void InitPostProcessing()
{
    RenderTrace::Step("InitPostProcessing");
    Chain& chain = TheChain();
    RenderDevice* device = g_pEngine ? g_pEngine->GetDevice() : nullptr;
    // Two Float2 at offsets 0 and 8 make a 16-byte vertex. This has to agree with the four floats
    // per vertex in BuildPostProcGrid and the stride in RunPostProcessing.
    const plat::GfxVertexElement elements[] = {
        {0, 0, plat::GfxDeclType::Float2, 0, plat::GfxDeclUsage::Position, 0},
        {0, 8, plat::GfxDeclType::Float2, 0, plat::GfxDeclUsage::TexCoord, 0},
        plat::GfxDeclEnd,
    };
    // An existing declaration is kept, so a second call creates nothing new. Without a device, or
    // when creation fails, the pointer stays null and the error is logged.
    if (!chain.declaration &&
        (!device || plat::GfxFailed(device->CreateVertexDeclaration(elements, &chain.declaration)))) {
        chain.declaration = nullptr;
        KSL_ERROR(KSL::g_catKR, "%s",
                  "[[KGE_1650][You need a supported DX9-compatible video card with a recent "
                  "driver to play this game. Check our web site for a list of supported "
                  "chipsets.][]]");
    }
    if (g_pTextureManager)
        chain.noise = g_pTextureManager->GetTextureId(TextureLoadMode::Static, "textures/noise_norm.dds");
}

// Replaces the whole chain: parks the old effect's targets, clears registers, stages and
// predicates, runs the script and loads the effect that matches the card class. The game lock is
// held throughout because the script state is used. With no file name, or no matching effect, the
// chain stays empty and RunPostProcessing does nothing.
void Engine::LoadPostProcessing(const char* fileName)
{
    RenderTrace::Step("LoadPostProcessing");
    KSL::ScopedLock gameLock(KGE::g_GameLock);
    m_postProcessFile = fileName ? fileName : "";
    Chain& chain = TheChain();
    int width = 0, height = 0;
    m_pDevice->GetRenderTargetSize(m_nMainTarget, width, height);
    const plat::GfxFormat mainFormat = m_pDevice->GetRenderTargetFormat(m_nMainTarget);

    // Starts past "#screen", whose slot 0 stands for the main target and is not the chain's to
    // give away. The slot test leaves out the depth registers, which hold 0, and a scene register
    // still at -1. Parking instead of releasing lets the next effect reuse targets of the same
    // size and format.
    for (size_t i = kRegisterScene; i < chain.registers.size(); ++i)
        if (chain.registers[i].kind != PostProcRegister::kTexture && chain.registers[i].slot > 0) {
            m_pDevice->SetRenderTargetName(chain.registers[i].slot, KSL::StrID("pp_postproc"));
            chain.freeTargets.push_back(chain.registers[i].slot);
        }
    chain.registers.clear();
    chain.stages.clear();
    chain.split = 0;
    // The old stages held indices into these predicates, so both go together. It happens before
    // the script runs, so that predicates the script sets are not wiped.
    ClearPostProcPredicates();

    lua_State* L = KGE::g_pLuaState;
    if (!L || !fileName || !*fileName)
        return;
    {
        // The chain is half rebuilt while its script runs.
        KGE::ScriptCallbackScope scope("the post-processing script");
        KGE::LuaDoFile(fileName, true);
    }
    // LoadEffect returns early in several places with values still on the stack; going back to
    // this height cleans up after all of them.
    const int top = lua_gettop(L);
    lua_getglobal(L, "pp_effect");
    const int effects = lua_gettop(L);
    const std::string gpuClass = GetCurrentGPUClass().c_str();
    bool found = false;
    int effectCount = 0;
    if (lua_istable(L, effects) && !KGE::LuaArgs::ListLength(L, effects, effectCount))
        KSL_ERROR(KSL::g_catKR, "Post processing: pp_effect: %s\n", KGE::LuaArgs::kListLengthCountsHoles);
    if (lua_istable(L, effects)) {
        // The first entry for this card class wins. It is left on top of the stack, where
        // LoadEffect gets its index from; the others are popped.
        for (int i = 1; i <= effectCount && !found; ++i) {
            lua_rawgeti(L, effects, i);
            if (lua_istable(L, -1) && TableReader(L, lua_gettop(L)).String("renderpath") == gpuClass)
                found = true;
            else
                lua_pop(L, 1);
        }
    }
    if (found)
        LoadEffect(L, lua_gettop(L), width, height, mainFormat);
    lua_settop(L, top);
    // The table is dropped, so a later file that defines no pp_effect cannot pick up this one.
    lua_pushnil(L);
    lua_setglobal(L, "pp_effect");
}

// Builds the registers first and the stages after them, because stages refer to registers by
// index. If a target cannot be had it returns before any stage exists, so nothing is drawn; the
// registers made so far stay listed, and the next load parks their targets.
void Engine::LoadEffect(lua_State* L, int effect, int width, int height, plat::GfxFormat mainFormat)
{
    Chain& chain = TheChain();
    const TableReader reader(L, effect);
    lua_getfield(L, effect, "stages");
    const int stages = lua_gettop(L);
    if (!lua_istable(L, stages))
        return;
    // An effect whose first stage names no output counts as having nothing to draw, and no targets
    // are allocated for it.
    lua_rawgeti(L, stages, 1);
    const bool firstStageDraws = lua_istable(L, -1) && !TableReader(L, lua_gettop(L)).String("output").empty();
    lua_pop(L, 1);
    if (!firstStageDraws)
        return;

    // The order must match the kRegister constants. Slot 0 stands for the main target when stages
    // run, and the scene's slot is -1 until its allocation succeeds.
    chain.registers = {{PostProcRegister::kRenderTarget, 0, kNoTexture, "#screen"},
                       {PostProcRegister::kRenderTarget, -1, kNoTexture, "#scene"},
                       {PostProcRegister::kDepth, 0, kNoTexture, "#depth"},
                       {PostProcRegister::kLinearDepth, 0, kNoTexture, "#linear_depth"}};
    const PostProcFormatRow& defaultRow = LookupPostProcFormat(nullptr, mainFormat);
    int scene = cv::kr_TestPostProcAllocationFailure ? -1 : AllocatePostProcTarget(width, height, defaultRow);
    // The test variable resets itself, so it fails one load and the next one allocates normally.
    if (cv::kr_TestPostProcAllocationFailure) {
        cv::kr_TestPostProcAllocationFailure.SetValue(0);
        g_bResourceFailure = true;
    }
    if (scene < 0) {
        KSL_ERROR(
            KSL::g_catKR,
            "Post processing: allocation of render target for the scene 'pp_scene' failed for resolution %d x %d\n",
            width, height);
        return;
    }
    m_pDevice->SetRenderTargetName(scene, KSL::StrID("pp_scene"));
    chain.registers[kRegisterScene].slot = scene;

    const plat::GfxCaps largest = m_pDevice->GetDevice() ? m_pDevice->GetDevice()->GetDeviceCaps() : plat::GfxCaps{};
    lua_getfield(L, effect, "registers");
    const int registers = lua_gettop(L);
    if (lua_istable(L, registers)) {
        lua_pushnil(L);
        while (lua_next(L, registers)) {
            // The key's type is tested before lua_tostring reads it: converting a numeric key in
            // place would confuse lua_next. The key also has to stay on the stack, so only the
            // value is popped between steps.
            if (lua_type(L, -2) != LUA_TSTRING || !lua_istable(L, -1)) {
                lua_pop(L, 1);
                continue;
            }
            const std::string key = lua_tostring(L, -2);
            const TableReader fields(L, lua_gettop(L));
            const float size = fields.Float("size");
            const int divisor = fields.Int("size_div");
            PostProcRegister reg{PostProcRegister::kRenderTarget, 0, kNoTexture, key};
            // A register without any size is a texture read from disk; it takes no render target.
            if (divisor == 0 && size == 0.0f) {
                reg.kind = PostProcRegister::kTexture;
                if (g_pTextureManager)
                    reg.texture =
                        g_pTextureManager->GetTextureId(TextureLoadMode::Static, fields.String("texture").c_str());
                chain.registers.push_back(reg);
                lua_pop(L, 1);
                continue;
            }
            // A divisor takes precedence over a size factor. With a main width of 1920, size_div 4
            // gives 480 and size 0.5 gives 960. The lower limit of 1 catches results such as 3 / 4
            // = 0.
            const int w = std::max(divisor != 0 ? width / divisor : KSL::SaturateToInt32(float(width) * size), 1);
            const int h = std::max(divisor != 0 ? height / divisor : KSL::SaturateToInt32(float(height) * size), 1);
            // Sizes come from the effect's script: one beyond the card's largest texture is refused by
            // name here instead of reaching the device as a failed resource.
            if (uint32_t(w) > largest.maxTextureWidth || uint32_t(h) > largest.maxTextureHeight) {
                KSL_ERROR(KSL::g_catKR,
                          "Post processing: register '%s' asks for %d x %d, larger than the largest texture %u x %u\n",
                          key.c_str(), w, h, largest.maxTextureWidth, largest.maxTextureHeight);
                // The walk ends here, so the key goes along with the value.
                lua_pop(L, 2);
                return;
            }
            const std::string format = fields.String("format");
            reg.slot = AllocatePostProcTarget(w, h, LookupPostProcFormat(format.c_str(), mainFormat));
            if (reg.slot < 0) {
                KSL_ERROR(KSL::g_catKR, "Post processing: RT allocation failed for '%s'\n", key.c_str());
                lua_pop(L, 2);
                return;
            }
            m_pDevice->SetRenderTargetName(reg.slot, KSL::StrID(("pp_" + key).c_str()));
            // lua_next has no fixed order, so the index of a script register can differ between
            // loads; stages find it by name.
            chain.registers.push_back(reg);
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);

    // The shader in force while the stages are read: it starts as the effect's fxfile and stays
    // until a stage names another, so a stage without a shader uses the one before it.
    KSL::RCPtr<Shader> current;
    const std::string fxfile = reader.String("fxfile");
    if (!fxfile.empty() && m_pShaderCache) {
        m_pShaderCache->GetDefaultShader(current, ("shaders/" + fxfile).c_str());
        GiveShaderItsBinder(current.Get());
    }
    int scopePredicate = -1;
    int stageCount = 0;
    if (!KGE::LuaArgs::ListLength(L, stages, stageCount))
        KSL_ERROR(KSL::g_catKR, "Post processing: stages: %s\n", KGE::LuaArgs::kListLengthCountsHoles);
    for (int s = 1; s <= stageCount; ++s) {
        // Counts every entry of the list from 0, including phase markers and entries that are
        // skipped. It is also the default pass: the third entry uses pass 2 unless it names one.
        const int position = s - 1;
        lua_rawgeti(L, stages, s);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        const TableReader stage(L, lua_gettop(L));
        const std::string shaderName = stage.String("shader");
        if (!shaderName.empty()) {
            // Cleared first, so a shader that fails to load does not leave the previous one in
            // use. The stages that follow then have no shader, and RunPostProcessing skips them
            // until an entry names a valid one.
            current = nullptr;
            if (m_pShaderCache)
                m_pShaderCache->GetDefaultShader(current, shaderName.c_str());
            if (current && !current->GetEffect())
                current = nullptr;
            if (current)
                GiveShaderItsBinder(current.Get());
            else
                KSL_ERROR(KSL::g_catKR, "Invalid shader in post processing effect in stage %d - %s!\n", position,
                          shaderName.c_str());
        }
        const std::string marker = stage.String("phase_marker");
        const std::string output = stage.String("output");
        if (!marker.empty()) {
            if (marker != "solid")
                KSL_ERROR(KSL::g_catKR, "Unsupported phase '%s' in post-processing specified!", marker.c_str());
            // Stages recorded so far run before the blended objects, later ones at the end of the
            // frame. A marker after two stages gives 2. The marker entry itself draws nothing,
            // even if it names an output.
            chain.split = chain.stages.size();
        } else if (!output.empty()) {
            PostProcStage record;
            record.shader = current;
            record.output = FindPostProcRegister(output.c_str());
            const std::string resolve = stage.String("resolve");
            // A missing resolve is not an error, so it is not looked up and not logged.
            record.resolve = resolve.empty() ? kUnknownRegister : FindPostProcRegister(resolve.c_str());
            lua_getfield(L, lua_gettop(L), "inputs");
            // Entries that are not strings leave the input at the record's default, and list
            // entries past the fourth are not read.
            if (lua_istable(L, -1))
                for (int j = 0; j < 4; ++j) {
                    lua_rawgeti(L, -1, j + 1);
                    if (lua_type(L, -1) == LUA_TSTRING)
                        record.inputs[j] = StageRegister(lua_tostring(L, -1));
                    lua_pop(L, 1);
                }
            lua_pop(L, 1);
            record.name = stage.String("name");
            record.pass = position;
            const std::string pass = stage.String("pass");
            if (!pass.empty() && current) {
                record.pass = current->GetPassIndex(pass.c_str());
                // A negative pass is kept in the record: the stage then draws nothing, but its
                // resolve still takes place.
                if (record.pass < 0)
                    KSL_ERROR(KSL::g_catKR, "Unknown pass name for post-processing stage %d for shader %s - %s!\n",
                              position, current->GetName().c_str(), pass.c_str());
            }
            if (stage.Bool("noStereo"))
                record.flags |= kFlagNoStereo;
            const std::string predicate = stage.String("predicate");
            if (!predicate.empty()) {
                // A stage's own predicate replaces the scope's for that stage, and its
                // beginPredicate and endPredicate are then not read.
                record.predicate = GetOrCreatePostProcPredicate(predicate.c_str());
            } else {
                const std::string begin = stage.String("beginPredicate");
                // Opens a scope that covers this stage and those after it. While one is open,
                // another beginPredicate is ignored, so scopes do not nest.
                if (scopePredicate < 0 && !begin.empty())
                    scopePredicate = GetOrCreatePostProcPredicate(begin.c_str());
                record.predicate = scopePredicate;
                // Closed only after this stage has taken the predicate, so the stage with
                // endPredicate is still inside the scope.
                if (scopePredicate >= 0 && !stage.String("endPredicate").empty())
                    scopePredicate = -1;
            }
            chain.stages.push_back(std::move(record));
        }
        lua_pop(L, 1);
    }
}

// Draws the stages of one phase: refreshes the scene copy, then for each enabled stage binds its
// inputs, draws the grid into its output and resolves the result for later stages to read.
void Engine::RunPostProcessing(int phase)
{
    RenderTrace::Step(phase == 0 ? "RunPostProcessing(0)" : "RunPostProcessing(1)");
    Chain& chain = TheChain();
    if (!cv::kr_EnablePostprocess || cv::kr_Wireframe || chain.stages.empty() || chain.registers.empty())
        return;
    size_t first = 0, end = chain.stages.size();
    // With phases switched off, phase 0 draws nothing and phase 1 draws the whole chain. With them
    // on, five stages and a split of 2 give stages 0 and 1 to phase 0 and stages 2 to 4 to phase
    // 1.
    if (cv::kr_PostProcPhases == 0) {
        if (phase == 0)
            return;
    } else if (phase == 0) {
        end = chain.split;
    } else {
        first = chain.split;
    }
    if (first >= end)
        return;
    RenderTrace::Step("Engine::RunPostProcessingStages");

    const int32_t t = m_nSceneTime;
    // Time in seconds that starts over every ten, which keeps the float precise: 12345 gives
    // 2.345.
    const float seconds = float(t % 10000) * 0.001f;
    if (RenderTarget* main = m_pDevice->GetRenderTarget(m_nMainTarget)) {
        main->Resolve();
        main->ResolveDepth();
    }
    m_pDevice->CopyRenderTarget(chain.registers[kRegisterScene].slot);
    float params[4] = {};
    KGE::IRealm* realm = KGE::GameObject::GetRealm();
    if (KGE::SceneParams* scene = realm ? realm->GetSceneParams() : nullptr) {
        // The scene's ranges are evaluated at the scene time under their lock. They hold
        // thousandths, so 500 reaches the shader as 0.5.
        std::lock_guard lock(scene->lock);
        for (int i = 0; i < 4; ++i)
            params[i] = float(KSL::LerpRange::Eval(scene->postProcessing[i], t)) * 0.001f;
    }

    // Turns a register index into a device slot, with 0 meaning the main target. The index is not
    // checked here, so callers rule out negative ones first.
    auto slotOf = [&](int reg) {
        return chain.registers[size_t(reg)].slot == 0 ? m_nMainTarget : chain.registers[size_t(reg)].slot;
    };
    Shader* current = nullptr;
    for (size_t i = first; i < end; ++i) {
        const PostProcStage& stage = chain.stages[i];
        // The bit is read at every run, so a script's switch takes effect without loading the
        // effect again.
        if ((stage.predicate >= 0 && !GetPostProcPredicateBit(stage.predicate)) ||
            ((stage.flags & kFlagNoStereo) && m_pDevice->IsStereoActivated()))
            continue;
        Shader* shader = stage.shader.Get();
        // Stages in a row with the same shader share one BeginShader and EndShader, and the values
        // that hold for the whole frame are set once for the group.
        if (shader != current) {
            if (current)
                current->EndShader();
            current = shader;
            if (current) {
                current->BeginShader();
                current->SetFrameParams();
                if (auto* data = static_cast<PostShaderData*>(current->GetShaderData()); data && data->params)
                    current->GetEffect()->SetVector(data->params, params);
            }
        }
        if (!current)
            continue;
        // A stage whose output is unknown draws nothing, but may still resolve below.
        if (stage.output >= 0) {
            const int outputSlot = slotOf(stage.output);
            int w = 1, h = 1;
            m_pDevice->GetRenderTargetSize(outputSlot, w, h);
            auto* data = static_cast<PostShaderData*>(current->GetShaderData());
            plat::FxEffect* effect = current->GetEffect();
            // The size is that of the output, not of an input, so it changes from stage to stage.
            const float size[4] = {float(w), float(h), seconds, 0.0f};
            if (data && data->data)
                effect->SetVector(data->data, size);
            const std::vector<float>& grid = BuildPostProcGrid(w, h);
            for (int j = 0; j < 4; ++j) {
                const int reg = stage.inputs[j];
                if (reg < 0 || size_t(reg) >= chain.registers.size() || !data)
                    continue;
                const PostProcRegister& input = chain.registers[size_t(reg)];
                const int slot = slotOf(reg);
                plat::GfxTexture* texture = nullptr;
                switch (input.kind) {
                case PostProcRegister::kRenderTarget: texture = m_pDevice->GetRenderTargetTexture(slot); break;
                case PostProcRegister::kTexture:
                    texture = g_pTextureManager ? g_pTextureManager->GetTexture(input.texture) : nullptr;
                    break;
                case PostProcRegister::kDepth: texture = m_pDevice->GetRenderTargetDepthTexture(slot); break;
                // Linear depth comes from the engine's own texture; the slot of its register is
                // not used for it.
                default: texture = m_pLinearDepth; break;
                }
                if (data->tex[j])
                    current->SetTexture(data->tex[j], texture);
                int iw = 1, ih = 1;
                // The size of one texel, set for render targets only: a 512 x 256 input gives
                // about 0.00195 and 0.0039.
                if (data->texParams[j] && input.kind == PostProcRegister::kRenderTarget &&
                    m_pDevice->GetRenderTargetSize(slot, iw, ih)) {
                    const float texel[4] = {1.0f / float(iw), 1.0f / float(ih), 0.0f, 0.0f};
                    effect->SetVector(data->texParams[j], texel);
                }
            }
            if (data && data->noise && chain.noise != kNoTexture && g_pTextureManager)
                current->SetTexture(data->noise, g_pTextureManager->GetTexture(chain.noise));
            if (data && data->sunBeams) {
                const Float4 sun = SunScreenPosition();
                const float value[4] = {sun.x, sun.y, sun.z, sun.w};
                effect->SetVector(data->sunBeams, value);
            }
            m_pDevice->SetRenderTarget(outputSlot);
            const bool passValid = stage.pass >= 0 && stage.pass < current->GetPassCount();
            if (passValid)
                current->BeginPass(stage.pass);
            current->CommitChanges();
            m_pDevice->SetVertexDeclaration(chain.declaration);
            // A triangle is three vertices of four floats, so 12 floats: a grid of 24 gives 2
            // triangles. The 16 is the vertex size in bytes.
            if (passValid && !grid.empty())
                m_pDevice->DrawPrimitiveUP(plat::GfxPrimitive::TriangleList, uint32_t(grid.size() / 12), grid.data(),
                                           16);
            if (passValid)
                current->EndPass();
        }
        if (stage.resolve == kNoRegister)
            continue;
        const int outputSlot = stage.output >= 0 ? slotOf(stage.output) : -1;
        // A resolve that names a different target copies into it. Without one, or when it names
        // the output itself, the output is resolved in place.
        if (stage.resolve >= 0 && slotOf(stage.resolve) != outputSlot) {
            m_pDevice->CopyRenderTarget(slotOf(stage.resolve));
        } else if (outputSlot >= 0) {
            if (RenderTarget* target = m_pDevice->GetRenderTarget(outputSlot))
                target->Resolve();
        }
    }
    // The loop ends a shader only when another replaces it, so the last one is still open here.
    if (current)
        current->EndShader();
    // Effects would keep the registers' target textures alive through a device reset.
    for (size_t i = first; i < end; ++i)
        if (Shader* shader = chain.stages[i].shader.Get())
            if (auto* data = static_cast<PostShaderData*>(shader->GetShaderData()))
                for (Shader::Handle texture : data->tex)
                    if (texture)
                        shader->SetTexture(texture, nullptr);
    m_pDevice->SetRenderState(plat::GfxRS::ZEnable, 1);
}

// Gives the sun's place on the screen in texture coordinates, for the shaders that have
// SunBeamsParams.
Float4 Engine::SunScreenPosition()
{
    ShaderParams* context = g_pShaderParams ? g_pShaderParams : m_pShaderParams;
    const Float4 d = context->GetViewSpaceDir();
    // The sun lies against this direction, so a clearly positive z puts it behind the view. The x
    // of -20 is far outside the 0 to 1 range of the screen.
    if (d.z > 0.2f)
        return {-20.0f, 0.0f, 0.0f, 1.0f};
    const float* m = context->GetMatrix(ShaderMatrix::Projection).m;
    // A point 2000 units from the eye towards the sun, which the loop below projects with w taken
    // as 1.
    const float v[3] = {-2000.0f * d.x, -2000.0f * d.y, -2000.0f * d.z};
    float p[4];
    for (int c = 0; c < 4; ++c)
        p[c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c] + m[12 + c];
    // Maps -1..1 to 0..1 and flips y, since texture rows run downwards: 0.5, 0.5 after the
    // division becomes 0.75, 0.25. The z is passed on undivided.
    return {(p[0] / p[3] + 1.0f) * 0.5f, (1.0f - p[1] / p[3]) * 0.5f, p[2], 1.0f};
}

// Gives the targets in use and the parked ones back to the device. The stages stay, but without
// registers RunPostProcessing returns at once, so the effect has to be loaded again before it
// draws.
void Engine::ReleasePostProcTargets()
{
    Chain& chain = TheChain();
    // As in LoadPostProcessing, the main target and the depth registers hold no slot of the
    // chain's own.
    for (size_t i = kRegisterScene; i < chain.registers.size(); ++i)
        if (chain.registers[i].kind != PostProcRegister::kTexture && chain.registers[i].slot > 0)
            m_pDevice->ReleaseRenderTarget(chain.registers[i].slot);
    chain.registers.clear();
    for (int slot : chain.freeTargets)
        m_pDevice->ReleaseRenderTarget(slot);
    chain.freeTargets.clear();
}

void Engine::ShutdownPostProcessing()
{
    RenderTrace::Step("ShutdownPostProcessing");
    Chain& chain = TheChain();
    if (chain.declaration) {
        chain.declaration->Release();
        // Cleared so that InitPostProcessing creates a new declaration if it is called again.
        chain.declaration = nullptr;
    }
    // Drops the references the stages hold on their shaders.
    chain.stages.clear();
    for (size_t i = chain.freeTargets.size(); i-- > 0;)
        if (m_pDevice)
            m_pDevice->ReleaseRenderTarget(chain.freeTargets[i]);
    chain.freeTargets.clear();
    chain.registers.clear();
    chain.grids.clear();
    chain.split = 0;
    if (g_pTextureManager && chain.noise != kNoTexture)
        g_pTextureManager->ReleaseTexture(chain.noise);
    // Forgets the released id, so a second shutdown does not release it twice.
    chain.noise = kNoTexture;
    m_postProcessFile.clear();
    m_bPostProcessLoaded = false;
}

} // namespace KR
