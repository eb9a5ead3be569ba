/*
 * Resamples packed RGBA float images and builds mip chains from them. GenerateMips drives the
 * chain face by face: HalvePlane turns the stored source level into floats for the level below,
 * BoxHalve makes each further level, and EncodeSurface writes each result back in the image's
 * format. ScaleRgba stands apart from the chain and maps any size to any other with a chosen
 * filter.
 */
#include "platform/image/imgScale.h"

#include "platform/gfx/gfxFormat.h"
#include "platform/image/imgPixels.h"

#include <algorithm>
#include <cmath>

namespace plat {

// An odd edge loses its last row or column: a width of 5 gives 2 texels, read from columns 0 to 3.
void BoxHalve(const float* src, uint32_t w, uint32_t h, std::vector<float>* dst)
{
    uint32_t dw = std::max(1u, w / 2), dh = std::max(1u, h / 2);
    // The sums below add into the texels, so a reused vector has to be cleared here, not just
    // resized.
    dst->assign(size_t(dw) * dh * 4, 0.0f);
    // An edge of 1 has no second texel to read. A 4x1 source averages pairs with a scale of 1/2
    // instead of 1/4.
    uint32_t sx = w > 1 ? 2 : 1, sy = h > 1 ? 2 : 1;
    float scale = 1.0f / float(sx * sy);
    for (uint32_t y = 0; y < dh; ++y)
        for (uint32_t x = 0; x < dw; ++x) {
            float* d = dst->data() + (size_t(y) * dw + x) * 4;
            for (uint32_t j = 0; j < sy; ++j)
                for (uint32_t i = 0; i < sx; ++i) {
                    const float* s = src + ((size_t(y) * sy + j) * w + size_t(x) * sx + i) * 4;
                    for (int c = 0; c < 4; ++c)
                        d[c] += s[c];
                }
            for (int c = 0; c < 4; ++c)
                d[c] *= scale;
        }
}

// Both sizes must be at least 1, since the edge clamps use sw - 1 and sh - 1, and dst must already
// hold dw * dh * 4 floats. Box applies when neither axis grows; otherwise it falls through to
// bilinear.
void ScaleRgba(const float* src, uint32_t sw, uint32_t sh, float* dst, uint32_t dw, uint32_t dh, ImageFilter filter)
{
    for (uint32_t y = 0; y < dh; ++y)
        for (uint32_t x = 0; x < dw; ++x) {
            float* d = dst + (size_t(y) * dw + x) * 4;
            if (filter == ImageFilter::None) {
                bool inside = x < sw && y < sh;
                for (int c = 0; c < 4; ++c)
                    d[c] = inside ? src[(size_t(y) * sw + x) * 4 + c] : 0.0f;
                continue;
            }
            // Texel-centre mapping: destination centre (x + 0.5) lands on source u.
            float u = (float(x) + 0.5f) * float(sw) / float(dw);
            float v = (float(y) + 0.5f) * float(sh) / float(dh);
            if (filter == ImageFilter::Point) {
                // The clamp covers a u or v that float rounding lifts to the source edge.
                uint32_t sx = std::min(sw - 1, uint32_t(u)), sy = std::min(sh - 1, uint32_t(v));
                for (int c = 0; c < 4; ++c)
                    d[c] = src[(size_t(sy) * sw + sx) * 4 + c];
            } else if (filter == ImageFilter::Box && sw >= dw && sh >= dh) {
                // Integer bounds make neighbouring spans meet without gap or overlap: 5 texels to
                // 2 gives columns 0-1 and 2-4. The products are 64-bit so that they cannot wrap.
                uint32_t x0 = uint32_t(uint64_t(x) * sw / dw),
                         x1 = std::max(x0 + 1, uint32_t(uint64_t(x + 1) * sw / dw));
                uint32_t y0 = uint32_t(uint64_t(y) * sh / dh),
                         y1 = std::max(y0 + 1, uint32_t(uint64_t(y + 1) * sh / dh));
                float sum[4] = {};
                for (uint32_t j = y0; j < y1; ++j)
                    for (uint32_t i = x0; i < x1; ++i)
                        for (int c = 0; c < 4; ++c)
                            sum[c] += src[(size_t(j) * sw + i) * 4 + c];
                float n = float((x1 - x0) * (y1 - y0));
                for (int c = 0; c < 4; ++c)
                    d[c] = sum[c] / n;
            } else {
                // Subtracting 0.5 measures from texel centres, and the clamp repeats the border
                // texel. Going from 2 to 4 texels, x = 1 has u = 0.75 and fx = 0.25, a quarter of
                // the way to texel 1.
                float fx = std::clamp(u - 0.5f, 0.0f, float(sw - 1));
                float fy = std::clamp(v - 0.5f, 0.0f, float(sh - 1));
                uint32_t x0 = uint32_t(fx), y0 = uint32_t(fy);
                uint32_t x1 = std::min(sw - 1, x0 + 1), y1 = std::min(sh - 1, y0 + 1);
                float tx = fx - float(x0), ty = fy - float(y0);
                for (int c = 0; c < 4; ++c) {
                    float a = src[(size_t(y0) * sw + x0) * 4 + c], b = src[(size_t(y0) * sw + x1) * 4 + c];
                    float e = src[(size_t(y1) * sw + x0) * 4 + c], f = src[(size_t(y1) * sw + x1) * 4 + c];
                    d[c] = (a + (b - a) * tx) + ((e + (f - e) * tx) - (a + (b - a) * tx)) * ty;
                }
            }
        }
}

namespace {

// The level below a plane, from its pixels. Formats of whole pixels are decoded two rows at a time:
// a large level decoded whole is four times its bytes in floats, and those fresh pages cost more
// than the arithmetic. Block formats, whose rows come in fours, are decoded whole.
bool HalvePlane(GfxFormat format, const uint8_t* bits, uint32_t pitch, uint32_t w, uint32_t h, std::vector<float>* dst)
{
    if (GfxIsBlockFormat(format)) {
        std::vector<float> whole;
        if (!DecodeSurface(format, bits, pitch, w, h, &whole))
            return false;
        BoxHalve(whole.data(), w, h, dst);
        return true;
    }
    const uint32_t dw = std::max(1u, w / 2), dh = std::max(1u, h / 2), sy = h > 1 ? 2 : 1;
    dst->resize(size_t(dw) * dh * 4);
    std::vector<float> band, row;
    for (uint32_t y = 0; y < dh; ++y) {
        // Each band holds just the source rows of one destination row, so BoxHalve returns one
        // row, equal to that row of a whole-plane halving.
        if (!DecodeSurface(format, bits + size_t(y) * sy * pitch, pitch, w, sy, &band))
            return false;
        BoxHalve(band.data(), w, sy, &row);
        std::copy(row.begin(), row.end(), dst->begin() + ptrdiff_t(size_t(y) * dw * 4));
    }
    return true;
}

} // namespace

// Succeeds without writing when `fromLevel` is the last level. A failure midway leaves the levels
// already written in place.
bool GenerateMips(Image* image, uint32_t fromLevel)
{
    if (!image || fromLevel >= image->Levels() || !ImageCanConvert(image->Format()))
        return false;
    // Chosen once from the top level's size, so the small levels of a large image use the fast fit
    // too.
    bool fast = size_t(image->Width()) * image->Height() >= kImageFastCompressPixels;
    for (uint32_t face = 0; face < image->Faces(); ++face) {
        std::vector<float> level, next;
        for (uint32_t l = fromLevel + 1; l < image->Levels(); ++l) {
            if (l == fromLevel + 1) {
                if (!HalvePlane(image->Format(), image->Bits(face, fromLevel), image->Pitch(fromLevel),
                                image->LevelWidth(fromLevel), image->LevelHeight(fromLevel), &next))
                    return false;
            } else {
                // Later levels come from the unrounded floats of the level above, so encoding
                // losses do not build up down the chain.
                BoxHalve(level.data(), image->LevelWidth(l - 1), image->LevelHeight(l - 1), &next);
            }
            if (!EncodeSurface(image->Format(), next.data(), image->LevelWidth(l), image->LevelHeight(l),
                               image->Bits(face, l), image->Pitch(l), fast))
                return false;
            // The level just built becomes the next source, and the old buffer is reused for
            // output.
            level.swap(next);
        }
    }
    return true;
}

} // namespace plat
