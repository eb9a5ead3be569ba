#pragma once
// A video that the interface draws like an image ("KGE.Bink" of the scripts): opened through the
// engine's file system, decoded on the render thread into planes that the interface effect turns
// into colour. Scripts hold it through shared ownership together with the draw lists; whoever lets
// go last, the render thread closes it and frees it. Script methods only set requests and values
// that the render thread takes over.
#include "KR/dev/device/krDeviceLostRestorer.h"
#include "platform/video/vidDecoder.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat {
class GfxTexture;
}

namespace KR {

class Shader;
class UILShaderData;

class BinkWrapper final : public DeviceLostRestorer {
public:
    BinkWrapper();
    ~BinkWrapper() override;

    // False in safe mode and when the file holds no video.
    bool Open(const char* file);
    // Closes the video and releases its textures (render thread).
    void Close();
    bool IsOpen() const { return m_open.load(); }
    // The sound tracks the next Open plays, numbered from 0 in the file's order.
    void SetSoundTracks(std::vector<int32_t> tracks) { m_soundTracks = std::move(tracks); }
    const std::vector<int32_t>& GetSoundTracks() const { return m_soundTracks; }

    // Render thread: makes the plane textures when there are none; decodes the frame that is due
    // and binds its planes.
    void EnsureTextures();
    bool BindFrame(Shader& shader, UILShaderData& data);

    // Script side.
    void RequestClose() { m_closeRequested = true; }
    bool IsCloseRequested() const { return m_closeRequested.load(); }
    int32_t GetWidth() const { return m_width.load(); }
    int32_t GetHeight() const { return m_height.load(); }
    int32_t GetFrameCount() const { return m_frames.load(); }
    // -1 while closed.
    int32_t GetFrame() const { return m_open ? m_frame.load() : -1; }
    void GetFrameRate(int32_t& rate, int32_t& divisor) const;
    void Pause(bool paused) { m_pauseRequest = paused ? 1 : 0; }
    void SetLooping(bool looping) { m_looping = looping; }
    void SetLoopPoints(int32_t start, int32_t end);
    void GetLoopPoints(int32_t& start, int32_t& end) const;
    // In percent, at most 200.
    void SetVolume(int32_t percent);
    int32_t GetVolume() const { return int32_t(int64_t(m_volume.load()) * 100 / 32768); }

    void OnLostDevice() override;
    bool OnResetDevice(int pass) override;

private:
    void ReleaseTextures();
    bool CreateTextures();
    void DecodeFrame();
    void Advance();
    bool AtEnd() const;

    std::unique_ptr<plat::VideoDecoder> m_decoder;
    std::vector<int32_t> m_soundTracks;
    plat::GfxTexture* m_planes[plat::kPlaneCount] = {};   // system memory, decoded into
    plat::GfxTexture* m_textures[plat::kPlaneCount] = {}; // what the interface samples
    bool m_texturesCreated = false;
    bool m_resync = false;
    uint32_t m_decoded = 0;

    std::atomic<bool> m_open{false};
    std::atomic<bool> m_closeRequested{false};
    std::atomic<bool> m_looping{false};
    std::atomic<int32_t> m_pauseRequest{-1}; // -1 none, 0 resume, 1 pause
    std::atomic<int32_t> m_volume{32768};
    int32_t m_appliedVolume = 32768; // what the sound tracks play at; render thread only
    std::atomic<int32_t> m_width{0}, m_height{0}, m_frames{0}, m_frame{0};
    std::atomic<int32_t> m_rate{0}, m_divisor{1};
    mutable std::mutex m_loopLock;
    int32_t m_loopStart = 0, m_loopEnd = 0;
};

// A new wrapper whose last owner hands it to the render thread to be closed and freed.
std::shared_ptr<BinkWrapper> CreateBinkWrapper();
// Render thread: closes and frees the wrappers nobody holds any more.
void ProcessVideoCloseQueue();
// Closes every open video (interface shutdown).
void CloseAllVideos();

} // namespace KR
