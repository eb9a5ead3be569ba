/*
 * Copies a class flag to its meshes through the registered source, or does nothing without one.
 * The visitor captures the flags by reference, so the source must fill them before its first
 * visit.
 */
#include "KR/dev/meshes/krMeshPropertiesEnum.h"

#include <atomic>

namespace KR {

namespace {
std::atomic<IClassMeshSource*> s_source{nullptr};
} // namespace

void SetClassMeshSource(IClassMeshSource* source)
{
    s_source = source;
}

void MeshPropertiesClassEnum::OnClass(KSL::StrID className)
{
    IClassMeshSource* source = s_source.load();
    if (!source)
        return;
    uint32_t flags = 0;
    source->VisitClassMeshes(className, flags, [&](const char* meshName) {
        KSL::RCPtr<IMesh> mesh = m_meshes.GetMesh(meshName);
        if (mesh)
            mesh->SetImportantNM((flags & kImportantNM) != 0);
    });
}

} // namespace KR
