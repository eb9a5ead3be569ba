// Decoding and encoding speed of the three page codecs over a 64 MiB corpus of text, mesh-like
// floats and random bytes, beside zlib's one-call functions over the whole corpus and a memcpy of it.
// Every decoder's output, the peer's too, must be the corpus. With --check: a 3 MiB corpus, run once.
#include "KSL/codec/fsLZIS.h"
#include "KSL/codec/fsLZSS.h"
#include "KSL/codec/fsZlibPage.h"

#include "bench/support/benchCheck.h"
#include "support/SampleData.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace {

// Length of one sample in the corpus. The corpus cycles through three kinds of sample, so 3 *
// kChunk is the smallest size that holds one of each.
constexpr size_t kChunk = size_t(1) << 20;
// Not const, because main lowers it for a check run. It must not change once Corpus() has run,
// since the output buffers, comparisons and byte counts all use it as the corpus length.
size_t kCorpusSize = size_t(64) << 20;

// Built on the first call and kept, so every benchmark works on the same bytes. The chunk index
// also goes to the sample maker as its last argument. At 64 MiB, with samples of kChunk bytes,
// there are 64 chunks: 22 of text, 21 of mesh and 21 random.
const std::vector<uint8_t>& Corpus()
{
    static const std::vector<uint8_t> corpus = [] {
        std::vector<uint8_t> bytes;
        bytes.reserve(kCorpusSize);
        for (uint32_t i = 0; bytes.size() < kCorpusSize; ++i) {
            const std::vector<uint8_t> chunk = i % 3 == 0   ? testsupport::SampleText(kChunk, i)
                                               : i % 3 == 1 ? testsupport::SampleMesh(kChunk, i)
                                                            : testsupport::SampleRandom(kChunk, i);
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        }
        return bytes;
    }();
    return corpus;
}

using EncodeFn = bool (*)(const void*, uint32_t, void*, uint32_t&);
using DecodeFn = bool (*)(const void*, uint32_t, void*, uint32_t&);

// One page codec behind a common call shape. The last argument of encode and decode holds the room
// in the output buffer on entry and the encoded length after encode, so callers set it afresh for
// each page.
struct Codec {
    uint32_t pageSize;
    uint32_t (*maxEncodedSize)(uint32_t);
    EncodeFn encode;
    DecodeFn decode;
};

// These wrappers bind the tuning arguments so that each codec fits EncodeFn or DecodeFn. The LZSS
// pair must pass the same parameter on both sides.
bool LZSSEncodePage(const void* s, uint32_t n, void* d, uint32_t& l)
{
    return KSL::LZSSEncode(s, n, d, l, KSL::kLZSSDefaultParameter);
}
bool LZSSDecodePage(const void* s, uint32_t n, void* d, uint32_t& l)
{
    return KSL::LZSSDecode(s, n, d, l, KSL::kLZSSDefaultParameter);
}
bool LZISEncodePage(const void* s, uint32_t n, void* d, uint32_t& l)
{
    const KSL::LZISEffort e = KSL::LZISEffortOf(KSL::kLZISDefaultMethod);
    return KSL::LZISEncode(s, n, d, l, e.chainBits, e.niceLength, e.lazyLimit);
}
bool ZlibEncodePage(const void* s, uint32_t n, void* d, uint32_t& l)
{
    return KSL::ZlibEncode(s, n, d, l, KSL::kZlibDefaultLevel);
}

// Stored() tells the codecs apart by the addresses of these objects, so pass them by reference and
// never as copies.
const Codec kLZSS = {32768, KSL::LZSSMaxEncodedSize, LZSSEncodePage, LZSSDecodePage};
const Codec kLZIS = {32768, KSL::LZISMaxEncodedSize, LZISEncodePage, KSL::LZISDecode};
const Codec kZlib = {65536, KSL::ZlibMaxEncodedSize, ZlibEncodePage, KSL::ZlibDecode};

// The corpus as a paged block stores it: each page encoded, or raw when encoding does not shrink it.
struct StoredPages {
    // Entry i of pages and entry i of encoded describe the same page; storedBytes is the sum of
    // the page sizes.
    std::vector<std::vector<uint8_t>> pages;
    std::vector<bool> encoded;
    size_t storedBytes = 0;
};

// With a null out the pages are encoded and dropped, which leaves only the codec's work to time. A
// failed encode ends the program.
void EncodeAll(const Codec& codec, StoredPages* out)
{
    const std::vector<uint8_t>& corpus = Corpus();
    std::vector<uint8_t> scratch(codec.maxEncodedSize(codec.pageSize));
    for (size_t at = 0; at < corpus.size(); at += codec.pageSize) {
        // The last page may be shorter than pageSize.
        const uint32_t plain = uint32_t(std::min<size_t>(codec.pageSize, corpus.size() - at));
        uint32_t length = uint32_t(scratch.size());
        if (!codec.encode(corpus.data() + at, plain, scratch.data(), length))
            std::abort();
        if (out) {
            // A page that encodes to exactly its plain length is kept raw, as nothing is saved.
            const bool shrunk = length < plain;
            out->encoded.push_back(shrunk);
            out->pages.emplace_back(shrunk ? scratch.begin() : corpus.begin() + long(at),
                                    shrunk ? scratch.begin() + length : corpus.begin() + long(at + plain));
            out->storedBytes += out->pages.back().size();
        }
    }
}

// Encodes the corpus once per codec, on first use. Any codec other than kLZSS and kLZIS gets
// zlib's slot, so a fourth one needs its own.
const StoredPages& Stored(const Codec& codec)
{
    static StoredPages lzss, lzis, zlib;
    StoredPages& pages = &codec == &kLZSS ? lzss : &codec == &kLZIS ? lzis : zlib;
    if (pages.pages.empty())
        EncodeAll(codec, &pages);
    return pages;
}

void DecodePages(benchmark::State& state, const Codec& codec)
{
    // Fetched before the timed loop so that encoding is not measured.
    const StoredPages& stored = Stored(codec);
    std::vector<uint8_t> out(kCorpusSize);
    for (auto _ : state) {
        size_t at = 0;
        for (size_t i = 0; i < stored.pages.size(); ++i) {
            const std::vector<uint8_t>& page = stored.pages[i];
            uint32_t length = codec.pageSize;
            if (!stored.encoded[i])
                std::memcpy(out.data() + at, page.data(), page.size());
            else if (!codec.decode(page.data(), uint32_t(page.size()), out.data() + at, length))
                state.SkipWithError("decode failed");
            // Pages start at multiples of pageSize in the output: with 32768-byte pages, page 3
            // lands at 98304.
            at += codec.pageSize;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Checked after the loop, outside the timing, so it sees the output of the last iteration.
    if (std::memcmp(out.data(), Corpus().data(), kCorpusSize) != 0)
        state.SkipWithError("decoded bytes differ");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCorpusSize));
    state.counters["stored %"] = 100.0 * double(stored.storedBytes) / double(kCorpusSize);
}

void EncodePages(benchmark::State& state, const Codec& codec)
{
    // Builds the corpus now, or the first iteration would be timed with it.
    Corpus();
    for (auto _ : state)
        EncodeAll(codec, nullptr);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCorpusSize));
}

void BM_Memcpy(benchmark::State& state)
{
    const std::vector<uint8_t>& corpus = Corpus();
    std::vector<uint8_t> out(kCorpusSize);
    for (auto _ : state) {
        std::memcpy(out.data(), corpus.data(), kCorpusSize);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCorpusSize));
}

const std::vector<uint8_t>& WholeZlibStream()
{
    static const std::vector<uint8_t> stream = [] {
        // compress2 takes the buffer's room in length and leaves the stream's size there, to which
        // the buffer is then cut.
        uLongf length = compressBound(kCorpusSize);
        std::vector<uint8_t> bytes(length);
        if (compress2(bytes.data(), &length, Corpus().data(), kCorpusSize, Z_DEFAULT_COMPRESSION) != Z_OK)
            std::abort();
        bytes.resize(length);
        return bytes;
    }();
    return stream;
}

void BM_ZlibUncompressWhole(benchmark::State& state)
{
    const std::vector<uint8_t>& stream = WholeZlibStream();
    std::vector<uint8_t> out(kCorpusSize);
    for (auto _ : state) {
        // Reset each time, because uncompress overwrites it with the length it produced.
        uLongf length = kCorpusSize;
        if (uncompress(out.data(), &length, stream.data(), stream.size()) != Z_OK)
            state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(out.data());
    }
    if (std::memcmp(out.data(), Corpus().data(), kCorpusSize) != 0)
        state.SkipWithError("uncompressed bytes differ");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCorpusSize));
    state.counters["stored %"] = 100.0 * double(stream.size()) / double(kCorpusSize);
}

void BM_ZlibCompressWhole(benchmark::State& state)
{
    const std::vector<uint8_t>& corpus = Corpus();
    std::vector<uint8_t> out(compressBound(kCorpusSize));
    for (auto _ : state) {
        uLongf length = out.size();
        compress2(out.data(), &length, corpus.data(), kCorpusSize, Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCorpusSize));
}

} // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompressWhole)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodePages, Zlib, kZlib)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodePages, LZSS, kLZSS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodePages, LZIS, kLZIS)->Unit(benchmark::kMillisecond);
// The encoders make a single pass over the corpus, rather than letting the library choose the
// iteration count.
BENCHMARK(BM_ZlibCompressWhole)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(EncodePages, Zlib, kZlib)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(EncodePages, LZSS, kLZSS)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(EncodePages, LZIS, kLZIS)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    const bool check = benchcheck::TakeCheckFlag(argc, argv);
    // This must come before the benchmarks run, as the first use of Corpus() fixes its size.
    // Registration above only records the functions, so nothing has built it yet.
    if (check)
        kCorpusSize = 3 * kChunk;
    benchmark::Initialize(&argc, argv);
    return benchcheck::RunBenchmarks(check);
}
