#pragma once
// The sky drawn around the camera. Stands in until the sky is built: it draws nothing and
// prefetches nothing (a prefetch is done at once, with nothing fetched); it keeps the sky's name
// and the prefetched name, which scripts read back.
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
    void Render(ShaderParams* context) override;
    void PrefetchStart(const char* name) override;
    bool IsPrefetchDone() override { return true; }
    std::string GetPrefetchedName() override;
    void ResetTransition() override {}
    void Update() override;

private:
    std::string m_prefetched;
};

SkyCylinder* CreateSkyCylinder();
// The shared resources of sky drawing, made once at PostInit and released at shutdown.
void InitSky();
void ReleaseSky();

} // namespace KR
