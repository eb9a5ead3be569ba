/*
 * Bakes a terrain's heights into a kSize x kSize grey picture, with optional dark spots under
 * objects, and packs it as a DDS. Bake shrinks the heights, scans them for occlusion, blurs and
 * stretches the result to picture size, and turns each sum into a grey while merging in the object
 * byte. OccluderMap has to run before Bake, which takes its result as input; EncodeDDS takes the
 * finished greys. The functions share no state, and their row-major grids must match the sizes
 * passed along with them.
 */
#include "KR/terrain/trTerrainAO.h"

#include "KGE/map/terrain/geTerrain.h"
#include "platform/image/imgDDS.h"
#include "platform/image/imgPixels.h"

#include <algorithm>
#include <cmath>

namespace KR::TerrainAO {

namespace {

// 5 x 5 box, horizontal then vertical, each window clipped to the grid.
void Blur(std::vector<uint16_t>& values, int32_t width, int32_t height)
{
    // The horizontal pass writes to a second grid so that its windows keep reading unblurred
    // values; the vertical pass reads only that grid and can write back in place. Dividing by
    // count keeps the borders from darkening, since a corner window holds 3 samples each way, not
    // 5.
    std::vector<uint16_t> row(values.size());
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint32_t sum = 0, count = 0;
            for (int32_t i = std::max(x - 2, 0); i <= std::min(x + 2, width - 1); ++i, ++count)
                sum += values[size_t(y) * size_t(width) + size_t(i)];
            row[size_t(y) * size_t(width) + size_t(x)] = uint16_t(sum / count);
        }
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint32_t sum = 0, count = 0;
            for (int32_t j = std::max(y - 2, 0); j <= std::min(y + 2, height - 1); ++j, ++count)
                sum += row[size_t(j) * size_t(width) + size_t(x)];
            values[size_t(y) * size_t(width) + size_t(x)] = uint16_t(sum / count);
        }
}

// Box averaging of n samples onto `out` samples in 16.16 fixed point: each output covers its
// source interval, the end clamped to the last sample.
std::vector<uint32_t> ResampleLine(const uint32_t* source, int32_t n, int32_t stride, int32_t out)
{
    std::vector<uint32_t> result(size_t(out), 0);
    // With n = 3 and out = 2 the step is 98304, or 1.5 samples, so output 0 is (s0 * 65536 + s1 *
    // 32768) / 98304. With n = 1024 and out = 2048 the step is half a sample and each value
    // appears twice.
    const uint64_t step = (uint64_t(n) << 16) / uint64_t(out);
    for (int32_t i = 0; i < out; ++i) {
        const uint64_t begin = uint64_t(i) * step, end = std::min(begin + step, uint64_t(n) << 16);
        uint64_t sum = 0, covered = 0;
        for (uint64_t at = begin; at < end;) {
            const uint64_t k = at >> 16, next = std::min((k + 1) << 16, end);
            sum += uint64_t(source[size_t(k) * size_t(stride)]) * (next - at);
            covered += next - at;
            at = next;
        }
        // covered is 0 only when the step rounded down to 0, which needs out above n * 65536; the
        // last sample then avoids a division by zero.
        result[size_t(i)] = covered ? uint32_t(sum / covered) : source[size_t(n - 1) * size_t(stride)];
    }
    return result;
}

} // namespace

std::vector<uint16_t> HalfHeights(const KGE::Terrain& terrain, int32_t& width, int32_t& height)
{
    const int32_t across = terrain.PointsAcross();
    // An odd last column or row is dropped: 513 points across give 256 samples, the last one
    // reading points 510 and 511. That keeps at + 1 and the row below inside the grid.
    width = across / 2, height = terrain.PointsDown() / 2;
    const uint16_t* h = const_cast<KGE::Terrain&>(terrain).Heights();
    std::vector<uint16_t> half(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const size_t at = size_t(2 * y) * size_t(across) + size_t(2 * x);
            half[size_t(y) * size_t(width) + size_t(x)] =
                uint16_t((uint32_t(h[at]) + h[at + 1] + h[at + size_t(across)] + h[at + size_t(across) + 1]) >> 2);
        }
    return half;
}

std::vector<uint16_t> HorizonScan(const std::vector<uint16_t>& heights, int32_t width, int32_t height, float spacing,
                                  float scale, int32_t window)
{
    // 16 bits are enough: atan stays below pi / 2, so one direction adds at most 255 and all eight
    // at most 2040.
    std::vector<uint16_t> occlusion(heights.size(), 0);
    static constexpr int kDirections[8][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
    const auto inside = [&](int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < width && y < height; };
    std::vector<float> line;
    std::vector<size_t> cells;
    for (const auto& direction : kDirections) {
        const int32_t dx = direction[0], dy = direction[1];
        const float step = dx && dy ? spacing * 1.4142135f : spacing;
        // Walking whole lines from the border makes one direction reach every cell exactly once,
        // with the samples it looks back at already in line.
        for (int32_t y0 = 0; y0 < height; ++y0)
            for (int32_t x0 = 0; x0 < width; ++x0) {
                // Every line starts where the step back leaves the grid.
                if (inside(x0 - dx, y0 - dy))
                    continue;
                line.clear();
                cells.clear();
                for (int32_t x = x0, y = y0; inside(x, y); x += dx, y += dy) {
                    cells.push_back(size_t(y) * size_t(width) + size_t(x));
                    line.push_back(float(heights[cells.back()]) * scale);
                }
                for (size_t t = 1; t < line.size(); ++t) {
                    const float h = line[t];
                    // The direct neighbour sets the first slope, which may be negative; farther
                    // samples count only when higher than h. With step 2 and a neighbour 2 higher,
                    // the slope is 1, atan gives 0.785 and 127 is added. A sample with nothing
                    // higher behind it adds nothing.
                    float steepness = (line[t - 1] - h) / step;
                    for (size_t back = 2; back <= size_t(window) && back <= t; ++back) {
                        const float other = line[t - back];
                        if (other > h)
                            steepness = std::max(steepness, (other - h) / (float(back) * step));
                    }
                    if (steepness > 0)
                        occlusion[cells[t]] =
                            uint16_t(occlusion[cells[t]] + int32_t(std::atan(steepness) * 162.34283005547945f));
                }
            }
    }
    return occlusion;
}

// Occlusion 200 with contrast 400, minimum 55 and object 0 gives a = 127, then 200 * 127 / 255 =
// 99, then 156 * 156 / 255 = 95. A larger contrast lightens the result. The minimum limits a, not
// the returned grey: full occlusion leaves a = 200 and returns 55 * 55 / 255 = 11.
uint8_t TexelValue(uint32_t occlusion, int32_t contrast, int32_t minimum, uint8_t object)
{
    uint32_t a = std::min<uint32_t>(occlusion * 255 / uint32_t(std::max(contrast, 1)), 255);
    a = uint32_t(std::max(255 - minimum, 0)) * a / 255;
    a = std::min<uint32_t>(std::max<uint32_t>(a, object), 255);
    return uint8_t((255 - a) * (255 - a) / 255);
}

std::vector<uint8_t> OccluderMap(const std::vector<Occluder>& occluders, const KSL::Box& realm,
                                 const KGE::Terrain& terrain, int32_t minimum)
{
    std::vector<uint8_t> map(size_t(kSize) * size_t(kSize), 0);
    const int64_t boxWidth = std::max(realm.max.x - realm.min.x, 1), boxHeight = std::max(realm.max.y - realm.min.y, 1);
    const uint16_t* heights = const_cast<KGE::Terrain&>(terrain).Heights();
    const int32_t across = terrain.PointsAcross(), down = terrain.PointsDown();
    // Points beyond the height grid take the height of the nearest edge cell.
    const auto groundAt = [&](int64_t x, int64_t y) {
        const int64_t column = std::clamp<int64_t>((x + 100) / KGE::Terrain::kHeightCell, 0, across - 1);
        const int64_t row = std::clamp<int64_t>((y + 100) / KGE::Terrain::kHeightCell, 0, down - 1);
        return int64_t(heights[size_t(row) * size_t(across) + size_t(column)]);
    };
    for (const Occluder& o : occluders) {
        // The spot's reach in world units. If it rounds to 0 the object draws nothing, and without
        // heights the map stays all 0, which darkens nothing.
        const int64_t w = int64_t(o.radius) * o.percent / 100;
        if (w <= 0 || !heights)
            continue;
        const int64_t x0 = std::max<int64_t>(o.centre.x - w, realm.min.x),
                      x1 = std::min<int64_t>(o.centre.x + w, realm.max.x);
        const int64_t y0 = std::max<int64_t>(o.centre.y - w, realm.min.y),
                      y1 = std::min<int64_t>(o.centre.y + w, realm.max.y);
        const auto texelX = [&](int64_t x) { return (x - realm.min.x) * kSize / boxWidth; };
        const auto texelY = [&](int64_t y) { return (y - realm.min.y) * kSize / boxHeight; };
        // At least one texel, because the falloff below divides by it.
        const int64_t reach = std::max<int64_t>(w * kSize / boxWidth, 1);
        const double cx = double(texelX(o.centre.x)), cy = double(texelY(o.centre.y));
        for (int64_t v = std::max<int64_t>(texelY(y0), 0); v <= std::min<int64_t>(texelY(y1), kSize - 1); ++v)
            for (int64_t u = std::max<int64_t>(texelX(x0), 0); u <= std::min<int64_t>(texelX(x1), kSize - 1); ++u) {
                const int64_t ground =
                    groundAt(realm.min.x + u * boxWidth / kSize, realm.min.y + v * boxHeight / kSize);
                // The horizontal scale turns the height difference into texels, so it counts in
                // the distance like dx and dy, and an object high above the ground fades out.
                const double dz = double((o.z - ground) * kSize / boxWidth);
                const double dx = double(u) - cx, dy = double(v) - cy;
                const int64_t d = int64_t(std::sqrt(dx * dx + dy * dy + dz * dz));
                // Rises from minimum at the centre to 255 at reach: with minimum 55 and reach 10,
                // d = 5 gives 5 * 200 / 10 + 55 = 155, a darkening of 100. Overlapping spots keep
                // the stronger darkening instead of adding up, so the order of the occluders does
                // not matter.
                const int64_t value = std::min<int64_t>(d * (255 - minimum) / reach + minimum, 255);
                uint8_t& byte = map[size_t(v) * size_t(kSize) + size_t(u)];
                byte = std::max(byte, uint8_t(255 - value));
            }
    }
    return map;
}

std::vector<uint8_t> Bake(const KGE::Terrain& terrain, int32_t contrast, int32_t minimum,
                          const std::vector<uint8_t>& objects)
{
    int32_t width = 0, height = 0;
    const std::vector<uint16_t> half = HalfHeights(terrain, width, height);
    std::vector<uint8_t> greys(size_t(kSize) * size_t(kSize), 255);
    // A map that is not empty must hold kSize * kSize bytes.
    const auto object = [&](int32_t x, int32_t y) {
        return objects.empty() ? uint8_t(0) : objects[size_t(y) * size_t(kSize) + size_t(x)];
    };
    // With fewer than two points in a direction there are no half heights to resample, so only the
    // objects can darken the picture.
    if (width < 1 || height < 1) {
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x)
                greys[size_t(y) * size_t(kSize) + size_t(x)] = TexelValue(0, contrast, minimum, object(x, y));
        return greys;
    }
    std::vector<uint16_t> occlusion = HorizonScan(half, width, height, 2.0f, 0.001f, 70);
    Blur(occlusion, width, height);
    // Rows first, then columns, onto kSize x kSize.
    std::vector<uint32_t> rows(size_t(kSize) * size_t(height));
    std::vector<uint32_t> source(occlusion.begin(), occlusion.end());
    for (int32_t y = 0; y < height; ++y) {
        const std::vector<uint32_t> line = ResampleLine(source.data() + size_t(y) * size_t(width), width, 1, kSize);
        std::copy(line.begin(), line.end(), rows.begin() + std::ptrdiff_t(size_t(y) * size_t(kSize)));
    }
    for (int32_t x = 0; x < kSize; ++x) {
        // Column x starts at rows[x] and steps by kSize, the row length after the first pass.
        const std::vector<uint32_t> column = ResampleLine(rows.data() + x, height, kSize, kSize);
        for (int32_t y = 0; y < kSize; ++y)
            greys[size_t(y) * size_t(kSize) + size_t(x)] =
                TexelValue(column[size_t(y)], contrast, minimum, object(x, y));
    }
    return greys;
}

std::vector<uint8_t> EncodeDDS(const std::vector<uint8_t>& greys)
{
    uint32_t levels = 0;
    for (int32_t size = kSize; size >= 1; size /= 2)
        ++levels;
    plat::Image image(plat::GfxFormat::DXT1, kSize, kSize, levels);
    std::vector<uint8_t> level = greys, rgba;
    for (uint32_t i = 0; i < levels; ++i) {
        const uint32_t size = uint32_t(kSize) >> i;
        if (i > 0) {
            std::vector<uint8_t> next(size_t(size) * size);
            // Each level is averaged from the greys of the level before, not from encoded blocks,
            // so compression errors do not pile up. As kSize is a power of two, the previous side
            // is exactly twice this one, down through 12 levels for 2048.
            const size_t source = size_t(size) * 2;
            for (uint32_t y = 0; y < size; ++y)
                for (uint32_t x = 0; x < size; ++x) {
                    const size_t at = size_t(2 * y) * source + size_t(2 * x);
                    next[size_t(y) * size + x] = uint8_t(
                        (uint32_t(level[at]) + level[at + 1] + level[at + source] + level[at + source + 1]) >> 2);
                }
            level.swap(next);
        }
        rgba.resize(level.size() * 4);
        for (size_t k = 0; k < level.size(); ++k) {
            rgba[4 * k] = rgba[4 * k + 1] = rgba[4 * k + 2] = level[k];
            rgba[4 * k + 3] = 255;
        }
        plat::EncodeBlocks(plat::GfxFormat::DXT1, rgba.data(), size, size, image.Bits(0, i), true);
    }
    std::vector<uint8_t> file;
    if (!plat::WriteDDS(image, &file))
        file.clear();
    return file;
}

} // namespace KR::TerrainAO
