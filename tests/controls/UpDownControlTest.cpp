#include "controls/UpDownControl.h"

#include "GuiTestSupport.h"

#include <QSignalSpy>
#include <QTest>

namespace quarventa::controls {
namespace {

using testing::GuiTest;

class UpDownControlTest : public GuiTest {
  protected:
    UpDownControlTest() : deltas(&spin, &UpDownControl::deltaPos) {
        spin.resize(17, 30);
        spin.show();
        QApplication::processEvents();
    }

    std::vector<int> Deltas() const {
        std::vector<int> values;
        for (const auto& args : deltas) {
            values.push_back(args.at(0).toInt());
        }
        return values;
    }

    UpDownControl spin;
    QSignalSpy deltas;
};

TEST_F(UpDownControlTest, ArrowsProposeMinusOneUpAndPlusOneDown) {
    QTest::mouseClick(&spin, Qt::LeftButton, {}, QPoint(8, 4));
    QTest::mouseClick(&spin, Qt::LeftButton, {}, QPoint(8, 26));
    EXPECT_EQ(Deltas(), (std::vector<int>{-1, 1}));
    EXPECT_EQ(spin.HeldDirection(), 0);
}

TEST_F(UpDownControlTest, HoldingRepeatsWithGrowingSteps) {
    QTest::mousePress(&spin, Qt::LeftButton, {}, QPoint(8, 26));
    EXPECT_EQ(spin.HeldDirection(), 1);
    // The first repeat after 400 ms, then one every 100 ms.
    int held = UpDownControl::kFirstRepeatMs;
    spin.OnRepeatTick();
    EXPECT_EQ(spin.HeldMs(), held);
    while (held < 6000) {
        spin.OnRepeatTick();
        held += UpDownControl::kRepeatMs;
    }
    QTest::mouseRelease(&spin, Qt::LeftButton, {}, QPoint(8, 26));
    spin.OnRepeatTick();  // a tick already queued after release proposes nothing
    const std::vector<int> values = Deltas();
    ASSERT_EQ(values.size(), 2u + (6000 - 400) / 100);
    EXPECT_EQ(values.front(), 1);
    EXPECT_EQ(values[1], 1);
    EXPECT_EQ(values[1 + (2000 - 400) / 100], 5);
    EXPECT_EQ(values[(2000 - 400) / 100], 1);
    EXPECT_EQ(values[1 + (5000 - 400) / 100], 20);
    EXPECT_EQ(values.back(), 20);
}

TEST_F(UpDownControlTest, StepTable) {
    const std::pair<int, int> steps[] = {{0, 1},    {1999, 1},  {2000, 5},
                                         {4999, 5}, {5000, 20}, {60000, 20}};
    for (auto [ms, step] : steps) {
        EXPECT_EQ(UpDownControl::StepAfter(ms), step) << ms;
    }
}

TEST_F(UpDownControlTest, ArrowKeysDoTheSame) {
    spin.setFocus();
    QTest::keyClick(&spin, Qt::Key_Up);
    QTest::keyClick(&spin, Qt::Key_Down);
    QTest::keyClick(&spin, Qt::Key_Down);
    QTest::keyClick(&spin, Qt::Key_Left);
    EXPECT_EQ(Deltas(), (std::vector<int>{-1, 1, 1}));
    testing::SaveScreenshot(testing::Grab(spin), "up-down-control", 4);
}

}  // namespace
}  // namespace quarventa::controls
