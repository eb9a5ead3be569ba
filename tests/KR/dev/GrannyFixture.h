#pragma once
// The mesh fixture with the Granny factory started over its buffer lists, and model files written
// into its scratch root.
#include "MeshFixture.h"

#include "KR/dev/meshes/krMeshFactories.h"
#include "platform/model/mdlImage.h"

#include <string>

class GrannyTest : public MeshTest {
protected:
    void SetUp() override
    {
        MeshTest::SetUp();
        KR::GrannyFactory::Init(KR::s_pDevice, vertexList.get(), indexList.get());
    }
    void TearDown() override
    {
        KR::GrannyFactory::Done();
        MeshTest::TearDown();
    }

    static void WriteModel(const std::string& path, const plat::MdlFileInfo& info)
    {
        meshtest::FileBytes file;
        file.bytes = plat::MdlWriteImage(info);
        Write(path, file);
    }
};
