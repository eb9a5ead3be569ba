// Measuring a megabyte of text with the interface's font face, beside the font layer's advances
// summed character by character, as a face that asks the font for every character does: the face
// asks once per distinct character, so the text's length costs a table look-up per character. The
// two widths must agree. With --check: a kilobyte, run once.
#include "bench/support/benchCheck.h"
#include "KR/ui/krWinFontFace.h"
#include "platform/font/fntFontFace.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr char kDescription[] = "DejaVu Sans, 16";
size_t kBytes = 1 << 20;

std::string Text()
{
    const std::string sentence = "The caravan left the granary by the north gate, past the quarry and the smithy. ";
    std::string text;
    while (text.size() + sentence.size() <= kBytes)
        text += sentence;
    return text;
}

// The text's width as the font layer's advances add up, asked character by character.
int64_t PlainWidth(plat::FontFace& font, const std::string& text)
{
    int64_t width = 0;
    for (char c : text)
        width += font.Advance(static_cast<unsigned char>(c));
    return width;
}

void BM_FaceMeasure(benchmark::State& state)
{
    KR::CWinFontFace face;
    if (!face.Init(kDescription).empty()) {
        state.SkipWithError("no font for the description");
        return;
    }
    const std::string text = Text();
    int32_t width = 0;
    for (auto _ : state) {
        const KSL::Box box = face.Measure(text.c_str(), nullptr);
        width = box.max.x - box.min.x;
        benchmark::DoNotOptimize(width);
    }
    std::unique_ptr<plat::FontFace> font = plat::FontFace::Open(face.GetRequest());
    if (!font || PlainWidth(*font, text) != width)
        state.SkipWithError("the face's width differs from the font's advances");
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_FaceMeasure)->Unit(benchmark::kMillisecond);

void BM_PlainAdvanceLoop(benchmark::State& state)
{
    KR::CWinFontFace face;
    if (!face.Init(kDescription).empty()) {
        state.SkipWithError("no font for the description");
        return;
    }
    std::unique_ptr<plat::FontFace> font = plat::FontFace::Open(face.GetRequest());
    const std::string text = Text();
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainWidth(*font, text));
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_PlainAdvanceLoop)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    const bool check = benchcheck::TakeCheckFlag(argc, argv);
    if (check)
        kBytes = 1 << 10;
    benchmark::Initialize(&argc, argv);
    return benchcheck::RunBenchmarks(check);
}
