#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "protocol/DatagramQueue.h"

using namespace quarventa::protocol;

namespace {

struct WakeCounter {
    std::atomic<int> wakes{0};
    static void WakeUp(void* context) { ++static_cast<WakeCounter*>(context)->wakes; }
};

TEST(DatagramQueue, DropsAndCountsBeyondItsBoundAndWakesOncePerDrain) {
    DatagramQueue queue;
    WakeCounter counter;
    queue.SetWakeUp(&WakeCounter::WakeUp, &counter);
    const Endpoint from{};
    uint8_t byte = 0;
    for (size_t i = 0; i < DatagramQueue::kCapacity + 10; ++i) {
        byte = static_cast<uint8_t>(i);
        queue.Push(&byte, 1, from);
    }
    EXPECT_EQ(queue.Dropped(), 10u);
    EXPECT_EQ(queue.Size(), DatagramQueue::kCapacity);
    EXPECT_EQ(counter.wakes, 1);  // one wake-up pending, however many arrive

    std::vector<uint8_t> seen;
    EXPECT_EQ(
        queue.Drain([&](const DatagramQueue::Datagram& d) { seen.push_back(d.data[0]); }, 100),
        100u);
    EXPECT_EQ(counter.wakes, 2);  // left-overs ask to be drained again
    queue.Drain([&](const DatagramQueue::Datagram& d) { seen.push_back(d.data[0]); });
    ASSERT_EQ(seen.size(), DatagramQueue::kCapacity);
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<uint8_t>(i));
    EXPECT_EQ(counter.wakes, 2);

    queue.Push(&byte, 1, from);
    EXPECT_EQ(counter.wakes, 3);
}

Endpoint Sender(const char* dotted) {
    return {*Ipv4Address::FromDotted(dotted), 1202};
}

std::string DrainText(DatagramQueue& queue, size_t maxOther = DatagramQueue::kCapacity) {
    std::string seen;
    queue.Drain([&](const DatagramQueue::Datagram& d) { seen += static_cast<char>(d.data[0]); },
                maxOther);
    return seen;
}

void PushText(DatagramQueue& queue, char letter, size_t count, const Endpoint& from) {
    const auto byte = static_cast<uint8_t>(letter);
    for (size_t i = 0; i < count; ++i) queue.Push(&byte, 1, from);
}

// A consumer with a timer of its own is woken only once a lane is a quarter full (4 of the
// target's 16, 64 of the other 256), and a drain that leaves less than that asks for no wake-up.
TEST(DatagramQueue, WhenFillingWakesOnlyAtAQuarterOfALane) {
    struct Case {
        const char* from;
        size_t quarter;
    };
    for (const Case& c : {Case{"10.0.0.9", DatagramQueue::kTargetCapacity / 4},
                          Case{"10.0.0.2", DatagramQueue::kCapacity / 4}}) {
        SCOPED_TRACE(c.from);
        DatagramQueue queue;
        WakeCounter counter;
        queue.SetWakeUp(&WakeCounter::WakeUp, &counter);
        queue.SetWakePolicy(DatagramQueue::WakePolicy::WhenFilling);
        queue.SetTargetAddress(*Ipv4Address::FromDotted("10.0.0.9"));

        PushText(queue, 'a', c.quarter - 1, Sender(c.from));
        EXPECT_EQ(counter.wakes, 0) << "a round of replies waits for the consumer's timer";
        EXPECT_FALSE(queue.WantsConsumer());
        PushText(queue, 'b', 1, Sender(c.from));
        EXPECT_EQ(counter.wakes, 1);
        EXPECT_TRUE(queue.WantsConsumer());
        PushText(queue, 'c', 3, Sender(c.from));
        EXPECT_EQ(counter.wakes, 1);  // still one pending

        DrainText(queue);
        EXPECT_EQ(queue.Size(), 0u);
        EXPECT_EQ(counter.wakes, 1);
    }

    // Drained down to below a quarter, a storm's rest is left to the timer: no new wake-up.
    DatagramQueue queue;
    WakeCounter counter;
    queue.SetWakeUp(&WakeCounter::WakeUp, &counter);
    queue.SetWakePolicy(DatagramQueue::WakePolicy::WhenFilling);
    PushText(queue, 'a', 70, Sender("10.0.0.2"));
    EXPECT_EQ(counter.wakes, 1);
    EXPECT_EQ(DrainText(queue, 5).size(), 5u);
    EXPECT_EQ(counter.wakes, 2);  // 65 left: still filling
    EXPECT_EQ(DrainText(queue, 10).size(), 10u);
    EXPECT_EQ(counter.wakes, 2);  // 55 left
    EXPECT_FALSE(queue.WantsConsumer());
    EXPECT_EQ(queue.Size(), 55u);
}

long ResidentPages() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = -1;
    statm >> size >> resident;
    return resident;
}

// The window holds a queue for its whole life and mostly uses a few of its slots (a megabyte
// of them): made and left alone, it must not make them resident.
TEST(DatagramQueue, ItsSlotsBecomeResidentOnlyAsDatagramsReachThem) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's allocator, not the C library's, decides what is resident";
#endif
    // Fresh pages for the slots, as in a new process, not pages the earlier tests' queues left
    // resident in the heap.
    ASSERT_EQ(mallopt(M_MMAP_THRESHOLD, 128 * 1024), 1);
    malloc_trim(0);
    const long before = ResidentPages();
    auto queue = std::make_unique<DatagramQueue>();
    const long made = ResidentPages();
    PushText(*queue, 'x', DatagramQueue::kCapacity, Sender("10.0.0.2"));
    const long filled = ResidentPages();
    EXPECT_LT(made - before, 8) << "pages made resident by making the queue";
    // A slot is a page and a little: each datagram reaches a page of its own.
    EXPECT_GE(filled - made, static_cast<long>(DatagramQueue::kCapacity * 9 / 10));
}

TEST(DatagramQueue, TheTargetsDatagramsSurviveAFullOtherLaneAndAreHandedFirst) {
    DatagramQueue queue;
    WakeCounter counter;
    queue.SetWakeUp(&WakeCounter::WakeUp, &counter);
    const Endpoint target = Sender("10.0.0.5"), other = Sender("10.0.0.9");
    queue.SetTargetAddress(target.address);

    PushText(queue, 'o', DatagramQueue::kCapacity + 40, other);
    PushText(queue, 't', 3, target);
    EXPECT_EQ(queue.Dropped(), 40u);
    EXPECT_EQ(queue.DroppedFromTarget(), 0u);
    EXPECT_EQ(counter.wakes, 1);

    // Every drain turn hands the target's first, then only as many others as it is allowed.
    EXPECT_EQ(DrainText(queue, 5), "ttt" + std::string(5, 'o'));
    PushText(queue, 't', 1, target);
    EXPECT_EQ(DrainText(queue, 5), "t" + std::string(5, 'o'));

    // A flood from the target's own address fills only the target's lane.
    PushText(queue, 't', DatagramQueue::kTargetCapacity + 7, target);
    EXPECT_EQ(queue.DroppedFromTarget(), 7u);
    EXPECT_EQ(queue.Dropped(), 47u);
    EXPECT_EQ(DrainText(queue, 0), std::string(DatagramQueue::kTargetCapacity, 't'));
    EXPECT_EQ(DrainText(queue).size(), DatagramQueue::kCapacity - 10);
    EXPECT_EQ(queue.Size(), 0u);
}

TEST(DatagramQueue, SortsBySenderAddressAsTheTargetChanges) {
    const Endpoint a = Sender("10.0.0.5"), b = Sender("10.0.0.6");
    Endpoint aOtherPort = a;
    aOtherPort.port = 4000;
    const struct {
        const char* target;  // nullptr: none set
        const Endpoint& from;
        bool intoTargetLane;
    } cases[] = {
        {nullptr, a, false},
        {"10.0.0.5", a, true},
        {"10.0.0.5", aOtherPort, true},
        {"10.0.0.5", b, false},
        {"10.0.0.6", a, false},
        {"10.0.0.6", b, true},
        {"0.0.0.0", Sender("0.0.0.0"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target ? c.target : "none") + " from " +
                     c.from.address.ToDotted());
        DatagramQueue queue;
        if (c.target) queue.SetTargetAddress(*Ipv4Address::FromDotted(c.target));
        PushText(queue, 'o', DatagramQueue::kCapacity, Sender("10.0.0.99"));
        PushText(queue, 'x', 1, c.from);
        EXPECT_EQ(queue.Dropped(), c.intoTargetLane ? 0u : 1u);
        EXPECT_EQ(DrainText(queue, 0), c.intoTargetLane ? "x" : "");
    }
}

TEST(DatagramQueue, HandsEveryDatagramAcrossThreadsInOrder) {
    DatagramQueue queue;
    WakeCounter counter;
    queue.SetWakeUp(&WakeCounter::WakeUp, &counter);
    constexpr uint32_t kCount = 20000;
    std::thread producer([&] {
        const Endpoint from{};
        for (uint32_t i = 0; i < kCount;) {
            uint8_t bytes[4];
            memcpy(bytes, &i, 4);
            if (queue.Push(bytes, 4, from)) ++i;  // retry when full: nothing may go missing here
        }
    });
    uint32_t expected = 0;
    bool inOrder = true;
    while (expected < kCount) {
        queue.Drain([&](const DatagramQueue::Datagram& d) {
            uint32_t v;
            memcpy(&v, d.data.data(), 4);
            inOrder = inOrder && v == expected && d.length == 4;
            ++expected;
        });
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(queue.Size(), 0u);
}

// The consumer changes the awaited addresses while the producer sorts by them: a datagram may
// take either lane while its sender comes and goes, but every one arrives, and the table is
// only ever read through its atomics.
TEST(DatagramQueue, EveryDatagramArrivesWhileTheAwaitedAddressesChange) {
    DatagramQueue queue(AwaitedAddresses::kCapacity);
    constexpr uint32_t kCount = 20000;
    constexpr uint32_t kSenders = 64;
    const auto sender = [](uint32_t i) {
        return Endpoint{Ipv4Address(Ipv4Address::FromOctets(10, 2, 0, 1).Value() + i % kSenders),
                        1202};
    };
    std::thread producer([&] {
        for (uint32_t i = 0; i < kCount;) {
            uint8_t bytes[4];
            memcpy(bytes, &i, 4);
            if (queue.Push(bytes, 4, sender(i))) ++i;  // retry when full: nothing may go missing
        }
    });
    std::vector<bool> seen(kCount, false);
    uint32_t received = 0;
    for (uint32_t turn = 0; received < kCount; ++turn) {
        // Half the senders awaited at a time, a different half every turn, with sweeps.
        const Ipv4Address a = sender(turn).address;
        if (turn % 2 == 0) {
            queue.Awaited().Insert(a);
        } else {
            queue.Awaited().Erase(sender(turn + kSenders / 2).address);
        }
        queue.Drain([&](const DatagramQueue::Datagram& d) {
            uint32_t v;
            memcpy(&v, d.data.data(), 4);
            if (v < kCount && !seen[v]) {
                seen[v] = true;
                ++received;
            }
        });
    }
    producer.join();
    EXPECT_EQ(received, kCount);
}

}  // namespace
