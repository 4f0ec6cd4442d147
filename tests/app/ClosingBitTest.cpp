// Each window hands its own closing bit to the controls it builds: a second window, its closing
// or its destruction, changes nothing for the first one's controls.
#include <QCloseEvent>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "FakeTransport.h"
#include "app/ControlPanel.h"
#include "controls/GuiTestSupport.h"
#include "controls/SkinButton.h"
#include "controls/StatusLamp.h"

using namespace quarventa;
using namespace quarventa::app;
using quarventa::testing::GuiTest;
using quarventa::testing::PaintCounter;

namespace {

// Closes the window as the close box does, but leaves it on screen, where a repaint would show:
// QWidget::close() would hide it, and a hidden window repaints nothing anyway.
void SendClose(ControlPanel& window) {
    QCloseEvent close;
    QApplication::sendEvent(&window, &close);
}

// Paints reaching a channel button and the connection lamp of window after their setters ran.
int PaintsAfterSetters(ControlPanel& window) {
    controls::SkinButton* button = window.Widgets().channelButtons[2];
    controls::StatusLamp* lamp = window.Widgets().connectionLamp;
    PaintCounter buttonPaints(button);
    PaintCounter lampPaints(lamp);
    button->SetChecked(!button->IsChecked());
    lamp->SetState(lamp->State() == 0 ? 1 : 0);
    QTest::qWait(controls::StatusLamp::kMinRepaintMs + 20);  // past the lamp's repaint limit
    return buttonPaints.count + lampPaints.count;
}

struct SecondWindowCase {
    const char* what;
    bool firstCloses;
    std::function<void(std::unique_ptr<ControlPanel>&)> second;  // what becomes of the second
};

class ClosingBitTest : public GuiTest {};

TEST_F(ClosingBitTest, EachWindowsControlsHonourTheirOwnWindowsClosingBit) {
    const SecondWindowCase cases[] = {
        {"second destroyed, first closing", true, [](auto& second) { second.reset(); }},
        {"second closing, first open", false, [](auto& second) { SendClose(*second); }},
        {"second closing then destroyed, first open", false,
         [](auto& second) {
             SendClose(*second);
             second.reset();
         }},
    };
    for (const SecondWindowCase& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir firstDir;
        QTemporaryDir secondDir;
        ControlPanel first(firstDir.path(), std::make_unique<quarventa::testing::FakeTransport>());
        first.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
        auto second = std::make_unique<ControlPanel>(
            secondDir.path(), std::make_unique<quarventa::testing::FakeTransport>());
        ASSERT_GT(PaintsAfterSetters(first), 0);

        c.second(second);
        if (c.firstCloses) {
            SendClose(first);
            ASSERT_TRUE(first.isVisible());
        }
        const int paints = PaintsAfterSetters(first);
        EXPECT_EQ(paints == 0, c.firstCloses) << paints << " paints";
        // The state is kept all the same.
        EXPECT_EQ(first.Widgets().connectionLamp->State(), 0);
        EXPECT_FALSE(first.Widgets().channelButtons[2]->IsChecked());
    }
}

}  // namespace
