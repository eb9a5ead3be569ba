/*
 * Plays one video at a time. The request functions write s_requests under its lock; Update, on the
 * render thread, takes the posted start and stop out, runs Stop before Play, then decodes the
 * frame that is due and draws the planes. s_playing belongs to the render thread, and the atomic
 * s_open carries the play state across to IsPlaying. Volume and fade stay in s_requests and are
 * read again while the video runs, so a change reaches the video already playing.
 */
#include "KR/ui/krBinkPlayer.h"

#include "KGE/lua/luaConsole.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/ui/krScreenQuad.h"
#include "KR/ui/krVideoFile.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/core/crSystem.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

namespace KR::BinkPlayer {

namespace {

// YCbCr planes to colour; the alpha variant takes its alpha from the fourth plane.
const char kVideoShader[] =
    "void main() {\n"
    "    float y = texture(Texture0, uv).a;\n"
    "    float cr = mix(texture(Texture1, uv).a, 0.5, Constant1.x);\n"
    "    float cb = mix(texture(Texture2, uv).a, 0.5, Constant1.x);\n"
    "    vec3 c = y * 1.164123535 + vec3(1.595794678, -0.813476563, 0.0) * cr\n"
    "           + vec3(0.0, -0.391448975, 2.017822266) * cb + vec3(-0.87065506, 0.529705048, -1.081668854);\n"
    "#ifdef WITH_ALPHA\n"
    "    gfx_Color = vec4(c, texture(Texture3, uv).a) * Constant0;\n"
    "#else\n"
    "    gfx_Color = vec4(c, 1.0) * Constant0;\n"
    "#endif\n"
    "}\n";
const char kBlackShader[] = "void main() { gfx_Color = vec4(0.0, 0.0, 0.0, 1.0); }\n";

struct Requests {
    std::mutex lock;
    std::string file;
    bool loop = false;
    int32_t volume = 100;
    bool start = false, stop = false;
    float fadeFrom = 0, fadeTo = 0;
    uint32_t fadeStart = 0, fadeEnd = 0;
};
Requests s_requests;

struct Playing {
    std::unique_ptr<plat::VideoDecoder> video;
    plat::GfxTexture* planes[plat::kPlaneCount] = {};
    bool firstFrame = false;
    bool loop = false;
};
Playing s_playing;
std::atomic<bool> s_open{false};

ScreenQuad s_videoQuad(kVideoShader);
ScreenQuad s_alphaQuad(std::string("#define WITH_ALPHA\n") + kVideoShader);
ScreenQuad s_blackQuad(kBlackShader);

// Slots are set back to null because a video without alpha leaves the fourth one unused, and
// DecodeDue takes a null slot as a plane not to lock.
void ReleasePlanes()
{
    for (plat::GfxTexture*& plane : s_playing.planes)
        if (plane) {
            plane->Release();
            plane = nullptr;
        }
}

// Does nothing when no video plays, so a stop request then sends no report. State is cleared
// before the script function is called, so that IsPlaying no longer counts the old video by then.
void Stop()
{
    if (!s_playing.video)
        return;
    s_playing.video.reset();
    ReleasePlanes();
    s_open = false;
    KGE::Game::CallTerminalFunction("OnBinkStopped");
}

void Play(const std::string& file, bool loop)
{
    KSL_PRINTF(KSL::g_catKR, "BinkPlayer::Play(%s)", file.c_str());
    std::string error;
    // Opened before the old video is dropped: when the open fails, the one playing goes on.
    std::unique_ptr<plat::VideoDecoder> video = OpenVideoFile(file.c_str(), &error);
    if (!video) {
        KSL_ERROR(KSL::g_catKR, "BinkOpen failed: %s", error.c_str());
        return;
    }
    // A new video takes the place of one that plays, without a stop report for the old one.
    s_playing.video.reset();
    ReleasePlanes();
    const plat::VideoSummary& summary = video->Summary();
    const int count = summary.hasAlpha ? plat::kPlaneCount : plat::kPlaneA;
    for (int plane = 0; plane < count; ++plane) {
        const bool half = plane == plat::kPlaneCr || plane == plat::kPlaneCb;
        const uint32_t w = half ? (summary.width + 1) / 2 : summary.width;
        const uint32_t h = half ? (summary.height + 1) / 2 : summary.height;
        if (!s_pDevice || plat::GfxFailed(s_pDevice->CreateTexture(w, h, 1, 0, plat::GfxFormat::A8,
                                                                   plat::GfxPool::Managed, &s_playing.planes[plane]))) {
            ReleasePlanes();
            KSL_ERROR(KSL::g_catKR, "Create_Bink_textures failed");
            return;
        }
    }
    s_playing.video = std::move(video);
    // Makes DecodeDue show the opened frame without moving on first, and keeps a one-frame video
    // from ending before it was shown.
    s_playing.firstFrame = true;
    s_playing.loop = loop;
    s_open = true;
}

// Decodes the frame that is due; false when the video ended and was stopped.
bool DecodeDue()
{
    plat::VideoDecoder& video = *s_playing.video;
    // Not due yet: the planes still hold the last decoded frame, and true lets Update draw it
    // again.
    if (video.Wait())
        return true;
    if (video.CurrentFrame() >= video.Summary().frames && !s_playing.loop && !s_playing.firstFrame) {
        KSL_PRINTF(KSL::g_catKR, "Playing finished");
        Stop();
        return false;
    }
    int32_t volume;
    {
        std::lock_guard<std::mutex> lock(s_requests.lock);
        volume = s_requests.volume;
    }
    // Scales percent so that 100 becomes 32768 and 50 becomes 16384; the product is taken in 64
    // bits because it passes the 32-bit range from 65536 percent on.
    video.SetVolume(int32_t(int64_t(volume) * 32768 / 100));
    if (video.CurrentFrame() >= video.Summary().frames && !s_playing.firstFrame)
        KGE::Game::CallTerminalFunction("OnBinkLooped");
    if (s_playing.firstFrame)
        s_playing.firstFrame = false;
    else
        video.NextFrame();
    plat::VideoPlane planes[plat::kPlaneCount];
    plat::GfxLockedRect locked;
    for (int plane = 0; plane < plat::kPlaneCount; ++plane)
        if (s_playing.planes[plane] && plat::GfxOk(s_playing.planes[plane]->LockRect(0, &locked, nullptr, 0)))
            planes[plane] = {static_cast<uint8_t*>(locked.bits), locked.pitch};
    bool decoded = video.DoFrame(planes);
    // While playback is behind, further frames are decoded into the same locked planes and just
    // the last one gets drawn. Catching up stops at the video's last frame.
    while (decoded && video.ShouldSkip() && video.CurrentFrame() < video.Summary().frames) {
        video.NextFrame();
        decoded = video.DoFrame(planes);
    }
    for (int plane = 0; plane < plat::kPlaneCount; ++plane)
        if (planes[plane].bits)
            s_playing.planes[plane]->UnlockRect(0);
    return true;
}

float Desaturation()
{
    std::lock_guard<std::mutex> lock(s_requests.lock);
    const Requests& r = s_requests;
    // An empty or negative span skips the division and gives the target at once. From 0 to 1 with
    // start 1000 and end 3000, time 1500 gives t = 0.25.
    const int64_t span = int64_t(r.fadeEnd) - int64_t(r.fadeStart);
    const float t =
        span > 0 ? std::clamp(float(int64_t(KSL::GetTimeMs()) - int64_t(r.fadeStart)) / float(span), 0.0f, 1.0f) : 1.0f;
    return r.fadeFrom + (r.fadeTo - r.fadeFrom) * t;
}

void Draw()
{
    const plat::VideoSummary& summary = s_playing.video->Summary();
    int backWidth = 0, backHeight = 0;
    if (!g_RenderTargets.empty() && g_RenderTargets[0])
        backWidth = g_RenderTargets[0]->width, backHeight = g_RenderTargets[0]->height;
    // The larger ratio covers the screen and the overhang is cut evenly: a 1280 by 720 video on
    // 1920 by 1200 takes 1.667 over 1.5, is 2133 wide and starts at x = -107.
    const float scale = std::max(float(backWidth) / float(summary.width), float(backHeight) / float(summary.height));
    const float x = (float(backWidth) - float(summary.width) * scale) / 2;
    const float y = (float(backHeight) - float(summary.height) * scale) / 2;
    plat::GfxTexture* none[4] = {};
    s_blackQuad.Draw(0, 0, float(backWidth), float(backHeight), none, false);
    ScreenQuad& quad = summary.hasAlpha ? s_alphaQuad : s_videoQuad;
    // At 1 the shader mixes both chroma samples fully to 0.5, where its three colour sums come out
    // equal, so the picture is grey.
    const float desaturation = Desaturation();
    const float constant[4] = {desaturation, desaturation, desaturation, desaturation};
    quad.SetConstant(1, constant);
    quad.Draw(x, y, x + float(summary.width) * scale, y + float(summary.height) * scale, s_playing.planes,
              summary.hasAlpha);
}

} // namespace

void Init()
{
    {
        std::lock_guard<std::mutex> lock(s_requests.lock);
        s_requests.fadeFrom = s_requests.fadeTo = 0;
        s_requests.fadeStart = s_requests.fadeEnd = 0;
    }
    if (!s_pDevice || !s_videoQuad.Create(*s_pDevice) || !s_alphaQuad.Create(*s_pDevice) ||
        !s_blackQuad.Create(*s_pDevice))
        KSL_ERROR(KSL::g_catKR, "BINK initialization error: failed to create shaders!");
}

void Shutdown()
{
    Stop();
    s_videoQuad.Release();
    s_alphaQuad.Release();
    s_blackQuad.Release();
}

void Update()
{
    std::string start;
    bool loop = false, stop = false;
    {
        // The lock is let go before Stop and Play, since a script function called from Stop could
        // post a new request and the mutex is not recursive.
        std::lock_guard<std::mutex> lock(s_requests.lock);
        Requests& r = s_requests;
        stop = r.stop;
        r.stop = false;
        if (r.start) {
            start = r.file;
            loop = r.loop;
            r.file.clear();
            r.start = false;
            r.loop = false;
        }
    }
    if (stop)
        Stop();
    if (!start.empty())
        Play(start, loop);
    // DecodeDue returns false after it has stopped the video; Draw would then use a null decoder.
    if (!s_playing.video || !DecodeDue())
        return;
    Draw();
}

void RequestPlay(const char* file, bool loop, int32_t volumePercent)
{
    std::lock_guard<std::mutex> lock(s_requests.lock);
    // A null file becomes an empty name, which Update drops without playing.
    s_requests.file = file ? file : "";
    s_requests.loop = loop;
    s_requests.volume = volumePercent;
    s_requests.fadeFrom = s_requests.fadeTo = 0;
    s_requests.fadeStart = s_requests.fadeEnd = 0;
    s_requests.start = true;
}

void RequestStop()
{
    std::lock_guard<std::mutex> lock(s_requests.lock);
    s_requests.stop = true;
}

bool IsPlaying()
{
    std::lock_guard<std::mutex> lock(s_requests.lock);
    // A posted start counts as playing and a posted stop as stopped before Update has run, so a
    // script can ask right after its request.
    return (s_open && !s_requests.stop) || s_requests.start;
}

void SetVolume(int32_t percent)
{
    std::lock_guard<std::mutex> lock(s_requests.lock);
    s_requests.volume = percent;
}

void SetDesaturation(int32_t target, int32_t durationMs)
{
    std::lock_guard<std::mutex> lock(s_requests.lock);
    // The new fade begins at the last target, even when the last fade has not got there yet;
    // target 500 means 0.5.
    s_requests.fadeFrom = s_requests.fadeTo;
    s_requests.fadeTo = float(target) / 1000.0f;
    s_requests.fadeStart = KSL::GetTimeMs();
    s_requests.fadeEnd = s_requests.fadeStart + uint32_t(std::max(durationMs, 0));
}

} // namespace KR::BinkPlayer
