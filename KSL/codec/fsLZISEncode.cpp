/*
 * Compresses a buffer in two passes. Tokenize walks the input, asks Matcher for earlier copies of
 * the bytes ahead and records literals and matches in a TokenList, which counts symbols as it
 * goes. WriteStream then derives variable-length codes from those counts, writes both tables of
 * code lengths and replays the tokens through the codes. The codes depend on the final counts, so
 * no token can be written before Tokenize has ended. LZISEncode owns the working memory that
 * Matcher and TokenList fill.
 */
#include "KSL/codec/fsBitIO.h"
#include "KSL/codec/fsLZIS.h"
#include "KSL/codec/fsLZISAlphabet.h"
#include "KSL/codec/fsLZISCodeLengths.h"

#include "KSL/core/crAllocator.h"

#include <algorithm>
#include <cstring>

namespace KSL {

using namespace LZIS;

bool IsValidLZISMethod(uint32_t method)
{
    return method >= 1 && method <= 3;
}

// The method must have passed IsValidLZISMethod, since method - 1 is the table index. The values
// are chain bits, nice length and lazy limit: method 2 keeps 2^5 = 32 positions a bucket, and the
// lazy limit of 0 in method 1 makes Tokenize take a usable match at once.
LZISEffort LZISEffortOf(uint32_t method)
{
    static constexpr LZISEffort kEfforts[3] = {{1, 0, 0}, {5, 50, 4}, {8, 255, 255}};
    return kEfforts[method - 1];
}

uint32_t LZISMaxEncodedSize(uint32_t length)
{
    return (4 * length) / 3 + 218;
}

namespace {

constexpr uint32_t kBuckets = 4096;
constexpr uint32_t kEmpty = UINT32_MAX;

// Hash chains: each of the 4096 buckets keeps its 2^chainBits most recent positions in a ring.
class Matcher {
public:
    // `slots` must hold 4096 << chainBits entries and `cursors` 4096 bytes; both stay the caller's
    // to free. A cursor is one byte, enough for the largest ring LZISEncode admits, 256 slots
    // numbered 0 to 255.
    Matcher(const uint8_t* data, uint32_t length, const LZISEffort& effort, uint32_t* slots, uint8_t* cursors)
        : m_data(data),
          m_length(length),
          m_effort(effort),
          m_ringSize(1u << effort.chainBits),
          m_slots(slots),
          m_cursors(cursors)
    {
        std::fill(m_slots, m_slots + size_t(kBuckets) * m_ringSize, kEmpty);
        std::memset(m_cursors, 0, kBuckets);
    }

    struct Match {
        uint32_t length = 0;
        uint32_t pos = 0;
    };

    // Walks the bucket's ring from newest to oldest and keeps the longest match; on equal lengths
    // the nearer position stays. A match may run past `pos` and overlap itself, as in a run of
    // equal bytes. `pos` may equal the data length, as it can in Tokenize's look-ahead, and then
    // the length is 0.
    Match Find(uint32_t pos) const
    {
        Match best;
        const uint32_t limit = std::min(pos + kMaxMatch, m_length);
        const uint32_t bucket = Hash(pos);
        const uint32_t* ring = m_slots + size_t(bucket) * m_ringSize;
        const uint32_t mask = m_ringSize - 1;
        for (uint32_t i = 0; i < m_ringSize; ++i) {
            const uint32_t candidate = ring[(m_cursors[bucket] - 1 - i) & mask];
            // The entries further round the ring are older still or also empty, so the walk ends
            // instead of skipping one.
            if (candidate == kEmpty || pos - candidate > kWindow)
                break;
            uint32_t same = 0;
            while (pos + same < limit && m_data[candidate + same] == m_data[pos + same])
                ++same;
            if (same > best.length) {
                best.length = same;
                best.pos = candidate;
            }
            if (i > 0 && best.length >= m_effort.niceLength)
                break;
        }
        return best;
    }

    // Overwrites the bucket's oldest entry once its ring is full. Positions must be entered in
    // rising order, because Find stops at the first one outside the window.
    void Enter(uint32_t pos)
    {
        const uint32_t bucket = Hash(pos);
        m_slots[size_t(bucket) * m_ringSize + m_cursors[bucket]] = pos;
        m_cursors[bucket] = uint8_t((m_cursors[bucket] + 1) & (m_ringSize - 1));
    }

private:
    static uint32_t Fold(uint32_t byte) { return (byte ^ (byte >> 4)) & 15; }
    // Positions near the end hash as if zeros followed the data; no usable match starts there.
    uint32_t At(uint32_t pos) const { return pos < m_length ? m_data[pos] : 0; }
    // Three folded nibbles make 12 bits, one value for each bucket. The bytes "ABC" fold to 5, 6
    // and 7, which gives 0x675. Different bytes can share a bucket, so Find compares the data
    // itself.
    uint32_t Hash(uint32_t pos) const { return Fold(At(pos + 1)) << 8 | Fold(At(pos + 2)) << 4 | Fold(At(pos)); }

    const uint8_t* m_data;
    uint32_t m_length;
    LZISEffort m_effort;
    uint32_t m_ringSize;
    uint32_t* m_slots;
    uint8_t* m_cursors;
};

// Tokens are 16-bit entries: a literal is its byte; a match is the length symbol with its extra value
// in the top 7 bits, then the distance symbol, then the distance's remaining extra value.
class TokenList {
public:
    TokenList(uint16_t* tokens, uint32_t* literalFrequencies, uint32_t* distanceFrequencies)
        : m_tokens(tokens), m_literalFrequencies(literalFrequencies), m_distanceFrequencies(distanceFrequencies)
    {}

    void Literal(uint8_t byte)
    {
        m_tokens[m_count++] = byte;
        ++m_literalFrequencies[byte];
    }

    void Match(uint32_t length, uint32_t distance)
    {
        const uint32_t lengthSymbol = LengthSymbol(length);
        const uint32_t distanceSymbol = DistanceSymbol(distance);
        // The symbol takes the low 9 bits, which WriteStream isolates with 0x1FF, so the extra
        // value has to fit in 7.
        m_tokens[m_count++] = uint16_t(lengthSymbol | LengthExtraValue(length) << 9);
        m_tokens[m_count++] = uint16_t(distanceSymbol);
        m_tokens[m_count++] = uint16_t(DistanceRestValue(distance));
        ++m_literalFrequencies[lengthSymbol];
        ++m_distanceFrequencies[distanceSymbol];
    }

    void End()
    {
        m_tokens[m_count++] = kEndSymbol;
        ++m_literalFrequencies[kEndSymbol];
    }

    const uint16_t* Tokens() const { return m_tokens; }
    uint32_t Count() const { return m_count; }

private:
    uint16_t* m_tokens;
    uint32_t m_count = 0;
    uint32_t* m_literalFrequencies;
    uint32_t* m_distanceFrequencies;
};

void Tokenize(const uint8_t* in, uint32_t n, Matcher& matcher, const LZISEffort& effort, TokenList& tokens)
{
    for (uint32_t pos = 0; pos < n;) {
        const Matcher::Match first = matcher.Find(pos);
        uint32_t covered;
        if (first.length < kMinMatch) {
            tokens.Literal(in[pos]);
            covered = 1;
        } else if (first.length > effort.lazyLimit) {
            tokens.Match(first.length, pos - first.pos);
            covered = first.length;
        } else {
            // A short match may be worth giving up for a longer one at the next position.
            const Matcher::Match after = matcher.Find(pos + first.length);
            // Taking the first match covers first.length bytes and leaves after.length for the
            // match behind it, so the later match must make up for both. With lengths 4 and 5 it
            // needs at least max(5, 7) = 7 bytes. All three searches see only positions before
            // `pos`, as nothing is entered until the choice is made.
            const uint32_t threshold = std::max(first.length + 1, first.length + after.length - 2);
            const Matcher::Match next = matcher.Find(pos + 1);
            if (next.length >= threshold) {
                tokens.Literal(in[pos]);
                tokens.Match(next.length, pos + 1 - next.pos);
                covered = 1 + next.length;
            } else {
                tokens.Match(first.length, pos - first.pos);
                covered = first.length;
            }
        }
        for (uint32_t i = 0; i < covered; ++i)
            matcher.Enter(pos + i);
        pos += covered;
    }
    tokens.End();
}

bool WriteLengths(BitIO::Writer& writer, const uint8_t* lengths, uint32_t count)
{
    const uint8_t longest = *std::max_element(lengths, lengths + count);
    // The selector also fixes the field width of selector + 2 bits: a longest length of 9 selects
    // 2, and each length then takes 4 bits.
    const uint32_t selector = longest <= 3 ? 0 : longest <= 7 ? 1 : longest <= 15 ? 2 : 3;
    if (!writer.Put(selector, 2))
        return false;
    for (uint32_t s = 0; s < count; ++s)
        if (!writer.Put(lengths[s], selector + 2))
            return false;
    return true;
}

bool WriteStream(BitIO::Writer& writer, const TokenList& tokens, const uint32_t* literalFrequencies,
                 const uint32_t* distanceFrequencies)
{
    uint8_t literalLengths[kLiteralSymbols], distanceLengths[kDistanceSymbols];
    LZIS::BuildCodeLengths(literalFrequencies, kLiteralSymbols, literalLengths);
    LZIS::BuildCodeLengths(distanceFrequencies, kDistanceSymbols, distanceLengths);
    if (*std::max_element(literalLengths, literalLengths + kLiteralSymbols) > kLongestCode ||
        *std::max_element(distanceLengths, distanceLengths + kDistanceSymbols) > kLongestCode)
        return false;
    uint32_t literalCodes[kLiteralSymbols], distanceCodes[kDistanceSymbols];
    if (!AssignCodes(literalLengths, kLiteralSymbols, literalCodes) ||
        !AssignCodes(distanceLengths, kDistanceSymbols, distanceCodes))
        return false;
    if (!WriteLengths(writer, literalLengths, kLiteralSymbols) ||
        !WriteLengths(writer, distanceLengths, kDistanceSymbols))
        return false;

    const uint16_t* token = tokens.Tokens();
    const uint16_t* end = token + tokens.Count();
    while (token < end) {
        const uint32_t symbol = *token & 0x1FF;
        if (!writer.Put(literalCodes[symbol], literalLengths[symbol]))
            return false;
        ++token;
        if (symbol < kFirstLengthSymbol || symbol == kEndSymbol)
            continue;
        const uint32_t distanceSymbol = token[0], rest = token[1];
        // The pointer has already moved past the length entry, so the length's extra value is read
        // from the entry before it.
        if (!writer.Put(uint32_t(token[-1] >> 9), kLengthExtra[symbol - kFirstLengthSymbol]) ||
            !writer.Put(distanceCodes[distanceSymbol], distanceLengths[distanceSymbol]) ||
            !writer.Put(rest, RestBits(distanceSymbol >> 1)))
            return false;
        token += 2;
    }
    return true;
}

} // namespace

// Empty input succeeds with length 0 before the other arguments are looked at. On failure `length`
// keeps the capacity passed in. The destination is cleared before the source is read, so the two
// must not overlap.
bool LZISEncode(const void* source, uint32_t sourceLength, void* destination, uint32_t& length, uint32_t chainBits,
                uint32_t niceLength, uint32_t lazyLimit)
{
    if (sourceLength == 0) {
        length = 0;
        return true;
    }
    if (chainBits < 1 || chainBits > 8 || !source || !destination || niceLength < lazyLimit || length <= 5)
        return false;
    const LZISEffort effort = {chainBits, niceLength, lazyLimit};
    const uint8_t* in = static_cast<const uint8_t*>(source);
    std::memset(destination, 0, length);

    const size_t slotBytes = sizeof(uint32_t) * kBuckets << chainBits;
    // A literal takes one entry for one byte and a match three for at least kMinMatch bytes, so
    // two entries per byte are enough as long as kMinMatch is 2 or more. The extra entry is for
    // the end symbol.
    const size_t tokenBytes = (size_t(sourceLength) * 2 + 1) * sizeof(uint16_t);
    auto* slots = static_cast<uint32_t*>(MemAlloc(slotBytes));
    auto* cursors = static_cast<uint8_t*>(MemAlloc(kBuckets));
    auto* tokenStore = static_cast<uint16_t*>(MemAlloc(tokenBytes));
    bool ok = slots && cursors && tokenStore;
    if (ok) {
        uint32_t literalFrequencies[kLiteralSymbols] = {}, distanceFrequencies[kDistanceSymbols] = {};
        Matcher matcher(in, sourceLength, effort, slots, cursors);
        TokenList tokens(tokenStore, literalFrequencies, distanceFrequencies);
        Tokenize(in, sourceLength, matcher, effort, tokens);
        BitIO::Writer writer(static_cast<uint8_t*>(destination), length);
        ok = WriteStream(writer, tokens, literalFrequencies, distanceFrequencies);
        if (ok)
            length = writer.ByteLength();
    }
    MemFree(tokenStore);
    MemFree(cursors);
    MemFree(slots);
    return ok;
}

} // namespace KSL
