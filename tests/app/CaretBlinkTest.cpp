// The caret of a focused field stops blinking once the operator has left the window alone, and
// blinks again at the next key: a real QLineEdit on Qt's real timers, its repaints counted.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include "app/CaretBlink.h"
#include "controls/GuiTestSupport.h"

using quarventa::app::CaretBlink;
using CaretBlinkTest = quarventa::testing::GuiTest;

namespace {

// Counts the field's paint events; hands every event of the application to the blink, as the
// window's own filter does.
class Watch : public QObject {
  public:
    explicit Watch(CaretBlink& blink) : m_blink(blink) {}
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        m_blink.OnEvent(*event);
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }

  private:
    CaretBlink& m_blink;
};

// Paints of the field over a second and a half: a blinking caret repaints every half flash.
int PaintsOver(Watch& watch) {
    watch.paints = 0;
    QTest::qWait(1500);
    return watch.paints;
}

TEST_F(CaretBlinkTest, StopsAfterTheTimeoutAndBlinksAgainAtAKey) {
    const int flashTime = QApplication::cursorFlashTime();
    ASSERT_GT(flashTime, 0);
    QWidget window;
    auto* field = new QLineEdit(QStringLiteral("10.0.0.1"), &window);
    window.show();
    window.activateWindow();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    CaretBlink blink(2000);
    Watch watch(blink);
    field->installEventFilter(&watch);
    qApp->installEventFilter(&watch);
    EXPECT_GE(PaintsOver(watch), 2);  // blinking
    QTest::qWait(700);                // past the timeout
    EXPECT_FALSE(blink.IsBlinking());
    EXPECT_EQ(QApplication::cursorFlashTime(), 0);
    EXPECT_EQ(PaintsOver(watch), 0);

    QTest::keyClick(field, Qt::Key_End);
    EXPECT_TRUE(blink.IsBlinking());
    EXPECT_EQ(QApplication::cursorFlashTime(), flashTime);
    EXPECT_GE(PaintsOver(watch), 2);
    qApp->removeEventFilter(&watch);
}

}  // namespace
