#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>

#include "Lab.h"
#include "SoakSimulator.h"
#include "WindowDriving.h"
#include "app/ControlPanel.h"
#include "controls/GuiTestSupport.h"
#include "controls/SkinButton.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUARVENTA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARVENTA_ASAN 1
#endif
#endif

#if defined(QUARVENTA_ASAN)
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif
// Freed memory is held back to catch late uses; a small hold keeps the resident size readable.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=4";
}
#endif

using namespace quarventa;
using namespace quarventa::testing;

namespace {

// What the memory check reads. Under AddressSanitizer the resident size follows the sanitizer's
// own runtime (shadow pages, allocator caches, quarantine), which goes on growing for many
// minutes while the program's heap stays flat: there the live heap is judged, as the
// sanitizer's allocator counts it. Without it, the resident size.
struct MemoryGauge {
    const char* what;
    size_t growthBound;
    size_t (*read)();
};

#if defined(QUARVENTA_ASAN)
size_t LiveHeapBytes() {
    return __sanitizer_get_current_allocated_bytes();
}
constexpr MemoryGauge kMemory{"live heap", 2u << 20, LiveHeapBytes};
#else
constexpr MemoryGauge kMemory{"resident", 8u << 20, ResidentBytes};
#endif

double MiB(size_t bytes) {
    return static_cast<double>(bytes) / (1 << 20);
}

}  // namespace

using namespace std::chrono_literals;
using app::ControlPanel;

namespace {

constexpr int kUnits = 32;
constexpr auto kStep = 250ms;
constexpr auto kQuietPeriod = 12s;  // longer than the 10 s after which a silent unit drops out
constexpr int kMostSilenced = 8;

int SoakSeconds() {
    const char* text = std::getenv("QUARVENTA_SOAK_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 60;
}

// QUARVENTA_SOAK_SEED repeats a run; otherwise each run takes a new one.
uint32_t SoakSeed() {
    const char* text = std::getenv("QUARVENTA_SOAK_SEED");
    return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : std::random_device{}();
}

struct UnitState {
    std::string address;
    std::string channels;
    bool silenced = false;
};

// The simulator's own account of its units, from `list`.
std::vector<UnitState> ParseList(const std::string& text) {
    std::vector<UnitState> units;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string position, word;
        UnitState unit;
        words >> position >> unit.address;
        while (words >> word) {
            if (word == "channels") words >> unit.channels;
            unit.silenced |= word == "silenced";
        }
        units.push_back(unit);
    }
    return units;
}

class UnitSoak : public GuiTest {
  protected:
    void SetUp() override {
        QUARVENTA_REQUIRE_LAB(lab);
        ASSERT_TRUE(simulator.IsRunning());
        ASSERT_TRUE(lab.EnterControllerNamespace());
        panel = std::make_unique<ControlPanel>(dir.path());
        panel->show();
        ASSERT_TRUE(panel->ReceiverStarted());
        addresses = lab.UnitAddressTexts();
    }

    void TearDown() override {
        panel.reset();
        // A sanitizer report in the simulator ends it with another code.
        EXPECT_EQ(simulator.Stop(), 0);
    }

    const app::PanelWidgets& W() const { return panel->Widgets(); }

    void Run(const std::string& line) {
        const auto done = simulator.Command(line);
        ASSERT_TRUE(done && done->ok) << line << ": " << (done ? done->message : "not run");
    }

    std::vector<UnitState> SimulatorList() {
        const auto done = simulator.Command("list");
        return done ? ParseList(done->message) : std::vector<UnitState>{};
    }

    // One random change from either side; the target (the first unit) never falls silent.
    void Churn() {
        const auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
        const std::string unit = addresses[1 + pick(addresses.size() - 1)];
        switch (rng() % 5) {
            case 0:
                if (silenced.size() < kMostSilenced && silenced.insert(unit).second) {
                    Run("silence " + unit);
                }
                break;
            case 1:
                if (!silenced.empty()) {
                    auto it = std::next(silenced.begin(), static_cast<long>(pick(silenced.size())));
                    Run("resume " + *it);
                    silenced.erase(it);
                }
                break;
            case 2:
                Run("channel " + (rng() % 2 ? addresses[0] : unit) + " " +
                    std::to_string(1 + pick(8)) + (rng() % 2 ? " on" : " off"));
                break;
            default:
                QTest::mouseClick(W().channelButtons[pick(8)], Qt::LeftButton);
                break;
        }
    }

    // What must hold at every moment: one row per unit at most, every row a unit of the lab.
    void CheckList() {
        const QTableWidget& list = *W().unitList;
        const std::set<std::string> listed = ListedAddresses(list);
        ASSERT_LE(list.rowCount(), kUnits);
        ASSERT_EQ(listed.size(), static_cast<size_t>(list.rowCount())) << "a unit listed twice";
        for (const std::string& address : listed) {
            ASSERT_NE(std::find(addresses.begin(), addresses.end(), address), addresses.end())
                << address;
        }
        ASSERT_TRUE(panel->Core().IsConnected());
    }

    Lab lab{{kUnits, {}, false}};
    SoakSimulator simulator{lab, lab.LogPath()};
    QTemporaryDir dir;
    std::unique_ptr<ControlPanel> panel;
    std::vector<std::string> addresses;
    std::set<std::string> silenced;
    std::mt19937 rng;
};

TEST_F(UnitSoak, UnitsComeAndGoChannelsSwitchFromBothSidesAndTheListConverges) {
    const uint32_t seed = SoakSeed();
    rng.seed(seed);
    std::printf("soak: %d s, seed %u (QUARVENTA_SOAK_SEED)\n", SoakSeconds(), seed);
    ASSERT_TRUE(RunEventsUntil([&] { return W().unitList->rowCount() == kUnits; }, 5s));
    ConnectToRow(W(), RowOf(*W().unitList, addresses[0]));
    ASSERT_TRUE(RunEventsUntil([&] { return panel->Core().IsConnected(); }, 3s));

    const auto start = std::chrono::steady_clock::now();
    const auto warmUpEnd = start + std::chrono::seconds(std::min(15, SoakSeconds() / 4));
    const auto end = start + std::chrono::seconds(SoakSeconds());
    std::optional<size_t> memoryAfterWarmUp;
    int changes = 0;
    while (std::chrono::steady_clock::now() < end) {
        Churn();
        ++changes;
        RunEventsFor(kStep);
        CheckList();
        if (HasFatalFailure()) return;
        if (!memoryAfterWarmUp && std::chrono::steady_clock::now() >= warmUpEnd) {
            memoryAfterWarmUp = kMemory.read();
            std::printf("soak: warm-up, %s %.2f MiB (resident %.2f MiB)\n", kMemory.what,
                        MiB(*memoryAfterWarmUp), MiB(ResidentBytes()));
        }
    }

    RunEventsFor(kQuietPeriod);
    CheckList();
    const std::vector<UnitState> units = SimulatorList();
    ASSERT_EQ(units.size(), static_cast<size_t>(kUnits));
    std::set<std::string> live;
    for (const UnitState& u : units) {
        if (!u.silenced) live.insert(u.address);
    }
    EXPECT_EQ(ListedAddresses(*W().unitList), live);
    // The window shows the target's channels as the unit has them, whoever switched them last.
    std::string shown;
    for (size_t i = 0; i < 8; ++i) shown += W().channelButtons[i]->IsChecked() ? '1' : '0';
    EXPECT_EQ(shown, units[0].channels);

    const size_t memoryAtEnd = kMemory.read();
    ASSERT_TRUE(memoryAfterWarmUp);
    std::printf(
        "soak: %d changes, %zu units live at the end, %s %.2f MiB (%+.2f MiB after warm-up), "
        "resident %.2f MiB\n",
        changes, live.size(), kMemory.what, MiB(memoryAtEnd),
        MiB(memoryAtEnd) - MiB(*memoryAfterWarmUp), MiB(ResidentBytes()));
    EXPECT_LT(memoryAtEnd, *memoryAfterWarmUp + kMemory.growthBound) << kMemory.what;
}

}  // namespace
