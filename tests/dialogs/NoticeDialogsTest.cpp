#include "dialogs/AboutDialog.h"
#include "dialogs/ConfirmDialog.h"
#include "dialogs/ManualDialog.h"
#include "dialogs/MessageDialog.h"
#include "dialogs/SystemMessage.h"

#include "DialogTestSupport.h"
#include "controls/SkinButton.h"

#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <functional>

namespace quarventa::dialogs {
namespace {

using testing::Find;
using testing::GuiTest;
using testing::kStillOpen;
using testing::RunDriven;

class NoticeDialogsTest : public GuiTest {};

TEST_F(NoticeDialogsTest, ShowMessageShowsTextUnderCaption) {
    QString title;
    QString text;
    // ShowMessage gives the test no handle to its dialog, so the title and text are copied out
    // while it is open and compared after it has closed.
    int code = RunDriven([] { return ShowMessage("Param submit succeed!", "Warring"); },
                         [&](SkinDialog& d) {
                             title = d.Title();
                             text = Find<QLabel>(d, "text")->text();
                             QTest::mouseClick(Find<QWidget>(d, "ok"), Qt::LeftButton);
                         });
    EXPECT_EQ(code, SkinDialog::kIdOk);
    EXPECT_EQ(title, "Warring");
    EXPECT_EQ(text, "Param submit succeed!");

    // With empty strings the text label must still exist, and closing by the band's button must
    // give the cancel code rather than the OK code.
    code = RunDriven([] { return ShowMessage("", ""); },
                     [&](SkinDialog& d) {
                         EXPECT_EQ(Find<QLabel>(d, "text")->text(), "");
                         QTest::mouseClick(d.CloseButton(), Qt::LeftButton);
                     });
    EXPECT_EQ(code, SkinDialog::kIdCancel);
}

// Only Yes says yes: No has the focus, so Enter and Space answer No, as do Escape and the close
// button.
TEST_F(NoticeDialogsTest, AQuestionIsAnsweredYesOnlyByYes) {
    const struct {
        const char* what;
        std::function<void(SkinDialog&)> answer;
        bool yes;
    } cases[] = {
        {"Enter", [](SkinDialog& d) { QTest::keyClick(d.focusWidget(), Qt::Key_Return); }, false},
        {"Space", [](SkinDialog& d) { QTest::keyClick(d.focusWidget(), Qt::Key_Space); }, false},
        {"Escape", [](SkinDialog& d) { QTest::keyClick(d.focusWidget(), Qt::Key_Escape); }, false},
        {"close", [](SkinDialog& d) { QTest::mouseClick(d.CloseButton(), Qt::LeftButton); }, false},
        {"Tab, Space",
         [](SkinDialog& d) {
             QTest::keyClick(d.focusWidget(), Qt::Key_Tab);
             QTest::keyClick(d.focusWidget(), Qt::Key_Space);
         },
         true},
        {"Yes", [](SkinDialog& d) { QTest::mouseClick(Find<QWidget>(d, "yes"), Qt::LeftButton); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString focus;
        bool yes = !c.yes;
        RunDriven(
            [&] {
                yes = AskYesNo("Switch off every channel that is on?", "All off");
                return 0;
            },
            [&](SkinDialog& d) {
                EXPECT_EQ(d.Title(), "All off");
                EXPECT_EQ(Find<QLabel>(d, "text")->text(), "Switch off every channel that is on?");
                focus = d.focusWidget() ? d.focusWidget()->objectName() : QString();
                c.answer(d);
            });
        EXPECT_EQ(focus, "no");
        EXPECT_EQ(yes, c.yes);
    }
}

TEST_F(NoticeDialogsTest, LongMessageWrapsWithinItsLine) {
    // Forty repeats of five characters make 200 characters, far more than one line of the label
    // can show.
    MessageDialog dialog("Warning", QString("word ").repeated(40));
    RunDriven([&] { return dialog.Run(); },
              [](SkinDialog& d) {
                  auto* label = Find<QLabel>(d, "text");
                  EXPECT_TRUE(label->wordWrap());
                  // The label keeps its one-line height of 15 pixels however long the text is, so
                  // wrapped lines beyond the first do not enlarge it.
                  EXPECT_EQ(label->geometry(), QRect(45, 45, 225, 15));
                  testing::SaveScreenshot(testing::Grab(d), "dialog-message-long");
              });
}

TEST_F(NoticeDialogsTest, AboutShowsProductVersionAndIcon) {
    AboutDialog dialog;
    const int code =
        RunDriven([&] { return dialog.Run(); },
                  [](SkinDialog& d) {
                      EXPECT_EQ(d.Title(), "About...");
                      EXPECT_EQ(Find<QLabel>(d, "product")->text(), "QUARVENTA V1.1");
                      EXPECT_EQ(Find<QLabel>(d, "version")->text(), "V1.1-20151114");
                      EXPECT_EQ(Find<QLabel>(d, "icon")->pixmap().size(), QSize(48, 48));
                      QTest::mouseClick(Find<QPushButton>(d, "ok"), Qt::LeftButton);
                  });
    EXPECT_EQ(code, SkinDialog::kIdOk);
}

TEST_F(NoticeDialogsTest, ManualTextBytes) {
    const std::string_view text = ManualText();
    // The 15 lines hold 394 characters, and a two-byte line end after each, the last included,
    // adds 30, which gives 424.
    EXPECT_EQ(text.size(), 424u);
    const std::string hyphens(39, '-');
    const std::string_view lines[] = {"UDP port:1203",
                                      hyphens,
                                      "system open:ALL_OPEN<CR>",
                                      "system close:ALL_CLOSE<CR>",
                                      hyphens,
                                      "Emergency Close:EMG_CLOSE<CR>",
                                      hyphens,
                                      "Channel control:",
                                      "Channel open:CH_ON [ID=01][1]<CR>",
                                      "Channel close:CH_OFF [ID=01][1]<CR>",
                                      hyphens,
                                      "Get status information:",
                                      "GET_STATUS [ID=01]<CR>",
                                      "",
                                      "RS485 baud:115200"};
    std::string expected;
    for (std::string_view line : lines) {
        expected.append(line).append("\r\n");
    }
    EXPECT_EQ(text, expected);
}

TEST_F(NoticeDialogsTest, ManualIsReadOnlyAndTheSameEveryTime) {
    for (int run = 0; run < 2; ++run) {
        ManualDialog dialog;
        const int code =
            RunDriven([&] { return dialog.Run(); },
                      [](SkinDialog& d) {
                          auto* edit = Find<QPlainTextEdit>(d, "text");
                          EXPECT_TRUE(edit->isReadOnly());
                          EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
                          // The length is passed explicitly because a string_view need not end in
                          // a zero byte. It must change together with the size checked in
                          // ManualTextBytes.
                          QString expected = QString::fromLatin1(ManualText().data(), 424);
                          // QPlainTextEdit hands its text back with single newlines, so the CR LF
                          // pairs are reduced before comparing.
                          expected.replace("\r\n", "\n");
                          EXPECT_EQ(edit->toPlainText(), expected);
                          // Focus goes to the text first, so that the typed keys and the final
                          // Return are tried where an editable field would take them.
                          edit->setFocus();
                          QTest::keyClicks(edit, "typed");
                          EXPECT_EQ(edit->toPlainText(), expected);
                          // Enter in the text still presses OK.
                          QTest::keyClick(edit, Qt::Key_Return);
                      });
        EXPECT_EQ(code, SkinDialog::kIdOk);
    }
}

TEST_F(NoticeDialogsTest, SystemMessageIsAnErrorBoxWithOk) {
    const QString text = QString::fromUtf8("参数超过范围,最大5分钟!");
    QString title;
    QString shown;
    int buttons = 0;
    // The hook runs while the box is open and must close it, or ShowSystemMessage would not
    // return. Escape is enough because the box has just one button.
    SetSystemMessageHook([&](QMessageBox& box) {
        title = box.windowTitle();
        shown = box.text();
        buttons = static_cast<int>(box.buttons().size());
        testing::SaveScreenshot(testing::Grab(box), "system-message");
        QTest::keyClick(&box, Qt::Key_Escape);
    });
    EXPECT_EQ(ShowSystemMessage(text), 1);
    // The hook refers to locals of this test, so it is removed before they go out of scope.
    SetSystemMessageHook(nullptr);
    EXPECT_EQ(title, "Error");
    EXPECT_EQ(shown, text);
    EXPECT_EQ(buttons, 1);
    // The message needs a font with the characters in it.
    const QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    EXPECT_FALSE(families.isEmpty());
}

}  // namespace
}  // namespace quarventa::dialogs
