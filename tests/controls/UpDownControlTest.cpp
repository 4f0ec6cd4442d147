/*
 * Clicks, holds and keys an up-down control and reads back the directions it signals. The fixture
 * records stepRequested from construction on, so each test compares the full sequence of steps
 * since then. Holding is simulated by calling OnRepeatTick directly, so the six seconds of repeats
 * take no real waiting.
 */
#include "controls/UpDownControl.h"

#include "GuiTestSupport.h"

#include <QSignalSpy>
#include <QTest>

namespace quarventa::controls {
namespace {

using testing::GuiTest;

using Direction = UpDownControl::Direction;
constexpr auto kUp = Direction::Up;
constexpr auto kDown = Direction::Down;

class UpDownControlTest : public GuiTest {
  protected:
    UpDownControlTest() : steps(&spin, &UpDownControl::stepRequested) {
        // At 30 pixels high the halves meet at y 15, so clicks at y 4 and y 26 land on different
        // arrows.
        spin.resize(17, 30);
        spin.show();
        QApplication::processEvents();
    }

    std::vector<Direction> Steps() const {
        std::vector<Direction> values;
        for (const auto& args : steps) {
            values.push_back(args.at(0).value<Direction>());
        }
        return values;
    }

    // Declared before steps, whose constructor connects to it.
    UpDownControl spin;
    QSignalSpy steps;
};

TEST_F(UpDownControlTest, TheUpperArrowAsksUpTheLowerDown) {
    QTest::mouseClick(&spin, Qt::LeftButton, {}, QPoint(8, 4));
    QTest::mouseClick(&spin, Qt::LeftButton, {}, QPoint(8, 26));
    EXPECT_EQ(Steps(), (std::vector<Direction>{kUp, kDown}));
    EXPECT_FALSE(spin.HeldDirection());
}

TEST_F(UpDownControlTest, HoldingRepeatsTheStep) {
    QTest::mousePress(&spin, Qt::LeftButton, {}, QPoint(8, 26));
    EXPECT_EQ(spin.HeldDirection(), kDown);
    // The first repeat after 400 ms, then one every 100 ms.
    int held = UpDownControl::kFirstRepeatMs;
    spin.OnRepeatTick();
    EXPECT_EQ(spin.HeldMs(), held);
    while (held < 6000) {
        spin.OnRepeatTick();
        held += UpDownControl::kRepeatMs;
    }
    EXPECT_EQ(spin.HeldMs(), 6000);
    QTest::mouseRelease(&spin, Qt::LeftButton, {}, QPoint(8, 26));
    spin.OnRepeatTick();  // a tick already queued after release asks for nothing
    // One step on the press, one at 400 ms, then (6000 - 400) / 100 = 56 more: 58 in all.
    EXPECT_EQ(Steps(), std::vector<Direction>(2u + (6000 - 400) / 100, kDown));
}

TEST_F(UpDownControlTest, ArrowKeysDoTheSame) {
    spin.setFocus();
    QTest::keyClick(&spin, Qt::Key_Up);
    QTest::keyClick(&spin, Qt::Key_Down);
    QTest::keyClick(&spin, Qt::Key_Down);
    QTest::keyClick(&spin, Qt::Key_Left);
    EXPECT_EQ(Steps(), (std::vector<Direction>{kUp, kDown, kDown}));
    testing::SaveScreenshot(testing::Grab(spin), "up-down-control", 4);
}

}  // namespace
}  // namespace quarventa::controls
