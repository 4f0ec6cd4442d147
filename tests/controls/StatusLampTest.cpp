/*
 * Checks a small lamp widget in two ways: how it looks, pixel by pixel, and how its state moves
 * when it is set, toggled, ticked or told of activity. The state rules run as a table of steps on
 * a new lamp each time, without waiting for a real timer. The repaint cases count paint events and
 * let the minimum repaint interval pass first, because a repaint may be held back until then. The
 * lamp reads a closing flag owned by the fixture, which stops its repaints but not its state
 * changes.
 */
#include "controls/StatusLamp.h"

#include "GuiTestSupport.h"

#include <functional>
#include <vector>

namespace quarventa::controls {
namespace {

using testing::Grab;
using testing::GuiTest;

class StatusLampTest : public GuiTest {
  protected:
    StatusLampTest() {
        lamp.resize(10, 10);
        lamp.show();
        QApplication::processEvents();
    }
    bool windowClosing = false;  // the window's closing bit, as a window hands it over
    // Declared after the flag whose address it gets, so that the flag outlives it.
    StatusLamp lamp{nullptr, &windowClosing};
};

TEST_F(StatusLampTest, LitLampShowsAFourPixelGreenSquare) {
    // The 7 shows that a value other than 1 lights the lamp as well.
    for (int state : {0, 1, 7}) {
        SCOPED_TRACE(state);
        lamp.SetState(state);
        const QImage image = Grab(lamp);
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) {
                // On 10 by 10 pixels the border is one pixel wide, and the square runs from 3 to 6
                // in both directions. A dark lamp shows the grey of the face there.
                const bool border = x == 0 || y == 0 || x == 9 || y == 9;
                const bool inner = x >= 3 && x <= 6 && y >= 3 && y <= 6;
                const QColor expected = border                ? QColor(0, 0, 0)
                                        : inner && state != 0 ? QColor(0, 255, 0)
                                                              : QColor(91, 91, 91);
                ASSERT_EQ(image.pixelColor(x, y), expected) << x << "," << y;
            }
        }
        if (state == 1) {
            testing::SaveScreenshot(image, "lamp-lit", 8);
        }
    }
}

// The steps run in order, and expected is the State() left after the last one.
struct TickCase {
    const char* name;
    std::vector<std::function<void(StatusLamp&)>> steps;
    int expected;
};

TEST_F(StatusLampTest, TickRule) {
    const auto on = [](StatusLamp& l) { l.SetState(1); };
    const auto off = [](StatusLamp& l) { l.SetState(0); };
    // Toggle flips the state, so two in one period cancel out, while repeated ShowActivity calls
    // leave the lamp lit. A tick darkens a lamp that was set or toggled to 1 at once, but one lit
    // by activity only at the second tick without new activity.
    const auto toggle = [](StatusLamp& l) { l.Toggle(); };
    const auto tick = [](StatusLamp& l) { l.OnTimerTick(); };
    const auto activity = [](StatusLamp& l) { l.ShowActivity(); };
    const TickCase cases[] = {
        {"lit until the first tick", {on}, 1},
        {"dark after a tick", {on, tick}, 0},
        {"toggled on then ticked", {toggle, tick}, 0},
        {"two datagrams in one period", {toggle, toggle}, 0},
        {"two datagrams then a tick", {toggle, toggle, tick}, 0},
        {"quiet line stays dark", {tick, tick, tick}, 0},
        {"switched on after ticks", {tick, tick, on}, 1},
        {"off is off", {on, off}, 0},
        {"other lit values are not darkened", {[](StatusLamp& l) { l.SetState(2); }, tick}, 2},
        // Activity lights the lamp whatever the count, and a whole quiet period darkens it.
        {"activity lights", {activity}, 1},
        {"two events light as one", {activity, activity}, 1},
        {"three events light as one", {activity, activity, activity}, 1},
        {"activity shows through the next tick", {activity, tick}, 1},
        {"a quiet period darkens", {activity, tick, tick}, 0},
        {"activity every period keeps it lit", {activity, tick, activity, tick, activity, tick}, 1},
        {"activity after a quiet spell", {tick, tick, activity, tick}, 1},
        {"activity after being switched off", {activity, off, tick}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatusLamp fresh;
        for (const auto& step : c.steps) {
            step(fresh);
        }
        EXPECT_EQ(fresh.State(), c.expected);
    }
}

TEST_F(StatusLampTest, SwitchingOnRestartsTheTickCount) {
    lamp.OnTimerTick();
    lamp.OnTimerTick();
    EXPECT_EQ(lamp.Ticks(), 2u);
    // The lamp is dark here, so the toggle switches it on and the count goes from 2 back to 0.
    lamp.Toggle();
    EXPECT_EQ(lamp.Ticks(), 0u);
    lamp.SetState(0);
    EXPECT_EQ(lamp.Ticks(), 0u);
}

TEST_F(StatusLampTest, FlashTimerRunsAt200Ms) {
    EXPECT_FALSE(lamp.FlashTimerActive());
    lamp.StartFlashTimer();
    EXPECT_TRUE(lamp.FlashTimerActive());
    EXPECT_EQ(lamp.FlashPeriodMs(), 200);
}

TEST_F(StatusLampTest, NoRepaintWhileClosing) {
    windowClosing = true;
    testing::PaintCounter paints(&lamp);
    lamp.SetState(1);
    lamp.Toggle();
    lamp.Toggle();
    // The state goes 1, 0, 1 and then 0 with this tick, so the check below shows that it moved on
    // while nothing was painted.
    lamp.OnTimerTick();
    QApplication::processEvents();
    EXPECT_EQ(paints.count, 0);
    EXPECT_EQ(lamp.State(), 0);

    windowClosing = false;
    lamp.Toggle();
    QTest::qWait(StatusLamp::kMinRepaintMs + 20);
    EXPECT_GT(paints.count, 0);
}

TEST_F(StatusLampTest, ActivityOnALitLampRepaintsNothing) {
    // The lamp is lit and its repaint waited for before counting starts, otherwise that first
    // paint would be counted too.
    lamp.ShowActivity();
    QTest::qWait(StatusLamp::kMinRepaintMs + 20);
    testing::PaintCounter paints(&lamp);
    for (int i = 0; i < 100; ++i) {
        lamp.ShowActivity();
        QApplication::processEvents();
    }
    QTest::qWait(StatusLamp::kMinRepaintMs + 20);
    // Read before the grab below, because grabbing a widget paints it and would raise the count.
    EXPECT_EQ(paints.count, 0);
    EXPECT_EQ(testing::Grab(lamp).pixelColor(lamp.width() / 2, lamp.height() / 2),
              QColor(0, 255, 0));
}

TEST_F(StatusLampTest, ABurstOfTogglesRepaintsAtMostOncePerInterval) {
    lamp.show();
    QTest::qWait(StatusLamp::kMinRepaintMs + 20);
    testing::PaintCounter paints(&lamp);
    // The number is odd, so a lamp that starts dark ends up lit.
    for (int i = 0; i < 101; ++i) {
        lamp.Toggle();
        QApplication::processEvents();
    }
    // The last toggle may have come within the interval, so its repaint needs this time to arrive.
    QTest::qWait(StatusLamp::kMinRepaintMs + 20);
    EXPECT_GE(paints.count, 1);
    EXPECT_LE(paints.count, 3);
    // The last state is the one on screen.
    EXPECT_EQ(lamp.State(), 1);
    EXPECT_EQ(testing::Grab(lamp).pixelColor(lamp.width() / 2, lamp.height() / 2),
              QColor(0, 255, 0));
}

}  // namespace
}  // namespace quarventa::controls
