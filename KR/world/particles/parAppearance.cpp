/*
 * Computes each particle's size, colour, opacity, spin and atlas cell. DescribeParams ties
 * definition keys to cfg fields, OnLoaded derives clamped or converted values from them,
 * InitParticle sets up a newborn and the updates carry it through its life. What is drawn at birth
 * stays in the particle (BirthSizeX, BaseColor, AngularVelocityChange), so one behaviour serves
 * many particles. OnLoaded must run before the first birth, because fades, spins and colour types
 * are read from its results. Colour and opacity share p.Color: the colour behaviours replace the
 * low 24 bits and FadeInOut the top 8, so neither disturbs the other.
 */
#include "KR/world/particles/parAppearance.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/world/particles/parSystem.h"
#include "KSL/math/crLerpRange.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace KR::Particles {

namespace {

// Listed in the order of AnimationMode's values 0 to 3, which PickFrame switches on; a new word
// needs its enum value at the same place.
const char* const kAnimationWords[] = {"random", "cycle", "pingpong", "cycleonce"};
const WordList kAnimationModes{kAnimationWords, 4, false, kAnimRandom};

// The bounds may come in either order, and equal bounds give that value. Without a global
// generator RandomUnit is 0, so the result is min.
float Draw(float min, float max)
{
    return min + (max - min) * RandomUnit();
}

int32_t Channel(uint32_t argb, int shift)
{
    return int32_t(argb >> shift & 0xFF);
}

uint32_t WithRgb(uint32_t color, uint32_t rgb)
{
    return (color & 0xFF000000u) | (rgb & 0x00FFFFFFu);
}

// The age in 2048ths of the life.
int32_t LifeFraction2048(int32_t age, int32_t life)
{
    // The product is taken in 64 bits because age × 2048 leaves the 32-bit range from age 1048576
    // on. A life of 0 would divide by zero, so callers test for it first.
    return int32_t(int64_t(age) * 2048 / life);
}

// Size of one dimension at age A of a life of L steps.
float SizeAt(float start, float mid, float end, float midPos, int32_t age, int32_t life)
{
    if (midPos == -1.0f)
        return life == 0 ? start : start + (end - start) * float(age) / float(life);
    // The step at which the middle size is reached. With life 100 and midPos 0.25 it is 25: age 10
    // is 10/25 of the way from start to mid, age 50 is 25/75 of the way from mid to end.
    int32_t e = int32_t(float(life) * midPos);
    // Keeps the first segment from having no length when the life is short or unlimited.
    if (e == 0)
        e = 1;
    // Leaves the second segment at least one step, as its length is a divisor below. A life of 1
    // gives e = 0, so the particle starts at the middle size.
    if (life == e)
        e = life - 1;
    if (age < e)
        return start + (mid - start) * float(age) / float(e);
    // In an unlimited life there is no end to move towards, so the size stays at mid.
    return life == 0 ? mid : mid + (end - mid) * float(age - e) / float(life - e);
}

int32_t HsbPart(uint32_t packed, int shift)
{
    return int32_t(packed >> shift & 0x3FF);
}

} // namespace

void Resize::DescribeParams(ParamVisitor& v)
{
    v.FloatRange(Key::StartSize, cfg.startMin, cfg.startMax);
    v.FloatRange(Key::MidSize, cfg.midMin, cfg.midMax);
    v.FloatRange(Key::EndSize, cfg.endMin, cfg.endMax);
    v.Float(Key::MidSpos, cfg.midPos);
    v.FloatRange(Key::StartSize2, cfg.start2Min, cfg.start2Max);
    v.FloatRange(Key::MidSize2, cfg.mid2Min, cfg.mid2Max);
    v.FloatRange(Key::EndSize2, cfg.end2Min, cfg.end2Max);
    v.Float(Key::MidSpos2, cfg.midPos2);
    v.Int(Key::NonSquareSize, cfg.nonSquare);
}

void Resize::OnLoaded()
{
    // -1 must pass unchanged, since SizeAt compares it exactly to mean two-point sizing. Other
    // values are kept off the ends, so 0 becomes 0.01 and 1 becomes 0.99.
    for (float* m : {&cfg.midPos, &cfg.midPos2})
        if (*m != -1.0f)
            *m = std::clamp(*m, 0.01f, 0.99f);
}

void Resize::InitParticle(Particle& p, ParticleVector&, Behavior*)
{
    p.SizeX = p.BirthSizeX = Draw(cfg.startMin, cfg.startMax);
    // A square particle copies the drawn width instead of drawing again, so both sides match.
    p.SizeY = p.BirthSizeY = cfg.nonSquare ? Draw(cfg.start2Min, cfg.start2Max) : p.SizeX;
}

void Resize::UpdateParticle(Particle& p, IRenderObj& system)
{
    p.SizeX = SizeAt(p.BirthSizeX, cfg.midMin, cfg.endMin, cfg.midPos, p.Age, p.Lifetime);
    p.SizeY = cfg.nonSquare ? SizeAt(p.BirthSizeY, cfg.mid2Min, cfg.end2Min, cfg.midPos2, p.Age, p.Lifetime) : p.SizeX;
    // Rain takes its tilt and length from the shared g_Rain on every update, replacing the height
    // just computed; only the width still follows the size curve.
    if (cfg.nonSquare && system.IsRain()) {
        p.Angle = float(g_Rain.angle);
        p.SizeY = cfg.start2Min * g_Rain.slant;
    }
}

void Colorize::DescribeParams(ParamVisitor& v)
{
    v.Color(Key::StartColorMin, cfg.startMin);
    v.Color(Key::StartColorMax, cfg.startMax);
    v.Color(Key::MidColor, cfg.mid);
    v.Color(Key::EndColor, cfg.end);
    v.Int(Key::ColorType, cfg.colorType);
    v.Float(Key::MidPos, cfg.midPos);
}

void Colorize::OnLoaded()
{
    cfg.type = cfg.colorType == 1 || cfg.colorType == 2 ? cfg.colorType : 0;
    // The bound keeps a channel difference of up to 255 times the distance to the middle within 32
    // bits while the age is within the life.
    const int32_t m = SaturateToInt(cfg.midPos * 2048.0f, -1000000, 1000000);
    // The middle and 2048 minus the middle are both divisors in UpdateParticle, so neither may be
    // 0. A midPos of 0.5 gives 1024.
    cfg.middle = m == 0 ? 1 : m == 2048 ? 2047 : m;
}

void Colorize::InitParticle(Particle& p, ParticleVector&, Behavior*)
{
    // One 24-bit draw serves all three channels, each using its own byte as a fraction of 255.
    // From 100 to 200 with byte 128 the channel is 100 + 100 × 128 / 255 = 150, and byte 255
    // reaches the upper colour exactly.
    const uint32_t r = uint32_t(RandomRange(0, 16777216));
    uint32_t rgb = 0;
    for (int shift : {16, 8, 0}) {
        const int32_t lo = Channel(cfg.startMin, shift), hi = Channel(cfg.startMax, shift);
        rgb |= uint32_t(lo + (hi - lo) * int32_t(r >> shift & 0xFF) / 255) << shift;
    }
    p.BaseColor = 0xFF000000u | rgb;
    p.Color = WithRgb(p.Color, rgb);
}

namespace {

// The colour at e 2048ths of the life on the ramp from `from` at e0 to `to` at e0 + span.
uint32_t RampRgb(uint32_t from, uint32_t to, int32_t e, int32_t e0, int32_t span)
{
    uint32_t rgb = 0;
    for (int shift : {16, 8, 0}) {
        const int32_t a = Channel(from, shift), b = Channel(to, shift);
        // The clamp matters when e lies outside the ramp, where a channel could run past a byte
        // and spill into its neighbour.
        rgb |= uint32_t(std::clamp(a + (b - a) * (e - e0) / span, 0, 255)) << shift;
    }
    return rgb;
}

// The ramp towards one colour from a particle's own, at e in 0..2048 (within the life). There every
// channel lies between its two ends, so no clamp is needed, and with SSE2 the three channels go
// through together: (|b - a| × 32) × e / 65536 in 16-bit lanes (|b - a| × 32 ≤ 8160, e ≤ 2048) is
// |b - a| × e / 2048 rounded down, and restoring the sign truncates toward zero as the integer
// ramp does.
class RampWithinLife {
public:
    explicit RampWithinLife(uint32_t to) : m_to(to)
    {
#if defined(__SSE2__)
        m_to16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(to)), _mm_setzero_si128());
#endif
    }
    uint32_t operator()(uint32_t from, int32_t e) const
    {
#if defined(__SSE2__)
        const __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(from)), _mm_setzero_si128());
        const __m128i d = _mm_sub_epi16(m_to16, a);
        const __m128i sign = _mm_srai_epi16(d, 15);
        // Negates the lanes whose sign mask is all ones, then multiplies by 32. From 200 to 100
        // the difference -100 becomes 3200; at e = 512 the high half of the product is 25, and
        // with the sign restored the channel is 175.
        const __m128i magnitude = _mm_slli_epi16(_mm_sub_epi16(_mm_xor_si128(d, sign), sign), 5);
        const __m128i step = _mm_mulhi_epu16(magnitude, _mm_set1_epi16(int16_t(e)));
        const __m128i rgb = _mm_add_epi16(a, _mm_sub_epi16(_mm_xor_si128(step, sign), sign));
        // The fourth lane carries the alpha byte through the same sums, so the result's top byte
        // has no meaning; the caller drops it through WithRgb.
        return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(rgb, rgb)));
#else
        return RampRgb(from, m_to, e, 0, 2048);
#endif
    }

private:
    uint32_t m_to;
#if defined(__SSE2__)
    __m128i m_to16;
#endif
};

} // namespace

void Colorize::UpdateParticle(Particle& p, IRenderObj&)
{
    // With no ramp, or no life to measure it by, the birth colour is written again on each update.
    if (cfg.type == 0 || p.Lifetime == 0) {
        p.Color = WithRgb(p.Color, p.BaseColor);
        return;
    }
    const int32_t e = LifeFraction2048(p.Age, p.Lifetime);
    const int32_t m = cfg.middle;
    // With the middle at 1024, e = 512 is halfway from the birth colour to mid, and e = 1536 is
    // halfway from mid to end.
    const bool first = cfg.type == 2 && e < m;
    // Two points, or the segment of three the age lies in: from `from` at e0 to `to` at e1.
    const uint32_t from = cfg.type == 1 || first ? p.BaseColor : cfg.mid;
    const uint32_t to = first ? cfg.mid : cfg.end;
    const int32_t e0 = cfg.type == 1 || first ? 0 : m;
    const int32_t span = cfg.type == 1 ? 2048 : first ? m : 2048 - m;
    p.Color = WithRgb(p.Color, RampRgb(from, to, e, e0, span));
}

// The common two-point ramp on its own: the end colour is taken once for the range, and within the
// life the ramp needs no clamp.
void Colorize::UpdateParticles(Particle* first, Particle* last, IRenderObj& system)
{
    // The other types go through the base loop, which calls UpdateParticle for each particle
    // sharing a bin. The loop below must give the same colours as UpdateParticle does for type 1.
    if (cfg.type != 1) {
        BehaviorOf::UpdateParticles(first, last, system);
        return;
    }
    const uint32_t bins = Bins, end = cfg.end;
    const RampWithinLife ramp(end);
    for (; first != last; ++first) {
        Particle& p = *first;
        if ((p.Bins & bins) == 0)
            continue;
        if (p.Lifetime == 0) {
            p.Color = WithRgb(p.Color, p.BaseColor);
            continue;
        }
        const int32_t e = LifeFraction2048(p.Age, p.Lifetime);
        // The unsigned comparison also sends a negative e to the clamped ramp, as the 16-bit lanes
        // hold only for 0 to 2048.
        p.Color = WithRgb(p.Color, uint32_t(e) <= 2048 ? ramp(p.BaseColor, e) : RampRgb(p.BaseColor, end, e, 0, 2048));
    }
}

void ColorizeHsb::DescribeParams(ParamVisitor& v)
{
    v.HsbColor(Key::StartColorMin, cfg.startMin);
    v.HsbColor(Key::StartColorMax, cfg.startMax);
    v.HsbColor(Key::MidColor, cfg.mid);
    v.HsbColor(Key::EndColor, cfg.end);
    v.Int(Key::ColorType, cfg.colorType);
    v.Float(Key::MidPos, cfg.midPos);
}

void ColorizeHsb::OnLoaded()
{
    cfg.type = cfg.colorType == 1 || cfg.colorType == 2 ? cfg.colorType : 0;
}

void ColorizeHsb::InitParticle(Particle& p, ParticleVector&, Behavior*)
{
    // Hue, saturation and brightness are drawn independently, each as a 20-bit fraction that the
    // shift by 20 divides out: from 200 to 600 with r = 524288 gives 400.
    const int64_t r1 = RandomRange(0, 1048576), r2 = RandomRange(0, 1048576), r3 = RandomRange(0, 1048576);
    auto draw = [&](int shift, int64_t r) {
        const int64_t lo = HsbPart(cfg.startMin, shift), hi = HsbPart(cfg.startMax, shift);
        return uint32_t(lo + ((hi - lo) * r >> 20));
    };
    const uint32_t brightness = draw(0, r1) & 0x3FF, saturation = draw(10, r2) & 0x3FF, hue = draw(20, r3);
    p.BaseColor = hue << 20 | saturation << 10 | brightness;
    p.Color = WithRgb(p.Color, KSL::PackedHSVToRGB(p.BaseColor));
}

void ColorizeHsb::UpdateParticle(Particle& p, IRenderObj&)
{
    if (cfg.type == 0 || p.Lifetime == 0) {
        p.Color = WithRgb(p.Color, KSL::PackedHSVToRGB(p.BaseColor));
        return;
    }
    const float life = float(p.Lifetime), age = float(p.Age), r = cfg.midPos;
    int32_t parts[3];
    // Runs over hue, saturation and brightness in that order. Hue is blended as a plain number and
    // does not wrap, so going from 1000 to 20 passes through the hues between them. A midPos of 0
    // or less skips the division by r, and 1 or more holds mid once that branch is reached.
    for (int i = 0; i < 3; ++i) {
        const int shift = 20 - 10 * i;
        const float start = float(HsbPart(p.BaseColor, shift)), mid = float(HsbPart(cfg.mid, shift)),
                    end = float(HsbPart(cfg.end, shift));
        float value;
        if (cfg.type == 1)
            value = age / life * (end - start) + start;
        else if (age < life * r)
            value = (mid - start) * (age / life) / r + start;
        else
            value = 1.0f - r > 0 ? (end - mid) * ((age - life * r) / life) / (1.0f - r) + mid : mid;
        parts[i] = SaturateToInt(value, 0, 1023);
    }
    // A colour with no saturation has no hue of its own, so the blended one is dropped and the top
    // 12 bits are filled with ones.
    const uint32_t hue = parts[1] == 0 ? 4095u : uint32_t(parts[0]);
    const uint32_t packed = hue << 20 | uint32_t(parts[1]) << 10 | uint32_t(parts[2]);
    p.Color = WithRgb(p.Color, KSL::PackedHSVToRGB(packed));
}

void FadeInOut::DescribeParams(ParamVisitor& v)
{
    v.Float(Key::FadeInTime, cfg.fadeInTime);
    v.Float(Key::FadeOutTime, cfg.fadeOutTime);
    v.Float(Key::FadeInAlpha, cfg.fadeInAlpha);
    v.Float(Key::FadeOutAlpha, cfg.fadeOutAlpha);
}

// The fades count in steps of kr.ParticlesFPS, whatever the system's own rate.
void FadeInOut::OnLoaded()
{
    const float fps = float(int32_t(cv::kr_ParticlesFPS));
    // Negative times count as 0. At 30 steps per second, 0.5 seconds becomes 15 steps.
    auto steps = [fps](float seconds) { return SaturateToInt(fps * std::max(seconds, 0.0f), 0, 1000000000); };
    cfg.inSteps = steps(cfg.fadeInTime);
    cfg.outSteps = steps(cfg.fadeOutTime);
    cfg.inAlpha = SaturateToInt(cfg.fadeInAlpha, 0, 255);
    cfg.outAlpha = SaturateToInt(cfg.fadeOutAlpha, 0, 255);
}

void FadeInOut::InitParticle(Particle& p, ParticleVector&, Behavior*)
{
    // A particle with a fade-in is born fully transparent; without one it starts at its full
    // alpha.
    const uint32_t alpha = cfg.inSteps == 0 ? uint32_t(cfg.inAlpha) : 0;
    p.Color = (p.Color & 0x00FFFFFFu) | alpha << 24;
}

void FadeInOut::UpdateParticle(Particle& p, IRenderObj&)
{
    const int64_t life = p.Lifetime, age = p.Age, in = cfg.inSteps, out = cfg.outSteps;
    const int64_t aIn = cfg.inAlpha, aOut = cfg.outAlpha;
    int64_t alpha;
    // With life 100, in 20, out 30 and alphas 200 and 100, age 10 gives 100, age 45 gives 200 - 25
    // × 100 / 50 = 150 and age 85 gives 15 × 100 / 30 = 50. When the fades overlap, the fade-in is
    // tested first and wins. The last case is met only where they touch exactly, at age = in with
    // in + out = life.
    if (life == 0)
        alpha = aIn;
    else if (age < in)
        alpha = aIn * age / in;
    else if (life - out < age)
        alpha = (life - age) * aOut / out;
    else if (in + out < life)
        alpha = aIn + (age - in) * (aOut - aIn) / (life - in - out);
    else
        alpha = (life - age) * aOut / std::max<int64_t>(out, 1);
    p.Color = (p.Color & 0x00FFFFFFu) | uint32_t(std::clamp<int64_t>(alpha, 0, 255)) << 24;
}

void Rotate::DescribeParams(ParamVisitor& v)
{
    v.FloatRange(Key::StartRpm, cfg.startMin, cfg.startMax);
    v.FloatRange(Key::EndRpm, cfg.endMin, cfg.endMax);
}

void Rotate::OnLoaded()
{
    // One turn per minute is 360 degrees in 60 seconds, hence the factor 6.
    cfg.startMinDeg = cfg.startMin * 6.0f;
    cfg.startMaxDeg = cfg.startMax * 6.0f;
    cfg.endMinDeg = cfg.endMin * 6.0f;
    cfg.endMaxDeg = cfg.endMax * 6.0f;
}

void Rotate::InitParticle(Particle& p, ParticleVector&, Behavior*)
{
    const float s = Draw(cfg.startMinDeg, cfg.startMaxDeg);
    const float e = Draw(cfg.endMinDeg, cfg.endMaxDeg);
    // Adds to the spin the particle already has instead of replacing it.
    p.AngularVelocity += s;
    p.AngularVelocityChange = s - e;
}

void Rotate::UpdateParticle(Particle& p, IRenderObj&)
{
    // Spreads the change evenly over the life: 40 over 100 steps adds 0.4 per call. Unlike the
    // updates that start afresh from Age, this one accumulates, so it must run exactly once per
    // step. An unlimited life keeps its birth spin.
    if (p.Lifetime != 0)
        p.AngularVelocity += p.AngularVelocityChange / float(p.Lifetime);
}

// Ping-pong runs the frames up and back down, showing the end frames twice.
void PickFrame(Particle& p, int mode, uint32_t counter, const EmitterRenderParams& grid)
{
    // At least one column and one row, so that the remainders below never divide by zero.
    const uint32_t fx = uint32_t(std::max(grid.framesX, 1)), fy = uint32_t(std::max(grid.framesY, 1));
    const uint32_t frames = fx * fy;
    uint32_t k;
    switch (mode) {
    case kAnimCycle: k = counter % frames; break;
    case kAnimPingPong:
        // Four frames repeat every 8 counts as 0 1 2 3 3 2 1 0; count 5 gives 7 - 5 = 2.
        k = counter % (2 * frames);
        if (k >= frames)
            k = 2 * frames - 1 - k;
        break;
    case kAnimCycleOnce: k = std::min(counter, frames - 1); break;
    default: k = uint32_t(RandomRange(0, int32_t(std::min<uint32_t>(frames, INT32_MAX)))); break;
    }
    // Cells are numbered along the rows: in a grid 4 wide and 2 high, frame 5 is column 1, row 1.
    p.FrameColumn = uint8_t(k % fx);
    p.FrameRow = uint8_t(k / fx % fy);
}

void TexturePickFrame::DescribeParams(ParamVisitor& v)
{
    v.Word(Key::TextureAnim, cfg.mode, kAnimationModes);
}

void TexturePickFrame::InitParticle(Particle& p, ParticleVector&, Behavior* emitter)
{
    // The grid belongs to the emitter, so a particle without one, or whose emitter has no render
    // parameters, keeps its cell.
    const EmitterRenderParams* grid = emitter ? emitter->GetRenderParams() : nullptr;
    if (!grid)
        return;
    PickFrame(p, cfg.mode, m_counter, *grid);
    // Random picks ignore the counter, so only the ordered modes use up a frame.
    if (cfg.mode != kAnimRandom)
        ++m_counter;
}

void TextureAnimate::DescribeParams(ParamVisitor& v)
{
    v.Word(Key::TextureAnim, cfg.mode, kAnimationModes);
    v.Int(Key::TextureFps, cfg.fps);
}

void TextureAnimate::UpdateParticle(Particle& p, IRenderObj& system)
{
    Behavior* emitter = system.GetBehavior(p.EmitterIndex);
    const EmitterRenderParams* grid = emitter ? emitter->GetRenderParams() : nullptr;
    if (!grid)
        return;
    const int64_t q = system.GetSimulFps(), fps = cfg.fps;
    const int64_t d = int64_t(p.Age) * fps / q;
    // Picks only on the step where the frame number changes: at 10 frames and 30 steps per second,
    // age 3 moves from 0 to 1 and age 4 does nothing. This also holds random mode to the texture
    // rate instead of a new cell every step.
    if (d == fps * (int64_t(p.Age) - 1) / q)
        return;
    PickFrame(p, cfg.mode, uint32_t(d), *grid);
}

} // namespace KR::Particles
