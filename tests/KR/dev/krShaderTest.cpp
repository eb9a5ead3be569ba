/*
 * Runs KR::Shader through its life: creating an effect from source or from compiled bytes, looking
 * up parameters and passes, drawing, losing the device and sharing the effect with a copy. A test
 * writes an effect file through the fixture, has the shader read it by path, and then checks the
 * shader's answers or the captured log. Lookups and drawing need a created effect, so some tests
 * also check what a shader without one returns.
 */
#include "ShaderFixture.h"

#include "KSL/fs/fsMemBlock.h"
#include "tests/support/LogCapture.h"

namespace {

using KR::Shader;

// A failed creation is recorded with its path but does not stop the test, so the shader returned
// may have no effect. The 7 is the queue index that the first test reads back.
KSL::RCPtr<Shader> Make(const std::string& path)
{
    KSL::RCPtr<Shader> shader(new Shader());
    EXPECT_TRUE(shader->CreateEffectFromSource(path.c_str(), KR::ShaderVariant{}, 7)) << path;
    return shader;
}

// Reports through references to the test's own counters, because a count kept inside the binder
// would be gone once the shader deletes it. The counters must therefore outlive the binder.
class CountingBinder : public KR::IShaderData {
public:
    CountingBinder(int& binds, int& deletions, bool owned) : m_binds(binds), m_deletions(deletions), m_owned(owned) {}
    ~CountingBinder() override { ++m_deletions; }
    void BindParameters(Shader& shader) override
    {
        ++m_binds;
        // Looked up on each bind, so that the handle comes from the effect just created and not
        // from an earlier one.
        tint = shader.GetParameter("Tint", Shader::kFloatVector);
    }
    bool IsOwnedByShader() const override { return m_owned; }
    Shader::Handle tint = nullptr;

private:
    int& m_binds;
    int& m_deletions;
    bool m_owned;
};

} // namespace

TEST_F(ShaderTest, StandardParametersOfTheRightKindGetHandles)
{
    KSL::RCPtr<Shader> shader = Make(Write("standard.fx", Effect("float4x4 World[4];\n"
                                                                 "float4 View;\n" // wrong class: treated as missing
                                                                 "float FogEnd;\n"
                                                                 "float4 SunColor;\n"
                                                                 "texture DiffuseMap;\n"
                                                                 "float4 DiffuseRemap;\n"
                                                                 "texture EnvMap;\n"
                                                                 "float4 Skeleton[90];\n",
                                                                 3)));
    EXPECT_EQ(shader->GetPassCount(), 3);
    EXPECT_EQ(shader->GetQueueIndex(), 7);
    EXPECT_NE(shader->GetMatrixHandle(KR::ShaderMatrix::World), nullptr);
    EXPECT_EQ(shader->GetMatrixHandle(KR::ShaderMatrix::View), nullptr);
    // View and Projection fail for different reasons, one declared with the wrong class and the
    // other not declared, yet both give null.
    EXPECT_EQ(shader->GetMatrixHandle(KR::ShaderMatrix::Projection), nullptr);
    EXPECT_NE(shader->GetScalarHandle(KR::ShaderScalar::FogEnd), nullptr);
    EXPECT_NE(shader->GetVectorHandle(KR::ShaderVector::SunColor), nullptr);
    EXPECT_NE(shader->GetTextureHandle(KR::ShaderTexture::DiffuseMap), nullptr);
    EXPECT_NE(shader->GetTextureHandle(KR::ShaderTexture::DiffuseRemap), nullptr);
    EXPECT_NE(shader->GetEnvMapParam(), nullptr);
    // A bone takes three float4 registers, so Skeleton[90] makes 90 / 3 = 30 bones.
    EXPECT_EQ(shader->GetBoneCount(), 30);
    EXPECT_EQ(shader->GetPassIndex("p2"), 2);
    // An unknown name gives -1, because 0 is the index of a real pass.
    EXPECT_EQ(shader->GetPassIndex("p9"), -1);
    EXPECT_FALSE(shader->UsesSelfForShadowAndZPass());
}

TEST_F(ShaderTest, InstanceCountAndPriorityAreClamped)
{
    // The instance count is held to 1..32 and the priority to 0..1, and both are 1 when the effect
    // does not declare them. So 0 and -5 instances become 1 and 100 becomes 32, while priority 7
    // becomes 1 and -3 becomes 0; 12 instances lie in range and stay.
    struct Case {
        const char* declarations;
        int instances, priority;
    } cases[] = {
        {"", 1, 1},
        {"int InstancesSupported = 0;\nint ShaderPriority = 7;\n", 1, 1},
        {"int InstancesSupported = -5;\nint ShaderPriority = -3;\n", 1, 0},
        {"int InstancesSupported = 100;\nint ShaderPriority = 0;\n", 32, 0},
        {"int InstancesSupported = 12;\n", 12, 1},
    };
    for (const Case& c : cases) {
        // The cases share one file name, so the result depends on each new shader reading the
        // source afresh.
        KSL::RCPtr<Shader> shader = Make(Write("clamp.fx", Effect(c.declarations)));
        EXPECT_EQ(shader->GetInstancesSupported(), c.instances) << c.declarations;
        EXPECT_EQ(shader->GetPriority(), c.priority) << c.declarations;
    }
}

TEST_F(ShaderTest, ParameterLookupsAreCheckedByKindAndRemembered)
{
    KSL::RCPtr<Shader> shader = Make(Write("lookup.fx", Effect("float Scale;\nint Count;\nfloat4 Tint;\n")));
    const Shader::Handle scale = shader->GetParameter("Scale", Shader::kFloatScalar);
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(shader->GetParameter("Scale", Shader::kFloatScalar), scale);
    // Scale has been found as a float by now, and the remembered handle must not let a request for
    // another kind through.
    EXPECT_EQ(shader->GetParameter("Scale", Shader::kIntScalar), nullptr);
    EXPECT_NE(shader->GetParameter("Count", Shader::kIntScalar), nullptr);
    EXPECT_EQ(shader->GetParameter("Tint", Shader::kFloatMatrix), nullptr);
    EXPECT_EQ(shader->GetParameter("Missing", Shader::kFloatVector), nullptr);
    EXPECT_EQ(shader->SetFloat(scale, 2.0f), plat::GfxResult::Ok);
    // The null handle of a failed lookup can be handed to the setter, which answers Fail.
    EXPECT_EQ(shader->SetFloat(nullptr, 2.0f), plat::GfxResult::Fail);
}

TEST_F(ShaderTest, SourceSizeLimitIsInclusive)
{
    const std::string body = Effect("");
    for (size_t size : {size_t(KR::kMaxShaderSource), size_t(KR::kMaxShaderSource) + 1}) {
        // The filler is a shader comment, so it changes the size and nothing that compiles. Its
        // "//" and newline take three characters, hence the 3 subtracted. The body must be at
        // least that much shorter than the limit, or the unsigned subtraction would wrap.
        const std::string padded = body + "//" + std::string(size - body.size() - 3, 'x') + "\n";
        ASSERT_EQ(padded.size(), size);
        testsupport::LogCapture log("shader_size");
        KSL::RCPtr<Shader> shader(new Shader());
        const bool made = shader->CreateEffectFromSource(Write("big.fx", padded).c_str(), KR::ShaderVariant{}, 0);
        EXPECT_EQ(made, size == KR::kMaxShaderSource) << size;
        // The message has to appear exactly when creation is refused, so a source of just the
        // permitted size must not log it.
        EXPECT_EQ(log.Text().find("has too big source!") != std::string::npos, !made) << size;
        EXPECT_EQ(shader->GetEffect() != nullptr, made);
    }
}

TEST_F(ShaderTest, IncludesResolveFromTheIncludingFilesFolder)
{
    Write("lib/common.fh", "#include \"sub/colour.fh\"\n");
    // common.fh names sub/colour.fh relative to its own folder, which leads here. Taken relative
    // to main.fx the path would be sub/colour.fh, where nothing was written.
    Write("lib/sub/colour.fh", "float4 Tint;\n");
    KSL::RCPtr<Shader> shader = Make(Write("main.fx", "#include \"lib/common.fh\"\n" + Effect("")));
    EXPECT_NE(shader->GetParameter("Tint", Shader::kFloatVector), nullptr);

    // The capture starts after the good effect is made, so the text checked below comes from the
    // broken one.
    testsupport::LogCapture log("shader_include");
    KSL::RCPtr<Shader> broken(new Shader());
    const std::string path = Write("broken.fx", "#include \"lib/missing.fh\"\n" + Effect(""));
    EXPECT_FALSE(broken->CreateEffectFromSource(path.c_str(), KR::ShaderVariant{}, 0));
    const std::string text = log.Text();
    EXPECT_NE(text.find("Error] Cannot compile effect: scratch/fx/broken.fx:"), std::string::npos) << text;
    // The (1) is the line of the failing include, the first in the file.
    EXPECT_NE(text.find("/scratch/fx/broken.fx(1)"), std::string::npos) << "the source is named by its disk path";
    EXPECT_EQ(text.find("memory("), std::string::npos) << text;
}

TEST_F(ShaderTest, BindersAreBoundOnEveryCreationAndDeletedOnlyWhenOwned)
{
    const std::string path = Write("bound.fx", Effect("float4 Tint;\n"));
    KSL::RCPtr<Shader> shader(new Shader());
    int binds = 0, deletions = 0;
    auto* owned = new CountingBinder(binds, deletions, true);
    shader->SetShaderData(owned);
    EXPECT_EQ(binds, 0) << "nothing to bind before the effect exists";
    ASSERT_TRUE(shader->CreateEffectFromSource(path.c_str(), KR::ShaderVariant{}, 0));
    EXPECT_EQ(binds, 1);
    EXPECT_NE(owned->tint, nullptr);
    // The count is static and so not tied to this shader; only its growth by one across the next
    // creation is compared.
    const uint32_t changes = Shader::GetChangeCount();
    ASSERT_TRUE(shader->CreateEffectFromSource(path.c_str(), KR::ShaderVariant{}, 0));
    EXPECT_EQ(binds, 2) << "a re-created effect binds again";
    EXPECT_EQ(Shader::GetChangeCount(), changes + 1);

    // Deleting an owned binder when it is replaced by itself would leave the shader holding a
    // dangling pointer.
    shader->SetShaderData(owned);
    EXPECT_EQ(deletions, 0) << "the same binder again is kept";
    // This binder lives on the stack, where a delete by the shader would be invalid. It is
    // replaced below, before the shader goes away.
    CountingBinder kept(binds, deletions, false);
    shader->SetShaderData(&kept);
    EXPECT_EQ(deletions, 1) << "an owned binder is deleted when replaced";
    auto* next = new CountingBinder(binds, deletions, true);
    shader->SetShaderData(next);
    EXPECT_EQ(deletions, 1) << "a binder the shader does not own is left alone";
    // Drops the only reference, so the shader is destroyed here while it still owns the last
    // binder.
    shader.Reset();
    EXPECT_EQ(deletions, 2) << "the shader deletes its binder";
}

TEST_F(ShaderTest, DrawingCallsCheckTheirPassAndDeviceLossMarksState)
{
    KSL::RCPtr<Shader> shader = Make(Write("draw.fx", Effect("texture DiffuseMap;\n", 2)));
    EXPECT_TRUE(shader->IsStateDirty());
    ASSERT_EQ(shader->BeginShader(), plat::GfxResult::Ok);
    EXPECT_FALSE(shader->IsStateDirty());
    // A pass outside the technique is not begun, so there is nothing to commit.
    for (int pass : {-1, 2, 1}) {
        // The effect has passes 0 and 1, so -1 and 2 lie just outside. The valid pass comes last,
        // which shows that the refused ones leave the shader able to draw.
        shader->BeginPass(pass);
        EXPECT_EQ(plat::GfxOk(shader->CommitChanges()), pass == 1) << pass;
        if (pass == 1)
            shader->EndPass();
    }
    EXPECT_EQ(shader->EndShader(), plat::GfxResult::Ok);
    shader->OnLostDevice();
    EXPECT_TRUE(shader->OnResetDevice(2));
    // BeginShader had cleared the mark, so it can only be set again here by the device calls.
    EXPECT_TRUE(shader->IsStateDirty());

    KSL::RCPtr<Shader> empty(new Shader());
    EXPECT_EQ(empty->BeginShader(), plat::GfxResult::Fail);
    EXPECT_EQ(empty->GetPassIndex("p0"), -1);
}

TEST_F(ShaderTest, VariantDefinesReachTheCompiler)
{
    const std::string path = Write("defines.fx", "#ifdef DIFFUSEMAP\nfloat4 Tint;\n#endif\n"
                                                 "#if AO == 2\nfloat Scale;\n#endif\n" +
                                                     Effect("", 1));
    KR::ShaderVariant variant;
    variant.materialFlags = 0x41; // DIFFUSEMAP, AO 2
    // The plain shader is built from the same file with an empty variant. Tint missing there shows
    // that the define, and not the file, brings it into the other shader.
    KSL::RCPtr<Shader> plain = Make(path), defined(new Shader());
    ASSERT_TRUE(defined->CreateEffectFromSource(path.c_str(), variant, 0));
    EXPECT_EQ(plain->GetParameter("Tint", Shader::kFloatVector), nullptr);
    EXPECT_NE(defined->GetParameter("Tint", Shader::kFloatVector), nullptr);
    EXPECT_NE(defined->GetParameter("Scale", Shader::kFloatScalar), nullptr);
}

TEST_F(ShaderTest, CompiledFormsLoadAndCopiesShareTheEffect)
{
    // The six vectors make two bones at three registers each, and they exist only under RIM. The
    // bone count of 2 after loading thus shows that the compiled bytes carry the variant.
    const std::string path = Write("stored.fx", "#ifdef RIM\nfloat4 Skeleton[6];\n#endif\n" + Effect("", 2));
    KR::ShaderVariant variant;
    variant.materialFlags = 0x4000; // RIM
    KSL::RCPtr<Shader> compiler(new Shader());
    KSL::RCPtr<KSL::IBlock> binary;
    KSL::CreateMemBlock(binary, 4096);
    ASSERT_TRUE(compiler->CompileEffect(path.c_str(), variant, binary.Get()));
    EXPECT_EQ(compiler->GetEffect(), nullptr) << "compiling makes no effect";
    const uint32_t size = binary->GetSize();
    ASSERT_GT(size, 0u);

    KSL::RCPtr<Shader> loaded(new Shader());
    ASSERT_TRUE(loaded->LoadEffect(path.c_str(), binary->GetMemory(), size, 5, variant));
    EXPECT_EQ(loaded->GetPassCount(), 2);
    EXPECT_EQ(loaded->GetBoneCount(), 2);
    EXPECT_EQ(loaded->GetQueueIndex(), 5);

    // Half of the bytes stand for a cut-off file: loading has to fail and leave no effect behind.
    std::string damaged(static_cast<const char*>(binary->GetMemory()), size / 2);
    KSL::RCPtr<Shader> refused(new Shader());
    EXPECT_FALSE(refused->LoadEffect(path.c_str(), damaged.data(), uint32_t(damaged.size()), 0, variant));
    EXPECT_EQ(refused->GetEffect(), nullptr);

    KSL::RCPtr<Shader> copy(new Shader()), shadow(new Shader());
    loaded->SetShadowVariant(shadow);
    loaded->SetName(KSL::StrID("named.fx"));
    // The variant passed is empty, yet the copy reports 0x4000 below: it takes over the variant of
    // its source.
    copy->CopyFrom(*loaded, KR::ShaderVariant{});
    EXPECT_EQ(copy->GetEffect(), loaded->GetEffect());
    EXPECT_EQ(copy->GetQueueIndex(), 5);
    EXPECT_EQ(copy->GetShadowVariant(), shadow);
    EXPECT_EQ(copy->GetVariant().materialFlags, 0x4000u);
    EXPECT_EQ(copy->GetPassIndex("p1"), 1);
    // Released before the copy draws, so a copy that merely borrowed the effect pointer would now
    // use a destroyed effect.
    loaded.Reset();
    EXPECT_EQ(copy->BeginShader(), plat::GfxResult::Ok) << "the copy holds its own reference to the effect";
    copy->EndShader();
}
