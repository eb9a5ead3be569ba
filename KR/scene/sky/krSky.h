#pragma once
// The sky drawn around the camera: a band from 10 degrees below to 30 degrees above the horizon with
// the sky's main texture, a top cap with its top texture and a bottom cap in one colour of the main
// texture, then the scripts' sky sprites. The next sky is prefetched on the render thread and then
// switched to, at once or blended in over game time.
#include "KR/dev/textures/krTextureTypes.h"
#include "KR/dev/shaders/krShaderParams.h"

#include <mutex>
#include <string>

namespace KR {

class ShaderParams;

class ISky {
public:
    virtual ~ISky() = default;
    virtual bool SetSky(const char* name, int durationMs, int alpha, bool flag);
    virtual void Render(ShaderParams* context) = 0;
    virtual void PrefetchStart(const char* name) = 0;
    virtual bool IsPrefetchDone() = 0;
    virtual std::string GetPrefetchedName() = 0;
    virtual void ResetTransition() = 0;
    // Render thread, once per drawn frame.
    virtual void Update() = 0;

    std::string GetName();

protected:
    std::mutex m_lock;
    std::string m_name;
};

class SkyCylinder final : public ISky {
public:
    // False, changing nothing, while no prefetched sky is ready or one is loading. With a duration
    // or an alpha below 255 the new sky blends in over the old one; else it replaces it at once.
    bool SetSky(const char* name, int durationMs, int alpha, bool flag) override;
    // Render thread, once per view; nothing before the first sky's textures exist.
    void Render(ShaderParams* context) override;
    void PrefetchStart(const char* name) override;
    bool IsPrefetchDone() override;
    std::string GetPrefetchedName() override;
    void ResetTransition() override;
    void Update() override;

    // The blend alpha of the incoming sky at a game time (0 without a transition).
    int GetAlpha(int now) const;

private:
    struct Pair {
        TextureId main = kNoTexture, top = kNoTexture;
    };

    bool ResolveTextures(const std::string& mainFile, const std::string& topFile);
    void ReportFailedRead(const std::string& sky, const std::string& file, const char* error);
    // Ends a transition whose time is over.
    void FinishTransition(int now);
    void DrawCaps(const Pair& pair, int alpha);
    void DrawCylinder(const Pair& pair, int alpha);

    // A blend that starts at game time 0 runs too: the start time alone cannot tell.
    bool m_blending = false;
    int m_transitionStart = 0, m_transitionEnd = 0;
    int m_startAlpha = 0, m_endAlpha = 0;
    Matrix4 m_view{}, m_projection{};
    Pair m_primary, m_secondary;
    std::string m_requested, m_prefetched, m_previous, m_loadingName;
    // The last sky whose files did not load, named once in the log while its reads are tried again.
    std::string m_reportedFailure;
    int m_pending = 0;
    bool m_loading = false;
    int m_ready = 0;
};

SkyCylinder* CreateSkyCylinder();
// The shared resources of sky drawing, made once at PostInit and released at shutdown.
void InitSky();
void ReleaseSky();

// The texture files of a sky: name + ".dds" and name + ".top.dds", or their ".low" versions on a
// device whose textures are at most 2048 texels wide.
std::string SkyMainFile(const std::string& name, uint32_t maxTextureWidth);
std::string SkyTopFile(const std::string& name, uint32_t maxTextureWidth);

} // namespace KR
