#pragma once
// An effect on a device: parameters set by name-found handles, techniques of passes that set the
// device's program, states, textures and samplers. Made from source or from its compiled form.
#include "platform/fx/fxCompiled.h"
#include "platform/gfx/gfxDevice.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>

namespace plat {

// Handles stay valid (and distinct, never null) as long as their effect lives.
using FxHandle = const void*;

class FxEffect {
public:
    // Compiles the source (its own name in messages is "memory") and makes the effect.
    static GfxResult CreateFromSource(GfxDevice& device, const std::string& source, const FxMacro* macros,
                                      FxInclude* include, FxEffect** out, std::string* messages);
    // Makes the effect from the compiled form Compile produced; no macros or includes apply.
    static GfxResult CreateFromBinary(GfxDevice& device, const void* data, size_t size, FxEffect** out,
                                      std::string* messages);
    // The compiled form of a source, without a device.
    static GfxResult Compile(const std::string& source, const FxMacro* macros, FxInclude* include,
                             std::vector<uint8_t>* binary, std::string* messages);

    uint32_t AddRef();
    uint32_t Release();

    // Parameters (nested lookups are not supported: `parent` must be null).
    FxHandle GetParameterByName(FxHandle parent, const char* name) const;
    FxHandle GetParameter(FxHandle parent, uint32_t index) const;
    GfxResult GetParameterDesc(FxHandle parameter, FxParameterDesc* out) const;
    GfxResult SetValue(FxHandle parameter, const void* data, uint32_t bytes);
    // The parameter's words as held (floats as floats), at most `bytes` of them.
    GfxResult GetValue(FxHandle parameter, void* data, uint32_t bytes) const;
    GfxResult SetFloat(FxHandle parameter, float value);
    GfxResult GetFloat(FxHandle parameter, float* value) const;
    GfxResult SetFloatArray(FxHandle parameter, const float* values, uint32_t count);
    GfxResult SetInt(FxHandle parameter, int32_t value);
    GfxResult GetInt(FxHandle parameter, int32_t* value) const;
    GfxResult SetIntArray(FxHandle parameter, const int32_t* values, uint32_t count);
    GfxResult SetBool(FxHandle parameter, bool value) { return SetInt(parameter, value ? 1 : 0); }
    GfxResult SetVector(FxHandle parameter, const float vector[4]);
    GfxResult SetVectorArray(FxHandle parameter, const float* vectors, uint32_t count);
    GfxResult SetMatrix(FxHandle parameter, const float matrix[16]);
    GfxResult SetMatrixArray(FxHandle parameter, const float* matrices, uint32_t count);
    GfxResult SetTexture(FxHandle parameter, GfxTexture* texture);
    GfxResult GetTexture(FxHandle parameter, GfxTexture** texture) const;

    // Techniques and passes.
    FxHandle GetTechniqueByName(const char* name) const;
    FxHandle GetCurrentTechnique() const { return m_technique; }
    GfxResult SetTechnique(FxHandle technique);
    GfxResult GetTechniqueDesc(FxHandle technique, FxTechniqueDesc* out) const;
    FxHandle GetPass(FxHandle technique, uint32_t index) const;
    FxHandle GetPassByName(FxHandle technique, const char* name) const;
    GfxResult GetPassDesc(FxHandle pass, FxPassDesc* out) const;

    // Drawing: Begin, then BeginPass / CommitChanges / EndPass per pass, then End.
    GfxResult Begin(uint32_t* passes, uint32_t flags);
    GfxResult BeginPass(uint32_t pass);
    GfxResult CommitChanges();
    GfxResult EndPass();
    GfxResult End();
    // What linking the programs of the passes begun so far reported (an effect's stages are compiled
    // when it is made, each program linked when a pass first uses it); emptied by the call.
    std::string TakeLinkMessages() { return std::exchange(m_linkMessages, {}); }

    // Programs live in managed memory; nothing to drop or restore around a reset.
    GfxResult OnLostDevice() { return GfxResult::Ok; }
    GfxResult OnResetDevice() { return GfxResult::Ok; }

    const FxCompiled& Compiled() const { return m_compiled; }

private:
    struct Param {
        const FxParamInfo* info = nullptr;
        std::vector<uint32_t> values;
        GfxTexture* texture = nullptr;
    };

    FxEffect(GfxDevice& device, FxCompiled compiled);
    ~FxEffect();
    GfxResult Build(std::string* messages);
    Param* ParamOf(FxHandle h);
    const Param* ParamOf(FxHandle h) const;
    const FxTechniqueInfo* TechniqueOf(FxHandle h) const;
    std::string MapCompilerMessages(const std::string& log) const;

    GfxDevice& m_device;
    FxCompiled m_compiled;
    std::vector<Param> m_params;
    std::vector<GfxProgram*> m_programs;
    FxHandle m_technique = nullptr;
    std::atomic<uint32_t> m_refs{1};
    bool m_begun = false;
    const FxPassInfo* m_pass = nullptr;
    GfxStateBlock* m_saved = nullptr;
    std::string m_linkMessages;
};

} // namespace plat
