/*
 * Checks what the skinned dialogs have in common: the coloured band, separator and close button,
 * dragging, reaction to keys, tab order and centring. DialogCases holds the expected values for
 * five dialogs, and most tests loop over it, making a fresh dialog for a run. Drive opens the
 * dialog through the fixture's Run, which picks the right entry point, and calls the test's lambda
 * while it is open. A lambda that leaves the dialog open yields kStillOpen, which the tests use as
 * proof that nothing closed it.
 */
#include "dialogs/AboutDialog.h"
#include "dialogs/ChannelNamesDialog.h"
#include "dialogs/DeviceInfoDialog.h"
#include "dialogs/ManualDialog.h"
#include "dialogs/MessageDialog.h"

#include "DialogTestSupport.h"
#include "controls/DrawBitmap.h"
#include "controls/SkinButton.h"

#include <QFontMetrics>
#include <QMainWindow>
#include <QTest>

#include <memory>

namespace quarventa::dialogs {
namespace {

using testing::Find;
using testing::GuiTest;
using testing::kStillOpen;
using testing::RunDriven;

// Compared exactly, pixel by pixel, so the band has to be painted in one flat colour.
const QColor kBand(56, 107, 173);

// One row per dialog: how to make and run it, and what its frame must look like.
struct DialogCase {
    // Appears in failure traces and in the screenshot's file name, so it has to be unique and
    // usable in a path.
    const char* name;
    // A factory instead of an instance, because a run may close the dialog or move its focus, and
    // the next run needs it untouched.
    std::function<std::unique_ptr<SkinDialog>()> make;
    // Size of the inner area only. The whole dialog is two pixels wider and two pixels higher.
    QSize client;
    // Row of the black line in client coordinates. The band fills the rows above it, so 24 means
    // rows 0 to 23.
    int separatorRow;
    SkinDialog::KeyPolicy policy;
    // Object name of the widget that has the focus when the dialog opens.
    const char* firstTabStop;
    // Where Enter takes the focus. KeyboardPolicy compares it only for dialogs whose policy is
    // EnterMovesFocus.
    const char* secondTabStop;
};

std::vector<DialogCase> DialogCases() {
    using P = SkinDialog::KeyPolicy;
    return {
        {"message",
         [] { return std::make_unique<MessageDialog>("Warning", "Please connect machine first!"); },
         {323, 138},
         24,
         P::EnterMovesFocus,
         "ok",
         "close"},
        {"device-info",
         [] { return std::make_unique<DeviceInfoDialog>(); },
         {495, 240},
         24,
         P::EnterMovesFocus,
         "ok",
         "cancel"},
        {"channel-names",
         [] { return std::make_unique<ChannelNamesDialog>(); },
         {279, 302},
         23,
         P::EnterAndEscapeIgnored,
         "cancel",
         "ok"},
        {"about",
         [] { return std::make_unique<AboutDialog>(); },
         {378, 141},
         24,
         P::EnterMovesFocus,
         "ok",
         "close"},
        {"manual",
         [] { return std::make_unique<ManualDialog>(); },
         {488, 345},
         24,
         P::Standard,
         "ok",
         "text"},
    };
}

class SkinDialogTest : public GuiTest {
  protected:
    static int Run(SkinDialog& dialog) {
        // The typed entry points run the dialog on some data; the frame is the same for all.
        if (auto* device = qobject_cast<DeviceInfoDialog*>(&dialog)) {
            return device->EditUnit(&unit);
        }
        if (auto* names = qobject_cast<ChannelNamesDialog*>(&dialog)) {
            return names->EditNames(&channelNames);
        }
        return dialog.Run();
    }
    // Returns the dialog's exit code, or kStillOpen if drive returns without having closed it.
    static int Drive(SkinDialog& dialog, const std::function<void(SkinDialog&)>& drive) {
        return RunDriven([&dialog] { return Run(dialog); }, drive);
    }

    // Static because Run is static. The same objects go to every run, so whatever a dialog writes
    // through the pointer is still there for the next one.
    static inline DeviceFields unit;
    static inline ChannelNamesDialog::Names channelNames{"CH1", "CH2", "CH3", "CH4",
                                                         "CH5", "CH6", "CH7", "CH8"};
};

TEST_F(SkinDialogTest, BandSeparatorAndCloseButton) {
    // QImage equality takes the pixel format into account, so the reference picture is converted
    // before it is compared with the grabbed one.
    const QImage closeUp = controls::LoadBitmap(controls::kCloseBitmap)
                               .toImage()
                               .convertToFormat(QImage::Format_RGB32);
    for (const DialogCase& c : DialogCases()) {
        SCOPED_TRACE(c.name);
        auto dialog = c.make();
        QImage client;
        QImage whole;
        const int code = Drive(*dialog, [&](SkinDialog& d) {
            client = testing::Grab(*d.Client());
            whole = testing::Grab(d);
        });
        EXPECT_EQ(code, kStillOpen);
        // Fatal, because the loops below read pixels by coordinates derived from this size.
        ASSERT_EQ(client.size(), c.client);
        EXPECT_EQ(whole.size(), c.client + QSize(2, 2));
        EXPECT_EQ(dialog->SeparatorRow(), c.separatorRow);
        EXPECT_EQ(dialog->Policy(), c.policy);
        testing::SaveScreenshot(whole, QStringLiteral("dialog-%1").arg(c.name));

        const int w = c.client.width();
        // The band right of the title and left of the close button.
        const int titleEnd =
            QFontMetrics(QApplication::font()).horizontalAdvance(dialog->Title()) + 2;
        // The scan stops where the close button begins. With a client width of 323 the button
        // covers columns 297 to 320, so the last column tested is 296.
        for (int y = 0; y < c.separatorRow; ++y) {
            for (int x = titleEnd; x < w - 26; ++x) {
                ASSERT_EQ(client.pixelColor(x, y), kBand) << x << "," << y;
            }
        }
        for (int x = 0; x < w; ++x) {
            // On row 23 the close button lies over the line.
            const bool underClose = c.separatorRow < 24 && x >= w - 26 && x < w - 2;
            // Only a separator on row 23 meets the button, which covers rows 0 to 23. For the
            // dialog 279 pixels wide this leaves out columns 253 to 276.
            if (!underClose) {
                ASSERT_EQ(client.pixelColor(x, c.separatorRow), QColor(Qt::black)) << x;
            }
        }
        // Below the separator the platform's dialog colour, not the band.
        EXPECT_NE(client.pixelColor(w / 2, c.separatorRow + 1), kBand);
        EXPECT_NE(client.pixelColor(w / 2, c.separatorRow + 1), QColor(Qt::black));
        EXPECT_EQ(client.copy(w - 26, 0, 24, 24), closeUp);

        auto* close = Find<controls::SkinButton>(*dialog, "close");
        ASSERT_NE(close, nullptr);
        EXPECT_EQ(close->geometry(), QRect(w - 26, 0, 24, 24));
        EXPECT_FALSE(close->ShowsFrame());
        EXPECT_TRUE(close->text().isEmpty());
        // A QRect built from two points includes both corners, so the region covers rows 2 to 23
        // and columns 2 to w - 1. It is the same for both separator rows.
        EXPECT_EQ(dialog->DragRegion(), QRegion(QRect(QPoint(2, 2), QPoint(w - 1, 23))));
    }
}

TEST_F(SkinDialogTest, CloseButtonShowsPressedPictureAndCancels) {
    const QImage closeDown = controls::LoadBitmap(controls::kClosePressedBitmap)
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
    for (const DialogCase& c : DialogCases()) {
        SCOPED_TRACE(c.name);
        auto dialog = c.make();
        QImage held;
        const int code = Drive(*dialog, [&](SkinDialog& d) {
            // The picture has to be grabbed between press and release, as the button shows it only
            // while held. Both happen at the centre of the 24 by 24 button, so the release counts
            // as a click and closes the dialog.
            QTest::mousePress(d.CloseButton(), Qt::LeftButton, {}, QPoint(12, 12));
            held = testing::Grab(*d.CloseButton());
            QTest::mouseRelease(d.CloseButton(), Qt::LeftButton, {}, QPoint(12, 12));
        });
        EXPECT_EQ(held, closeDown);
        EXPECT_EQ(code, SkinDialog::kIdCancel);
    }
}

TEST_F(SkinDialogTest, DraggingTheBandMovesTheDialogByThePointersMove) {
    using testing::SendMouse;
    struct Press {
        QPoint at;
        bool drags;
    };
    // The points sit on either side of the drag region's edges: rows 2 and 23 drag while 1 and 24
    // do not, and column 2 drags while column 1 does not. The last point lies well inside the
    // dialog's body.
    const Press presses[] = {{{100, 10}, true}, {{2, 2}, true},     {{100, 23}, true},
                             {{100, 1}, false}, {{100, 24}, false}, {{1, 10}, false},
                             {{100, 60}, false}};
    for (const DialogCase& c : DialogCases()) {
        SCOPED_TRACE(c.name);
        auto dialog = c.make();
        Drive(*dialog, [&](SkinDialog& d) {
            QWidget* client = d.Client();
            for (const Press& press : presses) {
                SCOPED_TRACE(::testing::Message() << press.at.x() << "," << press.at.y());
                // Read anew for each press, because the earlier drags have already moved this same
                // dialog.
                const QPoint start = d.pos();
                const QPoint global = client->mapToGlobal(press.at);
                SendMouse(client, QEvent::MouseButtonPress, press.at, global, Qt::LeftButton);
                EXPECT_EQ(d.IsDragging(), press.drags);
                const QPoint steps[] = {{7, 3}, {-20, 11}, {35, -4}};
                QPoint moved;
                for (QPoint step : steps) {
                    // The offset adds up from the press: (7, 3), then (-13, 14), then (22, 10).
                    // The dialog must stand at start plus this sum after each move, so an error
                    // that builds up from step to step would show.
                    moved += step;
                    // The local position is worked out again for each move because the client area
                    // travels with the dialog. Only the global position describes the pointer's
                    // path.
                    SendMouse(client, QEvent::MouseMove, client->mapFromGlobal(global + moved),
                              global + moved, Qt::LeftButton);
                    QApplication::processEvents();
                    EXPECT_EQ(d.pos(), press.drags ? start + moved : start);
                }
                SendMouse(client, QEvent::MouseButtonRelease, client->mapFromGlobal(global + moved),
                          global + moved, Qt::NoButton);
                EXPECT_FALSE(d.IsDragging());
                // After the release the pointer moves the dialog no more.
                const QPoint after = d.pos();
                SendMouse(client, QEvent::MouseMove, QPoint(5, 5), global + QPoint(50, 50),
                          Qt::NoButton);
                QApplication::processEvents();
                EXPECT_EQ(d.pos(), after);
                EXPECT_EQ(d.size(), c.client + QSize(2, 2));
            }
        });
    }
}

TEST_F(SkinDialogTest, KeyboardPolicy) {
    for (const DialogCase& c : DialogCases()) {
        SCOPED_TRACE(c.name);
        const bool standard = c.policy == SkinDialog::KeyPolicy::Standard;
        const bool enterMoves = c.policy == SkinDialog::KeyPolicy::EnterMovesFocus;
        // Return and the keypad's Enter are different key codes in Qt, so both are tried.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            SCOPED_TRACE(key);
            auto dialog = c.make();
            QString focusBefore;
            QString focusAfter;
            const int code = Drive(*dialog, [&](SkinDialog&) {
                QWidget* focus = QApplication::focusWidget();
                focusBefore = focus ? focus->objectName() : QString();
                QTest::keyClick(focus, key);
                // Asked again because the key may have moved the focus to another widget.
                focus = QApplication::focusWidget();
                focusAfter = focus ? focus->objectName() : QString();
            });
            EXPECT_EQ(focusBefore, c.firstTabStop) << "focus at open";
            const bool escape = key == Qt::Key_Escape;
            if (standard) {
                EXPECT_EQ(code, escape ? SkinDialog::kIdCancel : SkinDialog::kIdOk);
                // Both outcomes close a Standard dialog, so there is no focus left to compare.
                continue;
            }
            EXPECT_EQ(code, kStillOpen);
            // In the message dialog, for example, Return moves the focus from "ok" to "close" and
            // the dialog stays open, while Escape leaves it on "ok". Under EnterAndEscapeIgnored
            // it stays on the first stop for all three keys.
            EXPECT_EQ(focusAfter, enterMoves && !escape ? c.secondTabStop : c.firstTabStop);
        }
    }
}

TEST_F(SkinDialogTest, TabOrderIsTemplateOrderCloseButtonIncluded) {
    // Each list ends with the name it began with, which proves that Tab wraps round and that no
    // stop is missing in between.
    const std::pair<std::function<std::unique_ptr<SkinDialog>()>, QStringList> orders[] = {
        {[] { return std::make_unique<DeviceInfoDialog>(); },
         {"ok", "cancel", "ip", "mask", "gateway", "name", "mac", "version", "close", "ok"}},
        {[] { return std::make_unique<ChannelNamesDialog>(); },
         {"cancel", "ok", "name1", "close", "name2", "name3", "name4", "name5", "name6", "name7",
          "name8", "cancel"}},
        {[] { return std::make_unique<ManualDialog>(); }, {"ok", "close", "text", "ok"}},
        {[] { return std::make_unique<MessageDialog>("Warning", "text"); }, {"ok", "close", "ok"}},
        {[] { return std::make_unique<AboutDialog>(); }, {"ok", "close", "ok"}},
    };
    for (const auto& [make, expected] : orders) {
        auto dialog = make();
        QStringList visited;
        // clang 14 takes no structured binding into a lambda by [&] alone.
        Drive(*dialog, [&, &expected = expected](SkinDialog&) {
            for (int i = 0; i < expected.size(); ++i) {
                QWidget* focus = QApplication::focusWidget();
                // A field inside the address control stands for the control.
                while (focus && focus->objectName().startsWith("field")) {
                    focus = focus->parentWidget();
                }
                visited << (focus ? focus->objectName() : QString("none"));
                // The key goes to the widget that really has the focus, not to the parent found
                // above. As "ip" is listed once before "mask", a single Tab has to leave the whole
                // address control.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
        });
        EXPECT_EQ(visited, expected);
    }
}

TEST_F(SkinDialogTest, CentredOverTheMainWindow) {
    QMainWindow main;
    main.setGeometry(100, 80, 1050, 626);
    main.show();
    // The main window is made active, and the events are processed, before the dialog opens, so
    // that there is an active window for it to be centred over.
    QApplication::setActiveWindow(&main);
    QApplication::processEvents();
    MessageDialog dialog("Warning", "text");
    QPoint centre;
    Drive(dialog, [&](SkinDialog& d) { centre = d.frameGeometry().center(); });
    // Centres are whole pixels, so an even width or height can put each axis off by one. That
    // makes two in Manhattan length.
    EXPECT_LE((centre - main.frameGeometry().center()).manhattanLength(), 2);
}

}  // namespace
}  // namespace quarventa::dialogs
