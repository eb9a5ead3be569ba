/*
 * Writes a test clip whose pictures and tones can be predicted: each frame has a known colour and
 * a white bar at a known column, and each sound track is a steady sine. The video is encoded
 * without loss as FFV1 and the sound as PCM, both into an AVI file. Streams and encoders are set
 * up first, then the header, then frame after frame of picture and sound, and finally the encoders
 * are flushed and the trailer written. One encoder object owns the libav resources and is passed
 * through all these steps, so an early return frees them.
 */
#include "tools/clipmake-src/clipMake.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

#include <cmath>
#include <memory>
#include <vector>

namespace clipmake {

namespace {

constexpr uint32_t kPalette[4] = {0xE02020, 0x20E020, 0x2020E0, 0xF0F0F0};
// An even width keeps the bar on whole chroma samples, as long as the picture's width is even too.
constexpr int kBarWidth = 4;

// Studio-range BT.601, the conversion the players undo.
void ToYCbCr(uint32_t rgb, uint8_t& y, uint8_t& cb, uint8_t& cr)
{
    const double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    // The added 0.5 is for rounding, since the cast cuts off the fraction. White gives 16.5 + 219
    // = 235.5, just under it in practice, and so 235, with both chroma values at 128.
    y = uint8_t(16.5 + 0.256788 * r + 0.504129 * g + 0.097906 * b);
    cb = uint8_t(128.5 - 0.148223 * r - 0.290993 * g + 0.439216 * b);
    cr = uint8_t(128.5 + 0.439216 * r - 0.367788 * g - 0.071427 * b);
}

void Fill(AVFrame* frame, const ClipLayout& layout, int index)
{
    uint8_t y0, cb0, cr0, y1, cb1, cr1;
    ToYCbCr(FrameColour(index), y0, cb0, cr0);
    ToYCbCr(0xFFFFFF, y1, cb1, cr1);
    const int bar = BarColumn(layout, index);
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x) {
            const bool inBar = x >= bar && x < bar + kBarWidth;
            // Rows are addressed through linesize because libav may pad them beyond the visible
            // width.
            frame->data[0][y * frame->linesize[0] + x] = inBar ? y1 : y0;
            // Chroma planes have one sample for each 2 by 2 pixels, so the top-left pixel of each
            // square decides it.
            if (x % 2 == 0 && y % 2 == 0) {
                frame->data[1][(y / 2) * frame->linesize[1] + x / 2] = inBar ? cb1 : cb0;
                frame->data[2][(y / 2) * frame->linesize[2] + x / 2] = inBar ? cr1 : cr0;
            }
        }
}

// One sound track. The stream belongs to the format context and is not freed here, unlike the
// codec and the frame.
struct Tone {
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    int hz = 0;
    // Doubles as the timestamp of the next sound frame, since the time base is one sample.
    int64_t written = 0; // samples
    ~Tone()
    {
        av_frame_free(&frame);
        avcodec_free_context(&codec);
    }
};

struct Encoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::vector<std::unique_ptr<Tone>> tones;
    // Runs on each way out of the writing function, so partly built state must be accepted. The
    // output file is closed before the format context, which holds its pointer and also frees the
    // streams.
    ~Encoder()
    {
        tones.clear();
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
    bool Drain(AVStream* stream) { return Drain(codec, stream); }
    // Moves finished packets from one encoder to the file. It must follow each frame sent, and
    // also the null frame at the end, or packets would stay behind in the encoder.
    bool Drain(AVCodecContext* codec, AVStream* stream)
    {
        for (;;) {
            const int got = avcodec_receive_packet(codec, packet);
            // EAGAIN means that the encoder wants more input, EOF that it has been flushed; both
            // end the loop as a success.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            // The muxer may choose another time base for the stream when it writes the header, so
            // the times are converted from the encoder's units here.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves it blank, which is why one packet serves all
            // streams.
            if (av_interleaved_write_frame(format, packet) < 0)
                return false;
        }
    }
};

// Has to run before the header is written, as it adds a stream. A failure part-way frees the codec
// and frame at once, while the stream stays with the format context.
bool AddTone(Encoder& e, int track)
{
    const AVCodec* pcm = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    auto tone = std::make_unique<Tone>();
    tone->hz = ToneHz(track);
    tone->stream = pcm ? avformat_new_stream(e.format, nullptr) : nullptr;
    tone->codec = tone->stream ? avcodec_alloc_context3(pcm) : nullptr;
    tone->frame = av_frame_alloc();
    if (!tone->codec || !tone->frame)
        return false;
    tone->codec->sample_fmt = AV_SAMPLE_FMT_S16;
    tone->codec->sample_rate = kToneRate;
    av_channel_layout_default(&tone->codec->ch_layout, 1);
    tone->codec->time_base = {1, kToneRate};
    if (avcodec_open2(tone->codec, pcm, nullptr) < 0 ||
        avcodec_parameters_from_context(tone->stream->codecpar, tone->codec) < 0)
        return false;
    tone->stream->time_base = tone->codec->time_base;
    e.tones.push_back(std::move(tone));
    return true;
}

// The tone's samples up to the end of video frame `index`.
bool WriteTone(Encoder& e, Tone& tone, const ClipLayout& layout, int index)
{
    // The end is worked out from the start of the clip, not added up frame by frame, so rounding
    // does not pile up. With, say, 8000 samples and 15 frames a second, the ends are 533, 1066 and
    // 1600, which gives counts of 533, 533 and 534.
    const int64_t until = int64_t(index + 1) * kToneRate / layout.framesPerSecond;
    const int count = int(until - tone.written);
    if (count <= 0)
        return true;
    // The count can change from call to call and the encoder may still hold the last buffer, so
    // the frame gets a new one. This also clears its fields, which are therefore set again.
    av_frame_unref(tone.frame);
    tone.frame->format = AV_SAMPLE_FMT_S16;
    tone.frame->sample_rate = kToneRate;
    tone.frame->nb_samples = count;
    av_channel_layout_default(&tone.frame->ch_layout, 1);
    if (av_frame_get_buffer(tone.frame, 0) < 0)
        return false;
    auto* samples = reinterpret_cast<int16_t*>(tone.frame->data[0]);
    // The phase comes from the sample's position in the whole track, so the wave runs on without a
    // jump between frames.
    for (int i = 0; i < count; ++i)
        samples[i] = int16_t(kToneAmplitude * std::sin(2 * M_PI * tone.hz * double(tone.written + i) / kToneRate));
    tone.frame->pts = tone.written;
    tone.written = until;
    return avcodec_send_frame(tone.codec, tone.frame) >= 0 && e.Drain(tone.codec, tone.stream);
}

} // namespace

uint32_t FrameColour(int index)
{
    // The colours repeat after four frames: index 5 gives 0x20E020, the same as index 1. The index
    // must not be negative.
    return kPalette[index % 4];
}

int BarColumn(const ClipLayout& layout, int index)
{
    // The bar moves by its own width each frame and starts again at the left. At a width of 64 it
    // stands at 60 for index 15 and at 0 for index 16.
    return (index * kBarWidth) % layout.width;
}

bool WriteClip(const std::string& path, const ClipLayout& layout, std::string* error)
{
    // The caller may pass no error text; when there is one, it is set on failure and otherwise
    // left alone.
    auto fail = [error](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    Encoder e;
    if (avformat_alloc_output_context2(&e.format, nullptr, "avi", path.c_str()) < 0 || !e.format)
        return fail("no AVI muxer");
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    if (!codec)
        return fail("no FFV1 encoder");
    AVStream* stream = avformat_new_stream(e.format, nullptr);
    e.codec = avcodec_alloc_context3(codec);
    if (!stream || !e.codec)
        return fail("out of memory");
    e.codec->width = layout.width;
    e.codec->height = layout.height;
    e.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    // One unit is one frame, so the frame's index can serve directly as its timestamp.
    e.codec->time_base = {1, layout.framesPerSecond};
    e.codec->framerate = {layout.framesPerSecond, 1};
    e.codec->gop_size = 10;
    // The encoder must know before it is opened whether its setup data belongs in the file header.
    if (e.format->oformat->flags & AVFMT_GLOBALHEADER)
        e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e.codec, codec, nullptr) < 0 || avcodec_parameters_from_context(stream->codecpar, e.codec) < 0)
        return fail("the encoder cannot be opened");
    stream->time_base = e.codec->time_base;
    stream->avg_frame_rate = e.codec->framerate;
    for (int track = 0; track < layout.soundTracks; ++track)
        if (!AddTone(e, track))
            return fail("the sound encoder cannot be opened");
    if (avio_open(&e.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return fail("the file cannot be written");
    if (avformat_write_header(e.format, nullptr) < 0)
        return fail("the header cannot be written");
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (!e.frame || !e.packet)
        return fail("out of memory");
    e.frame->format = e.codec->pix_fmt;
    e.frame->width = layout.width;
    e.frame->height = layout.height;
    if (av_frame_get_buffer(e.frame, 0) < 0)
        return fail("out of memory");
    for (int index = 0; index < layout.frames; ++index) {
        // The encoder may still be using the picture sent last. This copies the buffer if so, and
        // drawing then cannot change a frame already handed over.
        if (av_frame_make_writable(e.frame) < 0)
            return fail("out of memory");
        Fill(e.frame, layout, index);
        e.frame->pts = index;
        if (avcodec_send_frame(e.codec, e.frame) < 0 || !e.Drain(stream))
            return fail("a frame cannot be encoded");
        // Sound follows its picture frame by frame, which keeps the streams close together for the
        // interleaving writer.
        for (auto& tone : e.tones)
            if (!WriteTone(e, *tone, layout, index))
                return fail("a tone cannot be encoded");
    }
    // A null frame ends the input and makes the encoder give up what it still holds. The trailer
    // has to wait until that is done for picture and sound.
    if (avcodec_send_frame(e.codec, nullptr) < 0 || !e.Drain(stream))
        return fail("the clip cannot be finished");
    for (auto& tone : e.tones)
        if (avcodec_send_frame(tone->codec, nullptr) < 0 || !e.Drain(tone->codec, tone->stream))
            return fail("the clip cannot be finished");
    if (av_write_trailer(e.format) < 0)
        return fail("the clip cannot be finished");
    return true;
}

} // namespace clipmake
