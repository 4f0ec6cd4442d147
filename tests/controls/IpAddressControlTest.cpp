/*
 * Types into an IP address control with simulated key presses and checks its text, its 32-bit
 * value, its change signal and where the focus goes. The control sits between two line edits, so
 * that leaving it by keyboard in either direction has somewhere to go. Keys go to whichever widget
 * has the focus at that moment, so the control must have the focus before a case starts typing.
 */
#include "controls/IpAddressControl.h"

#include "GuiTestSupport.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace quarventa::controls {
namespace {

using testing::GuiTest;

class IpAddressControlTest : public GuiTest {
  protected:
    // The three widgets are created in the order they are shown, because Qt's default tab order
    // follows creation order. The window is made active before the focus is set, since
    // QApplication::focusWidget() gives null while no window of the program is active, and the
    // typing helper sends its keys there.
    IpAddressControlTest() {
        auto* layout = new QVBoxLayout(&window);
        before = new QLineEdit(&window);
        ip = new IpAddressControl(&window);
        after = new QLineEdit(&window);
        layout->addWidget(before);
        layout->addWidget(ip);
        layout->addWidget(after);
        ip->setFixedSize(150, 30);
        window.show();
        QApplication::setActiveWindow(&window);
        ip->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }

    static void Type(const char* keys) { testing::TypeIntoFocus(keys); }

    QWidget window;
    // The three child widgets belong to the window, which deletes them.
    QLineEdit* before = nullptr;
    IpAddressControl* ip = nullptr;
    QLineEdit* after = nullptr;
};

struct TypingCase {
    const char* keys;
    const char* windowText;
    uint32_t address;
};

TEST_F(IpAddressControlTest, TypingFillsTheFields) {
    const TypingCase cases[] = {
        {"192.168.1.20", "192.168.1.20", 0xC0A80114u},
        {"10.0.0.1", "10.0.0.1", 0x0A000001u},
        {"192168001020", "192.168.1.20", 0xC0A80114u},  // three digits move on by themselves
        {"1.2", "1.2.0.0", 0x01020000u},                // blank fields count as 0
        {"1..2", "1.2.0.0", 0x01020000u},               // a dot in an empty field stays there
        {"300.1.1.1", "255.1.1.1", 0xFF010101u},        // values above 255 become 255
        {"1.2.3.4.5", "1.2.3.45", 0x0102032Du},         // no fifth field
        {"a1b.2", "1.2.0.0", 0x01020000u},              // only digits are taken
        {"", "", 0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        ip->ClearAddress();
        // The case before may have left the focus in a later field, so it is put back to start
        // from the first one.
        ip->setFocus(Qt::TabFocusReason);
        Type(c.keys);
        EXPECT_EQ(ip->WindowText(), QString::fromLatin1(c.windowText));
        EXPECT_EQ(ip->GetAddress(), c.address);
        // One filled field is enough for the control not to be blank.
        EXPECT_EQ(ip->IsBlank(), *c.keys == '\0');
    }
}

TEST_F(IpAddressControlTest, SetAndGetInHostOrder) {
    for (uint32_t address : {0u, 0xC0A80001u, 0xFFFFFFFFu, 0x0A000102u}) {
        ip->SetAddress(address);
        EXPECT_EQ(ip->GetAddress(), address);
        EXPECT_FALSE(ip->IsBlank());
    }
    ip->SetAddress(0x0A000102u);
    EXPECT_EQ(ip->WindowText(), "10.0.1.2");
    // Zero is a real address and shows as four zeros. A blank control also reads as 0, so only
    // IsBlank() and the text tell the two apart.
    ip->SetAddress(0);
    EXPECT_EQ(ip->WindowText(), "0.0.0.0");
    ip->ClearAddress();
    EXPECT_TRUE(ip->IsBlank());
    EXPECT_EQ(ip->WindowText(), "");
}

TEST_F(IpAddressControlTest, FieldChangedOnlyForTheOperatorsEdits) {
    QSignalSpy changes(ip, &IpAddressControl::fieldChanged);
    ip->SetAddress(0x01020304u);
    ip->ClearAddress();
    EXPECT_EQ(changes.count(), 0);
    Type("12");
    // The signal comes once for each digit typed, and the Backspace below adds one more.
    EXPECT_EQ(changes.count(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(IpAddressControlTest, KeyboardMovesBetweenFieldsAndOut) {
    Type("1.2");
    EXPECT_EQ(QApplication::focusWidget(), ip->Field(1));
    // Backspace at a field's start goes back into the field before.
    QTest::keyClick(ip->Field(1), Qt::Key_Backspace);
    // The first Backspace deletes the 2, so this one finds the field empty and moves to the field
    // before.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    EXPECT_EQ(QApplication::focusWidget(), ip->Field(0));
    QTest::keyClick(ip->Field(0), Qt::Key_Backspace);
    EXPECT_TRUE(ip->IsBlank());

    // The control is one tab stop: Tab leaves it from any field, Shift+Tab too.
    Type("7.8");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    // The focus was in Field(1) when Tab left the control, yet coming back lands in Field(0).
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), ip->Field(0));
    QTest::keyClick(ip->Field(0), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), before);
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), ip->Field(0));
    testing::SaveScreenshot(testing::Grab(*ip), "ip-address-control", 2);
}

}  // namespace
}  // namespace quarventa::controls
