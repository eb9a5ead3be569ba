// Nine-slice frames: a frame image drawn into any box, corners at their natural size, edges and
// centre stretched or tiled; the centre rectangle comes from marker pixels of the image.
#include "KR/dev/textures/krTextureLocks.h"
#include "KR/dev/textures/krTextureLowLevel.h"
#include "KR/ui/krArgbImage.h"
#include "KR/ui/krUILState.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crText.h"
#include "KSL/fs/fsGlobal.h"

#include <unordered_map>

namespace KR::UIL {

namespace {

// Frame images' centre rectangles by lower-cased texture path, kept for the program's life.
std::unordered_map<std::string, KSL::Box> s_centers;
// Set once the texture lists have filled the cache: from then on it is the only source.
bool s_centersReady = false;

// A maximum below the minimum means there is no centre. The box can go to DrawFrame as it is,
// which tests for just that.
const KSL::Box kNoCenter{{0, 0}, {-1, -1}};

// Holds corners in two spaces: the cx, cy, iw and ih values are pixels of the image, the tx and ty
// values belong to the target box. The borders are cx0 and iw - cx1 wide, cy0 and ih - cy1 high,
// and keep those sizes however large the box is.
struct Frame {
    ImageID image;
    int32_t iw, ih;
    int32_t cx0, cy0, cx1, cy1;
    int32_t tx0, ty0, tx1, ty1;

    void Slice(int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const
    {
        DrawAtlasImage({{sx0, sy0}, {sx1, sy1}}, {{x0, y0}, {x1, y1}}, image, g_State.color, g_State.desaturation, 0.0f,
                       nullptr);
    }
    // A slice at natural size.
    void Tile(int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1, int32_t x, int32_t y) const
    {
        Slice(sx0, sy0, sx1, sy1, x, y, x + (sx1 - sx0), y + (sy1 - sy0));
    }
    // The right border keeps its natural width, so its start is measured back from the box's right
    // side: an image 64 wide with cx1 at 48 and tx1 at 300 gives 284.
    int32_t InnerRight() const { return tx1 - (iw - cx1); }
    int32_t InnerBottom() const { return ty1 - (ih - cy1); }
};

void DrawCorners(const Frame& f)
{
    // A centre that touches a side of the image leaves no corner there, and the empty slice is not
    // drawn.
    const auto corner = [&f](int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1, int32_t x, int32_t y) {
        if (sx1 > sx0 && sy1 > sy0)
            f.Tile(sx0, sy0, sx1, sy1, x, y);
    };
    corner(0, 0, f.cx0, f.cy0, f.tx0, f.ty0);
    corner(f.cx1, 0, f.iw, f.cy0, f.InnerRight(), f.ty0);
    corner(0, f.cy1, f.cx0, f.ih, f.tx0, f.InnerBottom());
    corner(f.cx1, f.cy1, f.iw, f.ih, f.InnerRight(), f.InnerBottom());
}

void DrawStretched(const Frame& f, bool hollow)
{
    const int32_t ix0 = f.tx0 + f.cx0, iy0 = f.ty0 + f.cy0, ix1 = f.InnerRight(), iy1 = f.InnerBottom();
    if (!hollow)
        f.Slice(f.cx0, f.cy0, f.cx1, f.cy1, ix0, iy0, ix1, iy1);
    // Top and bottom edges stretch only across, the side edges after them only down, so the
    // thickness of the border stays natural.
    f.Slice(f.cx0, 0, f.cx1, f.cy0, ix0, f.ty0, ix1, f.ty0 + f.cy0);
    f.Slice(f.cx0, f.cy1, f.cx1, f.ih, ix0, iy1, ix1, f.ty1);
    f.Slice(0, f.cy0, f.cx0, f.cy1, f.tx0, iy0, f.tx0 + f.cx0, iy1);
    f.Slice(f.cx1, f.cy0, f.iw, f.cy1, ix1, iy0, f.tx1, iy1);
}

void DrawTiled(const Frame& f, bool hollow)
{
    const int32_t cw = f.cx1 - f.cx0, ch = f.cy1 - f.cy0;
    const int32_t ix0 = f.tx0 + f.cx0, iy0 = f.ty0 + f.cy0, ix1 = f.InnerRight(), iy1 = f.InnerBottom();
    // One row of centre tiles of the given height: full tiles, then the rest of the width.
    const auto centreRow = [&](int32_t y, int32_t height) {
        // With cw 16, ix0 10 and ix1 50, full tiles go to 10 and 26; at 42 the 8 left over take
        // the first 8 columns of the centre. Cutting the source along with the box keeps the
        // pattern unscaled.
        int32_t x = ix0;
        for (; x + cw <= ix1; x += cw)
            f.Tile(f.cx0, f.cy0, f.cx1, f.cy0 + height, x, y);
        if (ix1 - x >= 0)
            f.Tile(f.cx0, f.cy0, f.cx0 + (ix1 - x), f.cy0 + height, x, y);
    };
    // With a zero step the tile loops would never end, so an empty centre is passed over; the edge
    // loops below are guarded for the same reason.
    if (!hollow && cw > 0 && ch > 0) {
        int32_t y = iy0;
        for (; y + ch <= iy1; y += ch)
            centreRow(y, ch);
        if (iy1 - y >= 0)
            centreRow(y, iy1 - y);
    }
    if (cw > 0) {
        int32_t x = ix0;
        for (; x + cw <= ix1; x += cw) {
            f.Tile(f.cx0, 0, f.cx1, f.cy0, x, f.ty0);
            f.Tile(f.cx0, f.cy1, f.cx1, f.ih, x, iy1);
        }
        // Negative when the box is narrower than the two borders together; then neither the loop
        // nor the rest draws anything.
        const int32_t rest = ix1 - x;
        if (rest >= 0) {
            f.Tile(f.cx0, 0, f.cx0 + rest, f.cy0, x, f.ty0);
            f.Tile(f.cx0, f.cy1, f.cx0 + rest, f.ih, x, iy1);
        }
    }
    if (ch > 0) {
        int32_t y = iy0;
        for (; y + ch <= iy1; y += ch) {
            f.Tile(0, f.cy0, f.cx0, f.cy1, f.tx0, y);
            f.Tile(f.cx1, f.cy0, f.iw, f.cy1, ix1, y);
        }
        const int32_t rest = iy1 - y;
        if (rest >= 0) {
            f.Tile(0, f.cy0, f.cx0, f.cy0 + rest, f.tx0, y);
            f.Tile(f.cx1, f.cy0, f.iw, f.cy0 + rest, ix1, y);
        }
    }
}

} // namespace

void DrawFrame(const char* name, const KSL::Box& target, const KSL::Box& center, bool stretch, bool hollow)
{
    // Held until the last slice is drawn, since Slice reads colour and desaturation from the
    // shared g_State.
    KSL::ScopedLock lock(g_Lock);
    if (!name || !*name)
        return;
    const KSL::Box image = MeasureImage(name);
    const ImageID id = FindImage(name);
    if (!image.IsValid() || image.min == image.max || id < 0)
        return;
    const int32_t iw = image.max.x, ih = image.max.y;
    const KSL::Point targetSize = target.Size();
    SetTextMapping(target.min, g_State.pending.set && g_State.pending.mapped ? KSL::Point(iw, ih)
                                                                             : KSL::Point(targetSize.x, targetSize.y));
    // Without a centre the whole image becomes one: the corners are empty, and the image itself is
    // stretched or tiled over the full box.
    const KSL::Box c = center.max.x < center.min.x || center.max.y < center.min.y ? KSL::Box{{0, 0}, {iw, ih}} : center;
    const Frame frame{id,      iw,           ih,           c.min.x,      c.min.y,     c.max.x,
                      c.max.y, target.min.x, target.min.y, target.max.x, target.max.y};
    DrawCorners(frame);
    if (stretch)
        DrawStretched(frame, hollow);
    else
        DrawTiled(frame, hollow);
    ClearSecondTexture();
}

KSL::Box GetCenterRectangle(const char* name)
{
    if (!name || !*name)
        return kNoCenter;
    std::string path;
    // The texture lock ends with this block, before g_Lock is taken, so the two are not held
    // together here.
    if (g_pTextureLowLevel) {
        KSL::ScopedLock textures(g_TextureLock);
        path = g_pTextureLowLevel->ResolvePath(name).c_str();
    }
    if (path.empty())
        path = name;
    // Only the key is lower-cased; the file is looked for and read under the path as resolved.
    const std::string key = KSL::ToLower(path);
    KSL::ScopedLock lock(g_Lock);
    const auto cached = s_centers.find(key);
    if (cached != s_centers.end())
        return cached->second;
    // A miss is not stored: until the ready flag is set, a name without a file is looked for again
    // at each call.
    if (s_centersReady || !KSL::FS::Exists(path.c_str()))
        return kNoCenter;
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    if (!LoadArgbImage(path.c_str(), pixels, width, height)) {
        KSL::Debug::Printf(&KSL::g_catDebug, "%s%s(%d) :[ERROR] %s\n", "", "krUIL_Common", __LINE__,
                           "cannot read the frame image");
        return kNoCenter;
    }
    // Alpha is masked out and any colour but black marks, so opaque black, 0xFF000000, is no
    // marker.
    const auto marker = [&pixels, width](int x, int y) {
        return (pixels[size_t(y) * size_t(width) + size_t(x)] & 0x00FFFFFFu) != 0;
    };
    // Row 0 gives the x range and column 0 the y range, each from its first two markers. Markers
    // at x 8 and 23 give 8 and 23, and the scan stops there. The pixel at 0, 0 counts for both.
    int32_t x0 = -1, x1 = -1, y0 = -1, y1 = -1;
    for (int x = 0; x < width && x1 < 0; ++x)
        if (marker(x, 0))
            (x0 < 0 ? x0 : x1) = x;
    for (int y = 0; y < height && y1 < 0; ++y)
        if (marker(0, y))
            (y0 < 0 ? y0 : y1) = y;
    // A missing marker puts its side at the image's border: in an image 32 wide, a single marker
    // at 8 gives 8 to 31, none gives 0 to 31.
    const KSL::Box box{{x0 < 0 ? 0 : x0, y0 < 0 ? 0 : y0}, {x1 < 0 ? width - 1 : x1, y1 < 0 ? height - 1 : y1}};
    s_centers.emplace(key, box);
    return box;
}

void SetCenterRectanglesReady()
{
    KSL::ScopedLock lock(g_Lock);
    s_centersReady = true;
}

} // namespace KR::UIL
