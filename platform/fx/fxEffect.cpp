/*
 * Holds the live state of a compiled effect and applies it to a graphics device. Source or stored
 * bytes become the compiled tables, the constructor gives the parameters their starting values,
 * and Build creates the device programs; the parameter setters then change just the stored values.
 * Drawing runs Begin, BeginPass, CommitChanges after changes made within a pass, EndPass and End,
 * and it is BeginPass and CommitChanges that hand the values to the device. Handles are addresses
 * of entries in the effect's own tables, so those tables must keep their size while the effect
 * lives.
 */
#include "platform/fx/fxEffect.h"

#include "platform/fx/fxParser.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace plat {

// Values are sized by the parameter's shape, not by its defaults: a four-component vector without
// defaults starts as four zeros. So values[0] exists for any parameter with a non-empty shape. The
// first technique is current until SetTechnique picks another.
FxEffect::FxEffect(GfxDevice& device, FxCompiled compiled) : m_device(device), m_compiled(std::move(compiled))
{
    m_params.resize(m_compiled.params.size());
    for (size_t i = 0; i < m_params.size(); ++i) {
        m_params[i].info = &m_compiled.params[i];
        m_params[i].values = m_compiled.params[i].defaults;
        m_params[i].values.resize(m_compiled.params[i].Scalars(), 0);
    }
    if (!m_compiled.techniques.empty())
        m_technique = &m_compiled.techniques[0];
}

FxEffect::~FxEffect()
{
    // Still set when the effect goes away between Begin and End; the block is then released
    // without being applied.
    if (m_saved)
        m_saved->Release();
    for (Param& p : m_params)
        if (p.texture)
            p.texture->Release();
    for (GfxProgram* p : m_programs)
        p->Release();
}

uint32_t FxEffect::AddRef()
{
    return m_refs.fetch_add(1) + 1;
}

// The count is kept in a local because the object is gone after the delete. The result comes from
// the atomic subtraction itself, so two threads releasing at once cannot both see zero.
uint32_t FxEffect::Release()
{
    uint32_t left = m_refs.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    return left;
}

// ---- creation ----

GfxResult FxEffect::Compile(const std::string& source, const FxMacro* macros, FxInclude* include,
                            std::vector<uint8_t>* binary, std::string* messages)
{
    FxCompiled compiled;
    // No device is passed in, so the programs are not created here; that waits for Build. A null
    // binary fails before any compiling and leaves no message.
    if (!binary || !FxCompileSource(source, macros, include, &compiled, messages))
        return GfxResult::Fail;
    FxSerialize(compiled, binary);
    return GfxResult::Ok;
}

GfxResult FxEffect::CreateFromSource(GfxDevice& device, const std::string& source, const FxMacro* macros,
                                     FxInclude* include, FxEffect** out, std::string* messages)
{
    if (!out)
        return GfxResult::InvalidCall;
    *out = nullptr;
    FxCompiled compiled;
    if (!FxCompileSource(source, macros, include, &compiled, messages))
        return GfxResult::Fail;
    auto* effect = new FxEffect(device, std::move(compiled));
    GfxResult r = effect->Build(messages);
    // Programs created before the failure are already in m_programs, where the destructor finds
    // and releases them.
    if (GfxFailed(r)) {
        effect->Release();
        return r;
    }
    *out = effect;
    return GfxResult::Ok;
}

GfxResult FxEffect::CreateFromBinary(GfxDevice& device, const void* data, size_t size, FxEffect** out,
                                     std::string* messages)
{
    if (!out)
        return GfxResult::InvalidCall;
    *out = nullptr;
    FxCompiled compiled;
    if (!FxDeserialize(static_cast<const uint8_t*>(data), size, &compiled)) {
        if (messages)
            *messages += std::string(kFxMainFileName) + "(1): error: not a compiled effect\n";
        return GfxResult::Fail;
    }
    auto* effect = new FxEffect(device, std::move(compiled));
    GfxResult r = effect->Build(messages);
    if (GfxFailed(r)) {
        effect->Release();
        return r;
    }
    *out = effect;
    return GfxResult::Ok;
}

// Creates the programs in table order, so that m_programs[i] belongs to the compiled program i
// that passes refer to. A failed creation ends the build at once, while a failed preparation lets
// the loop go on, so the messages of several programs are collected in one run.
GfxResult FxEffect::Build(std::string* messages)
{
    if (m_compiled.techniques.empty())
        return GfxResult::Fail;
    bool ok = true;
    for (const FxProgramInfo& info : m_compiled.programs) {
        GfxProgram* program = nullptr;
        GfxResult r = m_device.CreateProgram(info.vertex, info.fragment, info.uniforms, &program);
        if (GfxFailed(r))
            return r;
        m_programs.push_back(program);
        // Samplers read the stage numbered like the sampler.
        for (size_t u = 0; u < info.uniforms.size(); ++u) {
            const FxParamInfo& p = m_compiled.params[size_t(info.uniformParams[u])];
            if (p.type == FxType::Sampler) {
                // Set once here, since CommitChanges skips sampler uniforms: it binds sampler 2 to
                // stage 2, and the uniform keeps the value 2.
                int32_t stage = p.sampler;
                program->SetInts(int(u), &stage, 1);
            }
        }
        // Away from the device thread the programs stay unprepared, and the build can succeed with
        // errors that first show up when BeginPass compiles them.
        if (m_device.IsDeviceThread()) {
            std::string log;
            if (GfxFailed(m_device.PrepareProgram(*program, &log))) {
                ok = false;
                if (messages)
                    *messages += MapCompilerMessages(log);
            }
        }
    }
    return ok ? GfxResult::Ok : GfxResult::Fail;
}

// The GLSL compiler names places "source:line(column)", the line carrying the file; the effect's
// messages name files.
std::string FxEffect::MapCompilerMessages(const std::string& log) const
{
    std::string out;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        std::string line = log.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? log.size() : end + 1;
        // Starts at the first digit, so a colon in a leading word is not mistaken for the one
        // between source and line.
        size_t i = 0;
        while (i < line.size() && !std::isdigit(uint8_t(line[i])))
            ++i;
        size_t colon = line.find(':', i), paren = line.find('(', i), close = line.find(')', i);
        // The three marks must all be present and in this order; otherwise the line is treated as
        // one without a place.
        bool located = i < line.size() && colon != std::string::npos && paren != std::string::npos &&
                       close != std::string::npos && colon < paren && paren < close;
        if (located) {
            // The conversion stops by itself at the opening parenthesis.
            uint32_t encoded = uint32_t(std::strtoul(line.c_str() + colon + 1, nullptr, 10));
            uint32_t file = encoded / kFxLinesPerFile;
            std::string lineNo = std::to_string(encoded % kFxLinesPerFile);
            std::string rest = line.substr(close + 1);
            while (!rest.empty() && (rest[0] == ':' || rest[0] == ' '))
                rest.erase(0, 1);
            // A file number outside the table falls back to the main file's name instead of
            // indexing past the end.
            std::string name = file < m_compiled.files.size() ? m_compiled.files[file] : kFxMainFileName;
            out += name + "(" + lineNo + "): " + rest + "\n";
        } else if (!line.empty()) {
            out += std::string(kFxMainFileName) + "(1): " + line + "\n";
        }
    }
    return out;
}

// ---- parameters ----

FxEffect::Param* FxEffect::ParamOf(FxHandle h)
{
    // Compares addresses and does not look through the handle, so a handle from elsewhere gives
    // null instead of a bad access.
    for (Param& p : m_params)
        if (&p == h)
            return &p;
    return nullptr;
}

const FxEffect::Param* FxEffect::ParamOf(FxHandle h) const
{
    return const_cast<FxEffect*>(this)->ParamOf(h);
}

// Parameters have no members here, so a non-null parent finds nothing. The name must match
// exactly, and the first match wins.
FxHandle FxEffect::GetParameterByName(FxHandle parent, const char* name) const
{
    if (parent || !name)
        return nullptr;
    for (const Param& p : m_params)
        if (p.info->name == name)
            return &p;
    return nullptr;
}

FxHandle FxEffect::GetParameter(FxHandle parent, uint32_t index) const
{
    if (parent || index >= m_params.size())
        return nullptr;
    return &m_params[index];
}

// The name points into the effect's own tables and is valid only while the effect lives.
GfxResult FxEffect::GetParameterDesc(FxHandle h, FxParameterDesc* out) const
{
    const Param* p = ParamOf(h);
    if (!p || !out)
        return GfxResult::InvalidCall;
    const FxParamInfo& i = *p->info;
    out->name = i.name.c_str();
    out->cls = i.cls;
    out->type = i.type;
    out->rows = i.rows;
    out->columns = i.columns;
    out->elements = i.elements;
    // Four bytes per scalar: a four by four matrix with 3 elements has 48 scalars and reports 192
    // bytes.
    out->bytes = i.cls == FxClass::Object ? 0 : i.Scalars() * 4;
    return GfxResult::Ok;
}

namespace {

// Keeps the value setters and getters away from textures and samplers.
bool Numeric(const FxParamInfo& i)
{
    return i.type == FxType::Float || i.type == FxType::Int || i.type == FxType::Bool;
}

// Values are kept as 32-bit words in the parameter's own type. A float parameter stores the
// float's bits; otherwise the fraction is cut off, so 2.7 becomes 2 and -2.7 becomes -2.
uint32_t Convert(const FxParamInfo& i, float v)
{
    return i.type == FxType::Float ? GfxFloatBits(v) : uint32_t(int32_t(v));
}

// For a float parameter the integer 3 is stored as the bits of 3.0, not as the integer word.
uint32_t ConvertInt(const FxParamInfo& i, int32_t v)
{
    return i.type == FxType::Float ? GfxFloatBits(float(v)) : uint32_t(v);
}

} // namespace

// Copies raw words without conversion, so the data must already be in the parameter's type. Extra
// bytes are ignored, and a short copy leaves the remaining values as they were.
GfxResult FxEffect::SetValue(FxHandle h, const void* data, uint32_t bytes)
{
    Param* p = ParamOf(h);
    if (!p || !data || !Numeric(*p->info))
        return GfxResult::InvalidCall;
    std::memcpy(p->values.data(), data, std::min<size_t>(bytes, p->values.size() * 4));
    return GfxResult::Ok;
}

// When the caller asks for more than the parameter holds, the rest of the buffer is not written,
// and the result is still Ok.
GfxResult FxEffect::GetValue(FxHandle h, void* data, uint32_t bytes) const
{
    const Param* p = ParamOf(h);
    if (!p || !data || !Numeric(*p->info))
        return GfxResult::InvalidCall;
    std::memcpy(data, p->values.data(), std::min<size_t>(bytes, p->values.size() * 4));
    return GfxResult::Ok;
}

GfxResult FxEffect::SetFloat(FxHandle h, float value)
{
    return SetFloatArray(h, &value, 1);
}

// Reads the first scalar, converted to float when the parameter holds integers; for an array or
// vector the others are ignored.
GfxResult FxEffect::GetFloat(FxHandle h, float* value) const
{
    const Param* p = ParamOf(h);
    if (!p || !value || !Numeric(*p->info))
        return GfxResult::InvalidCall;
    *value = p->info->type == FxType::Float ? GfxBitsFloat(p->values[0]) : float(int32_t(p->values[0]));
    return GfxResult::Ok;
}

// Values are packed without padding and may run across elements: 6 floats fill both elements of a
// three-component array of 2. SetVectorArray instead expects four floats per element.
GfxResult FxEffect::SetFloatArray(FxHandle h, const float* values, uint32_t count)
{
    Param* p = ParamOf(h);
    if (!p || !values || !Numeric(*p->info))
        return GfxResult::InvalidCall;
    count = std::min<uint32_t>(count, uint32_t(p->values.size()));
    for (uint32_t i = 0; i < count; ++i)
        p->values[i] = Convert(*p->info, values[i]);
    return GfxResult::Ok;
}

GfxResult FxEffect::SetInt(FxHandle h, int32_t value)
{
    return SetIntArray(h, &value, 1);
}

// A float parameter is cut toward zero, so 2.9 reads as 2.
GfxResult FxEffect::GetInt(FxHandle h, int32_t* value) const
{
    const Param* p = ParamOf(h);
    if (!p || !value || !Numeric(*p->info))
        return GfxResult::InvalidCall;
    *value = p->info->type == FxType::Float ? int32_t(GfxBitsFloat(p->values[0])) : int32_t(p->values[0]);
    return GfxResult::Ok;
}

GfxResult FxEffect::SetIntArray(FxHandle h, const int32_t* values, uint32_t count)
{
    Param* p = ParamOf(h);
    if (!p || !values || !Numeric(*p->info))
        return GfxResult::InvalidCall;
    count = std::min<uint32_t>(count, uint32_t(p->values.size()));
    for (uint32_t i = 0; i < count; ++i)
        p->values[i] = ConvertInt(*p->info, values[i]);
    return GfxResult::Ok;
}

GfxResult FxEffect::SetVector(FxHandle h, const float vector[4])
{
    return SetVectorArray(h, vector, 1);
}

GfxResult FxEffect::SetVectorArray(FxHandle h, const float* vectors, uint32_t count)
{
    Param* p = ParamOf(h);
    if (!p || !vectors || !Numeric(*p->info) || p->info->cls == FxClass::MatrixRows)
        return GfxResult::InvalidCall;
    // Each element takes as many of the four components as it has.
    uint32_t columns = p->info->columns, elements = std::max(1u, p->info->elements);
    // A parameter that is not an array has elements 0 but still holds one value, hence the minimum
    // of 1.
    count = std::min(count, elements);
    // The source steps by four floats, the storage by the parameter's columns. With 3 columns, the
    // second vector's floats 4 to 6 go to values 3 to 5, and float 7 is skipped.
    for (uint32_t e = 0; e < count; ++e)
        for (uint32_t c = 0; c < columns; ++c)
            p->values[e * columns + c] = Convert(*p->info, vectors[e * 4 + c]);
    return GfxResult::Ok;
}

GfxResult FxEffect::SetMatrix(FxHandle h, const float matrix[16])
{
    return SetMatrixArray(h, matrix, 1);
}

GfxResult FxEffect::SetMatrixArray(FxHandle h, const float* matrices, uint32_t count)
{
    Param* p = ParamOf(h);
    if (!p || !matrices || p->info->cls != FxClass::MatrixRows)
        return GfxResult::InvalidCall;
    // A stored effect may declare a smaller matrix than four by four: the parameter's own size bounds the copy.
    count = std::min(count, std::max(1u, p->info->elements));
    // One matrix is sixteen floats, or 64 bytes: passing 3 matrices to an array of 2 copies 128
    // bytes.
    return SetValue(h, matrices, count * 64);
}

GfxResult FxEffect::SetTexture(FxHandle h, GfxTexture* texture)
{
    Param* p = ParamOf(h);
    if (!p || p->info->type != FxType::Texture)
        return GfxResult::InvalidCall;
    // The new texture gains its reference before the old one loses its own. In the other order,
    // setting the same texture again could destroy it when the effect held the last reference.
    // Null just clears the parameter.
    if (texture)
        texture->AddRef();
    if (p->texture)
        p->texture->Release();
    p->texture = texture;
    return GfxResult::Ok;
}

// The caller receives a reference of its own and must release it. A parameter without a texture
// gives null and Ok.
GfxResult FxEffect::GetTexture(FxHandle h, GfxTexture** texture) const
{
    const Param* p = ParamOf(h);
    if (!p || !texture || p->info->type != FxType::Texture)
        return GfxResult::InvalidCall;
    *texture = p->texture;
    if (*texture)
        (*texture)->AddRef();
    return GfxResult::Ok;
}

// ---- techniques ----

const FxTechniqueInfo* FxEffect::TechniqueOf(FxHandle h) const
{
    for (const FxTechniqueInfo& t : m_compiled.techniques)
        if (&t == h)
            return &t;
    return nullptr;
}

FxHandle FxEffect::GetTechniqueByName(const char* name) const
{
    for (const FxTechniqueInfo& t : m_compiled.techniques)
        if (name && t.name == name)
            return &t;
    return nullptr;
}

// Refused between Begin and End, because the pass count already handed out and the open pass
// belong to the current technique.
GfxResult FxEffect::SetTechnique(FxHandle technique)
{
    if (!TechniqueOf(technique) || m_begun)
        return GfxResult::InvalidCall;
    m_technique = technique;
    return GfxResult::Ok;
}

GfxResult FxEffect::GetTechniqueDesc(FxHandle technique, FxTechniqueDesc* out) const
{
    const FxTechniqueInfo* t = TechniqueOf(technique);
    if (!t || !out)
        return GfxResult::InvalidCall;
    out->name = t->name.c_str();
    out->passes = uint32_t(t->passes.size());
    return GfxResult::Ok;
}

FxHandle FxEffect::GetPass(FxHandle technique, uint32_t index) const
{
    const FxTechniqueInfo* t = TechniqueOf(technique);
    return t && index < t->passes.size() ? &t->passes[index] : nullptr;
}

FxHandle FxEffect::GetPassByName(FxHandle technique, const char* name) const
{
    const FxTechniqueInfo* t = TechniqueOf(technique);
    if (!t || !name)
        return nullptr;
    for (const FxPassInfo& p : t->passes)
        if (p.name == name)
            return &p;
    return nullptr;
}

GfxResult FxEffect::GetPassDesc(FxHandle pass, FxPassDesc* out) const
{
    // A pass handle does not tell its technique, so the passes of every technique are searched.
    for (const FxTechniqueInfo& t : m_compiled.techniques)
        for (const FxPassInfo& p : t.passes)
            if (&p == pass && out) {
                out->name = p.name.c_str();
                return GfxResult::Ok;
            }
    return GfxResult::InvalidCall;
}

// ---- drawing ----

GfxResult FxEffect::Begin(uint32_t* passes, uint32_t flags)
{
    const FxTechniqueInfo* t = TechniqueOf(m_technique);
    if (!t || m_begun)
        return GfxResult::InvalidCall;
    // The device state is captured before any pass changes it. If that fails, m_begun stays false
    // and the caller has no End to make. With DoNotSaveState, m_saved stays null and End restores
    // nothing.
    if (!(flags & FxBegin::DoNotSaveState)) {
        GfxResult r = m_device.CreateStateBlock(GfxStateBlockType::All, &m_saved);
        if (GfxFailed(r))
            return r;
    }
    m_begun = true;
    if (passes)
        *passes = uint32_t(t->passes.size());
    return GfxResult::Ok;
}

// The technique needs no null test after m_begun: Begin has checked it, and SetTechnique cannot
// change it until End.
GfxResult FxEffect::BeginPass(uint32_t pass)
{
    const FxTechniqueInfo* t = TechniqueOf(m_technique);
    if (!m_begun || m_pass || pass >= t->passes.size())
        return GfxResult::InvalidCall;
    m_pass = &t->passes[pass];
    for (const FxStateAssign& s : m_pass->states) {
        uint32_t value = s.value;
        if (s.param >= 0) {
            const Param& p = m_params[size_t(s.param)];
            bool isFloat = p.info->type == FxType::Float;
            // The state decides the form the device gets, the parameter's type the form it is
            // stored in. An integer 2 for a float state becomes the bits of 2.0, a float 2.0 for
            // an integer state becomes 2, and matching kinds pass unchanged. This happens at the
            // start of a pass only, so CommitChanges does not refresh render states.
            if (s.floatValue)
                value = isFloat ? p.values[0] : GfxFloatBits(float(int32_t(p.values[0])));
            else
                value = isFloat ? uint32_t(int32_t(GfxBitsFloat(p.values[0]))) : p.values[0];
        }
        m_device.SetRenderState(s.state, value);
    }
    GfxProgram* program = m_programs[size_t(m_pass->program)];
    // Linked at its first use; the device reports a failure once.
    std::string log;
    // A failure is added to m_linkMessages and does not end the pass; the result of BeginPass
    // comes from CommitChanges.
    if (m_device.IsDeviceThread() && GfxFailed(m_device.CompileProgram(*program, &log)))
        m_linkMessages += MapCompilerMessages(log);
    m_device.SetProgram(program);
    return CommitChanges();
}

// Setters called within a pass reach the device through this call. It sends the program's values
// and the sampler bindings again in full, without tracking what changed.
GfxResult FxEffect::CommitChanges()
{
    if (!m_pass)
        return GfxResult::InvalidCall;
    GfxProgram* program = m_programs[size_t(m_pass->program)];
    const FxProgramInfo& info = m_compiled.programs[size_t(m_pass->program)];
    for (size_t u = 0; u < info.uniforms.size(); ++u) {
        const Param& p = m_params[size_t(info.uniformParams[u])];
        // Its stage number was stored in the program by Build and does not change.
        if (p.info->type == FxType::Sampler)
            continue;
        program->SetFloats(int(u), reinterpret_cast<const float*>(p.values.data()), uint32_t(p.values.size()));
    }
    // Goes through the whole effect's samplers, not just those of the current program, because the
    // stage number is the index in this table. A sampler without a texture parameter sets a null
    // texture.
    for (size_t s = 0; s < m_compiled.samplers.size(); ++s) {
        const FxSamplerInfo& sampler = m_compiled.samplers[s];
        GfxTexture* texture = sampler.textureParam >= 0 ? m_params[size_t(sampler.textureParam)].texture : nullptr;
        m_device.SetTexture(uint32_t(s), texture);
        for (auto [state, value] : sampler.states)
            m_device.SetSamplerState(uint32_t(s), state, value);
    }
    return GfxResult::Ok;
}

// Leaves the device as the pass set it up; restoring the state is left to End.
GfxResult FxEffect::EndPass()
{
    if (!m_pass)
        return GfxResult::InvalidCall;
    m_pass = nullptr;
    return GfxResult::Ok;
}

// Also closes a pass that is still open. The saved block is applied before it is released, and
// clearing the pointer keeps the destructor from releasing it a second time.
GfxResult FxEffect::End()
{
    if (!m_begun)
        return GfxResult::InvalidCall;
    m_begun = false;
    m_pass = nullptr;
    if (m_saved) {
        m_saved->Apply();
        m_saved->Release();
        m_saved = nullptr;
    }
    return GfxResult::Ok;
}

} // namespace plat
