#pragma once
#include "platform/gfx/gfxObject.h"

#include <mutex>
#include <string>
#include <vector>

namespace plat {

enum class GfxUniformType : uint8_t {
    Float,     // `columns` floats per element (1..4)
    Matrix,    // 4x4 floats per element, row-vector layout, uploaded as they are
    Int,       // `columns` ints per element
    Sampler2D, // value = sampler stage
    SamplerCube,
    Sampler2DShadow,
};

struct GfxUniformDecl {
    std::string name;
    GfxUniformType type = GfxUniformType::Float;
    uint8_t columns = 4;
    uint32_t count = 1; // array elements
};

// A vertex and fragment program in GLSL 330 with its uniform table. Uniform values live here on
// the CPU; the back end compiles the program on first use and uploads what changed at draw time.
class GfxProgram final : public GfxObject {
public:
    GfxProgram(GfxDevice* device, std::string vertexSource, std::string fragmentSource,
               std::vector<GfxUniformDecl> uniforms);
    ~GfxProgram() override;

    const std::string& VertexSource() const { return m_vertex; }
    const std::string& FragmentSource() const { return m_fragment; }
    const std::vector<GfxUniformDecl>& Uniforms() const { return m_uniforms; }

    // Index of a uniform, or -1.
    int FindUniform(const char* name) const;
    // Writes `count` scalars from the start of the uniform (clamped to its size).
    void SetFloats(int uniform, const float* values, uint32_t count, uint32_t firstScalar = 0);
    void SetInts(int uniform, const int32_t* values, uint32_t count, uint32_t firstScalar = 0);
    uint32_t ScalarCount(int uniform) const;
    const float* FloatValues(int uniform) const;
    const int32_t* IntValues(int uniform) const;

    // The back end's upload step: calls fn(index) for every uniform changed since the last call.
    template <class Fn>
    void TakeChanged(Fn&& fn)
    {
        for (size_t i = 0; i < m_changed.size(); ++i)
            if (m_changed[i]) {
                m_changed[i] = 0;
                fn(int(i));
            }
    }
    void MarkAllChanged();

private:
    std::string m_vertex, m_fragment;
    std::vector<GfxUniformDecl> m_uniforms;
    std::vector<uint32_t> m_offset; // into m_values, in 32-bit words
    std::vector<uint32_t> m_values; // float or int bits
    std::vector<uint8_t> m_changed;
};

} // namespace plat
