#pragma once
// The raw test format of vidDecoder.h: uncompressed planes, every key-frame-interval-th frame a key.
#include "platform/video/vidDecoder.h"

namespace plat {

class RawVideoDecoder final : public VideoDecoder {
public:
    static std::unique_ptr<VideoDecoder> Open(std::unique_ptr<VideoInput> input, std::string* error);
    uint32_t GetKeyFrame(uint32_t frame) override;

private:
    bool Decode(uint32_t frame, const VideoPlane planes[kPlaneCount]) override;

    std::unique_ptr<VideoInput> m_input;
    uint32_t m_keyInterval = 1;
    uint64_t m_frameBytes = 0;
    std::vector<uint8_t> m_frame;
};

} // namespace plat
