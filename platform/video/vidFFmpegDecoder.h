#pragma once
// Videos of any format FFmpeg decodes, converted to planar YCbCr (with alpha when the video has it);
// their chosen sound tracks are decoded as the pictures are read and handed on as 16-bit samples.
#include "platform/video/vidDecoder.h"

namespace plat {

class FFmpegVideoDecoder final : public VideoDecoder {
public:
    static std::unique_ptr<VideoDecoder> Open(std::unique_ptr<VideoInput> input, std::string* error,
                                              const std::vector<int32_t>& soundTracks);
    ~FFmpegVideoDecoder() override;
    uint32_t GetKeyFrame(uint32_t frame) override;

private:
    struct Impl;
    FFmpegVideoDecoder();
    bool Decode(uint32_t frame, const VideoPlane planes[kPlaneCount]) override;

    std::unique_ptr<Impl> m_impl;
};

} // namespace plat
