/*
 * Learns the video memory size and the names and version of adapter and driver from two sources:
 * the kernel's files under /sys/class/drm and OpenGL strings read through a short-lived EGL
 * context. A memory size published by the kernel is returned without making a context, while the
 * description needs one and takes just the driver's name from the kernel. An error met while
 * making the context is kept in it, and the public functions return it unchanged; the codes are
 * negative, so they cannot be mistaken for a size.
 */
#include "xtras/Quendra/qnAdapterFacts.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace quendra {

namespace {

constexpr unsigned kGlVendor = 0x1F00;
constexpr unsigned kGlRenderer = 0x1F01;
constexpr unsigned kGlVersion = 0x1F02;
constexpr unsigned kGlExtensions = 0x1F03;
constexpr unsigned kGlTotalMemoryKiB = 0x9048; // from the GPU memory information extension

std::vector<std::string> DrmDevices()
{
    std::vector<std::string> devices;
    if (DIR* folder = ::opendir("/sys/class/drm")) {
        while (dirent* entry = ::readdir(folder)) {
            std::string name = entry->d_name;
            // Keeps adapters such as "card0" and skips their connectors, such as "card0-HDMI-A-1".
            if (name.rfind("card", 0) == 0 && name.find('-') == std::string::npos) {
                devices.push_back("/sys/class/drm/" + name + "/device");
            }
        }
        ::closedir(folder);
    }
    return devices;
}

// VRAM as the kernel reports it for adapters whose driver publishes it.
int64_t KernelVideoMemoryBytes()
{
    // The first adapter with a positive number wins, in the order the folder lists them. A file
    // that is missing or unreadable fails the extraction and the search goes on.
    for (const std::string& device : DrmDevices()) {
        std::ifstream file(device + "/mem_info_vram_total");
        long long bytes = 0;
        if (file >> bytes && bytes > 0) {
            return bytes;
        }
    }
    return 0;
}

std::string KernelDriverName()
{
    for (const std::string& device : DrmDevices()) {
        char target[512];
        // readlink adds no terminator, so one byte is held back for it.
        ssize_t length = ::readlink((device + "/driver").c_str(), target, sizeof target - 1);
        if (length > 0) {
            target[length] = '\0';
            // The link's last part is the driver's name: "../../bus/pci/drivers/amdgpu" gives
            // "amdgpu".
            const char* slash = std::strrchr(target, '/');
            return slash != nullptr ? slash + 1 : target;
        }
    }
    return {};
}

// A current context of the graphics library for as long as it lives; `error` tells why there is none.
class GraphicsContext {
public:
    // The members have their default values before Make runs, so wherever it returns early the
    // destructor can tell what there is to release.
    GraphicsContext() { m_error = Make(); }
    ~GraphicsContext()
    {
        // The context is released from the thread before it is destroyed, and the display goes
        // last. The function pointers need no test, because Make sets a display or context only
        // after checking them.
        if (m_context != EGL_NO_CONTEXT) {
            m_makeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            m_destroyContext(m_display, m_context);
        }
        if (m_display != EGL_NO_DISPLAY) {
            m_terminate(m_display);
        }
        // The library stays loaded: graphics drivers do not all survive being unloaded.
    }
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    int32_t Error() const { return m_error; }

    // Call only when Error() is 0: otherwise the function pointer may be null or no context
    // current. A null answer from the library becomes an empty string.
    std::string String(unsigned name) const
    {
        const char* text = reinterpret_cast<const char*>(m_getString(name));
        return text != nullptr ? text : "";
    }

    bool Integer(unsigned name, int& value) const
    {
        if (m_getIntegerv == nullptr) {
            return false;
        }
        // The library leaves `value` untouched for a name it does not know, so the caller sets it
        // beforehand.
        m_getIntegerv(name, &value);
        return true;
    }

private:
    using GetString = const unsigned char* (*)(unsigned);
    using GetIntegerv = void (*)(unsigned, int*);

    int32_t Make()
    {
        // Loaded at run time, so a machine without EGL gets an error code here.
        void* library = ::dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return kGraphicsLibraryMissing;
        }
        // The one function looked up by dlsym; the others, those of OpenGL included, are obtained
        // through it.
        auto getProc = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(::dlsym(library, "eglGetProcAddress"));
        if (getProc == nullptr) {
            return kGraphicsEntryMissing;
        }
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(getProc("eglGetPlatformDisplayEXT"));
        auto initialize = reinterpret_cast<PFNEGLINITIALIZEPROC>(getProc("eglInitialize"));
        auto bindApi = reinterpret_cast<PFNEGLBINDAPIPROC>(getProc("eglBindAPI"));
        auto chooseConfig = reinterpret_cast<PFNEGLCHOOSECONFIGPROC>(getProc("eglChooseConfig"));
        auto createContext = reinterpret_cast<PFNEGLCREATECONTEXTPROC>(getProc("eglCreateContext"));
        m_makeCurrent = reinterpret_cast<PFNEGLMAKECURRENTPROC>(getProc("eglMakeCurrent"));
        m_destroyContext = reinterpret_cast<PFNEGLDESTROYCONTEXTPROC>(getProc("eglDestroyContext"));
        m_terminate = reinterpret_cast<PFNEGLTERMINATEPROC>(getProc("eglTerminate"));
        m_getString = reinterpret_cast<GetString>(getProc("glGetString"));
        m_getIntegerv = reinterpret_cast<GetIntegerv>(getProc("glGetIntegerv"));
        // glGetIntegerv is left out of this test because Integer reports its absence itself.
        if (getPlatformDisplay == nullptr || initialize == nullptr || bindApi == nullptr || chooseConfig == nullptr ||
            createContext == nullptr || m_makeCurrent == nullptr || m_destroyContext == nullptr ||
            m_terminate == nullptr || m_getString == nullptr) {
            return kGraphicsEntryMissing;
        }
        // The surfaceless platform needs no window system, so this works without a display server.
        m_display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (m_display == EGL_NO_DISPLAY || !initialize(m_display, &major, &minor)) {
            // Keeps the destructor from terminating a display that was not initialised.
            m_display = EGL_NO_DISPLAY;
            return kGraphicsContextFailed;
        }
        const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        // The API is bound before the context is created, as EGL would otherwise make an OpenGL ES
        // one. chooseConfig can succeed with no match, hence the test of `count`.
        if (!bindApi(EGL_OPENGL_API) || !chooseConfig(m_display, attributes, &config, 1, &count) || count < 1) {
            return kGraphicsContextFailed;
        }
        m_context = createContext(m_display, config, EGL_NO_CONTEXT, nullptr);
        // No surface is attached, since nothing is drawn. If this fails, m_context stays set and
        // the destructor destroys it.
        if (m_context == EGL_NO_CONTEXT || !m_makeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context)) {
            return kGraphicsContextFailed;
        }
        return 0;
    }

    int32_t m_error = 0;
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
    PFNEGLMAKECURRENTPROC m_makeCurrent = nullptr;
    PFNEGLDESTROYCONTEXTPROC m_destroyContext = nullptr;
    PFNEGLTERMINATEPROC m_terminate = nullptr;
    GetString m_getString = nullptr;
    GetIntegerv m_getIntegerv = nullptr;
};

// Up to four numbers of the driver's version: the last dotted number in the library's version text
// (drivers put theirs after the interface version), else the interface version itself.
void DriverVersion(const std::string& versionText, int parts[4])
{
    std::string best;
    for (size_t i = 0; i < versionText.size();) {
        if (!std::isdigit(static_cast<unsigned char>(versionText[i]))) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < versionText.size() &&
               (std::isdigit(static_cast<unsigned char>(versionText[end])) || versionText[end] == '.')) {
            ++end;
        }
        std::string number = versionText.substr(i, end - i);
        // Each later dotted number replaces the one before, and numbers without a dot are passed
        // over: "4.6.0 NVIDIA 535.104.05" leaves "535.104.05", read below as 535, 104, 5 and 0.
        if (number.find('.') != std::string::npos) {
            best = number;
        }
        i = end;
    }
    // sscanf leaves the parts it does not find untouched, so they are zeroed first; a text without
    // a dotted number gives four zeros.
    parts[0] = parts[1] = parts[2] = parts[3] = 0;
    std::sscanf(best.c_str(), "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]);
}

} // namespace

int32_t VideoMemoryMiB()
{
    if (int64_t bytes = KernelVideoMemoryBytes(); bytes > 0) {
        // Bytes to MiB: 8589934592 gives 8192.
        return int32_t(bytes >> 20);
    }
    GraphicsContext context;
    if (context.Error() != 0) {
        return context.Error();
    }
    int kib = 0;
    // The order matters: the number is asked for only when the extension is listed, and `kib` is
    // judged only after it was asked for.
    if (context.String(kGlExtensions).find("GL_NVX_gpu_memory_info") == std::string::npos ||
        !context.Integer(kGlTotalMemoryKiB, kib) || kib <= 0) {
        return kAdapterFactUnknown;
    }
    return kib >> 10;
}

int32_t AdapterDescription(std::string& description)
{
    GraphicsContext context;
    if (context.Error() != 0) {
        return context.Error();
    }
    std::string renderer = context.String(kGlRenderer);
    if (renderer.empty()) {
        return kAdapterFactUnknown;
    }
    std::string driver = KernelDriverName();
    if (driver.empty()) {
        driver = context.String(kGlVendor);
    }
    int version[4];
    DriverVersion(context.String(kGlVersion), version);
    char text[1024];
    // A text over 1023 characters is cut to fit.
    std::snprintf(text, sizeof text, "%s##%s##%d.%d.%d.%d", renderer.c_str(), driver.c_str(), version[0], version[1],
                  version[2], version[3]);
    // Reached only on success, so a failure leaves the caller's string as it was.
    description = text;
    return 0;
}

} // namespace quendra
