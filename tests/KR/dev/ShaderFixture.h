#pragma once
// A null render device with a file-system root in the working folder, a shader parameter context in
// force (as the engine's initialisation installs one before any shader exists), and effects written
// for the test under scratch/fx/.
#include "NullDeviceFixture.h"

#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderParams.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"

#include <filesystem>
#include <fstream>
#include <string>

class ShaderTest : public NullRenderDevice {
protected:
    void SetUp() override
    {
        NullRenderDevice::SetUp();
        std::filesystem::remove_all("scratch/fx");
        std::filesystem::create_directories("scratch/fx");
        KSL::RCPtr<KSL::IFileSystem> root;
        ASSERT_EQ(KSL::CreateNativeFS(root), nullptr);
        KSL::FS::SetRoot(root);
        KR::Shader::InitStateCache(KR::s_pDevice);
        KR::Shader::SetParameterContext(&m_frameContext);
    }
    void TearDown() override
    {
        KR::Shader::SetParameterContext(nullptr);
        KR::Shader::InitStateCache(nullptr);
        KSL::FS::Shutdown();
        NullRenderDevice::TearDown();
    }
    // Writes the file and answers its path for the engine's file system.
    static std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = "scratch/fx/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // An effect of `passes` passes after the declarations given.
    static std::string Effect(const std::string& declarations, int passes = 1)
    {
        std::string text = declarations + "vertexshader VS { void main() { gl_Position = gfx_Position; } }\n"
                                          "pixelshader PS { void main() { gfx_Color = vec4(1.0); } }\n"
                                          "technique Main {\n";
        for (int i = 0; i < passes; ++i)
            text += "    pass p" + std::to_string(i) + " { VertexShader = VS; PixelShader = PS; }\n";
        return text + "}\n";
    }

private:
    KR::ShaderParams m_frameContext;
};
