// The receiver thread only queues; the UI thread drains and runs every effect.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "PanelFakes.h"

namespace quarventa::panel::testing {
namespace {

// Stands in for the Qt layer's posted event: at most one pending, the UI thread waits on it.
struct WakeUpSignal {
    std::mutex mutex;
    std::condition_variable cv;
    int posted = 0;
    int total = 0;

    static void Post(void* context) {
        auto* self = static_cast<WakeUpSignal*>(context);
        std::lock_guard lock(self->mutex);
        ++self->posted;
        ++self->total;
        self->cv.notify_one();
    }
    bool Wait() {
        std::unique_lock lock(mutex);
        const bool woken = cv.wait_for(lock, std::chrono::seconds(5), [&] { return posted > 0; });
        posted = 0;
        return woken;
    }
};

TEST(PanelThreadingTest, DatagramsFromTheReceiverThreadTakeEffectOnTheDrainingThread) {
    PanelHarness h;
    h.core.Initialise("");
    WakeUpSignal wake;
    h.core.SetWakeUp(&WakeUpSignal::Post, &wake);

    constexpr int kReports = 2000;
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        const sockaddr_in from = From(kTarget);
        const sockaddr_in wrongPort = From(kTarget, 1203);
        const auto ack = Reply('A', 1, {});
        for (int i = 0; i < kReports; ++i) {
            const auto report = Report({1, 2, static_cast<uint8_t>(1 + i % 40)}, kTarget);
            PanelCore::OnDatagram(static_cast<int32_t>(report.size()), report.data(), &from,
                                  &h.core);
            PanelCore::OnDatagram(static_cast<int32_t>(ack.size()), ack.data(), &wrongPort,
                                  &h.core);
        }
        PanelCore::OnDatagram(static_cast<int32_t>(ack.size()), ack.data(), &from, &h.core);
        done = true;
    });

    size_t handled = 0;
    while (!done || handled + h.core.DroppedDatagrams() < kReports + 1) {
        if (!wake.Wait()) break;
        handled += h.core.DrainDatagrams();
        h.core.OnTimer();
    }
    receiver.join();
    handled += h.core.DrainDatagrams();

    EXPECT_EQ(handled + h.core.DroppedDatagrams(), static_cast<size_t>(kReports + 1));
    EXPECT_EQ(h.view.activityLights, static_cast<int>(handled));  // port 1203 never got in
    EXPECT_EQ(h.view.UnitRowCount(), 32);
    EXPECT_GE(wake.total, 1);
    if (h.core.DroppedDatagrams() == 0) {
        EXPECT_TRUE(h.core.IsConnected());
    }
}

TEST(PanelThreadingTest, FullQueueDropsAndCountsWithOneWakeUpPending) {
    PanelHarness h;
    h.core.Initialise("");
    int wakeUps = 0;
    h.core.SetWakeUp([](void* c) { ++*static_cast<int*>(c); }, &wakeUps);
    const sockaddr_in from = From(kTarget);
    const auto status = Reply('H', 0, StatusPayload(0x80));
    std::thread receiver([&] {
        for (int i = 0; i < 300; ++i) {
            PanelCore::OnDatagram(static_cast<int32_t>(status.size()), status.data(), &from,
                                  &h.core);
        }
    });
    receiver.join();
    EXPECT_EQ(wakeUps, 1);
    EXPECT_EQ(h.core.DroppedDatagrams(), 300u - protocol::DatagramQueue::kCapacity);
    EXPECT_EQ(h.core.DrainDatagrams(), protocol::DatagramQueue::kCapacity);
    EXPECT_EQ(h.view.activityLights, static_cast<int>(protocol::DatagramQueue::kCapacity));
    EXPECT_TRUE(h.view.channelChecked[1]);
    EXPECT_EQ(h.core.DrainDatagrams(), 0u);
}

}  // namespace
}  // namespace quarventa::panel::testing
