#pragma once
// Behaviours that give particles their size, colour, opacity, spin and texture frame over their
// life, measured by Age against Lifetime (steps; a Lifetime of 0 is an unlimited life).
#include "KR/world/particles/parBehavior.h"

namespace KR::Particles {

struct ResizeConfig {
    // Only the start size is drawn per particle; the middle and end sizes are their "my:min".
    float startMin = 0, startMax = 0, midMin = 0, midMax = 0, endMin = 0, endMax = 0;
    float midPos = -1; // -1: no middle
    float start2Min = 0, start2Max = 0, mid2Min = 0, mid2Max = 0, end2Min = 0, end2Max = 0;
    float midPos2 = -1;
    int32_t nonSquare = 0;
};

class Resize final : public BehaviorOf<Resize, Behavior::CategoryBirthUpdate, ResizeConfig> {
public:
    const char* GetTypeName() const override { return "resize"; }
    void OnLoaded() override;
    void InitParticle(Particle& p, ParticleVector& particles, Behavior* emitter) override;
    void UpdateParticle(Particle& p, IRenderObj& system) override;

protected:
    void DescribeParams(ParamVisitor& visitor) override;
};

// Colour type: 1 from the birth colour to the end colour, 2 through the middle colour, 0 none.
struct ColorizeConfig {
    uint32_t startMin = 0, startMax = 0, mid = 0, end = 0;
    int32_t colorType = 0;
    float midPos = 0;
    // From OnLoaded: the type as 0, 1 or 2 and the middle in 2048ths of the life (never 0 or 2048).
    int32_t type = 0;
    int32_t middle = 1;
};

class Colorize final : public BehaviorOf<Colorize, Behavior::CategoryBirthUpdate, ColorizeConfig> {
public:
    const char* GetTypeName() const override { return "colorize"; }
    void OnLoaded() override;
    void InitParticle(Particle& p, ParticleVector& particles, Behavior* emitter) override;
    void UpdateParticle(Particle& p, IRenderObj& system) override;
    void UpdateParticles(Particle* first, Particle* last, IRenderObj& system) override;

protected:
    void DescribeParams(ParamVisitor& visitor) override;
};

// The colours are packed hue, saturation and brightness (10 bits each).
struct ColorizeHsbConfig {
    uint32_t startMin = 0, startMax = 0, mid = 0, end = 0;
    int32_t colorType = 0;
    float midPos = 0;
    int32_t type = 0;
};

class ColorizeHsb final : public BehaviorOf<ColorizeHsb, Behavior::CategoryBirthUpdate, ColorizeHsbConfig> {
public:
    const char* GetTypeName() const override { return "colorize-hsb"; }
    void OnLoaded() override;
    void InitParticle(Particle& p, ParticleVector& particles, Behavior* emitter) override;
    void UpdateParticle(Particle& p, IRenderObj& system) override;

protected:
    void DescribeParams(ParamVisitor& visitor) override;
};

struct FadeInOutConfig {
    float fadeInTime = 0, fadeOutTime = 0; // seconds
    float fadeInAlpha = 0, fadeOutAlpha = 0;
    // From OnLoaded: the fades in steps of kr.ParticlesFPS (not the system's own rate), and the
    // two alphas as bytes.
    int32_t inSteps = 0, outSteps = 0;
    int32_t inAlpha = 0, outAlpha = 0;
};

class FadeInOut final : public BehaviorOf<FadeInOut, Behavior::CategoryBirthUpdate, FadeInOutConfig> {
public:
    const char* GetTypeName() const override { return "fade-in-out"; }
    void OnLoaded() override;
    void InitParticle(Particle& p, ParticleVector& particles, Behavior* emitter) override;
    void UpdateParticle(Particle& p, IRenderObj& system) override;

protected:
    void DescribeParams(ParamVisitor& visitor) override;
};

struct RotateConfig {
    float startMin = 0, startMax = 0, endMin = 0, endMax = 0; // turns per minute
    // From OnLoaded: the same in degrees per second.
    float startMinDeg = 0, startMaxDeg = 0, endMinDeg = 0, endMaxDeg = 0;
};

// Over a whole life the spin changes by start - end (not end - start).
class Rotate final : public BehaviorOf<Rotate, Behavior::CategoryBirthUpdate, RotateConfig> {
public:
    const char* GetTypeName() const override { return "rotate"; }
    void OnLoaded() override;
    void InitParticle(Particle& p, ParticleVector& particles, Behavior* emitter) override;
    void UpdateParticle(Particle& p, IRenderObj& system) override;

protected:
    void DescribeParams(ParamVisitor& visitor) override;
};

enum AnimationMode : int32_t { kAnimRandom = 0, kAnimCycle = 1, kAnimPingPong = 2, kAnimCycleOnce = 3 };

// The atlas cell of frame `counter` of an animation over a frames x × frames y grid.
void PickFrame(Particle& p, int mode, uint32_t counter, const EmitterRenderParams& grid);

struct TextureFrameConfig {
    int32_t mode = kAnimRandom;
    int32_t fps = 0;
};

// Consecutive newborn particles of an instance take consecutive frames.
class TexturePickFrame final : public BehaviorOf<TexturePickFrame, Behavior::CategoryBirth, TextureFrameConfig> {
public:
    const char* GetTypeName() const override { return "texture-pick-frame"; }
    void OnLoaded() override { m_counter = 0; }
    void InitParticle(Particle& p, ParticleVector& particles, Behavior* emitter) override;

protected:
    void DescribeParams(ParamVisitor& visitor) override;

private:
    uint32_t m_counter = 0;
};

class TextureAnimate final : public BehaviorOf<TextureAnimate, Behavior::CategoryUpdate, TextureFrameConfig> {
public:
    const char* GetTypeName() const override { return "texture-animation"; }
    void UpdateParticle(Particle& p, IRenderObj& system) override;

protected:
    void DescribeParams(ParamVisitor& visitor) override;
};

} // namespace KR::Particles
