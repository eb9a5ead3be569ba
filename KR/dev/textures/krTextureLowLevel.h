#pragma once
// The table behind every texture: one entry per name anybody asked for, indexed by texture id.
// It resolves names to files, reads image information lazily, makes device textures from files or
// DDS headers, runs whole-file background reads, and owns the DDS header cache and the DDS
// readers. Every operation expects g_TextureLock to be held by its caller.
#include "KR/dev/textures/krAsyncDDSReader.h"
#include "KR/dev/textures/krDDSHeaderManager.h"
#include "KR/dev/textures/krTextureTypes.h"
#include "KSL/core/crStrID.h"
#include "platform/gfx/gfxDevice.h"

#include <atomic>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace KR {

// The texture layer's answers to a file it cannot show.
namespace TextureErrors {
inline constexpr char kPathNotFound[] = "Path Not Found";
inline constexpr char kNoHeader[] = "No texture header";
inline constexpr char kCreateFailed[] = "CreateTexture failed";
inline constexpr char kSizeDiffers[] = "Texture size differs";
inline constexpr char kFormatDiffers[] = "Texture format differs";
inline constexpr char kInUse[] = "Texture in use";
inline constexpr char kLoadFailed[] = "LoadTexture failed";
} // namespace TextureErrors

// Which DDS reader every read goes through: the background one (default) or the synchronous one.
// Switched by scripts, read by the render thread.
extern std::atomic<bool> g_bDtmUseAsyncReader;

class CTextureLowLevel {
public:
    struct Entry {
        KSL::StrID name; // lower-cased; empty for external entries
        KSL::StrID path; // empty when no file was found
        TextureId aliasId = kNoTexture;
        plat::GfxTexture* baseTexture = nullptr; // the texture handed out (2D or cube)
        plat::GfxTexture* texture = nullptr;     // made from a DDS header for direct reads
        int32_t width = 0, height = 0;
        int32_t levels = kUnknownLevels;
        plat::GfxFormat format = plat::GfxFormat::Unknown;
        bool dynamic = false;
        bool infoKnown = false;
        bool undecodable = false; // its file did not decode: reported once, not read again until unloaded
        bool aliasChecked = false;
        bool external = false;              // filled by its creator, never loaded from the path
        bool async = false;                 // read whole in the background
        KSL::IAsyncReader::ReadBuffer read; // a finished whole-file read, owned until used
        int32_t readRequest = -1;
        // Why the last file it was pointed at did not load, found after the call that asked for
        // it had answered; null while that file loads or once it has.
        const char* loadError = nullptr;
        // What first asked for it ("the material …"), for the line that names a file that is no image;
        // empty when nothing said.
        std::string requester;
    };

    CTextureLowLevel();
    virtual ~CTextureLowLevel();

    TextureId GetOrAddTexture(const char* name, TextureLoadMode mode);
    // The id of a name (lower-cased), without adding or resolving it; -1 when none.
    TextureId FindTextureId(const char* name) const;
    KSL::StrID ResolvePath(const char* name);
    // The entry, its image information read first when needed. The id must be valid.
    Entry& GetEntry(TextureId id);
    // The entry as it stands, without reading anything. The id must be valid.
    Entry& EntryAt(TextureId id) { return m_entries[size_t(id)]; }
    bool IsValid(TextureId id) const { return id >= 0 && size_t(id) < m_entries.size(); }
    size_t GetCount() const { return m_entries.size(); }
    plat::GfxTexture* GetDeviceTexture(TextureId id);
    void UnloadTexture(TextureId id);
    // Unloads every entry that is loaded from its path; external entries keep their textures.
    void UnloadAll();
    TextureId AddEntry();
    TextureId LoadNew(const char* name);
    // Point an entry at another DDS file and read it into the entry's texture: the first returns
    // once the read has started, the second once it is over. Null or an error text.
    const char* ReplaceFile(TextureId id, const char* name);
    const char* ReplaceFileNow(TextureId id, const char* name);
    // What a replacement by the file at `path` would refuse, found without changing the entry: no
    // file, no DDS header, or a size, format or pending read that does not fit.
    const char* CheckReplace(KSL::StrID path, TextureId id);
    int32_t RequestLevels(TextureId id, plat::GfxTexture* target);
    int PollAsyncRead(TextureId id);
    bool IsReadPending(TextureId id) const { return m_entries[size_t(id)].readRequest != -1; }
    bool IsIdle(TextureId id) const;
    void ServiceReadQueue();
    plat::GfxTexture* CreateDynamicTexture(plat::GfxFormat format, uint32_t size);
    void SetDevice(plat::GfxDevice* device);
    plat::GfxDevice* GetDevice() const { return m_device; }
    void DumpTextures() const;

    // Lower-cased paths of the texture lists; a name found here needs no file-system probe.
    void AddKnownFile(const char* path);
    CDDSHeaderManager& Headers() { return *m_headers; }
    CAsyncDDSReader& SelectedReader() { return g_bDtmUseAsyncReader ? *m_asyncReader : *m_syncReader; }
    // Ids whose whole-file read is in flight.
    const std::vector<TextureId>& ReadQueue() const { return m_readQueue; }

    // Fits a size to the device's maximum, keeping the aspect; true when it changed.
    bool FitToDevice(int32_t& width, int32_t& height) const;

private:
    KSL::StrID FindTextureFile(const char* name);
    const char* ReadImageInfo(TextureId id);
    plat::GfxTexture* LoadTextureFile(const Entry& entry);
    const char* PrepareReplace(KSL::StrID path, TextureId id);
    const char* StartReplace(TextureId id, const char* name, KSL::StrID& path);
    void StartFileRead(TextureId id);
    void ServiceRead(TextureId id);
    bool GetClampedImageInfo(const uint8_t* data, size_t size, int32_t& width, int32_t& height) const;

    std::set<KSL::StrID, std::less<const char*>> m_knownFiles;
    std::unique_ptr<CDDSHeaderManager> m_headers;
    std::unique_ptr<CAsyncDDSReader> m_syncReader;
    std::unique_ptr<CAsyncDDSReader> m_asyncReader;
    std::deque<Entry> m_entries; // entries never move, so readers may write into them
    std::unordered_map<KSL::StrID, TextureId, KSL::StrIDHash> m_names;
    std::vector<TextureId> m_readQueue;
    int32_t m_maxWidth = 0, m_maxHeight = 0;
    plat::GfxDevice* m_device = nullptr;
};

extern CTextureLowLevel* g_pTextureLowLevel;

} // namespace KR
