// The image table and the atlas: images and words are placed in one atlas texture (or, when too
// large, in textures of their own), kept in step with the draw list once per frame on the render
// thread, incrementally when the new ones fit and by a full rebuild otherwise.
#include "KR/dev/device/krRenderDevice.h"
#include "KR/ui/krReadWholeFile.h"
#include "KR/ui/krUILState.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/core/crText.h"
#include "KSL/fs/fsGlobal.h"
#include "platform/image/imgFile.h"
#include "platform/image/imgTexture.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace KR {

// "UIL": the rebuilds of the interface atlas.
KSL::DebugCategory g_catUIL(KSL::DebugCategory::kAll, "UIL");

namespace UIL {

namespace {

// Holds an image's size along with its file bytes, which stay encoded until the image is uploaded
// to its cell or loaded into a texture of its own.
struct ImageHeader {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> data;
};

// Loads the whole file but parses only its header, so the size is known without decoding any
// pixels. A true result from ReadWholeFile is treated as failure. An image with zero width or
// height is refused, so width and height are set only on success.
bool ReadImageHeader(const char* name, ImageHeader& header)
{
    if (!KSL::FS::Exists(name) || ReadWholeFile(name, header.data))
        return false;
    plat::ImageInfo info;
    if (!plat::GetImageInfoFromMemory(header.data.data(), header.data.size(), &info) || info.width == 0 ||
        info.height == 0) {
        header.data.clear();
        return false;
    }
    header.width = int32_t(info.width);
    header.height = int32_t(info.height);
    return true;
}

// Half the atlas in each direction is the limit, inclusive: in a 1024 by 1024 atlas, 512 by 512
// fits, while 513 by 8 gets a texture of its own.
bool FitsAtlas(const ImageEntry& image)
{
    return image.width <= g_State.atlasWidth / 2 && image.height <= g_State.atlasHeight / 2;
}

plat::GfxRect CellRect(int32_t cell)
{
    const KSL::Box box = g_State.packer->GetCellBox(cell);
    return {box.min.x, box.min.y, box.max.x, box.max.y};
}

// Decodes an image file into its atlas cell through the staging texture.
void UploadImage(ImageEntry& image)
{
    State& s = g_State;
    plat::GfxSurface* staging = s.staging ? s.staging->Level(0, 0) : nullptr;
    const plat::GfxRect source{0, 0, image.width, image.height};
    if (staging && plat::GfxOk(plat::LoadSurfaceFromMemory(*staging, &source, image.fileData.data(),
                                                           image.fileData.size(), &source, plat::ImageFilter::None))) {
        const plat::GfxRect rect = CellRect(image.cell);
        plat::GfxLockedRect to, from;
        if (plat::GfxOk(s.systemAtlas->LockRect(0, &to, &rect, 0))) {
            if (plat::GfxOk(staging->LockRect(&from, &source, plat::GfxLock::ReadOnly))) {
                // Rows are copied one by one because the two locked surfaces may have different
                // pitches; each row carries width * 4 bytes of this image.
                for (int32_t y = 0; y < image.height; ++y)
                    std::memcpy(static_cast<uint8_t*>(to.bits) + ptrdiff_t(y) * to.pitch,
                                static_cast<const uint8_t*>(from.bits) + ptrdiff_t(y) * from.pitch,
                                size_t(image.width) * 4);
                staging->UnlockRect();
            }
            s.systemAtlas->UnlockRect(0);
            s.systemAtlas->AddDirtyRect(&rect);
        }
    }
    // The encoded bytes are dropped even if decoding or locking failed. An empty fileData later
    // makes RebuildCache copy the old cell or read the file again.
    image.fileData.clear();
    image.fileData.shrink_to_fit();
}

// Copies the pixels of an old cell, from the saved atlas, into a new cell.
void CopyOldAtlasRect(int32_t cell, const KSL::Box& old, const std::vector<uint8_t>& saved, int32_t savedPitch)
{
    State& s = g_State;
    const plat::GfxRect rect = CellRect(cell);
    // Taking the smaller of the two sizes keeps the copy inside both the old box and the new cell.
    const int32_t width = std::min(rect.Width(), old.max.x - old.min.x);
    const int32_t height = std::min(rect.Height(), old.max.y - old.min.y);
    plat::GfxLockedRect to;
    if (width <= 0 || height <= 0 || plat::GfxFailed(s.systemAtlas->LockRect(0, &to, &rect, 0)))
        return;
    // With old.min at (10, 20), row 3 is read from offset 23 * savedPitch + 40. The source is the
    // saved copy and not the live atlas, because a new cell may cover an old one that has yet to
    // be copied.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(to.bits) + ptrdiff_t(y) * to.pitch,
                    saved.data() + ptrdiff_t(old.min.y + y) * savedPitch + ptrdiff_t(old.min.x) * 4, size_t(width) * 4);
    s.systemAtlas->UnlockRect(0);
    s.systemAtlas->AddDirtyRect(&rect);
}

void ReleaseImageTexture(ImageEntry& image)
{
    if (image.texture) {
        image.texture->Release();
        image.texture = nullptr;
    }
}

// Orders the ids from first to the end of the table; first must not exceed the number of images.
// Large images go first because they are hardest to place once small ones have split up the space.
// Equal areas keep id order: areas 100, 400, 400 with first 0 give 1, 2, 0.
std::vector<ImageID> ByAreaLargestFirst(ImageID first)
{
    std::vector<ImageID> ids(g_State.images.size() - size_t(first));
    std::iota(ids.begin(), ids.end(), first);
    std::stable_sort(ids.begin(), ids.end(), [](ImageID a, ImageID b) {
        return g_State.images[size_t(a)].area > g_State.images[size_t(b)].area;
    });
    return ids;
}

// Keeps the images the draw list uses, in their order, and renumbers the records; answers the
// old id of each kept image.
std::vector<ImageID> CompactImages()
{
    State& s = g_State;
    std::vector<bool> used(s.images.size(), false);
    for (const DrawRecord& record : s.records)
        if (record.kind == kDrawImage && record.item >= 0 && size_t(record.item) < used.size())
            used[size_t(record.item)] = true;
    for (const SecondTexture& second : s.secondTextures)
        if (!second.isTexture && second.imageId >= 0 && size_t(second.imageId) < used.size())
            used[size_t(second.imageId)] = true;
    // If the middle one of three images is unused, renumber becomes 0, -1, 1 and kept becomes 0,
    // 2. The records are rewritten through renumber, while kept lets RebuildCache look up each
    // survivor's old cell.
    std::vector<ImageID> renumber(s.images.size(), -1), kept;
    std::vector<ImageEntry> images;
    for (size_t id = 0; id < s.images.size(); ++id) {
        if (!used[id]) {
            ReleaseImageTexture(s.images[id]);
            continue;
        }
        renumber[id] = ImageID(images.size());
        kept.push_back(ImageID(id));
        images.push_back(std::move(s.images[id]));
    }
    s.images = std::move(images);
    for (DrawRecord& record : s.records)
        if (record.kind == kDrawImage && record.item >= 0 && size_t(record.item) < renumber.size())
            record.item = renumber[size_t(record.item)];
    for (SecondTexture& second : s.secondTextures)
        if (!second.isTexture && second.imageId >= 0 && size_t(second.imageId) < renumber.size())
            second.imageId = renumber[size_t(second.imageId)];
    s.imageNames.clear();
    for (size_t id = 0; id < s.images.size(); ++id)
        s.imageNames.emplace(s.images[id].path, ImageID(id));
    // If the draw list did not use the white image, it was just dropped, and FindImage reads it
    // again and appends it. The table can then be longer than kept.
    s.whiteImage = FindImage(kWhiteImage);
    return kept;
}

// Keeps the texts the draw list uses, in their order, and renumbers the records.
void CompactTexts()
{
    State& s = g_State;
    std::vector<bool> used(s.texts.size(), false);
    for (const DrawRecord& record : s.records)
        if (record.kind == kDrawText && record.item >= 0 && size_t(record.item) < used.size())
            used[size_t(record.item)] = true;
    std::vector<int32_t> renumber(s.texts.size(), -1);
    std::vector<TextEntry> texts;
    for (size_t index = 0; index < s.texts.size(); ++index) {
        TextEntry& entry = s.texts[index];
        // Kept texts lose their texture too, since the full rebuild places each of them again.
        if (entry.texture) {
            entry.texture->Release();
            entry.texture = nullptr;
        }
        if (!used[index])
            continue;
        renumber[index] = int32_t(texts.size());
        texts.push_back(std::move(entry));
    }
    s.texts = std::move(texts);
    for (DrawRecord& record : s.records)
        if (record.kind == kDrawText && record.item >= 0 && size_t(record.item) < renumber.size())
            record.item = renumber[size_t(record.item)];
    s.textKeys.clear();
    for (size_t index = 0; index < s.texts.size(); ++index)
        s.textKeys.emplace(TextKey(s.texts[index]), int32_t(index));
    // The queued indexes date from before the renumbering, and the full rebuild places all
    // remaining texts anyway.
    s.textsToReplace.clear();
}

} // namespace

// Looks the image up by lower-case name and, if it is new, adds an entry with its size and file
// bytes; the atlas is not touched until RebuildCache places it. Answers -1 for a null or empty
// name or an unreadable image. Such a failure is not remembered, so the next call tries the file
// again.
ImageID FindImage(const char* name)
{
    if (!name || !*name)
        return -1;
    KSL::ScopedLock lock(g_Lock);
    State& s = g_State;
    const std::string key = KSL::ToLower(name);
    const auto known = s.imageNames.find(key);
    if (known != s.imageNames.end())
        return known->second;
    ImageHeader header;
    if (!ReadImageHeader(key.c_str(), header))
        return -1;
    ImageEntry entry;
    entry.path = key;
    entry.width = header.width;
    entry.height = header.height;
    entry.fileData = std::move(header.data);
    entry.area = header.width * header.height;
    s.images.push_back(std::move(entry));
    const ImageID id = ImageID(s.images.size()) - 1;
    s.imageNames.emplace(key, id);
    return id;
}

KSL::Box MeasureImage(const char* name)
{
    // Held until the size has been read, so that the table cannot change under the reference.
    // FindImage takes the same lock again, so g_Lock has to be re-entrant.
    KSL::ScopedLock lock(g_Lock);
    const ImageID id = FindImage(name);
    if (id < 0)
        return {};
    const ImageEntry& image = g_State.images[size_t(id)];
    return {{0, 0}, {image.width, image.height}};
}

// True as soon as the image is in the table, even if it has not been placed yet.
bool IsImageCached(const char* name)
{
    KSL::ScopedLock lock(g_Lock);
    return name && g_State.imageNames.count(KSL::ToLower(name)) != 0;
}

// With placedImages at 0, the next RebuildCache treats all images as new: it places them again
// and, where the file bytes are gone, reloads them from disk instead of reusing old pixels.
void ReuploadImages()
{
    KSL::ScopedLock lock(g_Lock);
    g_State.placedImages = 0;
    g_State.redraw = true;
}

// Swaps the file behind an existing entry while keeping its id, so draw records that refer to it
// stay valid. The result tells whether the old name was in the table.
bool RefetchImage(const char* name, const char* newName)
{
    if (!name || !newName)
        return false;
    KSL::ScopedLock lock(g_Lock);
    State& s = g_State;
    const std::string oldKey = KSL::ToLower(name), newKey = KSL::ToLower(newName);
    const auto known = s.imageNames.find(oldKey);
    if (known == s.imageNames.end())
        return false;
    const ImageID id = known->second;
    ImageHeader header;
    ReadImageHeader(newKey.c_str(), header);
    ImageEntry& image = s.images[size_t(id)];
    image.path = newKey;
    image.width = header.width;
    image.height = header.height;
    image.area = header.width * header.height;
    image.fileData = std::move(header.data);
    // The old key is erased before the new one is stored, so refetching under the same name does
    // not remove the entry just written.
    s.imageNames.erase(known);
    s.imageNames[newKey] = id;
    s.placedImages = 0;
    s.redraw = true;
    return true;
}

int32_t GetImageCacheUsage()
{
    KSL::ScopedLock lock(g_Lock);
    return g_State.packer ? g_State.packer->GetUsage() : 0;
}

// Gives the image an atlas cell or, if it is too large, its own texture. An image of fitting size
// that finds no room answers false when not forced, which makes RebuildCache start a full rebuild;
// when forced, it falls back to its own texture.
bool PlaceImage(ImageID id, bool forced)
{
    State& s = g_State;
    ImageEntry& image = s.images[size_t(id)];
    if (FitsAtlas(image)) {
        const int32_t cell = s.packer->Allocate(image.width, image.height, CellOwner::Image, id);
        if (cell >= 0) {
            image.cell = cell;
            return true;
        }
        if (!forced)
            return false;
    }
    if (image.fileData.empty() && ReadWholeFile(image.path.c_str(), image.fileData))
        return false;
    plat::GfxTexture* texture = nullptr;
    if (!s_pDevice ||
        plat::GfxFailed(s_pDevice->CreateTexture(uint32_t(image.width), uint32_t(image.height), 1, 0,
                                                 plat::GfxFormat::A8R8G8B8, plat::GfxPool::Managed, &texture)))
        return false;
    const plat::GfxRect whole{0, 0, image.width, image.height};
    plat::LoadSurfaceFromMemory(*texture->Level(0, 0), nullptr, image.fileData.data(), image.fileData.size(), &whole,
                                plat::ImageFilter::None);
    image.fileData.clear();
    image.fileData.shrink_to_fit();
    // The previous texture is released only here, so the failure returns above leave it in place.
    ReleaseImageTexture(image);
    image.texture = texture;
    // A cell of -1 marks an image that lives outside the atlas; RebuildCache skips it when filling
    // cells.
    image.cell = -1;
    return true;
}

// Works in stages: cells are assigned first, then the video texture is created if needed, the old
// atlas pixels are saved, the new cells are filled in the system atlas, and the result is sent to
// the video atlas.
void RebuildCache()
{
    State& s = g_State;
    if (!s.redraw || !s.packer)
        return;
    bool full = !s.videoAtlas || s.atlasOverflow;
    s.atlasOverflow = false;
    std::vector<int32_t> replaced;
    if (!full) {
        for (int32_t index : s.textsToReplace) {
            if (index >= s.placedTexts)
                continue;
            if (!PlaceText(index, false)) {
                full = true;
                break;
            }
            replaced.push_back(index);
        }
        s.textsToReplace.clear();
    }
    if (!full) {
        for (ImageID id : ByAreaLargestFirst(s.placedImages))
            if (!PlaceImage(id, false)) {
                full = true;
                break;
            }
    }
    if (!full) {
        for (size_t index = size_t(s.placedTexts); index < s.texts.size(); ++index)
            if (!PlaceText(int32_t(index), false)) {
                // These cells have no pixels yet. Left in place, they would be taken for old cells
                // by the full rebuild, which would copy whatever lay there.
                for (size_t i = size_t(s.placedTexts); i < s.texts.size(); ++i)
                    s.texts[i].cells.clear();
                full = true;
                break;
            }
    }

    // The cells before a full rebuild, and each image's and text's old cells in them.
    std::vector<KSL::Box> oldBoxes;
    std::vector<int32_t> oldImageCells;
    std::vector<std::vector<int32_t>> oldTextCells;
    if (full) {
        KSL_PRINTF(g_catUIL, "Rebuilding UIL cache");
        // The full pass below covers all texts, and the indexes collected here would be stale
        // after CompactTexts.
        replaced.clear();
        // The boxes must be read before Reset discards the cells.
        for (size_t cell = 0; cell < s.packer->Nodes().size(); ++cell)
            oldBoxes.push_back(s.packer->GetCellBox(int32_t(cell)));
        s.packer->Reset();
        // Has to be the first allocation after Reset: the white 2 by 2 block is written at the
        // atlas's top-left corner, and this keeps other cells off it.
        s.packer->Allocate(2, 2, CellOwner::Reserved, RectPacker::kReservedOwner);
        // Zero after ReuploadImages or RefetchImage; the old cells then stay at -1, so outdated
        // pixels are not carried over.
        const bool imagesPlaced = s.placedImages != 0;
        std::vector<int32_t> previousCells;
        // Collected before CompactImages, which moves the entries to new ids.
        for (const ImageEntry& image : s.images)
            previousCells.push_back(image.cell);
        const std::vector<ImageID> kept = CompactImages();
        oldImageCells.assign(s.images.size(), -1);
        for (size_t id = 0; id < kept.size(); ++id)
            if (imagesPlaced)
                oldImageCells[id] = previousCells[size_t(kept[id])];
        for (ImageID id : ByAreaLargestFirst(0)) {
            ImageEntry& image = s.images[size_t(id)];
            image.cell = -1;
            ReleaseImageTexture(image);
            PlaceImage(id, true);
        }
        CompactTexts();
        oldTextCells.resize(s.texts.size());
        for (size_t index = 0; index < s.texts.size(); ++index) {
            oldTextCells[index] = s.texts[index].cells;
            PlaceText(int32_t(index), true);
            // A different cell count means the old pieces no longer match. Going from 3 cells to 2
            // leaves -1, -1, for which oldBox answers null, so the text is rasterized afresh.
            if (s.texts[index].cells.size() != oldTextCells[index].size())
                oldTextCells[index].assign(s.texts[index].cells.size(), -1);
        }
    }

    bool created = false;
    if (!s.videoAtlas) {
        if (!s_pDevice || plat::GfxFailed(s_pDevice->CreateTexture(
                              uint32_t(s.atlasWidth), uint32_t(s.atlasHeight), 1, plat::GfxUsage::RenderTarget,
                              plat::GfxFormat::A8R8G8B8, plat::GfxPool::Default, &s.videoAtlas))) {
            s.videoAtlas = nullptr;
            KSL_ERROR(KSL::g_catKR, "Unable to create a texture for image placement!");
            return;
        }
        created = true;
    }
    std::vector<uint8_t> saved;
    int32_t savedPitch = 0;
    const bool placedBefore = s.placedImages != 0 || s.placedTexts != 0;
    if ((full && placedBefore) || created) {
        plat::GfxLockedRect locked;
        if (s.systemAtlas && plat::GfxOk(s.systemAtlas->LockRect(0, &locked, nullptr, 0))) {
            savedPitch = locked.pitch;
            saved.assign(static_cast<const uint8_t*>(locked.bits),
                         static_cast<const uint8_t*>(locked.bits) + size_t(locked.pitch) * size_t(s.atlasHeight));
            for (int y = 0; y < 2; ++y)
                std::fill_n(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch), 2,
                            0xFFFFFFFFu);
            s.systemAtlas->UnlockRect(0);
            s.systemAtlas->AddDirtyRect(nullptr);
        }
        if (saved.empty()) {
            oldTextCells.clear();
            oldImageCells.clear();
            s.placedImages = 0;
        }
    }
    const bool copyOld = !saved.empty();
    const auto oldBox = [&oldBoxes](int32_t cell) {
        return cell >= 0 && size_t(cell) < oldBoxes.size() ? &oldBoxes[size_t(cell)] : nullptr;
    };

    if (s.systemAtlas) {
        for (int32_t index : replaced)
            RasterizeText(index);
        for (size_t index = full ? 0 : size_t(s.placedTexts); index < s.texts.size(); ++index) {
            const TextEntry& entry = s.texts[index];
            const std::vector<int32_t>* old = index < oldTextCells.size() ? &oldTextCells[index] : nullptr;
            if (copyOld && old && !old->empty() && oldBox((*old)[0])) {
                for (size_t slot = 0; slot < entry.cells.size() && slot < old->size(); ++slot)
                    if (const KSL::Box* box = oldBox((*old)[slot]))
                        CopyOldAtlasRect(entry.cells[slot], *box, saved, savedPitch);
            } else {
                RasterizeText(int32_t(index));
            }
        }
        for (size_t id = full ? 0 : size_t(s.placedImages); id < s.images.size(); ++id) {
            ImageEntry& image = s.images[id];
            if (image.cell < 0)
                continue;
            const KSL::Box* box = copyOld && id < oldImageCells.size() ? oldBox(oldImageCells[id]) : nullptr;
            // Pending file bytes take precedence over the old cell, as they belong to an image
            // that is new or was refetched. Reading the file again is the last resort.
            if (!image.fileData.empty())
                UploadImage(image);
            else if (box)
                CopyOldAtlasRect(image.cell, *box, saved, savedPitch);
            else if (!ReadWholeFile(image.path.c_str(), image.fileData))
                UploadImage(image);
        }
    }
    // Everything up to these counts is now placed, so the next incremental pass starts with the
    // entries added after them.
    s.placedImages = int32_t(s.images.size());
    s.placedTexts = int32_t(s.texts.size());
    if (s.systemAtlas)
        s_pDevice->UpdateTexture(s.systemAtlas, s.videoAtlas);
}

// Clearing videoAtlas also forces the next RebuildCache onto the full path.
void ReleaseAtlas()
{
    State& s = g_State;
    for (plat::GfxTexture** texture : {&s.systemAtlas, &s.staging, &s.videoAtlas})
        if (*texture) {
            (*texture)->Release();
            *texture = nullptr;
        }
}

void ReleaseImages()
{
    State& s = g_State;
    for (ImageEntry& image : s.images)
        ReleaseImageTexture(image);
    s.images.clear();
    s.imageNames.clear();
    // Must drop along with the table: ByAreaLargestFirst subtracts this count from the table size,
    // and 0 - 5 would wrap to a huge unsigned number.
    s.placedImages = 0;
}

} // namespace UIL
} // namespace KR
