/*
 * Renders a SkinButton in its different states and compares the pixels with expected colours, with
 * loaded bitmaps or with an earlier grab of the same button. Mouse presses are simulated, and a
 * picture taken between press and release shows the held state. Further cases count clicks and
 * paint events. The button reads a closing flag owned by the fixture through a pointer, and a test
 * sets that flag to see which setters still repaint.
 */
#include "controls/SkinButton.h"

#include "GuiTestSupport.h"
#include "controls/DrawBitmap.h"
#include "controls/WindowClosing.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace quarventa::controls {
namespace {

using testing::Grab;
using testing::GuiTest;

const QColor kFace(179, 200, 200);
// The face of a button that is pressed or checked.
const QColor kGreen(0, 255, 0);
const QColor kLight(158, 184, 184);
const QColor kBlack(0, 0, 0);

// Each test starts with a visible button of 60 by 24 pixels that is up, framed and without a
// caption.
class SkinButtonTest : public GuiTest {
  protected:
    SkinButtonTest() {
        button.resize(60, 24);
        button.SetFaceColor(kFace);
        // Alone in its window it would take the focus; the faces are compared without it.
        button.setFocusPolicy(Qt::NoFocus);
        button.show();
        QApplication::processEvents();
    }

    // The grab must come between press and release to catch the held look. The release falls
    // inside the button, so each call is also a complete click.
    QImage Pressed() {
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(30, 12));
        QImage image = Grab(button);
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(30, 12));
        return image;
    }

    // The frame's outer and inner pixel on each side.
    static void ExpectFrame(const QImage& image, QColor topLeft, QColor bottomRight) {
        // For a 60 by 24 button r is 59 and b is 23. The sides are sampled at their middle, away
        // from the corners where two colours meet. Of the corners only the bottom right one is
        // checked, and it belongs to the bottom right colour.
        const int r = image.width() - 1;
        const int b = image.height() - 1;
        EXPECT_EQ(image.pixelColor(0, b / 2), topLeft);
        EXPECT_EQ(image.pixelColor(1, b / 2), topLeft);
        EXPECT_EQ(image.pixelColor(r / 2, 0), topLeft);
        EXPECT_EQ(image.pixelColor(r / 2, 1), topLeft);
        EXPECT_EQ(image.pixelColor(r, b / 2), bottomRight);
        EXPECT_EQ(image.pixelColor(r - 1, b / 2), bottomRight);
        EXPECT_EQ(image.pixelColor(r / 2, b), bottomRight);
        EXPECT_EQ(image.pixelColor(r / 2, b - 1), bottomRight);
        EXPECT_EQ(image.pixelColor(r, b), bottomRight);
    }

    bool windowClosing = false;  // the window's closing bit, as a window hands it over
    // Declared after the flag whose address it gets, so that the flag is there before the button
    // and outlives it.
    SkinButton button{nullptr, &windowClosing};
};

TEST_F(SkinButtonTest, LooksPerState) {
    const QImage up = Grab(button);
    ExpectFrame(up, kLight, kBlack);
    EXPECT_EQ(up.pixelColor(4, 4), kFace);

    const QImage pressed = Pressed();
    // The two frame colours change places, which makes the button look sunken.
    ExpectFrame(pressed, kBlack, kLight);
    EXPECT_EQ(pressed.pixelColor(4, 4), kGreen);

    button.SetChecked(1);
    const QImage checked = Grab(button);
    EXPECT_EQ(checked, pressed);
    // Checked and pressed together looks like pressed.
    EXPECT_EQ(Pressed(), pressed);
    // Pressed() has just clicked the button, and a click does not change the checked state.
    EXPECT_EQ(button.IsChecked(), 1);

    button.SetChecked(0);
    EXPECT_EQ(Grab(button), up);
    testing::SaveScreenshot(up, "button-up", 4);
    testing::SaveScreenshot(pressed, "button-pressed", 4);
}

TEST_F(SkinButtonTest, CaptionIsBlackCentredAndNotShifted) {
    button.setText("OK");
    const QImage up = Grab(button);
    button.SetChecked(1);
    const QImage down = Grab(button);
    // The ink's bounding box starts inside out. If no ink is found, inkRight stays at -1 and the
    // assertion after the loops fails.
    int inkLeft = up.width(), inkRight = -1, inkTop = up.height(), inkBottom = -1;
    // The 2-pixel frame is left out, since its colours differ from the face and would count as
    // ink.
    for (int y = 2; y < up.height() - 2; ++y) {
        for (int x = 2; x < up.width() - 2; ++x) {
            const bool inkUp = up.pixelColor(x, y) != kFace;
            const bool inkDown = down.pixelColor(x, y) != kGreen;
            // The same pixels must carry ink in both states, so the caption does not move when the
            // button goes down.
            ASSERT_EQ(inkUp, inkDown) << x << "," << y;
            if (inkUp) {
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
            }
        }
    }
    ASSERT_GE(inkRight, inkLeft);
    // Centred ink has a left and a right gap of equal size, so its two ends add up to the width
    // less one: on 60 pixels, ink from 20 to 39 gives 59. A difference of 3 in the sum is 1.5
    // pixels off centre.
    EXPECT_LE(std::abs((inkLeft + inkRight) - (up.width() - 1)), 3);
    EXPECT_LE(std::abs((inkTop + inkBottom) - (up.height() - 1)), 4);
    EXPECT_LT(up.pixelColor((inkLeft + inkRight) / 2, (inkTop + inkBottom) / 2).lightness(), 255);
}

TEST_F(SkinButtonTest, LongCaptionIsClippedOnBothSides) {
    button.setText("A caption far wider than any button of this size");
    const QImage image = Grab(button);
    // The text runs out of both sides, over the frame, and stops at the button's edges.
    int inkInFirstColumns = 0;
    int inkInLastColumns = 0;
    for (int y = 2; y < image.height() - 2; ++y) {
        // Column 2 and column width - 3 are the first ones inside the frame on each side.
        inkInFirstColumns += image.pixelColor(2, y) != kFace ? 1 : 0;
        inkInLastColumns += image.pixelColor(image.width() - 3, y) != kFace ? 1 : 0;
    }
    EXPECT_GT(inkInFirstColumns, 0);
    EXPECT_GT(inkInLastColumns, 0);
    EXPECT_EQ(image.size(), button.size());
}

TEST_F(SkinButtonTest, FocusShowsAsADottedRectangleAndDisabledLooksEnabled) {
    button.setText("Edit");
    const QImage normal = Grab(button);
    button.setEnabled(false);
    EXPECT_EQ(Grab(button), normal);
    button.setEnabled(true);

    // The constructor turned focus off, so it has to be allowed again before the button can take
    // it.
    button.setFocusPolicy(Qt::StrongFocus);
    button.activateWindow();
    button.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button.hasFocus(); }, 1000));
    const QImage focused = Grab(button);
    // Inside the 2-pixel edge, on the face: every other pixel of the top row changes.
    int changed = 0;
    // At a width of 60 this looks at 54 pixels. Every other one would make 27 changes, and the
    // check asks for at least 18, so the exact phase of the dots does not matter.
    for (int x = 3; x < focused.width() - 3; ++x) {
        changed += focused.pixelColor(x, 3) != normal.pixelColor(x, 3);
    }
    EXPECT_GE(changed, (focused.width() - 6) / 3);
    EXPECT_EQ(focused.pixelColor(focused.width() / 2, 0), normal.pixelColor(focused.width() / 2, 0))
        << "the edge stays as it is";
    button.clearFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !button.hasFocus(); }, 1000));
    EXPECT_EQ(Grab(button), normal);
    // Focus taken by a click is the mouse's: no rectangle.
    button.setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(button.hasFocus());
    EXPECT_EQ(Grab(button), normal);
}

TEST_F(SkinButtonTest, BitmapFacesWithoutFrame) {
    // The button gets the bitmap's own size and loses its frame, so the whole grab can be compared
    // with the bitmap.
    button.resize(24, 24);
    button.SetNormalBitmap(kCloseBitmap);
    button.SetPressedBitmap(kClosePressedBitmap);
    button.SetFrame(false);
    const QImage normal = LoadBitmap(kCloseBitmap).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage pressed =
        LoadBitmap(kClosePressedBitmap).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(Grab(button), normal);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_EQ(Grab(button), pressed);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(12, 12));
    button.SetChecked(1);
    EXPECT_EQ(Grab(button), pressed);
}

TEST_F(SkinButtonTest, MissingBitmapKeepsTheLastPicture) {
    button.resize(24, 24);
    button.SetNormalBitmap(kCloseBitmap);
    const QImage normal = LoadBitmap(kCloseBitmap).toImage().convertToFormat(QImage::Format_RGB32);
    // This grab also paints the button, which makes the normal bitmap the last picture for the
    // steps below. Only the centre is compared because the frame covers the edges.
    ASSERT_EQ(Grab(button).pixelColor(12, 12), normal.pixelColor(12, 12));

    // Pressed without a pressed bitmap: the last picture under a sunken frame.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(12, 12));
    const QImage held = Grab(button);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(12, 12));
    ExpectFrame(held, kBlack, kLight);
    EXPECT_EQ(held.pixel(12, 12), normal.pixel(12, 12));

    // Checked, no frame, pressed bitmap missing: nothing is painted over the last picture.
    button.SetFrame(false);
    button.SetChecked(0);
    // Grabbed only for its painting: it replaces the sunken picture with the plain bitmap, so that
    // this is the last picture when the button is checked.
    Grab(button);
    button.SetChecked(1);
    EXPECT_EQ(Grab(button), normal);
}

TEST_F(SkinButtonTest, DoubleClickGivesTwoClicks) {
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    // What the window system delivers for a quick double click.
    const QPoint at(30, 12);
    QTest::mousePress(&button, Qt::LeftButton, {}, at);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, at);
    // Qt reports the second press of a double click as its own event type, not as a press. The
    // button must take it as one, or the release after it would give no second click.
    QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(at), button.mapToGlobal(QPointF(at)),
                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &second);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, at);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(button.IsChecked(), 0);
}

TEST_F(SkinButtonTest, SettersRepaintUnlessClosing) {
    // Setting the value the button already has must repaint too, so a setter may not return early
    // when nothing changes.
    const std::pair<const char*, std::function<void(SkinButton&)>> setters[] = {
        {"SetChecked same value", [](SkinButton& b) { b.SetChecked(b.IsChecked()); }},
        {"SetChecked", [](SkinButton& b) { b.SetChecked(1); }},
        {"SetNormalBitmap", [](SkinButton& b) { b.SetNormalBitmap(kCloseBitmap); }},
        {"SetPressedBitmap", [](SkinButton& b) { b.SetPressedBitmap(kClosePressedBitmap); }},
        {"SetFaceColor", [](SkinButton& b) { b.SetFaceColor(Qt::red); }},
    };
    for (const bool closing : {false, true}) {
        windowClosing = closing;
        EXPECT_EQ(RepaintAllowed(&windowClosing), !closing);
        for (const auto& [name, set] : setters) {
            SCOPED_TRACE(::testing::Message() << name << (closing ? " closing" : ""));
            // A new counter for each setter, so that it sees only the paints which that setter
            // caused.
            testing::PaintCounter paints(&button);
            set(button);
            // A requested repaint waits in the event queue, so the count is meaningful only after
            // the events have run.
            QApplication::processEvents();
            EXPECT_EQ(paints.count > 0, !closing);
        }
        testing::PaintCounter framePaints(&button);
        // The value is flipped, so each pass makes a real change, also while the window is
        // closing.
        button.SetFrame(!button.ShowsFrame());
        QApplication::processEvents();
        EXPECT_GT(framePaints.count, 0) << "SetFrame always repaints";
    }
    // The state was stored all the same.
    EXPECT_EQ(button.IsChecked(), 1);
    EXPECT_EQ(button.FaceColor(), QColor(Qt::red));
}

}  // namespace
}  // namespace quarventa::controls
