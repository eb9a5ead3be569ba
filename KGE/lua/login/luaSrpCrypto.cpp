/*
 * Wraps the hash, random and memory primitives that the login protocol builds on. Random bytes
 * pass through one replaceable global source, with the system's generator as the default.
 */
#include "KGE/lua/login/luaSrpCrypto.h"

#include <nettle/memops.h>
#include <nettle/sha1.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>

#include "KSL/core/crDebug.h"

namespace KGE::Srp {

namespace {

// Null selects SystemRandom, so passing null to SetRandomSource restores the default.
RandomSource g_randomSource = nullptr;

void SystemRandom(uint8_t* bytes, size_t size)
{
    while (size > 0) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // advances by what arrived and retries on EINTR.
        ssize_t got = getrandom(bytes, size, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // Without entropy no key may be made; going on would hand out predictable secrets.
            KSL::Debug::Message("srp: the system's random source failed (errno %d)", errno);
            std::abort();
        }
        bytes += got;
        size -= static_cast<size_t>(got);
    }
}

} // namespace

std::string Sha1(std::string_view bytes)
{
    sha1_ctx context;
    sha1_init(&context);
    sha1_update(&context, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    std::string digest(kSha1Size, '\0');
    sha1_digest(&context, kSha1Size, reinterpret_cast<uint8_t*>(digest.data()));
    return digest;
}

void SetRandomSource(RandomSource source)
{
    g_randomSource = source;
}

void RandomBytes(uint8_t* bytes, size_t size)
{
    (g_randomSource ? g_randomSource : SystemRandom)(bytes, size);
}

std::string RandomString(size_t size)
{
    std::string bytes(size, '\0');
    RandomBytes(reinterpret_cast<uint8_t*>(bytes.data()), size);
    return bytes;
}

bool EqualInConstantTime(std::string_view a, std::string_view b)
{
    // The size test must come first, because memeql_sec reads the same number of bytes from both
    // sides.
    return a.size() == b.size() && memeql_sec(a.data(), b.data(), a.size()) != 0;
}

void Wipe(std::string& secret)
{
    // Unlike a plain memset, this write is not dropped by the optimizer. It must precede clear(),
    // which sets the size to 0.
    explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

} // namespace KGE::Srp
