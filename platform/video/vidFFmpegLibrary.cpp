#include "platform/video/vidFFmpegLibrary.h"

#include "platform/sys/sysLibrary.h"

namespace plat {

namespace {

FFmpegLibrary Load()
{
    FFmpegLibrary ff;
    std::string& error = ff.error;
    // Each library by the major version the decoder was built against: another lays its structures
    // out differently.
    void* avutil = LoadSystemLibrary("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), error);
    void* swresample = LoadSystemLibrary("libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR), error);
    void* swscale = LoadSystemLibrary("libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR), error);
    void* avcodec = LoadSystemLibrary("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), error);
    void* avformat = LoadSystemLibrary("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), error);
#define PLAT_FFMPEG_FIND_IN(library, name) FindLibraryFunction(library, #name, ff.name, error);
#define PLAT_FFMPEG_FIND_AVUTIL(name) PLAT_FFMPEG_FIND_IN(avutil, name)
#define PLAT_FFMPEG_FIND_SWRESAMPLE(name) PLAT_FFMPEG_FIND_IN(swresample, name)
#define PLAT_FFMPEG_FIND_SWSCALE(name) PLAT_FFMPEG_FIND_IN(swscale, name)
#define PLAT_FFMPEG_FIND_AVCODEC(name) PLAT_FFMPEG_FIND_IN(avcodec, name)
#define PLAT_FFMPEG_FIND_AVFORMAT(name) PLAT_FFMPEG_FIND_IN(avformat, name)
    PLAT_FFMPEG_AVUTIL(PLAT_FFMPEG_FIND_AVUTIL)
    PLAT_FFMPEG_SWRESAMPLE(PLAT_FFMPEG_FIND_SWRESAMPLE)
    PLAT_FFMPEG_SWSCALE(PLAT_FFMPEG_FIND_SWSCALE)
    PLAT_FFMPEG_AVCODEC(PLAT_FFMPEG_FIND_AVCODEC)
    PLAT_FFMPEG_AVFORMAT(PLAT_FFMPEG_FIND_AVFORMAT)
#undef PLAT_FFMPEG_FIND_AVFORMAT
#undef PLAT_FFMPEG_FIND_AVCODEC
#undef PLAT_FFMPEG_FIND_SWSCALE
#undef PLAT_FFMPEG_FIND_SWRESAMPLE
#undef PLAT_FFMPEG_FIND_AVUTIL
#undef PLAT_FFMPEG_FIND_IN
    return ff;
}

} // namespace

const FFmpegLibrary& LoadFFmpeg()
{
    static const FFmpegLibrary s_ffmpeg = Load();
    return s_ffmpeg;
}

} // namespace plat
