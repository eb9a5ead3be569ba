#pragma once
// Shapes, labels and bars that scripts show in the world without meshes. A game object whose
// script class derives from one of eight base classes gets a code renderable with its render
// object; the "Lua" thread copies the members of the object's script table into it once per
// frame and the render thread draws the visible ones at the end of the frame.
#include "KR/dev/shaders/krShaderParams.h"
#include "KR/world/renderobjects/krGameRenderObj.h"
#include "KSL/core/crStrID.h"
#include "KSL/core/crSync.h"
#include "KSL/math/crPoint.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KGE {
class GameObject;
}

namespace plat {
class GfxTexture;
}

namespace KR {

struct FrameData;

extern KSL::CriticalSection g_CodeRenderableLock;

class ICodeRenderable : public ICodeRenderableOwner {
public:
    // Registers the renderable.
    ICodeRenderable();
    // Unregisters it.
    ~ICodeRenderable() override;
    ICodeRenderable(const ICodeRenderable&) = delete;
    ICodeRenderable& operator=(const ICodeRenderable&) = delete;

    // Under the registry lock, so that no update or drawing meets an owner being let go.
    void SetOwner(KGE::GameObject* owner) override;
    // Copies the owner's members ("Lua" thread); the common part decides visibility.
    virtual void Update();
    virtual void Render() {}

    KGE::GameObject* m_pOwner = nullptr;
    bool m_bVisible = false;
    bool m_bRemoved = false;

protected:
    // The owner's position at its clock's time in renderer units, and its render matrix.
    void OwnerPlace(float position[3], Matrix4* matrix) const;
    int32_t Member(const char* key) const;
};

class SphereCR : public ICodeRenderable {
public:
    void Update() override;
    void Render() override;
    float m_vCentre[3] = {}, m_fRadius = 0;
    uint32_t m_nColour = 0;
};

class CircleCR final : public SphereCR {
public:
    void Render() override;
};

class AreaCylinderCR final : public SphereCR {
public:
    void Update() override;
    void Render() override;
    Matrix4 m_mRotation{};
};

class OrientationCR final : public ICodeRenderable {
public:
    void Update() override;
    void Render() override;
    float m_fLength = 0;
    bool m_bDepthTest = false;
    Matrix4 m_mWorld{};
};

// A text drawn in white by a font: its lines centred one below the other, 32-bit ARGB rows of
// `width` pixels; empty for text without extent or a font that cannot be made.
struct TextPicture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
};
TextPicture DrawTextPicture(const std::string& fontDescription, const std::string& text);

// Labels: the text drawn by the interface layer's font into a texture of its own, once per change
// of text or font, on the render thread.
class TextCR final : public ICodeRenderable {
public:
    ~TextCR() override;
    void Update() override;
    void Render() override;
    // The font and text to draw again, once after each change; false without a change.
    bool TakeChange(std::string& font, std::string& text);
    // The label's texture from the picture (none for an empty picture).
    void SetPicture(const TextPicture& picture);
    std::string m_text, m_font;
    uint32_t m_nColour1 = 0, m_nColour2 = 0;
    bool m_bDepthTest = false;
    bool m_bFontChanged = false, m_bTextChanged = false;
    Matrix4 m_mWorld{};
    plat::GfxTexture* m_pTexture = nullptr;
    int m_nTextureWidth = 0, m_nTextureHeight = 0;
};

class ProgressBarCR final : public ICodeRenderable {
public:
    void Update() override;
    void Render() override;
    std::string m_backTexture, m_progressTexture;
    bool m_bDepthTest = false;
    int32_t m_nProgress = 0, m_nWidth = 0, m_nHeight = 0;
    uint32_t m_nColour1 = 0, m_nColour2 = 0;
    KSL::Point m_offset;
    Matrix4 m_mWorld{};
};

class MeshCR : public ICodeRenderable {
public:
    MeshCR() = default;
    explicit MeshCR(bool convertPoints) : m_bConvertPoints(convertPoints) {}
    void Update() override;
    void Render() override;
    std::vector<KSL::Point> m_points;
    std::vector<float> m_renderPoints;
    std::vector<int32_t> m_colours;
    int32_t m_nPrimitive = 0;
    bool m_bDepthTest = false;
    bool m_bConvertPoints = true;
};

// An outline on the terrain through four points.
class TerrainRectCR final : public MeshCR {
public:
    TerrainRectCR() : MeshCR(false) {}
    void Update() override;
    void Render() override;
};

// The editor's terrain line (from, to: world points; ARGB), which the editor installs; without
// it terrain outlines draw nothing.
using TerrainLineDrawer = void (*)(const KSL::Point& from, const KSL::Point& to, uint32_t colour);
void SetTerrainLineDrawer(TerrainLineDrawer drawer);
// The lines c2-c3, c3-c4, c4-c1 and c2-c1 along the terrain.
void DrawQuadLines(uint32_t colour, const KSL::Point& c1, const KSL::Point& c2, const KSL::Point& c3,
                   const KSL::Point& c4);

// The renderable of the object's script class, registered with the object as its owner; null
// when the class derives from none of the eight.
ICodeRenderable* CreateCodeRenderable(KGE::GameObject* object);
void UnregisterCodeRenderable(ICodeRenderable* renderable);
size_t GetCodeRenderableCount();

// Empties the registry and takes the renderables' shader (engine PostInit).
void InitCodeRenderables();
// Empties the registry and releases the shader (engine shutdown).
void ClearCodeRenderables();
// "Lua" thread, once per frame, under the game lock.
void UpdateCodeRenderables();
// Render thread, at the end of each frame, with the main view.
void RenderCodeRenderables(FrameData* view);

} // namespace KR
