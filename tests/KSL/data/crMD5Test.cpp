/*
 * Checks MD5 against the published digests, then against itself with the input cut into pieces.
 * Each hash object goes through Update and Final before its digest is read, and Init makes a
 * finished object usable again. The digest is compared both as the hash's own hex text and as hex
 * built here from the raw bytes.
 */
#include "KSL/data/crMD5.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct Vector {
    const char* message;
    const char* digest;
};

// The test suite of RFC 1321.
const Vector kVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// Two digits per byte keep leading zeros: the digest of "a" starts with byte 0x0c, which must give
// "0c" and not "c".
std::string HexOf(KSL::IHash& hash)
{
    std::string text;
    for (uint32_t i = 0; i < hash.GetDigestSize(); ++i) {
        char pair[3];
        snprintf(pair, sizeof(pair), "%02x", hash.GetDigest()[i]);
        text += pair;
    }
    return text;
}

} // namespace

TEST(MD5, PublishedDigests)
{
    for (const Vector& vector : kVectors) {
        std::unique_ptr<KSL::IHash> hash(KSL::CreateMD5Hash());
        ASSERT_TRUE(hash);
        // The empty message goes straight to Final, so a new hash must be ready without an Update.
        if (*vector.message)
            hash->Update(vector.message, static_cast<uint32_t>(strlen(vector.message)));
        hash->Final();
        EXPECT_STREQ(hash->GetHexDigest(), vector.digest) << vector.message;
        EXPECT_EQ(HexOf(*hash), vector.digest);
        EXPECT_EQ(hash->GetDigestSize(), 16u);
    }
}

TEST(MD5, PiecesGiveTheSameDigestAsOneUpdate)
{
    std::string message;
    for (int i = 0; i < 1000; ++i)
        message += static_cast<char>(i * 7);
    KSL::MD5Hash whole;
    whole.Update(message.data(), static_cast<uint32_t>(message.size()));
    whole.Final();
    // MD5 works on 64-byte blocks. These sizes fill a block byte by byte, stop one short of it,
    // match it, and run one byte over, so the carried remainder differs each time.
    for (size_t piece : {1u, 63u, 64u, 65u}) {
        KSL::MD5Hash hash;
        for (size_t at = 0; at < message.size(); at += piece)
            hash.Update(message.data() + at, static_cast<uint32_t>(std::min(piece, message.size() - at)));
        hash.Final();
        EXPECT_STREQ(hash.GetHexDigest(), whole.GetHexDigest()) << piece;
    }
    // Init starts over.
    whole.Init();
    whole.Update("abc", 3);
    whole.Final();
    EXPECT_STREQ(whole.GetHexDigest(), "900150983cd24fb0d6963f7d28e17f72");
}
