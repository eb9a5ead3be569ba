#include "KR/dev/krGrannyRenderObj.h"

namespace KR {

std::atomic<int> g_GrannyBufferIndex{0};

GrannyRenderObj::~GrannyRenderObj()
{
    ReleaseMesh();
}

void GrannyRenderObj::ReleaseMesh()
{
    m_ops.clear();
    m_mesh = nullptr;
}

void GrannyRenderObj::SetMesh(IMesh* mesh)
{
    if (mesh == m_mesh)
        return;
    ReleaseMesh();
    if (!mesh || mesh->GetType() != kMeshGranny)
        return;
    m_mesh = static_cast<GrannyMesh*>(mesh);
    for (int i = 0; i < m_mesh->GetSubMeshCount(); ++i)
        m_ops.push_back(std::make_unique<RenderOp>(this, &m_mesh->GetSubMesh(i)));
}

void GrannyRenderObj::BeginFrame()
{
    g_GrannyBufferIndex = 1 - g_GrannyBufferIndex;
}

void GrannyRenderObj::SampleQueued()
{
    // Poses are sampled on the frame builder when a game render object asks for them; nothing
    // queues objects for this thread.
}

} // namespace KR
