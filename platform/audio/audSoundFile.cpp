/*
 * Decodes a sound through libsndfile, which pulls its bytes through the callbacks here instead of
 * opening a file itself. Open hands it the address of m_stream, so that member has to stay in
 * place and outlive the decoder handle. Read then advances m_position by the frames the decoder
 * gave and fits their channels to what the player wants.
 */
#include "platform/audio/audSoundFile.h"

#include <sndfile.h>

#include <algorithm>

namespace plat {

namespace {

sf_count_t StreamLength(void* user)
{
    return static_cast<SoundFile::Stream*>(user)->size;
}

sf_count_t StreamSeek(sf_count_t offset, int whence, void* user)
{
    auto* stream = static_cast<SoundFile::Stream*>(user);
    sf_count_t target = offset;
    if (whence == SEEK_CUR)
        target += stream->position;
    else if (whence == SEEK_END)
        target += stream->size;
    // A target equal to the size is allowed and means the end of the data. Keeping the position at
    // or below the size lets StreamRead subtract the two unsigned values without wrapping.
    if (target < 0 || target > stream->size)
        return -1;
    stream->position = static_cast<uint32_t>(target);
    return target;
}

sf_count_t StreamRead(void* buffer, sf_count_t count, void* user)
{
    auto* stream = static_cast<SoundFile::Stream*>(user);
    const uint32_t length =
        static_cast<uint32_t>(std::min<sf_count_t>(count, static_cast<sf_count_t>(stream->size - stream->position)));
    // A failed read looks to the decoder like the end of the data, and the position stays where it
    // was.
    if (length == 0 || !stream->bytes->Read(stream->position, buffer, length))
        return 0;
    stream->position += length;
    return length;
}

sf_count_t StreamWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t StreamTell(void* user)
{
    return static_cast<SoundFile::Stream*>(user)->position;
}

SF_VIRTUAL_IO g_blockIO = {StreamLength, StreamSeek, StreamRead, StreamWrite, StreamTell};

} // namespace

SoundFile::~SoundFile()
{
    if (m_file)
        sf_close(m_file);
}

bool SoundFile::Open(std::unique_ptr<SoundFileBytes> bytes)
{
    if (!bytes)
        return false;
    m_stream.bytes = std::move(bytes);
    m_stream.size = m_stream.bytes->GetSize();
    SF_INFO info{};
    m_file = sf_open_virtual(&g_blockIO, SFM_READ, &info, &m_stream);
    if (!m_file) {
        // The decoder's own words for the last open that failed.
        m_openError = sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        m_openError = "it holds no channel or no sample rate";
        return false;
    }
    m_sampleRate = info.samplerate;
    m_channels = info.channels;
    m_frames = info.frames;
    return true;
}

int SoundFile::GetLengthMs() const
{
    // Multiplying first keeps the fraction: 22050 frames at 44100 Hz give 500, where dividing
    // first would give 0.
    return m_sampleRate > 0 ? static_cast<int>(m_frames * 1000 / m_sampleRate) : 0;
}

bool SoundFile::Seek(int64_t frame)
{
    if (!m_file || sf_seek(m_file, frame, SEEK_SET) < 0)
        return false;
    m_position = frame;
    return true;
}

int64_t SoundFile::Read(int16_t* out, int64_t frames, int outChannels)
{
    if (!m_file || frames <= 0)
        return 0;
    if (m_channels == outChannels) {
        const int64_t got = sf_readf_short(m_file, out, frames);
        m_position += got;
        return got;
    }
    m_scratch.resize(static_cast<size_t>(frames * m_channels));
    const int64_t got = sf_readf_short(m_file, m_scratch.data(), frames);
    m_position += got;
    for (int64_t f = 0; f < got; ++f) {
        const int16_t* in = &m_scratch[static_cast<size_t>(f * m_channels)];
        if (outChannels == 1) {
            // The sum is wider than a sample: 30000 and 20000 add up to 50000, past the 16-bit
            // limit, before they average to 25000.
            int32_t sum = 0;
            for (int c = 0; c < m_channels; ++c)
                sum += in[c];
            out[f] = static_cast<int16_t>(sum / m_channels);
        } else {
            // Two samples are written per frame here: mono is doubled, and channels past the
            // second are dropped.
            out[f * 2] = in[0];
            out[f * 2 + 1] = m_channels > 1 ? in[1] : in[0];
        }
    }
    return got;
}

} // namespace plat
