#include <gtest/gtest.h>

#include <atomic>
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
    const sockaddr_in from{};
    uint8_t byte = 0;
    for (size_t i = 0; i < DatagramQueue::kCapacity + 10; ++i) {
        byte = static_cast<uint8_t>(i);
        queue.Push(&byte, 1, from);
    }
    EXPECT_EQ(queue.Dropped(), 10u);
    EXPECT_EQ(queue.Size(), DatagramQueue::kCapacity);
    EXPECT_EQ(counter.wakes, 1);  // one wake-up pending, however many arrive

    std::vector<uint8_t> seen;
    EXPECT_EQ(queue.Drain([&](const DatagramQueue::Datagram& d) { seen.push_back(d.data[0]); }, 100),
              100u);
    EXPECT_EQ(counter.wakes, 2);  // left-overs ask to be drained again
    queue.Drain([&](const DatagramQueue::Datagram& d) { seen.push_back(d.data[0]); });
    ASSERT_EQ(seen.size(), DatagramQueue::kCapacity);
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<uint8_t>(i));
    EXPECT_EQ(counter.wakes, 2);

    queue.Push(&byte, 1, from);
    EXPECT_EQ(counter.wakes, 3);
}

TEST(DatagramQueue, HandsEveryDatagramAcrossThreadsInOrder) {
    DatagramQueue queue;
    WakeCounter counter;
    queue.SetWakeUp(&WakeCounter::WakeUp, &counter);
    constexpr uint32_t kCount = 20000;
    std::thread producer([&] {
        const sockaddr_in from{};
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

}  // namespace
