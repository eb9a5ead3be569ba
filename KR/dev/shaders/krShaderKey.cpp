/*
 * Translates a shader variant between its packed flag fields and its list of defines, and compares
 * and hashes the keys built on it. The tables of rows serve both directions: EmitDefines walks
 * them to turn bits into defines, and Parse looks tokens up in them to get the bits back. The text
 * and the compiler's macros both come from EmitDefines, so they agree in content and order.
 * Defines that have no bits travel as text in the variant's `defines`. Ordering and hashing use
 * the addresses of the id texts, so their results hold for one run only.
 */
#include "KR/dev/shaders/krShaderKey.h"

#include "KR/dev/shaders/krGrannyVF.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

namespace KR {

namespace {

struct DefineRow {
    const char* name;
    const char* value; // null: a define without value
    // A row applies when the field's bits under `mask` equal `bits`. A mask of several bits is
    // thus a small number, not a set of switches.
    uint32_t mask;
    uint32_t bits;
};

// Rows sharing a mask exclude each other. A row whose name holds a blank is never written (the
// valued row before it takes the bits first); it lets the parser read "NAME value" back.
const DefineRow kGpuRows[] = {
    {"GPU_DX9", nullptr, 0x6, 0x4},        {"SHADOWNV", nullptr, 0x38, 0x10}, {"SHADOWFP", nullptr, 0x38, 0x18},
    {"SHADOWXBOX", nullptr, 0x38, 0x20},   {"GPU_DX81", nullptr, 0x6, 0x2},   {"SM3", nullptr, 0x1, 0x1},
    {"SHADOWATI", nullptr, 0x38, 0x8},     {"USE_FXL", nullptr, 0x40, 0x40},  {"DEPTH_INTZ", nullptr, 0x380, 0x80},
    {"DEPTH_RAWZ", nullptr, 0x380, 0x100},
};

// Row order is the order of the defines in the text. A plain row must stand before the valued row
// of the same name, because FindRow takes the first match: "AO" has to give 0x20, not 0x40. These
// two are separate bits, so 0x60 writes "|AO|AO 2". The blend rows share one number: 0x3000000 is
// BADDLIGHT alone, not BBLEND with BADD.
const DefineRow kMaterialRows[] = {
    {"RT_SHADOWMAP", nullptr, 0x400000, 0x400000},
    {"RT_ZBUFFER", nullptr, 0x800000, 0x800000},
    {"DIFFUSEMAP", nullptr, 0x1, 0x1},
    {"NORMALMAP", nullptr, 0x2, 0x2},
    {"GLOSSMAP", nullptr, 0x8, 0x8},
    {"SIMAP", nullptr, 0x80, 0x80},
    {"SPECPOWER", nullptr, 0x1000, 0x1000},
    {"EYESPECULAR", nullptr, 0x2000, 0x2000},
    {"RIM", nullptr, 0x4000, 0x4000},
    {"AO", nullptr, 0x20, 0x20},
    {"AO", "2", 0x40, 0x40},
    {"AO 2", nullptr, 0x40, 0x40},
    {"NORMALMAP", "2", 0x4, 0x4},
    {"NORMALMAP 2", nullptr, 0x4, 0x4},
    {"GLOSSMAP", "2", 0x10, 0x10},
    {"GLOSSMAP 2", nullptr, 0x10, 0x10},
    {"SIMAP", "2", 0x100, 0x100},
    {"SIMAP 2", nullptr, 0x100, 0x100},
    {"ENVMAP", nullptr, 0x200, 0x200},
    {"ENVMASKMAP", nullptr, 0x400, 0x400},
    {"ENVMASKMAP", "2", 0x80000, 0x80000},
    {"ENVMASKMAP 2", nullptr, 0x80000, 0x80000},
    {"COLORIZATION", nullptr, 0x800, 0x800},
    {"SELFILLUM", nullptr, 0x40000, 0x40000},
    {"TERRAINSHADED", nullptr, 0x20000, 0x20000},
    {"VIEWDEPENDENTOPACITY", nullptr, 0x8000, 0x8000},
    {"BBLEND", nullptr, 0x7000000, 0x1000000},
    {"BADD", nullptr, 0x7000000, 0x2000000},
    {"BADDLIGHT", nullptr, 0x7000000, 0x3000000},
    {"BPREMUL", nullptr, 0x7000000, 0x4000000},
    {"ALPHATEST", nullptr, 0x10000, 0x10000},
    {"SOFTSHADOWS", nullptr, 0x100000, 0x100000},
    {"LINEAR_COLOR", nullptr, 0x200000, 0x200000},
};

// The vertex format and the instance byte lie in the same field but have no rows; EmitDefines and
// Parse handle them on their own.
const DefineRow kGeometryRows[] = {
    {"WIND", nullptr, 0x40, 0x40},
    {"VFSKIN", nullptr, 0x10, 0x10},
    {"VFSTAT", nullptr, 0x20, 0x20},
    {"BONES1", nullptr, 0x7000, 0x1000},
    {"BONES2", nullptr, 0x7000, 0x2000},
    {"BONES3", nullptr, 0x7000, 0x3000},
    {"BONES4", nullptr, 0x7000, 0x4000},
    {"INST_METHOD", "1", 0x30000, 0x10000},
    {"INST_METHOD 1", nullptr, 0x30000, 0x10000},
    {"INST_METHOD", "2", 0x30000, 0x20000},
    {"INST_METHOD 2", nullptr, 0x30000, 0x20000},
};

// Bits 5 to 8 hold the point light count and are handled apart. A bit without a row, such as 0x1,
// reaches neither text nor macros, yet still makes two variants unequal.
const DefineRow kPassRows[] = {
    {"SHADOW", nullptr, 0x2, 0x2},
    {"STIPPLE", nullptr, 0x4, 0x4},
    {"RED", nullptr, 0x8, 0x8},
    {"FLATNM", nullptr, 0x10, 0x10},
};

// Constant texts, because FillMacros keeps the pointer it is given for a value.
const char* const kNumberTexts[] = {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11", "12", "13",
                                    "14", "15", "16", "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27",
                                    "28", "29", "30", "31", "32", "33", "34", "35", "36", "37", "38", "39"};

const char* NumberText(uint32_t n)
{
    // Beyond 39 there is no text, and EmitDefines then leaves MAX_INST out.
    return n < std::size(kNumberTexts) ? kNumberTexts[n] : nullptr;
}

// Calls emit(name, value or null) for every define in key order; stops with false as soon as
// emit does.
template <class Emit>
bool EmitDefines(const ShaderVariant& v, Emit&& emit)
{
    // Each match clears its whole mask, so a later row with that mask cannot match as well. GPU
    // flags 0x15 give GPU_DX9 (0x11 left), SHADOWNV (0x1 left) and SM3 (0 left), which ends the
    // walk.
    auto walk = [&](const auto& rows, uint32_t field) {
        for (const DefineRow& row : rows) {
            if (!field)
                break;
            if ((field & row.mask) == row.bits) {
                if (!emit(row.name, row.value))
                    return false;
                field &= ~row.mask;
            }
        }
        return true;
    };
    if (!walk(kGpuRows, v.gpuFlags) || !walk(kMaterialRows, v.materialFlags) || !walk(kGeometryRows, v.geometryFlags) ||
        !walk(kPassRows, v.passFlags))
        return false;
    const uint32_t format =
        (v.geometryFlags >> ShaderFlags::kGeometryVertexFormatShift) & ShaderFlags::kGeometryVertexFormatMask;
    // The name is built in a temporary string but passed on as a StrID's text, since FillMacros
    // stores the pointer past this call.
    if (const char* name = format ? GrannyVF_GetName(int(format) - 1) : nullptr)
        if (!emit(KSL::StrID(("V" + std::string(name)).c_str()).c_str(), nullptr))
            return false;
    // The byte is the count minus one: 29 writes "MAX_INST 30". A byte of 0 writes nothing, so a
    // count of 1 looks the same as no count.
    if (const uint32_t instances = v.geometryFlags >> 24)
        if (const char* count = NumberText(instances + 1); count && !emit("MAX_INST", count))
            return false;
    if (const uint32_t lights = (v.passFlags >> 5) & 0xF)
        if (!emit("POINTLIGHTS", NumberText(lights)))
            return false;
    // Text before the first bar is skipped. "|FOO|BAR 3" emits FOO without a value and BAR with
    // "3".
    const char* text = v.defines.c_str();
    const char* bar = std::strchr(text, '|');
    while (bar) {
        const char* start = bar + 1;
        bar = std::strchr(start, '|');
        const std::string token(start, bar ? size_t(bar - start) : std::strlen(start));
        const size_t blank = token.find(' ');
        const KSL::StrID name(token.substr(0, blank).c_str());
        const char* value = blank == std::string::npos ? nullptr : KSL::StrID(token.c_str() + blank + 1).c_str();
        if (!emit(name.c_str(), value))
            return false;
    }
    return true;
}

template <size_t N>
const DefineRow* FindRow(const DefineRow (&rows)[N], std::string_view token)
{
    // The whole token is compared, blank included, so "AO 2" finds the row named that way and not
    // the valued AO row.
    for (const DefineRow& row : rows)
        if (token == row.name)
            return &row;
    return nullptr;
}

// The decimal number after `prefix` in the token, or -1.
int NumberAfter(std::string_view token, std::string_view prefix)
{
    if (token.substr(0, prefix.size()) != prefix)
        return -1;
    // from_chars leaves `n` alone when there are no digits or the number overflows, so -1 comes
    // back and Parse treats the token as an unknown define.
    int n = -1;
    const std::string_view digits = token.substr(prefix.size());
    std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return n;
}

} // namespace

bool TShaderKey::WriteDefinesText(const ShaderVariant& variant, char* text, size_t room)
{
    if (!room)
        return false;
    size_t used = 0;
    text[0] = '\0';
    auto append = [&](char separator, const char* piece) {
        const size_t length = std::strlen(piece);
        // Counts the separator and the terminator too. With a room of 8, "|SM3" fits (0 + 3 + 2),
        // but "|RIM" after it does not (4 + 3 + 2 = 9). The text stays terminated after the last
        // piece that fitted.
        if (used + length + 2 > room)
            return false;
        text[used++] = separator;
        std::memcpy(text + used, piece, length + 1);
        used += length;
        return true;
    };
    return EmitDefines(variant, [&](const char* name, const char* value) {
        return append('|', name) && (!value || append(' ', value));
    });
}

bool TShaderKey::FillMacros(const ShaderVariant& variant, plat::FxMacro* macros, size_t room, int* count)
{
    size_t used = 0;
    const bool fitted = EmitDefines(variant, [&](const char* name, const char* value) {
        // Keeps the last slot free for the terminating entry that FillEffectMacros adds.
        if (used + 1 >= room)
            return false;
        macros[used++] = {name, value ? value : "1"};
        return true;
    });
    if (count)
        *count = int(used);
    return fitted;
}

int FillEffectMacros(plat::FxMacro (&macros)[kMaxShaderMacros], const ShaderVariant& variant)
{
    int used = 0;
    if (!TShaderKey::FillMacros(variant, macros, kMaxShaderMacros, &used))
        return 0;
    // The terminator is part of the returned count: a variant without defines returns 1, and 0
    // means that they did not fit.
    macros[used] = {nullptr, nullptr};
    return used + 1;
}

void FormatKeyText(char (&text)[kShaderKeyTextSize], const TShaderKey& key)
{
    // At least one byte is left for WriteDefinesText, which needs it for the terminator. A key
    // that is too long is cut, not refused.
    const size_t length = std::min(std::strlen(key.effect.c_str()), kShaderKeyTextSize - 1);
    std::memcpy(text, key.effect.c_str(), length);
    text[length] = '\0';
    TShaderKey::WriteDefinesText(key.variant, text + length, kShaderKeyTextSize - length);
}

bool TShaderKey::Parse(const char* text, ShaderVariant& v)
{
    // Reset first, so a text without a bar returns false with an empty variant.
    v = ShaderVariant{};
    const char* bar = std::strchr(text, '|');
    if (!bar)
        return false;
    std::string kept;
    while (bar) {
        const char* start = bar + 1;
        bar = std::strchr(start, '|');
        const std::string_view token(start, bar ? size_t(bar - start) : std::strlen(start));
        // The tables are asked first, so names like VFSKIN never reach the vertex format lookup
        // below. "MAX_INST 30" stores 29 in the top byte, which EmitDefines turns back into 30.
        int n = 0;
        if (const DefineRow* row = FindRow(kGpuRows, token))
            v.gpuFlags = uint16_t(v.gpuFlags | row->bits);
        else if ((row = FindRow(kMaterialRows, token)))
            v.materialFlags |= row->bits;
        else if ((row = FindRow(kGeometryRows, token)))
            v.geometryFlags |= row->bits;
        else if ((row = FindRow(kPassRows, token)))
            v.passFlags = uint16_t(v.passFlags | row->bits);
        else if ((n = NumberAfter(token, "MAX_INST ")) >= 0) {
            // The instance byte is the count minus one.
            if (n >= 1)
                v.geometryFlags |= uint32_t((n - 1) & 0xFF) << 24;
        } else if ((n = NumberAfter(token, "POINTLIGHTS ")) >= 0)
            v.passFlags = uint16_t(v.passFlags | (uint32_t(n & 0xF) << 5));
        else {
            // What is no known format either is kept as text, in its original order, and comes out
            // of EmitDefines again. A token that would make the kept text too long for a key text
            // is dropped.
            int format = -1;
            if (!token.empty() && token[0] == 'V')
                for (int id = 0; id < GrannyVF_Count() && format < 0; ++id)
                    if (std::strncmp(GrannyVF_GetName(id), token.data() + 1, token.size() - 1) == 0)
                        format = id;
            if (format >= 0)
                v.geometryFlags |= uint32_t(format + 1) << ShaderFlags::kGeometryVertexFormatShift;
            else if (kept.size() + token.size() + 1 < kShaderKeyTextSize)
                (kept += '|') += token;
        }
    }
    if (!kept.empty())
        v.defines = KSL::StrID(kept.c_str());
    return true;
}

bool operator==(const ShaderVariant& a, const ShaderVariant& b)
{
    return a.defines == b.defines && a.materialFlags == b.materialFlags && a.geometryFlags == b.geometryFlags &&
           a.passFlags == b.passFlags && a.gpuFlags == b.gpuFlags;
}

bool operator==(const TShaderKey& a, const TShaderKey& b)
{
    return a.effect == b.effect && a.variant == b.variant;
}

namespace {

// The variant's fields little-endian in memory order, the defines id as its address.
struct VariantBytes {
    // Filled byte by byte without gaps, so memcmp never reads padding.
    uint8_t bytes[sizeof(uintptr_t) + 12];
    explicit VariantBytes(const ShaderVariant& v)
    {
        size_t at = 0;
        auto put = [&](uint64_t value, size_t size) {
            for (size_t i = 0; i < size; ++i)
                bytes[at++] = uint8_t(value >> (8 * i));
        };
        put(reinterpret_cast<uintptr_t>(v.defines.c_str()), sizeof(uintptr_t));
        put(v.materialFlags, 4);
        put(v.geometryFlags, 4);
        put(v.passFlags, 2);
        put(v.gpuFlags, 2);
    }
};

} // namespace

bool operator<(const TShaderKey& a, const TShaderKey& b)
{
    // Addresses give a quick, consistent order within a run, but not an alphabetical one.
    const auto ea = reinterpret_cast<uintptr_t>(a.effect.c_str()), eb = reinterpret_cast<uintptr_t>(b.effect.c_str());
    if (ea != eb)
        return ea < eb;
    const VariantBytes va(a.variant), vb(b.variant);
    // The low byte is compared first, so the order is not numeric: material flags 0x100 (bytes 00
    // 01) sort before 0x1 (bytes 01 00).
    return std::memcmp(va.bytes, vb.bytes, sizeof va.bytes) < 0;
}

uint32_t TShaderKeyHash::operator()(const TShaderKey& key) const
{
    const ShaderVariant& v = key.variant;
    // A plain sum that may wrap. Equal keys give equal sums, but so do variants that swap values
    // between fields, such as material 1 with geometry 0 and the reverse; operator== has to tell
    // those apart.
    const uint32_t sum = uint32_t(reinterpret_cast<uintptr_t>(key.effect.c_str())) +
                         uint32_t(reinterpret_cast<uintptr_t>(v.defines.c_str())) + v.materialFlags + v.geometryFlags +
                         v.passFlags + v.gpuFlags;
    // Clears the top bit, so the hash stays non-negative when taken as a signed 32-bit number.
    return sum & 0x7FFFFFFF;
}

} // namespace KR
