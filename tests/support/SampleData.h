#pragma once
// Deterministic sample contents for codec tests and benchmarks: text, mesh-like float arrays and
// random bytes, each from a seed, so that every run sees the same bytes.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace testsupport {

// Words drawn with a skewed distribution, with spaces, punctuation and line breaks.
inline std::vector<uint8_t> SampleText(size_t size, uint32_t seed)
{
    static const char* const kWords[] = {
        "the",     "of",     "and",     "to",     "in",      "a",     "is",      "that",    "for",     "it",
        "as",      "with",   "was",     "on",     "be",      "at",    "by",      "this",    "had",     "not",
        "are",     "but",    "from",    "or",     "have",    "an",    "they",    "which",   "one",     "you",
        "were",    "her",    "all",     "she",    "there",   "would", "their",   "we",      "him",     "been",
        "has",     "when",   "who",     "will",   "more",    "no",    "if",      "out",     "so",      "said",
        "what",    "up",     "its",     "about",  "into",    "than",  "them",    "can",     "only",    "other",
        "new",     "some",   "could",   "time",   "these",   "two",   "may",     "then",    "do",      "first",
        "any",     "my",     "now",     "such",   "like",    "our",   "over",    "man",     "me",      "even",
        "most",    "made",   "after",   "also",   "did",     "many",  "before",  "must",    "through", "back",
        "years",   "where",  "much",    "your",   "way",     "well",  "down",    "should",  "because", "each",
        "just",    "those",  "people",  "castle", "river",   "stone", "harbour", "granary", "militia", "caravan",
        "rampart", "quarry", "orchard", "smithy", "garrison"};
    constexpr size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);
    std::mt19937 random(seed);
    std::vector<uint8_t> text;
    text.reserve(size + 16);
    size_t sentence = 0;
    while (text.size() < size) {
        // Squaring a uniform draw favours the common words at the front of the list.
        const double u = std::generate_canonical<double, 32>(random);
        const char* word = kWords[size_t(u * u * kWordCount)];
        text.insert(text.end(), word, word + std::strlen(word));
        ++sentence;
        const uint32_t r = random() % 16;
        if (r == 0 || sentence > 20) {
            text.push_back('.');
            text.push_back(random() % 4 == 0 ? '\n' : ' ');
            sentence = 0;
        } else {
            text.push_back(r == 1 ? ',' : ' ');
            if (r == 1)
                text.push_back(' ');
        }
    }
    text.resize(size);
    return text;
}

// Vertex records of a smooth surface: position, normal and texture coordinate floats.
inline std::vector<uint8_t> SampleMesh(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes;
    bytes.reserve(size + 32);
    float x = 0, y = 0;
    while (bytes.size() < size) {
        x += 0.25f;
        if (x > 64) {
            x = 0;
            y += 0.25f;
        }
        const float height = float(int(random() % 64)) * 0.125f;
        const float record[8] = {x, y, height, 0.0f, 0.0f, 1.0f, x / 64, y / 64};
        const auto* raw = reinterpret_cast<const uint8_t*>(record);
        bytes.insert(bytes.end(), raw, raw + sizeof(record));
    }
    bytes.resize(size);
    return bytes;
}

inline std::vector<uint8_t> SampleRandom(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes)
        b = uint8_t(random());
    return bytes;
}

} // namespace testsupport
