/*
 * Carries texts through a persistence stream in one shared form, whether they live in a C string,
 * a std::string or a StrID. Each public function asks the stream for its direction and hands over
 * to WriteText or ReadText. Reading fills a local string first, so the caller's text changes only
 * once the whole text has arrived. An error from the stream is passed back unchanged.
 */
#include "KSL/data/crPersistText.h"

#include "KSL/core/crAllocator.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"

#include <algorithm>
#include <cstring>

namespace KSL {

namespace {

// A damaged length would otherwise ask for up to 4 GB before the first byte is read: the text is
// read in pieces, so memory grows only with bytes that exist and a short stream fails early.
constexpr uint32_t kReadPiece = 64 * 1024;

const char* ReadText(IPersistStream* stream, std::string& text)
{
    uint32_t length = 0;
    if (const char* error = stream->PersistUInt(&length))
        return error;
    text.clear();
    for (uint32_t done = 0; done < length;) {
        // A length of 150000 is read as pieces of 65536, 65536 and 18928 bytes.
        const uint32_t piece = std::min(kReadPiece, length - done);
        text.resize(size_t(done) + piece);
        if (const char* error = stream->PersistBytes(text.data() + done, piece))
            return error;
        done += piece;
    }
    return nullptr;
}

const char* WriteText(IPersistStream* stream, const char* text, size_t length)
{
    // Checked before the cast, which would otherwise store a shortened length that no longer
    // matches the text.
    if (length > UINT32_MAX)
        return Debug::SetThreadError(Error::PersistError, "text too long");
    uint32_t stored = static_cast<uint32_t>(length);
    if (const char* error = stream->PersistUInt(&stored))
        return error;
    // The cast is needed because PersistBytes takes a mutable pointer for both directions; here
    // the stream is writing.
    return stream->PersistBytes(const_cast<char*>(text), stored);
}

} // namespace

const char* PersistCString(IPersistStream* stream, char** text)
{
    if (stream->IsWriting())
        return WriteText(stream, *text ? *text : "", *text ? strlen(*text) : 0);
    std::string read;
    if (const char* error = ReadText(stream, read))
        return error;
    // One byte more than the length, for the terminator the stream does not hold. The pointer
    // already in `*text` is overwritten without being freed.
    auto* copy = static_cast<char*>(MemAlloc(read.size() + 1));
    if (!copy)
        return Debug::SetThreadError(Error::AllocationError, "no memory for a persisted text");
    memcpy(copy, read.c_str(), read.size() + 1);
    *text = copy;
    return nullptr;
}

const char* PersistStdString(IPersistStream* stream, std::string* text)
{
    if (stream->IsWriting())
        return WriteText(stream, text->data(), text->size());
    std::string read;
    if (const char* error = ReadText(stream, read))
        return error;
    *text = std::move(read);
    return nullptr;
}

const char* PersistStrID(IPersistStream* stream, StrID* id)
{
    if (stream->IsWriting())
        return WriteText(stream, id->c_str(), strlen(id->c_str()));
    std::string read;
    if (const char* error = ReadText(stream, read))
        return error;
    *id = StrID(read.c_str());
    return nullptr;
}

} // namespace KSL
