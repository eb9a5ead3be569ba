/*
 * Tests the threaded reader, the synchronous reader, the priority queue and the request ids
 * against small files under a native root. A request returns an id, a reader thread serves it, and
 * Update hands its final status out once. To make thread timing predictable, many tests first park
 * the single reader thread in Probe::Hold, queue or cancel other requests meanwhile, and then set
 * the release event. Waits are mostly bounded, so that a lost wake-up tends to show as a failed
 * check rather than a hang.
 */
#include "KSL/core/crAllocator.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/io/ioAsyncReadQueue.h"
#include "KSL/io/ioAsyncReader.h"
#include "KSL/io/ioSyncReader.h"
#include "platform/sys/sysSync.h"
#include "platform/sys/sysThread.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

using namespace KSL;

namespace {

// A native root over a folder of test files, for the whole test.
class Readers : public ::testing::Test {
protected:
    // Each byte of ten.bin is the digit of its own offset, so the bytes read show where a read
    // began. The streams are temporaries that close at the end of their statements, before a
    // reader can open the files.
    void SetUp() override
    {
        const auto folder = testsupport::FreshFolder("readers");
        std::ofstream(folder / "ten.bin", std::ios::binary) << "0123456789";
        std::ofstream(folder / "big.bin", std::ios::binary) << std::string(1000, 'k');
        RCPtr<IFileSystem> native;
        ASSERT_EQ(CreateNativeFS(native), nullptr);
        FS::SetRoot(native);
    }
    // Runs after the test body has ended and its local readers are destroyed, so no reader thread
    // still uses the root.
    void TearDown() override { FS::Shutdown(); }

    // Polls until the request leaves the pending state.
    static int Wait(IAsyncReader& reader, uint32_t id)
    {
        // Gives up after 5000 polls with a sleep of 1 ms after each, about five seconds or more,
        // and returns kPending, which fails the caller's check. The status returned is thereby
        // collected: a second Wait on the same id would see kNone.
        for (int i = 0; i < 5000; ++i) {
            const int status = reader.Update(id);
            if (status != IAsyncReader::kPending)
                return status;
            plat::SleepMs(1);
        }
        return IAsyncReader::kPending;
    }
};

// Callback data: records the order of the calls and can hold the reader thread until released.
struct Probe {
    // Guards calls, which reader threads append to. Tests read the list without it once the
    // requests involved have finished or been dropped.
    std::mutex lock;
    std::vector<std::string> calls;
    plat::Event release{true, false};
    plat::Event entered{true, false};
    int answer = 0;

    // Runs on a reader thread. The empty path of a request without a file is recorded as "<work>".
    // Returning answer lets a test choose between keeping the completion (0) and dropping it
    // (kForget).
    static int Record(const char* path, uint32_t, uint32_t, void*, void* data)
    {
        auto* probe = static_cast<Probe*>(data);
        std::lock_guard<std::mutex> guard(probe->lock);
        probe->calls.emplace_back(*path ? path : "<work>");
        return probe->answer;
    }
    static int Hold(const char*, uint32_t, uint32_t, void*, void* data)
    {
        auto* probe = static_cast<Probe*>(data);
        // Announces itself before blocking, so HoldThread knows that the thread is taken. The
        // bounded wait lets the thread go on even if a test never sets release.
        probe->entered.Set();
        probe->release.Wait(5000);
        return 0;
    }
    // Queues work that holds a reader thread until `release` is set; returns its id once a thread
    // runs it.
    uint32_t HoldThread(IAsyncReader& reader)
    {
        // With a reader of one thread, requests made after this returns stay queued until release
        // is set. The probe must outlive the request, since the thread uses its events.
        const uint32_t id = reader.RequestEx("", 0, 0, nullptr, Hold, this, 0);
        EXPECT_TRUE(entered.Wait(5000));
        return id;
    }
};

const char kTen[] = "scratch/readers/ten.bin";

} // namespace

TEST_F(Readers, ReadsFilesAndReportsEachStatusOnce)
{
    // The folder is put before each request's name, so "ten.bin" reads scratch/readers/ten.bin.
    // Readers made with an empty prefix take the full path instead.
    auto reader = CreateAsyncReader("scratch/readers/", 2);
    EXPECT_EQ(reader->Update(12345), IAsyncReader::kNone);
    char buffer[4] = {};
    const uint32_t id = reader->Request("ten.bin", 3, 4, buffer, 0);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(Wait(*reader, id), IAsyncReader::kDone);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    EXPECT_EQ(reader->Update(id), IAsyncReader::kNone);

    Probe probe;
    const uint32_t missing = reader->RequestEx("missing.bin", 0, 1, buffer, Probe::Record, &probe, 0);
    EXPECT_EQ(Wait(*reader, missing), IAsyncReader::kFailed);
    // Bytes 8 to 11 are asked of a 10-byte file: a read that would come up short fails as a whole.
    const uint32_t pastEnd = reader->Request("ten.bin", 8, 4, buffer, 0);
    EXPECT_EQ(Wait(*reader, pastEnd), IAsyncReader::kFailed);
    EXPECT_TRUE(probe.calls.empty()); // a failed read never calls back

    EXPECT_EQ(reader->ReadNow("ten.bin", 0, 2, buffer), IAsyncReader::kDone);
    EXPECT_EQ(reader->ReadNow("missing.bin", 0, 2, buffer), IAsyncReader::kFailed);
}

TEST_F(Readers, ReadToBufferHandsTheMemoryToTheCaller)
{
    auto reader = CreateAsyncReader("", 1);
    IAsyncReader::ReadBuffer holder;
    const uint32_t id = reader->ReadToBuffer("scratch/readers/big.bin", &holder, 0);
    ASSERT_EQ(Wait(*reader, id), IAsyncReader::kDone);
    ASSERT_EQ(holder.size, 1000u);
    EXPECT_EQ(std::string(static_cast<char*>(holder.data), 1000), std::string(1000, 'k'));
    // The reader allocated the block, and the caller owns it once the request is done.
    MemFree(holder.data);
}

TEST_F(Readers, WorkWithoutAFileRunsOnlyTheCallback)
{
    auto reader = CreateAsyncReader("", 1);
    Probe probe;
    const uint32_t kept = reader->RequestEx("", 0, 0, nullptr, Probe::Record, &probe, 0);
    EXPECT_EQ(Wait(*reader, kept), IAsyncReader::kDone);
    // Changing answer without the lock is fine here because the first request has already
    // finished.
    probe.answer = IAsyncReader::kForget;
    const uint32_t dropped = reader->RequestEx("", 0, 0, nullptr, Probe::Record, &probe, 0);
    // A forgotten request leaves no status to collect, so the pending count falling to zero is the
    // sign that its callback has run.
    for (int i = 0; i < 5000 && reader->GetPendingCount() > 0; ++i)
        plat::SleepMs(1);
    EXPECT_EQ(reader->Update(dropped), IAsyncReader::kNone);
    EXPECT_EQ(probe.calls, (std::vector<std::string>{"<work>", "<work>"}));
}

TEST_F(Readers, LowerPriorityIndexGoesFirstAndOrderHoldsWithinOne)
{
    auto reader = CreateAsyncReader("", 1);
    Probe gate;
    Probe order;
    // The only thread is held, so all four requests are queued before it picks one.
    const uint32_t hold = gate.HoldThread(*reader);
    char buffer[1];
    std::vector<uint32_t> ids;
    ids.push_back(reader->RequestEx("scratch/readers/ten.bin", 5, 1, buffer, Probe::Record, &order, 5));
    ids.push_back(reader->RequestEx("scratch/readers/big.bin", 0, 1, buffer, Probe::Record, &order, 5));
    ids.push_back(reader->RequestEx("scratch/readers/ten.bin", 0, 1, buffer, Probe::Record, &order, 0));
    ids.push_back(reader->RequestEx("", 0, 0, nullptr, Probe::Record, &order, 2));
    // Four queued requests plus the one being held.
    EXPECT_EQ(reader->GetPendingCount(), 5);
    gate.release.Set();
    for (uint32_t id : ids)
        EXPECT_EQ(Wait(*reader, id), IAsyncReader::kDone);
    EXPECT_EQ(Wait(*reader, hold), IAsyncReader::kDone);
    // Priority 0 comes first, then 2, then the two of priority 5 in the order they were made:
    // ten.bin, then big.bin.
    EXPECT_EQ(order.calls, (std::vector<std::string>{"scratch/readers/ten.bin", "<work>", "scratch/readers/ten.bin",
                                                     "scratch/readers/big.bin"}));
}

TEST_F(Readers, CancelDropsQueuedRequestsAndWaitsForOneInProgress)
{
    auto reader = CreateAsyncReader("", 1);
    Probe gate;
    Probe order;
    const uint32_t busy = gate.HoldThread(*reader);
    char buffer[1];
    const uint32_t queued = reader->RequestEx(kTen, 0, 1, buffer, Probe::Record, &order, 0);
    // Returns at once although the thread is held, because a queued request can be removed without
    // waiting. Its callback never runs, which the empty order list shows at the end.
    reader->Cancel(queued);
    EXPECT_EQ(reader->Update(queued), IAsyncReader::kNone);

    std::atomic<bool> cancelled{false};
    plat::Thread canceller;
    canceller.Start(
        [&] {
            reader->Cancel(busy);
            cancelled = true;
        },
        "canceller");
    // Gives the canceller time to enter Cancel. If the thread starts late, the check below still
    // passes, as the flag is false either way.
    plat::SleepMs(20);
    EXPECT_FALSE(cancelled); // still reading
    gate.release.Set();
    // Must follow the release: Cancel returns only after the held callback does.
    canceller.Join();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(reader->Update(busy), IAsyncReader::kNone);
    EXPECT_TRUE(order.calls.empty());
    EXPECT_EQ(reader->GetPendingCount(), 0);
}

// Another thread's Update may collect the completion of a request that Cancel is waiting for; the
// wait must end on the collected status rather than look for the completion for ever.
TEST_F(Readers, CancelEndsWhenAnotherThreadCollectsTheCompletion)
{
    auto reader = CreateAsyncReader("", 1);
    // Which thread collects the completion first varies from run to run, so the race is tried 20
    // times.
    for (int round = 0; round < 20; ++round) {
        Probe gate;
        const uint32_t busy = gate.HoldThread(*reader);
        std::atomic<bool> cancelled{false};
        plat::Thread canceller;
        canceller.Start(
            [&] {
                reader->Cancel(busy);
                cancelled = true;
            },
            "canceller");
        plat::SleepMs(3); // the canceller is polling now
        gate.release.Set();
        // The bound turns a Cancel that never returns into a failed assertion. Id 0 is never
        // issued, so these calls collect completions without asking for a particular one.
        for (int i = 0; i < 5'000'000 && !cancelled; ++i)
            reader->Update(0); // collects every completion, the cancelled one's included
        ASSERT_TRUE(cancelled) << "round " << round;
        canceller.Join();
        EXPECT_EQ(reader->Update(busy), IAsyncReader::kNone);
    }
    EXPECT_EQ(reader->GetPendingCount(), 0);
}

// A priority far beyond any list in use shares the least urgent list instead of growing the queue.
TEST_F(Readers, OutlandishPrioritiesQueueBehindTheUrgentOnes)
{
    auto reader = CreateAsyncReader("", 1);
    Probe gate;
    Probe order;
    const uint32_t hold = gate.HoldThread(*reader);
    char buffer[1];
    const uint32_t far = reader->RequestEx(kTen, 0, 1, buffer, Probe::Record, &order, 0xFFFFFFFFu);
    const uint32_t lowest = reader->RequestEx("", 0, 0, nullptr, Probe::Record, &order, 255);
    const uint32_t urgent = reader->RequestEx("", 0, 0, nullptr, Probe::Record, &order, 0);
    gate.release.Set();
    // Waiting in the order of the requests, not of their completion, works because a finished
    // status is kept until its own id is asked for.
    for (uint32_t id : {hold, far, lowest, urgent})
        EXPECT_EQ(Wait(*reader, id), IAsyncReader::kDone);
    // The urgent request runs first. The other two share a list, so the file read comes before the
    // work of priority 255 because it was queued earlier.
    EXPECT_EQ(order.calls, (std::vector<std::string>{"<work>", kTen, "<work>"}));

    AsyncReadQueue queue;
    AsyncReadRequest request;
    request.id = 7;
    queue.Push(request, 0xFFFFFFFFu);
    ASSERT_TRUE(queue.Take(request));
    EXPECT_EQ(request.id, 7u);
}

TEST_F(Readers, ACallbackMayCancelItsOwnRequest)
{
    auto reader = CreateAsyncReader("", 1);
    struct SelfCancel {
        IAsyncReader* reader;
        uint32_t id = 0;
        plat::Event idKnown{true};
        static int Run(const char*, uint32_t, uint32_t, void*, void* data)
        {
            auto* self = static_cast<SelfCancel*>(data);
            // The callback may start before RequestEx has returned the id to the test, so it waits
            // until the id has been stored.
            self->idKnown.Wait(5000);
            // Cancel normally waits for a request in progress; here that would be the calling
            // thread waiting for itself, so it has to return at once.
            self->reader->Cancel(self->id);
            return 0;
        }
    } self{reader.get()};
    self.id = reader->RequestEx("", 0, 0, nullptr, SelfCancel::Run, &self, 0);
    self.idKnown.Set();
    for (int i = 0; i < 5000 && reader->GetPendingCount() > 0; ++i)
        plat::SleepMs(1);
    EXPECT_EQ(reader->GetPendingCount(), 0);
    EXPECT_EQ(reader->Update(self.id), IAsyncReader::kNone);
}

TEST_F(Readers, PendingCountsUncollectedCompletions)
{
    auto reader = CreateAsyncReader("", 1);
    char buffer[2];
    const uint32_t id = reader->Request(kTen, 0, 2, buffer, 0);
    // At least 100 ms in all. Update is avoided here because it would collect the completion the
    // next check counts.
    for (int i = 0; i < 50; ++i)
        plat::SleepMs(2); // finished by now, but not collected
    EXPECT_EQ(reader->GetPendingCount(), 1);
    EXPECT_EQ(reader->Update(id), IAsyncReader::kDone);
    EXPECT_EQ(reader->GetPendingCount(), 0);
}

TEST_F(Readers, DestructionDropsQueuedWorkAndFinishesTheReadInProgress)
{
    auto reader = CreateAsyncReader("", 1);
    Probe gate;
    Probe order;
    gate.HoldThread(*reader);
    for (int i = 0; i < 3; ++i)
        reader->RequestEx("", 0, 0, nullptr, Probe::Record, &order, 0);
    // The release has to come from another thread, since reset blocks this one until the held
    // callback returns.
    plat::Thread releaser;
    releaser.Start(
        [&] {
            plat::SleepMs(20);
            gate.release.Set();
        },
        "releaser");
    reader.reset();
    // The releaser uses gate, so it must end before gate goes out of scope.
    releaser.Join();
    EXPECT_TRUE(order.calls.empty());
}

// A quit asked while a reader thread goes from finding no work to waiting must still end it: a
// wake-up cleared by a thread's reset once left the destructor waiting for ever.
TEST_F(Readers, DestructionRightAfterCreationAlwaysEnds)
{
    // Destroying the reader at once catches its threads while they are still starting or about to
    // wait; many rounds make the narrow moment likely to be hit.
    for (int i = 0; i < 2000; ++i)
        CreateAsyncReader("", 2).reset();
}

TEST_F(Readers, SyncReaderServesAtOnce)
{
    auto reader = CreateSyncReader();
    char buffer[3] = {};
    // A failed request returns 0 instead of an id, and asking for 0 then reports the failure.
    EXPECT_EQ(reader->Request("scratch/readers/missing", 0, 1, buffer, 0), 0u);
    EXPECT_EQ(reader->Update(0), IAsyncReader::kFailed);
    const uint32_t id = reader->Request(kTen, 1, 3, buffer, 0);
    // The failed request before it used up no id.
    EXPECT_EQ(id, 1u);
    // The bytes are there before Update is called, because the read happens inside Request.
    EXPECT_EQ(std::string(buffer, 3), "123");
    EXPECT_EQ(reader->Update(id), IAsyncReader::kDone);
    // Unlike the threaded reader, which answers kNone, this one reports a collected id as failed.
    EXPECT_EQ(reader->Update(id), IAsyncReader::kFailed);

    // RequestEx reads and drops its callback; ReadToBuffer is refused and its id reads failed.
    Probe probe;
    // Clears the '1' left by the earlier read, so the '4' must come from this one.
    buffer[0] = 0;
    const uint32_t read = reader->RequestEx(kTen, 4, 1, buffer, Probe::Record, &probe, 9);
    EXPECT_EQ(buffer[0], '4');
    EXPECT_TRUE(probe.calls.empty());
    EXPECT_EQ(reader->Update(read), IAsyncReader::kDone);
    EXPECT_EQ(reader->RequestEx("", 0, 0, nullptr, Probe::Record, &probe, 0), 0u);
    EXPECT_TRUE(probe.calls.empty());
    IAsyncReader::ReadBuffer holder;
    const uint32_t refused = reader->ReadToBuffer(kTen, &holder, 0);
    // All ones is a value NextRequestId never issues, so a refusal cannot be mistaken for a live
    // request.
    EXPECT_EQ(int32_t(refused), -1);
    EXPECT_EQ(holder.data, nullptr);
    EXPECT_EQ(reader->Update(refused), IAsyncReader::kFailed);
    EXPECT_EQ(reader->GetPendingCount(), 0);
}

TEST(RequestIds, NeverIssueZeroOrAllOnes)
{
    // After 0xFFFFFFFE the counter would reach 0xFFFFFFFF and then 0. Both are skipped because
    // they mark refused and failed requests, so the next id is 1.
    uint32_t counter = 0xFFFFFFFEu;
    EXPECT_EQ(NextRequestId(counter), 0xFFFFFFFEu);
    EXPECT_EQ(NextRequestId(counter), 1u);
    EXPECT_EQ(NextRequestId(counter), 2u);
}
