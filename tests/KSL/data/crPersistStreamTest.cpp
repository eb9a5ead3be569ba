/*
 * Writes object graphs to memory blocks and reads them back, checking the exact bytes, the sharing
 * of objects and who must delete them. The test classes use one Persist method for both
 * directions; the stream calls it after the class tag, and the factory turns a tag back into an
 * object when reading. Plain and counted pointers go through separate calls with separate
 * numbering. Later tests feed hand-made damaged records and check that errors are reported and
 * that no object leaks or is deleted twice.
 */
#include "KSL/data/crPersistStream.h"

#include "KSL/core/crAllocator.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/data/crPersistFactory.h"
#include "KSL/data/crPersistText.h"
#include "KSL/fs/fsMemBlock.h"

#include <memory>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

using namespace KSL;

namespace {

// A plain-pointer object that does not own its child, so tests may link nodes in a cycle and must
// delete each one themselves. Persist returns null on success, and the order of its calls is the
// byte layout: value first, then the child reference.
class Node : public IPersistent {
public:
    const char* Persist(IPersistStream* stream) override
    {
        if (const char* error = stream->PersistInt(&value))
            return error;
        return stream->PersistPtr(&child);
    }
    uint32_t GetClassTag() override { return MakeClassTag("node"); }

    int32_t value = 0;
    IPersistent* child = nullptr;
};

// Holds its reference through RCPtr, so PersistRC is used and the reference count decides its
// lifetime.
class Shared : public IPersistentRC, public CRefCounted {
public:
    const char* Persist(IPersistStream* stream) override
    {
        if (const char* error = stream->PersistInt(&value))
            return error;
        return stream->PersistRC(&other);
    }
    uint32_t GetClassTag() override { return MakeClassTag("shrd"); }

    int32_t value = 0;
    RCPtr<IPersistentRC> other;
};

// A counted class held by plain pointer too: it is created by both creators.
class Both : public IPersistentRC, public CRefCounted {
public:
    const char* Persist(IPersistStream* stream) override { return stream->PersistInt(&value); }
    uint32_t GetClassTag() override { return MakeClassTag("both"); }
    int32_t value = 0;
};

PersistClass<Node> s_node;
PersistClass<Both> s_both;
// Its constructor runs during static initialisation, so the counted creators are in the factory
// before a test starts. Both appears here and in s_both because PersistRC and PersistPtr look up
// different creators; Shared has just the counted one.
struct RegisterCounted {
    RegisterCounted()
    {
        GetPersistFactory()->RegisterRC(MakeClassTag("shrd"), [](RCPtr<IPersistentRC>* out) {
            *out = new Shared();
            return out;
        });
        GetPersistFactory()->RegisterRC(MakeClassTag("both"), [](RCPtr<IPersistentRC>* out) {
            *out = new Both();
            return out;
        });
    }
} s_counted;

std::string Bytes(RCPtr<IBlock>& block)
{
    std::string bytes(block->GetSize(), '\0');
    EXPECT_EQ(block->Read(0, bytes.data(), static_cast<uint32_t>(bytes.size())), nullptr);
    return bytes;
}

// The block is sized to exactly the given bytes, so a record cut short makes the stream run out of
// data.
RCPtr<IBlock> BlockOf(const std::string& bytes)
{
    RCPtr<IBlock> block;
    CreateMemBlock(block, 64);
    block->SetSize(static_cast<uint32_t>(bytes.size()));
    block->Write(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return block;
}

RCPtr<IPersistStream> Open(RCPtr<IBlock> block, int mode)
{
    RCPtr<IPersistStream> stream;
    CreatePersistStream(&stream, std::move(block), mode);
    EXPECT_TRUE(stream);
    return stream;
}

// ENGINE_FIXTURES must be set, since its value goes straight into a std::string. Binary mode keeps
// the bytes as they are.
std::string Fixture(const char* name)
{
    std::ifstream file(std::string(getenv("ENGINE_FIXTURES")) + "/data/persist/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Takes the bytes in host order; the expected streams in these tests are little-endian.
std::string Word(uint32_t value)
{
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

} // namespace

TEST(PersistStream, SharedObjectsAreWrittenOnceAndNumberedAlikeOnBothSides)
{
    Node a, b;
    a.value = 7;
    b.value = 8;
    a.child = &b;
    b.child = &a;
    RCPtr<IBlock> block;
    CreateMemBlock(block, 64);
    {
        auto stream = Open(block, kPersistWrite);
        EXPECT_EQ(stream->IsWriting(), 1);
        IPersistent* root = &a;
        IPersistent* none = nullptr;
        // The cycle ends because an object gets its number before its fields are written: a is 0,
        // b is 1, and b's child becomes a back reference to 0. The words are tag, 7, tag, 8,
        // back-reference tag, 0 and then the null tag for none: seven words, 28 bytes.
        ASSERT_EQ(stream->PersistPtr(&root), nullptr);
        ASSERT_EQ(stream->PersistPtr(&none), nullptr);
        EXPECT_EQ(stream->Close(), nullptr);
    }
    const std::string fixture = Fixture("node_cycle.bin");
    ASSERT_EQ(fixture.size(), 28u);
    EXPECT_EQ(Bytes(block), fixture);
    EXPECT_EQ(fixture.substr(24), std::string("\x61\x76\x6E\x69", 4));

    auto stream = Open(BlockOf(fixture), kPersistRead);
    EXPECT_EQ(stream->IsWriting(), 0);
    IPersistent* root = nullptr;
    // Starts non-null so that the check below proves that reading a null reference stores null.
    IPersistent* none = &a;
    ASSERT_EQ(stream->PersistPtr(&root), nullptr);
    ASSERT_EQ(stream->PersistPtr(&none), nullptr);
    EXPECT_EQ(none, nullptr);
    auto* first = dynamic_cast<Node*>(root);
    ASSERT_NE(first, nullptr);
    auto* second = dynamic_cast<Node*>(first->child);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->value, 7);
    EXPECT_EQ(second->value, 8);
    EXPECT_EQ(second->child, first);
    // Neither node owns the other, so both are deleted by hand.
    delete first;
    delete second;
}

TEST(PersistStream, CountedAndPlainTablesAreSeparate)
{
    RCPtr<Both> both(new Both());
    both->value = 3;
    RCPtr<Shared> shared(new Shared());
    shared->value = 5;
    shared->other = both.Get();
    RCPtr<IBlock> block;
    CreateMemBlock(block, 64);
    {
        auto stream = Open(block, kPersistWrite);
        RCPtr<IPersistentRC> counted(shared.Get());
        RCPtr<IPersistentRC> again(both.Get());
        IPersistent* plain = both.Get();
        // Writes shared as number 0 and, from inside it, both as number 1. The next call finds
        // both in the counted table and writes a back reference to 1.
        ASSERT_EQ(stream->PersistRC(&counted), nullptr);
        ASSERT_EQ(stream->PersistRC(&again), nullptr);
        // The plain table has not met this address yet, so the object is written out in full a
        // second time.
        ASSERT_EQ(stream->PersistPtr(&plain), nullptr);
    }
    // shrd 5 both 3 | escr 1 | both 3
    const std::string expected = Word(MakeClassTag("shrd")) + Word(5) + Word(MakeClassTag("both")) + Word(3) +
                                 Word(kPersistBackRefRCTag) + Word(1) + Word(MakeClassTag("both")) + Word(3);
    EXPECT_EQ(Bytes(block), expected);

    RCPtr<IPersistentRC> counted, again;
    IPersistent* plain = nullptr;
    {
        auto stream = Open(block, kPersistRead);
        ASSERT_EQ(stream->PersistRC(&counted), nullptr);
        ASSERT_EQ(stream->PersistRC(&again), nullptr);
        ASSERT_EQ(stream->PersistPtr(&plain), nullptr);
    }
    auto* readShared = dynamic_cast<Shared*>(counted.Get());
    ASSERT_NE(readShared, nullptr);
    EXPECT_EQ(readShared->other, again);
    // The two references are again and readShared->other. The reader must be gone before this
    // check, hence the inner scope above.
    EXPECT_EQ(again->GetRefCount(), 2); // the stream let go of its references
    // Two full records give two objects, although one object was written.
    EXPECT_NE(plain, static_cast<IPersistent*>(again.Get()));
    EXPECT_EQ(dynamic_cast<Both*>(plain)->value, 3);
    // This one came through PersistPtr and no RCPtr holds it.
    delete plain;
}

TEST(PersistStream, TypedFieldsAndBooleans)
{
    RCPtr<IBlock> block;
    CreateMemBlock(block, 64);
    {
        auto stream = Open(block, kPersistWrite);
        float f = -1.25f;
        int32_t i = -2;
        int16_t s = -3;
        int8_t c = -4;
        uint32_t u = 0xA1B2C3D4;
        uint16_t us = 0xBEEF;
        uint8_t uc = 0xFE;
        bool yes = true;
        char bytes[3] = {'x', 'y', 'z'};
        // A braced list is evaluated from left to right, so the fields reach the stream in the
        // order written here. A plain function call's arguments would not promise that.
        for (const char* error :
             {stream->PersistFloat(&f), stream->PersistInt(&i), stream->PersistShort(&s), stream->PersistChar(&c),
              stream->PersistUInt(&u), stream->PersistUShort(&us), stream->PersistUChar(&uc), stream->PersistBool(&yes),
              stream->PersistBytes(bytes, 3), stream->Reserved11(9)})
            EXPECT_EQ(error, nullptr);
    }
    // The sizes are 4+4+2+1+4+2+1+1+3 = 22, with no padding between fields, and Reserved11 adds
    // nothing. The explicit length is needed because the text starts with zero bytes.
    EXPECT_EQ(Bytes(block),
              std::string("\x00\x00\xA0\xBF\xFE\xFF\xFF\xFF\xFD\xFF\xFC\xD4\xC3\xB2\xA1\xEF\xBE\xFE\x01xyz", 22));

    // The bool lies at offset 18, after 4+4+2+1+4+2+1 bytes.
    std::string bytes = Bytes(block);
    bytes[18] = 7; // any non-zero byte is true
    auto stream = Open(BlockOf(bytes), kPersistRead);
    float f;
    int32_t i;
    int16_t s;
    int8_t c;
    uint32_t u;
    uint16_t us;
    uint8_t uc;
    bool yes = false;
    char text[3];
    ASSERT_EQ(stream->PersistFloat(&f), nullptr);
    ASSERT_EQ(stream->PersistInt(&i), nullptr);
    ASSERT_EQ(stream->PersistShort(&s), nullptr);
    ASSERT_EQ(stream->PersistChar(&c), nullptr);
    ASSERT_EQ(stream->PersistUInt(&u), nullptr);
    ASSERT_EQ(stream->PersistUShort(&us), nullptr);
    ASSERT_EQ(stream->PersistUChar(&uc), nullptr);
    ASSERT_EQ(stream->PersistBool(&yes), nullptr);
    ASSERT_EQ(stream->PersistBytes(text, 3), nullptr);
    EXPECT_EQ(f, -1.25f);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(s, -3);
    EXPECT_EQ(c, -4);
    EXPECT_EQ(u, 0xA1B2C3D4u);
    EXPECT_EQ(us, 0xBEEF);
    EXPECT_EQ(uc, 0xFE);
    EXPECT_TRUE(yes);
    EXPECT_EQ(std::string(text, 3), "xyz");
    EXPECT_NE(stream->PersistInt(&i), nullptr); // past the end
}

TEST(PersistStream, DamagedReferencesAreErrors)
{
    struct Case {
        std::string bytes;
        const char* detail;
    };
    // The first record refers to number 0 before any object exists. In the second the node itself
    // is number 0, so its child's reference to 1 points past the table. The third is a tag without
    // a registered class.
    const Case cases[] = {
        {Word(kPersistBackRefTag) + Word(0), "Persist Error -> <>"},
        {Word(MakeClassTag("node")) + Word(1) + Word(kPersistBackRefTag) + Word(1), "Persist Error -> <>"},
        {Word(MakeClassTag("zzzz")) + Word(1), "Persist Error -> unknown class tag 'zzzz' (0x7a7a7a7a)"},
    };
    for (const Case& c : cases) {
        auto stream = Open(BlockOf(c.bytes), kPersistRead);
        IPersistent* object = nullptr;
        // The returned text is just the general kind of error; the detail is left in the thread's
        // message buffer and must be read before another error replaces it.
        EXPECT_STREQ(stream->PersistPtr(&object), "Persist Error");
        EXPECT_STREQ(Debug::FindThreadMessageBuffer(), c.detail);
        EXPECT_EQ(object, nullptr);
    }
    auto stream = Open(BlockOf(Word(kPersistBackRefRCTag) + Word(0)), kPersistRead);
    // Starts with an object so that the check shows a failed read clearing the reference.
    RCPtr<IPersistentRC> counted(new Both());
    EXPECT_STREQ(stream->PersistRC(&counted), "Persist Error");
    EXPECT_FALSE(counted);
    stream = Open(BlockOf(Word(MakeClassTag("node"))), kPersistRead);
    EXPECT_STREQ(stream->PersistRC(&counted), "Persist Error"); // no counted creator for it
}

TEST(PersistStream, NestingIsBounded)
{
    std::string bytes;
    // The bound is inclusive, so this makes kMaxNesting + 1 nodes, each the child of the one
    // before, and the null tag closes the last one.
    for (int i = 0; i <= CStreamPSRead::kMaxNesting; ++i)
        bytes += Word(MakeClassTag("node")) + Word(static_cast<uint32_t>(i));
    bytes += Word(kPersistNullTag);
    auto stream = Open(BlockOf(bytes), kPersistRead);
    IPersistent* root = nullptr;
    EXPECT_STREQ(stream->PersistPtr(&root), "Persist Error");
    EXPECT_STREQ(Debug::FindThreadMessageBuffer(), "Persist Error -> objects nested too deeply");
    EXPECT_EQ(root, nullptr) << "the chain read so far stays the stream's";

    // One level less reads.
    bytes.erase(0, 8);
    stream = Open(BlockOf(bytes), kPersistRead);
    ASSERT_EQ(stream->PersistPtr(&root), nullptr);
    // Takes the child before deleting, since a node does not free its child; the null at the end
    // of the chain fails the cast and stops the loop.
    while (auto* node = dynamic_cast<Node*>(root)) {
        root = node->child;
        delete node;
    }
}

TEST(PersistStream, TextsAndDamagedLengths)
{
    RCPtr<IBlock> block;
    CreateMemBlock(block, 64);
    {
        auto stream = Open(block, kPersistWrite);
        char* text = const_cast<char*>("hello");
        std::string standard = "world";
        StrID id("persisted id");
        ASSERT_EQ(PersistCString(stream.Get(), &text), nullptr);
        ASSERT_EQ(PersistStdString(stream.Get(), &standard), nullptr);
        ASSERT_EQ(PersistStrID(stream.Get(), &id), nullptr);
    }
    // A 32-bit length, then the characters without a terminator: 4 + 5 = 9 bytes.
    EXPECT_EQ(Bytes(block).substr(0, 9), Word(5) + "hello");
    {
        auto stream = Open(block, kPersistRead);
        char* text = nullptr;
        std::string standard;
        StrID id;
        ASSERT_EQ(PersistCString(stream.Get(), &text), nullptr);
        ASSERT_EQ(PersistStdString(stream.Get(), &standard), nullptr);
        ASSERT_EQ(PersistStrID(stream.Get(), &id), nullptr);
        EXPECT_STREQ(text, "hello");
        EXPECT_EQ(standard, "world");
        EXPECT_EQ(id, StrID("persisted id"));
        // Reading allocated this text, and the caller must release it with MemFree.
        MemFree(text);
    }
    // A length beyond the data fails without a giant allocation and leaves the text untouched.
    for (uint32_t length : {0xFFFFFFFFu, 0x7FFFFFFFu, 6u}) {
        auto stream = Open(BlockOf(Word(length) + "short"), kPersistRead);
        char* text = nullptr;
        EXPECT_NE(PersistCString(stream.Get(), &text), nullptr) << length;
        EXPECT_EQ(text, nullptr);
    }
}

TEST(PersistStream, OnlyTheTwoModesCreateStreams)
{
    RCPtr<IBlock> block;
    CreateMemBlock(block, 64);
    RCPtr<IPersistStream> stream;
    EXPECT_FALSE(*CreatePersistStream(&stream, block, 2));
    EXPECT_EQ(GetPersistFactory()->Create(MakeClassTag("none")), nullptr);
    // Holds an object first, so a false result shows that CreateRC cleared it for an unknown tag.
    RCPtr<IPersistentRC> out(new Both());
    EXPECT_FALSE(*GetPersistFactory()->CreateRC(&out, MakeClassTag("none")));
}

namespace {

// A factory made after the last one was deleted knows the classes of the static initialisers.
TEST(PersistFactory, AFactoryMadeAfterShutdownKnowsTheRegisteredClasses)
{
    struct Probe : KSL::IPersistent {
        const char* Persist(KSL::IPersistStream*) override { return nullptr; }
        uint32_t GetClassTag() override { return KSL::MakeClassTag("prob"); }
    };
    // Static, so the registration lives on while the factory is deleted and made again.
    static KSL::PersistClass<Probe> s_probe;
    std::unique_ptr<KSL::IPersistent> made(KSL::GetPersistFactory()->Create(KSL::MakeClassTag("prob")));
    EXPECT_TRUE(made);
    KSL::DestroyPersistFactory();
    made.reset(KSL::GetPersistFactory()->Create(KSL::MakeClassTag("prob")));
    EXPECT_TRUE(made);
}

} // namespace

// The camera controller's reference is written like any object reference; read back, an object of
// another class reads as none (and is freed), one of the class as itself.
TEST(PersistStream, AControllerReferenceOfAnotherClassReadsAsNone)
{
    Node node;
    node.value = 9;
    RCPtr<IBlock> block;
    CreateMemBlock(block, 64);
    {
        auto stream = Open(block, kPersistWrite);
        // The bytes are node's tag, 9 and a null child. The type of the pointer passed in selects
        // the class that a later read accepts.
        Node* written = &node;
        ASSERT_EQ(PersistFrameControllerPtr(*stream.Get(), written), nullptr);
        EXPECT_EQ(stream->Close(), nullptr);
    }
    const std::string bytes = Bytes(block);
    auto strangerStream = Open(BlockOf(bytes), kPersistRead);
    Both* stranger = nullptr;
    // A reference of the wrong class is not an error here: the call succeeds and the pointer is
    // null.
    ASSERT_EQ(PersistFrameControllerPtr(*strangerStream.Get(), stranger), nullptr);
    EXPECT_EQ(stranger, nullptr);
    auto sameStream = Open(BlockOf(bytes), kPersistRead);
    Node* same = nullptr;
    ASSERT_EQ(PersistFrameControllerPtr(*sameStream.Get(), same), nullptr);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->value, 9);
    delete same;
}

namespace {

// Counts its live instances; owns the first child it reads (claimed from the stream, as the map
// claims its objects) and holds the second without owning it (as an attach names its parent). A
// child of another class is refused, the way readers refuse a reference of the wrong class.
class Owned : public IPersistent {
public:
    Owned() { ++s_alive; }
    ~Owned() override
    {
        --s_alive;
        delete owned;
    }
    // Runs owned, held, value in both directions. PersistPtr needs an IPersistent pointer, so each
    // field goes through a local copy and is stored back only after its class is checked.
    const char* Persist(IPersistStream* stream) override
    {
        IPersistent* child = owned;
        if (const char* error = stream->PersistPtr(&child))
            return error;
        if (!stream->IsWriting() && child) {
            auto* read = dynamic_cast<Owned*>(child);
            // Claiming comes before the store into owned. If the claim fails, owned stays null, so
            // this destructor cannot delete an object that the stream or another owner will
            // delete.
            if (!read || !stream->ClaimObject(read))
                return Debug::SetThreadError(Error::PersistError, "not a child of its own");
            owned = read;
        }
        IPersistent* other = held;
        if (const char* error = stream->PersistPtr(&other))
            return error;
        // Not claimed, because held is never deleted here; when writing, the cast gives back the
        // same pointer.
        held = dynamic_cast<Owned*>(other);
        return stream->PersistInt(&value);
    }
    uint32_t GetClassTag() override { return MakeClassTag("ownd"); }

    static inline int s_alive = 0;
    Owned* owned = nullptr;
    Owned* held = nullptr;
    int32_t value = 0;
};
PersistClass<Owned> s_owned;

std::string OwnedTag()
{
    return Word(MakeClassTag("ownd"));
}

// Returns the concrete reader, on which the test below calls DeleteUnclaimed.
RCPtr<CStreamPSRead> Reader(const std::string& bytes)
{
    RCPtr<IReadStream> reader;
    CreateReadBlockStream(reader, BlockOf(bytes));
    return RCPtr<CStreamPSRead>(new CStreamPSRead(reader));
}

} // namespace

// Whatever a damaged record names where, the objects made for it are deleted once: those a failed
// reference left, those refused for their class, one named as its own by two owners, and (once the
// reader says the load is over) one named only where nothing owns it.
TEST(PersistStream, ObjectsNoReaderClaimsAreDeletedOnceWithAFailedLoad)
{
    const std::string none = Word(kPersistNullTag);
    struct Case {
        const char* what;
        std::string bytes;
        bool whole;
    };
    // Objects are numbered in the order their tags are read. In the third case the root is 0, A is
    // 1 and B is 2, so C's back reference to 2 names B, which A has already claimed. The first
    // case ends before the child's value, and the last reads to the end.
    const Case cases[] = {
        {"cut inside a child", OwnedTag() + OwnedTag() + none + none, false},
        {"a child of another class", OwnedTag() + Word(MakeClassTag("node")) + Word(1) + none, false},
        // The root owns A, A owns B, and C, held by the root, names B as its own too.
        {"one child owned twice",
         OwnedTag() + OwnedTag() + OwnedTag() + none + none + Word(1) + none + Word(1) + OwnedTag() +
             Word(kPersistBackRefTag) + Word(2),
         false},
        {"a child held but owned by nothing", OwnedTag() + none + OwnedTag() + none + none + Word(2) + Word(1), true},
    };
    for (const Case& c : cases) {
        Owned::s_alive = 0;
        {
            auto stream = Reader(c.bytes);
            IPersistent* root = nullptr;
            const char* error = stream->PersistPtr(&root);
            EXPECT_EQ(error == nullptr, c.whole) << c.what;
            if (c.whole) {
                // The root has no reader above it, so the test claims it; otherwise
                // DeleteUnclaimed would delete it too. The count then falls from 2 to 1 as the
                // held child goes, and the root's destructor does not touch held.
                ASSERT_TRUE(stream->ClaimObject(root)) << c.what;
                EXPECT_EQ(Owned::s_alive, 2) << c.what;
                stream->DeleteUnclaimed();
                EXPECT_EQ(Owned::s_alive, 1) << c.what;
                delete root;
            } else {
                EXPECT_EQ(root, nullptr) << c.what;
            }
        }
        // Checked after the inner scope, because a failed load's objects may live until the stream
        // is destroyed. A leak would leave the count above 0 and a double delete would take it
        // below.
        EXPECT_EQ(Owned::s_alive, 0) << c.what;
    }
}

// A whole load leaves every object with the reader that claimed it, and those no reader claimed to
// whoever holds them: the stream deletes nothing it was not told to.
TEST(PersistStream, AWholeLoadGivesEveryObjectToItsOwner)
{
    Owned::s_alive = 0;
    Owned* root = new Owned;
    root->owned = new Owned;
    root->owned->value = 5;
    // The same object in both fields is written in full once and then as a back reference.
    root->held = root->owned;
    RCPtr<IBlock> block;
    CreateMemBlock(block, 64);
    {
        auto stream = Open(block, kPersistWrite);
        IPersistent* object = root;
        ASSERT_EQ(stream->PersistPtr(&object), nullptr);
    }
    delete root;
    ASSERT_EQ(Owned::s_alive, 0);
    IPersistent* object = nullptr;
    {
        auto stream = Open(block, kPersistRead);
        ASSERT_EQ(stream->PersistPtr(&object), nullptr);
        // The root's Persist has already claimed its child, so just the root is left to claim.
        EXPECT_TRUE(stream->ClaimObject(object));
        EXPECT_FALSE(stream->ClaimObject(object)) << "an object has one owner";
    }
    auto* read = dynamic_cast<Owned*>(object);
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->owned, nullptr);
    EXPECT_EQ(read->held, read->owned);
    EXPECT_EQ(read->owned->value, 5);
    // The stream is gone by now, yet both objects are alive; deleting the root then frees the
    // child through owned.
    EXPECT_EQ(Owned::s_alive, 2);
    delete read;
    EXPECT_EQ(Owned::s_alive, 0);
}
