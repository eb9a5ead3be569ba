#pragma once
// The particle renderer: once per built main view it takes the particle render objects queued for
// it, holds all particles within the budget (kr.MaxParticles) by thinning every system alike, writes
// their vertices into one of two shared vertex buffers and submits their operations; the render
// thread then takes the built state and draws with one of 32 variants of the particle effects.
// Systems placed by scripts are kept and queued here, since no game object shows them.
#include "KR/dev/device/krDynVBStack.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/world/particles/parVertices.h"
#include "KSL/mem/memStatsSender.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace plat {
class GfxVertexDecl;
}

namespace KR {

class IRenderQueue;
class ParRenderObj;

namespace Particles {
class IRenderObj;
}

class ParRenderer final : public KSL::StatsSender {
public:
    static constexpr int kVariants = 32;
    // Quads of 4 vertices with 16-bit indices.
    static constexpr int kMaxBudget = 16384;

    ParRenderer();
    ~ParRenderer() override;

    int GetStats(float elapsedSeconds, int passThrough, int detail, char* buffer, int bufferSize) override;
    const char* GetName() override { return "ParRenderer"; }

    // Frame builder, under the particle lock, once per built main view: `view` is its view matrix
    // and `queue` takes the placed systems.
    static void RenderAll(const Matrix4& view, IRenderQueue* queue);
    // Render thread, at the start of the scene render and at every flush: the last build's vertices
    // reach their buffer and its operations' built state becomes their drawn state.
    static void CommitSimulation();
    static void ReserveObjList();
    // Any thread: a system a script placed; the renderer owns it from now on.
    static void AdoptPlacedSystem(Particles::IRenderObj* instance);

    // The particle render objects queued for the frame being built (builder, under the particle lock).
    static void QueueForFrame(ParRenderObj* object, IRenderQueue* queue);
    static void AddLiveObject(ParRenderObj* object);
    static void RemoveLiveObject(ParRenderObj* object);

    // Variant = pass + 2 × normal map + 4 × view-dependent opacity + 8 × soft + 16 × "add".
    static int VariantOf(int pass, bool normalMap, bool viewDependentOpacity, bool soft, bool add);
    Shader* GetShader(int variant) const { return m_shaders[size_t(variant)].Get(); }
    plat::GfxVertexDecl* GetDeclaration() const { return m_declaration; }
    IndexBuffer* GetIndices() { return &m_indices; }
    // Space for `count` vertices in the current buffer; null when it is full.
    Particles::ParticleVertex* Reserve(VertexBuffer& range, uint32_t count);
    bool HasDepthTexture() const;
    int GetBudget() const { return m_budget; }
    // The renderer in use, null while there is none.
    static ParRenderer* Get();

private:
    void BuildFrame(const Matrix4& view, IRenderQueue* queue);
    void KeepPlacedSystems(const Matrix4& view, IRenderQueue* queue);
    void Upload();
    bool MakeIndexBuffer();

    int m_budget = 0;
    std::array<KSL::RCPtr<Shader>, kVariants> m_shaders;
    plat::GfxVertexDecl* m_declaration = nullptr;
    std::unique_ptr<IDynVbStack> m_buffers[2];
    std::vector<Particles::ParticleVertex> m_staging[2];
    IndexBuffer m_indices;
    int m_current = 0;
    // Set by a build; the render thread copies the staging array of that buffer.
    bool m_bUploadPending = false;
    uint32_t m_uploadBytes = 0;
    // Visible systems and particles summed over the frames built since the last report, which
    // shows their averages per frame; the builder adds while the report reads and resets.
    std::atomic<int64_t> m_visibleSystems{0}, m_visibleParticles{0}, m_visibleFrames{0};
};

} // namespace KR
