/*
 * Keeps a program's sources and one flat array of 32-bit uniform values. The constructor gives
 * each uniform its range in that array, the setters copy values in and flag uniforms whose bits
 * changed, and TakeChanged hands those flags to the back end.
 */
#include "platform/gfx/gfxProgram.h"

#include <algorithm>
#include <cstring>

namespace plat {

static uint32_t ScalarsPerElement(const GfxUniformDecl& u)
{
    switch (u.type) {
    case GfxUniformType::Matrix: return 16;
    case GfxUniformType::Float:
    case GfxUniformType::Int: return u.columns;
    default: return 1;
    }
}

GfxProgram::GfxProgram(GfxDevice* device, std::string vertexSource, std::string fragmentSource,
                       std::vector<GfxUniformDecl> uniforms)
    : GfxObject(device, GfxResourceKind::Program, GfxPool::Managed),
      m_vertex(std::move(vertexSource)),
      m_fragment(std::move(fragmentSource)),
      m_uniforms(std::move(uniforms))
{
    uint32_t total = 0;
    for (const GfxUniformDecl& u : m_uniforms) {
        // The table gets one extra entry at the end, so a size is the next offset minus its own. A
        // four-column float, a matrix array of 2 and a sampler give 0, 4, 36, 37. A count of 0
        // still takes room for one element.
        m_offset.push_back(total);
        total += ScalarsPerElement(u) * std::max<uint32_t>(u.count, 1);
    }
    m_offset.push_back(total);
    m_values.assign(total, 0);
    // All start as changed, so the first upload sends the initial zeros too.
    m_changed.assign(m_uniforms.size(), 1);
}

GfxProgram::~GfxProgram() = default;

int GfxProgram::FindUniform(const char* name) const
{
    for (size_t i = 0; i < m_uniforms.size(); ++i)
        if (m_uniforms[i].name == name)
            return int(i);
    return -1;
}

uint32_t GfxProgram::ScalarCount(int uniform) const
{
    if (uniform < 0 || size_t(uniform) >= m_uniforms.size())
        return 0;
    return m_offset[uniform + 1] - m_offset[uniform];
}

void GfxProgram::SetFloats(int uniform, const float* values, uint32_t count, uint32_t firstScalar)
{
    uint32_t size = ScalarCount(uniform);
    // An unknown uniform, such as -1 from FindUniform, has size 0 and stops here, before m_offset
    // is indexed with it.
    if (firstScalar >= size)
        return;
    count = std::min(count, size - firstScalar);
    uint32_t* dst = m_values.data() + m_offset[uniform] + firstScalar;
    // Bits are compared, not numbers: writing the same value again causes no upload, while going
    // from 0.0 to -0.0 does.
    if (std::memcmp(dst, values, count * 4) == 0)
        return;
    std::memcpy(dst, values, count * 4);
    m_changed[uniform] = 1;
}

void GfxProgram::SetInts(int uniform, const int32_t* values, uint32_t count, uint32_t firstScalar)
{
    // The bits pass through unchanged; no int is converted to float.
    SetFloats(uniform, reinterpret_cast<const float*>(values), count, firstScalar);
}

const float* GfxProgram::FloatValues(int uniform) const
{
    // The index must be valid, as it is not checked here. The pointer lasts as long as the
    // program, because m_values is not resized after construction.
    return reinterpret_cast<const float*>(m_values.data() + m_offset[uniform]);
}

const int32_t* GfxProgram::IntValues(int uniform) const
{
    return reinterpret_cast<const int32_t*>(m_values.data() + m_offset[uniform]);
}

void GfxProgram::MarkAllChanged()
{
    std::fill(m_changed.begin(), m_changed.end(), 1);
}

} // namespace plat
