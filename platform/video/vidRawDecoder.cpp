/*
 * Reads uncompressed video: a fixed header, then frames of equal size, so a frame's place in the
 * input is plain arithmetic. Open checks the header and the total length before it hands the input
 * to the decoder; Decode then reads one whole frame into a reused buffer and copies its planes
 * out.
 */
#include "platform/video/vidRawDecoder.h"

#include <algorithm>
#include <cstring>

namespace plat {

namespace {

// Bounds a frame with alpha to 167,772,160 bytes, which fits the int32_t length Decode passes to
// Read.
constexpr uint32_t kMaxEdge = 8192;

uint32_t U32(const uint8_t* bytes)
{
    // Assembled low byte first, so the result does not depend on the machine's byte order or on
    // alignment.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

} // namespace

std::unique_ptr<VideoDecoder> RawVideoDecoder::Open(std::unique_ptr<VideoInput> input, std::string* error)
{
    uint8_t header[kRawVideoHeaderBytes];
    auto fail = [error](const char* why) {
        if (error)
            *error = why;
        return nullptr;
    };
    if (input->Read(0, header, int32_t(sizeof header)) != int32_t(sizeof header))
        return fail("truncated raw video header");
    std::unique_ptr<RawVideoDecoder> decoder(new RawVideoDecoder());
    VideoSummary& s = decoder->m_summary;
    s.width = U32(header + 4);
    s.height = U32(header + 8);
    s.frames = U32(header + 12);
    s.frameRate = U32(header + 16);
    s.frameRateDivisor = U32(header + 20);
    s.hasAlpha = (U32(header + 24) & 1) != 0;
    // GetKeyFrame divides by the interval, so 0 is raised to 1.
    decoder->m_keyInterval = std::max<uint32_t>(U32(header + 28), 1);
    if (s.width == 0 || s.height == 0 || s.width > kMaxEdge || s.height > kMaxEdge || s.frames == 0 ||
        s.frameRate == 0 || s.frameRateDivisor == 0)
        return fail("bad raw video header");
    const uint64_t luma = uint64_t(s.width) * s.height;
    // Odd edges round up: a 5x3 picture has 3x2 chroma planes, so without alpha a frame takes 15 +
    // 2 * 6 = 27 bytes.
    const uint64_t chroma = uint64_t((s.width + 1) / 2) * ((s.height + 1) / 2);
    decoder->m_frameBytes = luma * (s.hasAlpha ? 2 : 1) + 2 * chroma;
    if (kRawVideoHeaderBytes + decoder->m_frameBytes * s.frames > uint64_t(input->Size()))
        return fail("raw video shorter than its frames");
    decoder->m_input = std::move(input);
    return decoder;
}

uint32_t RawVideoDecoder::GetKeyFrame(uint32_t frame)
{
    frame = std::clamp<uint32_t>(frame, 1, m_summary.frames);
    // Frames count from 1. With an interval of 10, frame 25 gives 24 / 10 * 10 + 1 = 21.
    return (frame - 1) / m_keyInterval * m_keyInterval + 1;
}

bool RawVideoDecoder::Decode(uint32_t frame, const VideoPlane planes[kPlaneCount])
{
    m_rects.clear();
    if (frame < 1 || frame > m_summary.frames)
        return false;
    m_frame.resize(size_t(m_frameBytes));
    const int64_t offset = int64_t(kRawVideoHeaderBytes) + int64_t(m_frameBytes) * (frame - 1);
    if (m_input->Read(offset, m_frame.data(), int32_t(m_frameBytes)) != int32_t(m_frameBytes))
        return false;
    const uint32_t w = m_summary.width, h = m_summary.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    const uint8_t* source = m_frame.data();
    const auto copy = [&source](const VideoPlane& plane, uint32_t width, uint32_t height) {
        for (uint32_t y = 0; y < height; ++y)
            if (plane.bits)
                std::memcpy(plane.bits + ptrdiff_t(y) * plane.pitch, source + size_t(y) * width, width);
        // Advances even when the caller gave no plane to fill, so the next plane is still read
        // from its own start.
        source += size_t(width) * height;
    };
    copy(planes[kPlaneY], w, h);
    copy(planes[kPlaneCr], cw, ch);
    copy(planes[kPlaneCb], cw, ch);
    if (m_summary.hasAlpha)
        copy(planes[kPlaneA], w, h);
    m_rects.push_back({0, 0, int32_t(w), int32_t(h)});
    return true;
}

} // namespace plat
