/*
 * Connects the video decoder's sound to audio streams: while the output is set, a request for a
 * sink opens a stream, and the sink that owns it passes samples, volume, pause and flush on.
 */
#include "KR/ui/krVideoSound.h"

#include "platform/audio/audStream.h"

namespace KR::VideoSound {

namespace {

class StreamSink final : public plat::VideoSoundSink {
public:
    explicit StreamSink(std::unique_ptr<plat::AudioStream> stream) : m_stream(std::move(stream)) {}
    void Queue(const int16_t* samples, uint32_t frames) override { m_stream->Queue(samples, frames); }
    // Volume 32768 is gain 1.0, and 16384 is 0.5.
    void SetVolume(int32_t volume) override { m_stream->SetGain(float(volume) / 32768.0f); }
    void SetPaused(bool paused) override { m_stream->SetPaused(paused); }
    void Flush() override { m_stream->Flush(); }

private:
    std::unique_ptr<plat::AudioStream> m_stream;
};

class StreamOutput final : public plat::VideoSoundOutput {
public:
    std::unique_ptr<plat::VideoSoundSink> OpenSink(uint32_t channels, uint32_t rate) override
    {
        std::unique_ptr<plat::AudioStream> stream = plat::AudioStream::Open(channels, rate);
        // A null sink reports that no stream could be opened.
        if (!stream)
            return nullptr;
        return std::make_unique<StreamSink>(std::move(stream));
    }
};

// Static because the decoder is given only its address.
StreamOutput s_output;

} // namespace

void Init()
{
    plat::VideoDecoder::SetSoundOutput(&s_output);
}

void Shutdown()
{
    plat::VideoDecoder::SetSoundOutput(nullptr);
}

} // namespace KR::VideoSound
