/*
 * Tests reference counts that live inside the object: RCPtr adds one when it takes a pointer and
 * drops one when it lets go, and the object is deleted when the count returns to zero. The test
 * classes count their destructions in globals, so a test can see a deletion without touching the
 * dead object. Those globals are shared, so each test zeroes the one it uses before it starts.
 */
#include "KSL/core/crAtomicRefCounted.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace KSL;

namespace {

int g_destroyed = 0;

// Virtual inheritance gives the two interfaces a single IRefCounted base inside Square. Otherwise
// each would bring its own, and the conversion to it would be ambiguous.
class IShape : public virtual IRefCounted {
public:
    virtual int Sides() const = 0;
};

class IColoured : public virtual IRefCounted {
public:
    virtual int Colour() const = 0;
};

class Square : public IShape, public IColoured, public CRefCounted {
public:
    ~Square() override { ++g_destroyed; }
    int Sides() const override { return 4; }
    int Colour() const override { return 7; }
};

// Atomic because a faulty count could run the destructor on any of the worker threads.
std::atomic<int> g_sharedDestroyed{0};

class SharedMesh : public CAtomicRefCounted {
public:
    ~SharedMesh() override { ++g_sharedDestroyed; }
};

} // namespace

TEST(RefCounted, CountsFromZeroAndDeletesAtTheLastRelease)
{
    g_destroyed = 0;
    Square* square = new Square;
    EXPECT_EQ(square->GetRefCount(), 0);
    RCPtr<Square> owner(square);
    EXPECT_EQ(square->GetRefCount(), 1);
    // AddRef and Release return the new count. A manual AddRef must be paired with a Release, or
    // the object would outlive its last RCPtr.
    EXPECT_EQ(square->AddRef(), 2);
    EXPECT_EQ(square->Release(), 1);
    owner.Reset();
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_FALSE(owner);
}

TEST(RefCounted, InterfacesOfOneObjectShareTheCount)
{
    g_destroyed = 0;
    RCPtr<Square> concrete(new Square);
    RCPtr<IShape> shape(concrete);
    // A second owner made from a raw pointer is allowed, because the count is in the object and
    // not in the RCPtr.
    RCPtr<IColoured> colour(concrete.Get());
    EXPECT_EQ(concrete->GetRefCount(), 3);
    EXPECT_EQ(shape->Sides(), 4);
    EXPECT_EQ(colour->Colour(), 7);
    // The concrete pointer goes first, so the last release comes through an interface and must
    // still run Square's destructor.
    concrete.Reset();
    shape.Reset();
    EXPECT_EQ(g_destroyed, 0);
    colour.Reset();
    EXPECT_EQ(g_destroyed, 1);
}

TEST(RefCounted, SelfAssignmentAndMovesKeepTheCount)
{
    g_destroyed = 0;
    RCPtr<Square> a(new Square);
    RCPtr<Square>& alias = a;
    // At a count of 1, releasing the old pointer before taking the new one would delete the object
    // that is being assigned.
    a = alias;
    EXPECT_EQ(a->GetRefCount(), 1);
    a = a.Get();
    EXPECT_EQ(a->GetRefCount(), 1);
    // A move hands the reference over: the count stays at 1 and the source becomes null.
    RCPtr<Square> b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b->GetRefCount(), 1);
    RCPtr<Square> c;
    c = b;
    EXPECT_TRUE(c == b);
    EXPECT_EQ(c->GetRefCount(), 2);
    EXPECT_EQ(g_destroyed, 0);
}

namespace {

int g_linksDestroyed = 0;

class Link : public CRefCounted {
public:
    explicit Link(int value) : value(value) {}
    ~Link() override { ++g_linksDestroyed; }
    int value;
    RCPtr<Link> next;
};

} // namespace

// A list's head that takes its own next link drops only the first link; the source lives inside
// the object the assignment lets go.
TEST(RefCounted, MovingFromInsideTheOldObjectKeepsTheSource)
{
    g_linksDestroyed = 0;
    RCPtr<Link> head(new Link(1));
    head->next = new Link(2);
    head->next->next = new Link(3);
    // Link 2 is held only by link 1. Its pointer must be moved out before link 1 is deleted, or
    // links 2 and 3 would go with it.
    head = std::move(head->next);
    EXPECT_EQ(g_linksDestroyed, 1);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->value, 2);
    EXPECT_EQ(head->GetRefCount(), 1);
    ASSERT_TRUE(head->next);
    EXPECT_EQ(head->next->value, 3);
    head = std::move(head->next);
    // Link 3 has no next, so this moves a null pointer into head and deletes the last link.
    head = std::move(head->next);
    EXPECT_FALSE(head);
    EXPECT_EQ(g_linksDestroyed, 3);
}

// Threads that take and let go of references to one object at once lose no count: the object
// lives until the last reference goes, and is deleted exactly once.
TEST(RefCounted, AtomicCountsSurviveThreadsCountingAtOnce)
{
    g_sharedDestroyed = 0;
    auto* mesh = new SharedMesh;
    // Keeps the count at 1 or more while the threads run. Without it, one thread's release could
    // delete the mesh while others still use the raw pointer.
    RCPtr<SharedMesh> keeper(mesh);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([mesh] {
            for (int i = 0; i < 20000; ++i) {
                // Each round takes two references and drops both, so four threads make 160000
                // increments and as many decrements.
                RCPtr<SharedMesh> held(mesh);
                RCPtr<SharedMesh> copy(held);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mesh->GetRefCount(), 1);
    EXPECT_EQ(g_sharedDestroyed, 0);
    keeper.Reset();
    EXPECT_EQ(g_sharedDestroyed, 1);
}
