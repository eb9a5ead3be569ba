/*
 * Shows the mouse cursor in one of two ways, chosen by CreateCursor: as a colour cursor handed to
 * the window system, or as a textured quad drawn at the mouse position. In both, SetImage just
 * stores a name under m_lock, and Update swaps it out and loads it, so the last name set before an
 * Update wins and an empty one keeps the current image. Both take the hotspot from a companion
 * image through LoadHotspot.
 */
#include "KR/ui/krCursor.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/ui/krArgbImage.h"
#include "KR/ui/krScreenQuad.h"
#include "KSL/core/crStrID.h"
#include "KSL/core/crText.h"
#include "KSL/term/crTerminal.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace KR {

namespace {

constexpr const char* kDefaultCursor = "Common/ui/cursor.tga";

class WINCursor final : public Cursor {
public:
    void Update() override
    {
        RenderTrace::Step("Cursor::Update");
        std::string pending;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            pending.swap(m_pending);
        }
        if (!pending.empty()) {
            const KSL::StrID name(pending.c_str());
            const auto cached = m_cache.find(name);
            if (cached != m_cache.end()) {
                m_current = cached->second;
            } else {
                // A failed load is not cached, so the same name is tried again the next time it is
                // set.
                m_current = LoadWinCursor(pending.c_str());
                if (m_current)
                    m_cache.emplace(name, m_current);
            }
        }
        // Every frame, so that the cursor survives the window system resetting it.
        KSL::Terminal::SetColorCursor(m_current);
    }
    void SetImage(const char* file) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pending = file ? file : "";
    }
    void Release()
    {
        for (const auto& [name, cursor] : m_cache)
            KSL::Terminal::FreeColorCursor(cursor);
        m_cache.clear();
        m_current = nullptr;
    }

private:
    std::mutex m_lock;
    std::unordered_map<KSL::StrID, void*, KSL::StrIDHash> m_cache;
    void* m_current = nullptr;
    std::string m_pending;
};

class DXCursor final : public Cursor {
public:
    void Update() override
    {
        RenderTrace::Step("Cursor::Update");
        // Returns before the name is taken, so an image set while the cursor is off is loaded once
        // it is on again.
        if (KSL::Terminal::IsCursorOff())
            return;
        int mouseX = 0, mouseY = 0;
        KSL::Terminal::GetMousePos(mouseX, mouseY);
        std::string pending;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            pending.swap(m_pending);
        }
        if (!pending.empty() && g_pTextureManager) {
            m_texture = g_pTextureManager->GetTextureId(TextureLoadMode::Static, pending.c_str());
            if (m_texture != m_hotspotTexture) {
                LoadHotspot(pending.c_str(), m_hotX, m_hotY);
                m_hotspotTexture = m_texture;
            }
        }
        if (m_texture == kNoTexture || !g_pTextureManager || !s_pDevice || !m_quad.Create(*s_pDevice))
            return;
        plat::GfxTexture* textures[4] = {g_pTextureManager->GetTexture(m_texture), nullptr, nullptr, nullptr};
        const TextureSize size = g_pTextureManager->GetTextureSize(m_texture);
        // Shifts the quad so that the hotspot pixel lies on the mouse: mouse 400, 300 with hotspot
        // 5, 2 draws from 395, 298.
        const float x0 = float(mouseX - m_hotX), y0 = float(mouseY - m_hotY);
        m_quad.Draw(x0, y0, x0 + float(size.width), y0 + float(size.height), textures, true);
    }
    void SetImage(const char* file) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pending = file ? file : "";
    }
    void Release()
    {
        m_quad.Release();
        m_texture = m_hotspotTexture = kNoTexture;
    }

private:
    std::mutex m_lock;
    std::string m_pending;
    TextureId m_texture = kNoTexture, m_hotspotTexture = kNoTexture;
    int m_hotX = 0, m_hotY = 0;
    ScreenQuad m_quad{"void main() { gfx_Color = texture(Texture0, uv); }\n"};
};

WINCursor s_winCursor;
DXCursor s_dxCursor;

} // namespace

std::string GetHotspotFileName(const std::string& file)
{
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos)
        return file;
    const std::string ending = KSL::ToLower(file.substr(dot));
    // "Common/ui/cursor.tga" becomes "Common/ui/cursor.hotspot.tga". With another ending the name
    // stays, and LoadHotspot then averages the cursor image itself.
    return ending == ".tga" || ending == ".dds" ? file.substr(0, dot) + ".hotspot" + file.substr(dot) : file;
}

// The hotspot is the average position of the pixels that are not black, alpha ignored: (4,2),
// (5,2) and (7,3) sum to 16 and 7, which over 3 give 5, 2. Without such a pixel, or without the
// file, it stays 0, 0.
void LoadHotspot(const char* file, int& x, int& y)
{
    x = y = 0;
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    if (!file || !LoadArgbImage(GetHotspotFileName(file).c_str(), pixels, width, height))
        return;
    int64_t sumX = 0, sumY = 0, count = 0;
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px)
            if (pixels[size_t(py) * size_t(width) + size_t(px)] & 0x00FFFFFFu)
                sumX += px, sumY += py, ++count;
    if (count) {
        x = int(sumX / count);
        y = int(sumY / count);
    }
}

// Null when the image cannot be loaded; a missing hotspot file just leaves the hotspot at the
// corner. The caller has to free the result with FreeColorCursor.
void* LoadWinCursor(const char* file)
{
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    if (!LoadArgbImage(file, pixels, width, height))
        return nullptr;
    int hotX = 0, hotY = 0;
    LoadHotspot(file, hotX, hotY);
    return KSL::Terminal::CreateColorCursor(pixels.data(), width, height, hotX, hotY);
}

void ReleaseCursors()
{
    s_winCursor.Release();
    s_dxCursor.Release();
}

Cursor* CreateCursor()
{
    if (!cv::config_UseDXCursor) {
        // The default image is loaded as a trial: when no cursor comes of it, the drawn cursor is
        // used instead. Both results are static objects, so the caller must not delete them.
        if (void* test = LoadWinCursor(kDefaultCursor)) {
            KSL::Terminal::FreeColorCursor(test);
            return &s_winCursor;
        }
    }
    // The window shows no cursor image of its own while the renderer draws one.
    KSL::Terminal::SetColorCursor(nullptr);
    s_dxCursor.SetImage(kDefaultCursor);
    return &s_dxCursor;
}

} // namespace KR
