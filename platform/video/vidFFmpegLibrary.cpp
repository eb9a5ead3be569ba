/*
 * Finds FFmpeg's functions at run time. Each library is opened by its versioned file name, then
 * that library's list macro looks up its functions by name and stores each pointer in the member
 * of the same name. One error string is passed through all these steps.
 */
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
#define PLAT_FFMPEG_FIND(name) FindLibraryFunction(library, #name, ff.name, error);
    void* library = LoadSystemLibrary("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), error);
    PLAT_FFMPEG_AVUTIL(PLAT_FFMPEG_FIND)
    library = LoadSystemLibrary("libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR), error);
    PLAT_FFMPEG_SWRESAMPLE(PLAT_FFMPEG_FIND)
    library = LoadSystemLibrary("libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR), error);
    PLAT_FFMPEG_SWSCALE(PLAT_FFMPEG_FIND)
    library = LoadSystemLibrary("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), error);
    PLAT_FFMPEG_AVCODEC(PLAT_FFMPEG_FIND)
    library = LoadSystemLibrary("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), error);
    PLAT_FFMPEG_AVFORMAT(PLAT_FFMPEG_FIND)
#undef PLAT_FFMPEG_FIND
    return ff;
}

} // namespace

const FFmpegLibrary& LoadFFmpeg()
{
    // A local static is initialised once even when threads race here. A failed load is kept as
    // well and not tried again.
    static const FFmpegLibrary s_ffmpeg = Load();
    return s_ffmpeg;
}

} // namespace plat
