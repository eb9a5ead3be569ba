#pragma once
// The OpenGL device ready to draw meshes: the buffer lists meshes are made in, the shader state
// cache, the mesh factory `Factory` (Init and Done) and the test's effect written into a fresh
// scratch folder.
#include "GLDeviceFixture.h"

#include "KR/dev/device/krBufferLists.h"
#include "KR/dev/shaders/krShader.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

template <class Factory>
class GLMeshDevice : public GLDevice {
protected:
    GLMeshDevice(std::string folder, std::string effectFile, const char* effect)
        : m_folder(std::move(folder)), m_effectFile(std::move(effectFile)), m_effect(effect)
    {}

    void SetUp() override
    {
        GLDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        std::ofstream(m_folder + "/" + m_effectFile, std::ios::binary) << m_effect;
        KR::Shader::InitStateCache(KR::s_pDevice);
        KR::g_pBufferDevice = KR::s_pDevice;
        vertexList.reset(KR::VertexBufferChunkedList::Create(1 << 16));
        indexList.reset(KR::IndexBufferChunkedList::Create(1 << 12));
        Factory::Init(KR::s_pDevice, vertexList.get(), indexList.get());
    }
    void TearDown() override
    {
        if (vertexList) {
            Factory::Done();
            vertexList->ReleaseAll();
            indexList->ReleaseAll();
            KR::g_pBufferDevice = nullptr;
            KR::Shader::InitStateCache(nullptr);
        }
        GLDevice::TearDown();
    }

    std::unique_ptr<KR::VertexBufferChunkedList> vertexList;
    std::unique_ptr<KR::IndexBufferChunkedList> indexList;

private:
    std::string m_folder, m_effectFile;
    const char* m_effect;
};
