/*
 * Plays real video files through FFmpeg, whose functions are called through the table that
 * LoadFFmpeg returns. Open connects the caller's input to FFmpeg by ReadPacket and Seek, then
 * finds the video stream, its rate, size and length, and the wanted sound tracks. Decode seeks if
 * it must, reads pictures up to the frame asked for and converts the result into the caller's
 * planes. Sound has no loop of its own: ReadPicture passes on the sound packets it meets on its
 * way to the next picture.
 */
#include "platform/video/vidFFmpegDecoder.h"
#include "platform/video/vidFFmpegLibrary.h"

#include <algorithm>
#include <cstdio>

namespace plat {

namespace {

constexpr int kIoBufferBytes = 32768;
// The longest side, in pixels, that Open accepts.
constexpr uint32_t kMaxEdge = 8192;

// FFmpeg reads from a current position while VideoInput wants an offset with each read, so the
// position is kept here.
struct IoState {
    VideoInput* input = nullptr;
    int64_t position = 0;
};

int ReadPacket(void* opaque, uint8_t* buffer, int size)
{
    auto* io = static_cast<IoState*>(opaque);
    const int32_t read = io->input->Read(io->position, buffer, size);
    if (read < 0)
        return AVERROR(EIO);
    // FFmpeg expects the end as an error code of its own, not as a count of 0.
    if (read == 0)
        return AVERROR_EOF;
    io->position += read;
    return read;
}

int64_t Seek(void* opaque, int64_t offset, int whence)
{
    auto* io = static_cast<IoState*>(opaque);
    const int64_t size = io->input->Size();
    // AVSEEK_FORCE is a flag that may be added to the mode, so it is masked off before the
    // comparison. AVSEEK_SIZE asks for the size and must not move the position.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: io->position = offset; break;
    case SEEK_CUR: io->position += offset; break;
    case SEEK_END: io->position = size + offset; break;
    default: return -1;
    }
    return io->position;
}

// One sound track: its decoder, the conversion to 16-bit samples in one or two channels at the
// track's own rate, and the sink that plays them.
struct SoundTrack {
    const FFmpegLibrary& ff = LoadFFmpeg();
    int streamIndex = -1;
    AVCodecContext* codec = nullptr;
    SwrContext* converter = nullptr;
    uint32_t channels = 0;
    // Not owned: the sink belongs to the decoder's m_sound, which as a base class member outlives
    // the Impl and its tracks.
    VideoSoundSink* sink = nullptr;
    std::vector<int16_t> samples;

    SoundTrack() = default;
    SoundTrack(const SoundTrack&) = delete;
    SoundTrack& operator=(const SoundTrack&) = delete;
    ~SoundTrack()
    {
        ff.swr_free(&converter);
        ff.avcodec_free_context(&codec);
    }

    // After a failure the track may be half made; the destructor frees whatever exists.
    bool Open(const AVStream& stream)
    {
        const AVCodec* decoder = ff.avcodec_find_decoder(stream.codecpar->codec_id);
        codec = decoder ? ff.avcodec_alloc_context3(decoder) : nullptr;
        if (!codec || ff.avcodec_parameters_to_context(codec, stream.codecpar) < 0 ||
            ff.avcodec_open2(codec, decoder, nullptr) < 0 || codec->sample_rate <= 0 ||
            codec->ch_layout.nb_channels <= 0)
            return false;
        // Mono stays mono and anything wider is mixed to stereo, so six channels become two.
        channels = codec->ch_layout.nb_channels == 1 ? 1 : 2;
        AVChannelLayout out;
        ff.av_channel_layout_default(&out, int(channels));
        const bool ready =
            ff.swr_alloc_set_opts2(&converter, &out, AV_SAMPLE_FMT_S16, codec->sample_rate, &codec->ch_layout,
                                   codec->sample_fmt, codec->sample_rate, 0, nullptr) == 0 &&
            ff.swr_init(converter) == 0;
        ff.av_channel_layout_uninit(&out);
        return ready;
    }

    // Decodes a packet of the track and queues what comes out.
    void Play(const AVPacket* packet, AVFrame* frame)
    {
        // A packet the codec refuses is dropped, and the track goes on with the next one.
        if (ff.avcodec_send_packet(codec, packet) < 0)
            return;
        // One packet may yield no frame or several, so the codec is emptied each time.
        while (ff.avcodec_receive_frame(codec, frame) == 0) {
            // An upper bound in samples per channel; swr_convert then returns how many it really
            // made.
            const int room = ff.swr_get_out_samples(converter, frame->nb_samples);
            if (room > 0) {
                // Room for all channels interleaved: 1024 stereo frames need 2048 values. The
                // buffer is kept between calls to save allocations.
                samples.resize(size_t(room) * channels);
                auto* out = reinterpret_cast<uint8_t*>(samples.data());
                const int made = ff.swr_convert(converter, &out, room,
                                                const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
                if (made > 0)
                    sink->Queue(samples.data(), uint32_t(made));
            }
            ff.av_frame_unref(frame);
        }
    }

    // Clears all three places that can hold sound from before a jump: the codec, the converter,
    // which a new swr_init resets, and the sink's queue.
    void Flush()
    {
        ff.avcodec_flush_buffers(codec);
        ff.swr_init(converter);
        sink->Flush();
    }
};

} // namespace

struct FFmpegVideoDecoder::Impl {
    const FFmpegLibrary& ff = LoadFFmpeg();
    std::unique_ptr<VideoInput> input;
    IoState io;
    AVIOContext* avio = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    int streamIndex = -1;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    AVRational frameRate{25, 1};
    uint32_t decoded = 0; // the frame last decoded into `frame`, 0 for none
    // Set once the file gave its last packet and the codec was told to hand out what it still
    // holds.
    bool ended = false;
    std::vector<std::unique_ptr<SoundTrack>> sound;
    AVFrame* soundFrame = nullptr;

    ~Impl()
    {
        // Without FFmpeg nothing was made.
        if (!ff.error.empty())
            return;
        // The tracks go first, then the codec, the file context and last the avio it reads
        // through.
        sound.clear();
        ff.av_frame_free(&soundFrame);
        ff.sws_freeContext(scaler);
        ff.av_packet_free(&packet);
        ff.av_frame_free(&frame);
        ff.avcodec_free_context(&codec);
        ff.avformat_close_input(&format);
        if (avio) {
            // FFmpeg may have replaced the buffer that Open allocated, so the context's present
            // one is freed; avio_context_free leaves it alone.
            ff.av_freep(&avio->buffer);
            ff.avio_context_free(&avio);
        }
    }

    // Turns a frame number into the stream's time units: at 25 frames per second and units of
    // 1/1000 s, frame 26 lies 25 * 1000 / 25 = 1000 units after the stream's start.
    int64_t Timestamp(uint32_t index) const
    {
        const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        return start + ff.av_rescale_q(int64_t(index) - 1, av_inv_q(frameRate), stream->time_base);
    }

    uint32_t FrameOf(int64_t timestamp) const
    {
        const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        const AVRational perFrame = av_inv_q(frameRate);
        // Rounded to the nearest frame.
        const int64_t index = ff.av_rescale_q_rnd(timestamp - start, stream->time_base, perFrame,
                                                  AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
        return uint32_t(std::max<int64_t>(index, 0) + 1);
    }

    // The next picture of the stream into `frame`; false at the end.
    bool ReadPicture()
    {
        // Asks the codec first and feeds it a packet only when it wants more, since a codec may
        // hold back pictures or need several packets for one.
        for (;;) {
            const int received = ff.avcodec_receive_frame(codec, frame);
            if (received == 0) {
                const int64_t pts = frame->best_effort_timestamp;
                // A picture without a time is taken for the successor of the one before.
                decoded = pts != AV_NOPTS_VALUE ? FrameOf(pts) : decoded + 1;
                return true;
            }
            if (received == AVERROR_EOF || ended)
                return false;
            if (received != AVERROR(EAGAIN))
                return false;
            const int read = ff.av_read_frame(format, packet);
            // A read error is treated like the end of the file. The null packet puts the codec
            // into draining, so the pictures it held back still come out on the next rounds.
            if (read < 0) {
                ended = true;
                ff.avcodec_send_packet(codec, nullptr);
                continue;
            }
            // Packets of streams that are neither the video nor an open track are dropped.
            if (packet->stream_index == streamIndex)
                ff.avcodec_send_packet(codec, packet);
            else
                for (auto& track : sound)
                    if (packet->stream_index == track->streamIndex)
                        track->Play(packet, soundFrame);
            ff.av_packet_unref(packet);
        }
    }

    bool SeekTo(uint32_t index)
    {
        // Lands on a key frame at or before the wanted time, so the caller has to read on from
        // there. If that fails, the start of the video is tried.
        if (ff.av_seek_frame(format, streamIndex, Timestamp(index), AVSEEK_FLAG_BACKWARD) < 0 &&
            ff.av_seek_frame(format, streamIndex, Timestamp(1), AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        // The codecs still hold data from the old position, which must not mix with what is read
        // next.
        ff.avcodec_flush_buffers(codec);
        for (auto& track : sound)
            track->Flush();
        ended = false;
        // Marks the picture in `frame` as stale, so Decode reads at least one new one.
        decoded = 0;
        return true;
    }

    // The file's sound streams in order; each requested one that opens gets a sink of the output.
    void OpenSound(const std::vector<int32_t>& tracks, std::vector<std::unique_ptr<VideoSoundSink>>& sinks)
    {
        VideoSoundOutput* output = VideoDecoder::GetSoundOutput();
        // Without a frame to decode into, the video plays silent instead of failing to open.
        if (tracks.empty() || !output || !(soundFrame = ff.av_frame_alloc()))
            return;
        int32_t number = 0;
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            AVStream* candidate = format->streams[i];
            if (candidate->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
                continue;
            // The number goes up for each sound stream, wanted or not: in a file with the streams
            // video, sound, sound, track 1 is stream 2.
            const bool wanted = std::find(tracks.begin(), tracks.end(), number++) != tracks.end();
            auto track = std::make_unique<SoundTrack>();
            track->streamIndex = int(i);
            if (!wanted || !track->Open(*candidate))
                continue;
            std::unique_ptr<VideoSoundSink> sink =
                output->OpenSink(track->channels, uint32_t(track->codec->sample_rate));
            if (!sink)
                continue;
            // Taken before the move; moving the unique_ptr does not move the sink.
            track->sink = sink.get();
            sinks.push_back(std::move(sink));
            sound.push_back(std::move(track));
        }
    }
};

FFmpegVideoDecoder::FFmpegVideoDecoder() : m_impl(std::make_unique<Impl>()) {}
FFmpegVideoDecoder::~FFmpegVideoDecoder() = default;

std::unique_ptr<VideoDecoder> FFmpegVideoDecoder::Open(std::unique_ptr<VideoInput> input, std::string* error,
                                                       const std::vector<int32_t>& soundTracks)
{
    std::unique_ptr<FFmpegVideoDecoder> decoder(new FFmpegVideoDecoder());
    // A return through fail destroys the decoder, and the destructor of Impl frees what was made
    // up to then.
    Impl& d = *decoder->m_impl;
    const FFmpegLibrary& ff = d.ff;
    auto fail = [error](const std::string& why) -> std::unique_ptr<VideoDecoder> {
        if (error)
            *error = why;
        return nullptr;
    };
    if (!ff.error.empty())
        return fail(ff.error);
    d.input = std::move(input);
    // FFmpeg keeps the address of d.io for later reads; it stays valid because the Impl lives on
    // the heap and does not move.
    d.io.input = d.input.get();
    auto* buffer = static_cast<uint8_t*>(ff.av_malloc(kIoBufferBytes));
    d.avio = buffer ? ff.avio_alloc_context(buffer, kIoBufferBytes, 0, &d.io, &ReadPacket, nullptr, &Seek) : nullptr;
    if (!d.avio) {
        // Without a context nothing else owns the buffer. It may be null here, which av_free
        // accepts.
        ff.av_free(buffer);
        return fail("out of memory");
    }
    d.format = ff.avformat_alloc_context();
    if (!d.format)
        return fail("out of memory");
    d.format->pb = d.avio;
    // Keeps avformat_close_input from closing the avio, which the destructor of Impl frees itself.
    d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (ff.avformat_open_input(&d.format, nullptr, nullptr, nullptr) < 0) {
        // A failed avformat_open_input has already freed the context.
        d.format = nullptr;
        return fail("not a video file");
    }
    if (ff.avformat_find_stream_info(d.format, nullptr) < 0)
        return fail("no stream information");
    const AVCodec* codec = nullptr;
    d.streamIndex = ff.av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (d.streamIndex < 0 || !codec)
        return fail("no video stream");
    d.stream = d.format->streams[d.streamIndex];
    d.codec = ff.avcodec_alloc_context3(codec);
    if (!d.codec || ff.avcodec_parameters_to_context(d.codec, d.stream->codecpar) < 0 ||
        ff.avcodec_open2(d.codec, codec, nullptr) < 0)
        return fail("the video's codec cannot be opened");
    d.frame = ff.av_frame_alloc();
    d.packet = ff.av_packet_alloc();
    if (!d.frame || !d.packet)
        return fail("out of memory");
    // The average rate comes first, then the stream's base rate, then 25 per second. Rates stay
    // fractions, such as 30000/1001.
    AVRational rate = d.stream->avg_frame_rate.num > 0 ? d.stream->avg_frame_rate : d.stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = {25, 1};
    d.frameRate = rate;
    VideoSummary& s = decoder->m_summary;
    s.width = uint32_t(d.codec->width);
    s.height = uint32_t(d.codec->height);
    // A negative size from the codec has become a huge unsigned value and is refused here too.
    if (s.width == 0 || s.height == 0 || s.width > kMaxEdge || s.height > kMaxEdge)
        return fail("bad video size");
    s.frameRate = uint32_t(rate.num);
    s.frameRateDivisor = uint32_t(rate.den);
    const AVPixFmtDescriptor* pixels = ff.av_pix_fmt_desc_get(d.codec->pix_fmt);
    s.hasAlpha = pixels && (pixels->flags & AV_PIX_FMT_FLAG_ALPHA);
    // The container's own count is preferred; otherwise the length comes from the stream's
    // duration, then the file's. A duration of 10 s at 25 frames per second gives 250. With none
    // of them known, the clamp makes it one frame.
    int64_t frames = d.stream->nb_frames;
    if (frames <= 0 && d.stream->duration > 0)
        frames = ff.av_rescale_q(d.stream->duration, d.stream->time_base, av_inv_q(rate));
    if (frames <= 0 && d.format->duration > 0)
        frames = ff.av_rescale_q(d.format->duration, AV_TIME_BASE_Q, av_inv_q(rate));
    s.frames = uint32_t(std::clamp<int64_t>(frames, 1, INT32_MAX));
    d.OpenSound(soundTracks, decoder->m_sound);
    return decoder;
}

// Looks in the index that FFmpeg holds for the stream and answers 1 when it has no fitting entry.
// Rounding in FrameOf could give a number past `frame`, hence the minimum.
uint32_t FFmpegVideoDecoder::GetKeyFrame(uint32_t frame)
{
    Impl& d = *m_impl;
    const FFmpegLibrary& ff = d.ff;
    const int index = ff.av_index_search_timestamp(d.stream, d.Timestamp(frame), AVSEEK_FLAG_BACKWARD);
    const AVIndexEntry* entry = index >= 0 ? ff.avformat_index_get_entry(d.stream, index) : nullptr;
    return entry ? std::min(d.FrameOf(entry->timestamp), frame) : 1;
}

bool FFmpegVideoDecoder::Decode(uint32_t frame, const VideoPlane planes[kPlaneCount])
{
    Impl& d = *m_impl;
    const FFmpegLibrary& ff = d.ff;
    // Cleared first, so a failed decode reports no changed area.
    m_rects.clear();
    // Asking for the same frame again skips the reading and only converts the picture once more.
    if (frame != d.decoded) {
        // Up to 8 frames ahead, reading on replaces a seek: from frame 10, frame 18 is read up to
        // and frame 19 is sought. Going back, as a loop to frame 1 does, needs a seek.
        if (frame < d.decoded || frame > d.decoded + 8 || d.decoded == 0)
            if (!d.SeekTo(frame))
                return false;
        // Pictures before the wanted one are decoded but not converted; the sound packets between
        // them are still played.
        while (d.decoded < frame)
            if (!d.ReadPicture())
                break;
        if (d.decoded == 0)
            return false;
    }
    const AVPixelFormat target = m_summary.hasAlpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
    // Returns the same scaler while sizes and formats stay equal, and makes a new one when the
    // stream changes them midway.
    d.scaler = ff.sws_getCachedContext(d.scaler, d.frame->width, d.frame->height, AVPixelFormat(d.frame->format),
                                       int(m_summary.width), int(m_summary.height), target, SWS_BILINEAR, nullptr,
                                       nullptr, nullptr);
    if (!d.scaler)
        return false;
    // FFmpeg orders the planes Y, Cb, Cr, A, while VideoPlaneIndex has Cr before Cb, so the two
    // are swapped here.
    uint8_t* data[4] = {planes[kPlaneY].bits, planes[kPlaneCb].bits, planes[kPlaneCr].bits, planes[kPlaneA].bits};
    int strides[4] = {planes[kPlaneY].pitch, planes[kPlaneCb].pitch, planes[kPlaneCr].pitch, planes[kPlaneA].pitch};
    if (!data[0] || !data[1] || !data[2] || (m_summary.hasAlpha && !data[3]))
        return false;
    ff.sws_scale(d.scaler, d.frame->data, d.frame->linesize, 0, d.frame->height, data, strides);
    // The whole picture counts as changed, whatever the frame altered.
    m_rects.push_back({0, 0, int32_t(m_summary.width), int32_t(m_summary.height)});
    return true;
}

} // namespace plat
