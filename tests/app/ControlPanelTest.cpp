#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include "FakeTransport.h"
#include "app/ControlPanel.h"
#include "app/PanelSurface.h"
#include "app/PanelTemplate.h"
#include "controls/DialogUnits.h"
#include "controls/GroupFrame.h"
#include "controls/GuiTestSupport.h"
#include "controls/IpAddressControl.h"
#include "controls/SkinButton.h"
#include "controls/StatusLamp.h"
#include "dialogs/SkinDialog.h"

using namespace quarventa;
using namespace quarventa::app;
using quarventa::testing::GuiTest;

namespace {

// A main window over a scratch program directory, on a fake transport.
class ControlPanelTest : public GuiTest {
  protected:
    void SetUp() override {
        auto transport = std::make_unique<quarventa::testing::FakeTransport>();
        wire = transport.get();
        panel = std::make_unique<ControlPanel>(dir.path(), std::move(transport));
    }
    void TearDown() override {
        panel.reset();
        dialogs::SkinDialog::SetRunHook(nullptr);
    }

    QByteArray ParamFile() const {
        QFile f(dir.filePath("SystemParam.dat"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    quarventa::testing::FakeTransport* wire = nullptr;
    std::unique_ptr<ControlPanel> panel;
};

TEST_F(ControlPanelTest, IsAFixedWindowWithTitleAndNoMaximise) {
    EXPECT_EQ(panel->windowTitle(), "QUARVENTA V1.1");
    EXPECT_EQ(panel->size(), QSize(1050, 626));
    EXPECT_EQ(panel->minimumSize(), panel->maximumSize());
    EXPECT_FALSE(panel->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(panel->windowIcon().isNull());
}

TEST_F(ControlPanelTest, TheClientAreaStartsWhereTheMenuBarEnds) {
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    const QRect bar = panel->MenuBar()->geometry();
    const QRect client = panel->Surface()->geometry();
    // A bar that holds "File": at least one line of its font high, across the whole window.
    EXPECT_GE(bar.height(), panel->MenuBar()->fontMetrics().height());
    EXPECT_EQ(bar.topLeft(), QPoint(0, 0));
    EXPECT_EQ(bar.width(), 1050);
    EXPECT_EQ(client.top(), bar.bottom() + 1);
    EXPECT_EQ(client.bottom(), 625);
    EXPECT_EQ(client.width(), 1050);
    // The artwork is laid out for the client as it is, not for the whole window.
    EXPECT_EQ(panel->Surface()->Artwork()->TitleRect().top(), client.height() - 32);

    // A click on "File" opens its menu.
    QAction* file = panel->MenuBar()->actions().value(0);
    ASSERT_NE(file, nullptr);
    const QRect fileRect = panel->MenuBar()->actionGeometry(file);
    ASSERT_FALSE(fileRect.isEmpty());
    ASSERT_TRUE(bar.contains(fileRect.center()));
    QTest::mouseClick(panel->MenuBar(), Qt::LeftButton, {}, fileRect.center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return file->menu()->isVisible(); }, 1000));
    file->menu()->close();
}

TEST_F(ControlPanelTest, EveryControlSitsAtItsPlaceWithItsText) {
    const auto& byId = panel->Widgets().byId;
    ASSERT_EQ(byId.size(), 56u);
    for (const ControlEntry& entry : PanelControls()) {
        SCOPED_TRACE(entry.id);
        QWidget* w = byId.at(entry.id);
        if (entry.id != id::kActivityLamp) {
            EXPECT_EQ(w->geometry(), controls::TemplateRect(entry.units));
        }
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_EQ(b->text(), entry.text);
        }
        if (auto* l = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(l->text(), entry.text);
        }
    }
    const int h = panel->Surface()->height();
    EXPECT_EQ(panel->Widgets().activityLamp->geometry(), QRect(5, h - 16, 10, 10));
    EXPECT_EQ(controls::TemplateRect({435, 85, 100, 20}), QRect(653, 128, 150, 30));
}

TEST_F(ControlPanelTest, StartsEmptyAndDark) {
    const PanelWidgets& w = panel->Widgets();
    EXPECT_TRUE(w.ipControl->IsBlank());
    EXPECT_EQ(w.unitIdEdit->text(), "");
    EXPECT_EQ(w.connectIdsEdit->text(), "");
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(w.delayEdits[i]->text(), "0");
        EXPECT_FALSE(w.powerUpChecks[i]->isChecked());
        EXPECT_EQ(w.channelButtons[i]->text(), QString("CH%1").arg(i + 1));
        EXPECT_EQ(w.channelLabels[i]->text(), QString("CH%1").arg(i + 1));
    }
    EXPECT_EQ(w.connectionLamp->State(), 0);
    EXPECT_EQ(w.activityLamp->State(), 0);
    EXPECT_TRUE(w.activityLamp->FlashTimerActive());
    EXPECT_EQ(w.connectButton->FaceColor(), QColor(179, 200, 200));
    EXPECT_EQ(w.unitList->columnCount(), 5);
    EXPECT_EQ(w.unitList->horizontalHeaderItem(1)->text(), "IP address");
    EXPECT_EQ(w.unitList->columnWidth(3), 125);
}

TEST_F(ControlPanelTest, PaintsTheArtworkAndLabelsOnTheBodyGrey) {
    panel->show();
    const QImage image = quarventa::testing::Grab(*panel->Surface());
    quarventa::testing::SaveScreenshot(image, "main-window-idle");
    const int w = image.width();
    const int h = image.height();
    const QColor teal(0, 86, 108), grey(105, 105, 105), black(0, 0, 0);
    struct Probe {
        const char* where;
        QPoint at;
        QColor expected;
    };
    const Probe probes[] = {
        {"left margin", {3, 100}, black},
        {"above the stepped top edge", {200, 20}, black},
        {"teal header", {200, 55}, teal},
        {"teal tab behind the emblem", {w - 100, 40}, teal},
        {"emblem background", {w - 80, 25}, teal},
        {"grey body", {w / 2, h - 40}, grey},
        {"Untitled tab", {310, 40}, grey},
        {"bottom-left corner", {100, h - 20}, black},
        {"right of the bottom step", {600, h - 3}, black},
        {"label background", controls::TemplateRect({385, 89, 35, 8}).bottomRight(), grey},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.where);
        EXPECT_EQ(image.pixelColor(p.at), p.expected);
    }
    // The three groups show their frames on the grey: an etched line, dark then light.
    for (int group : {id::kDelayGroup, id::kChannelGroup, id::kPowerUpGroup}) {
        SCOPED_TRACE(group);
        const QRect frame = panel->Widgets().byId.at(group)->geometry();
        const QPoint left(frame.left(), frame.center().y());
        EXPECT_EQ(image.pixelColor(left), controls::GroupFrame::DarkLine());
        EXPECT_EQ(image.pixelColor(left + QPoint(1, 0)), controls::GroupFrame::LightLine());
        EXPECT_EQ(image.pixelColor(frame.center().x(), frame.bottom() - 1),
                  controls::GroupFrame::DarkLine());
    }
    // The title box is black on black: only its white text shows.
    int white = 0;
    const QRect title(20, h - 32, 250, 24);
    for (int y = title.top(); y <= title.bottom(); ++y)
        for (int x = title.left(); x <= title.right(); ++x)
            white += image.pixelColor(x, y).lightness() > 200;
    EXPECT_GT(white, 20);
}

// The power-up boxes are narrower than the style's own spacing allows for: each caption must
// still fit whole beside its indicator and show there, and the box lies on the body's grey like
// the labels.
TEST_F(ControlPanelTest, ThePowerUpBoxesShowTheirWholeCaptionsOnTheBodyGrey) {
    panel->show();
    const QColor grey(105, 105, 105);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i + 1);
        QCheckBox& box = *panel->Widgets().powerUpChecks[static_cast<size_t>(i)];
        box.setChecked(i % 2 == 0);
        QStyleOptionButton option;
        option.initFrom(&box);
        option.text = box.text();
        const QRect caption =
            box.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &box);
        EXPECT_LE(caption.left() + box.fontMetrics().horizontalAdvance(box.text()), box.width());

        const QImage image = quarventa::testing::Grab(box);
        int ink = 0;
        for (int x = caption.left(); x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y) ink += image.pixelColor(x, y).lightness() < 90;
        }
        EXPECT_GT(ink, 5) << "no caption beside the indicator";
        EXPECT_EQ(image.pixelColor(image.width() - 1, 0), grey);
        EXPECT_EQ(image.pixelColor(0, image.height() - 1), grey);
    }
}

TEST_F(ControlPanelTest, EnterAndEscapeDoNothing) {
    panel->show();
    int dialogs = 0;
    dialogs::SkinDialog::SetRunHook([&](dialogs::SkinDialog& d) {
        ++dialogs;
        d.done(2);
    });
    QWidget* targets[] = {panel.get(), panel->Widgets().delayEdits[0],
                          panel->Widgets().submitDelaysButton, panel->Widgets().channelButtons[0]};
    for (QWidget* target : targets) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter);
        QTest::keyClick(target, Qt::Key_Escape);
    }
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(dialogs, 0);
}

TEST_F(ControlPanelTest, MenuOpensAboutAndManualWhileTheTimerGoesOn) {
    const QList<QAction*> actions = panel->MenuBar()->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0]->text(), "&File");  // shown as "File", Alt+F opens it
    const QList<QAction*> items = actions[0]->menu()->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), "Traffic");  // a window of its own: tests/app/TrafficWindowTest
    EXPECT_EQ(items[1]->text(), "User's manual");
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->text(), "About...");

    QStringList titles;
    int ticksWhileOpen = 0;
    dialogs::SkinDialog::SetRunHook([&](dialogs::SkinDialog& d) {
        titles << d.Title();
        const int before = panel->Core().Directory().DiscoveryTicks();
        QTest::qWait(120);  // real ticks of the 50 ms timer under the modal loop
        ticksWhileOpen += panel->Core().Directory().DiscoveryTicks() != before;
        d.done(1);
    });
    items[3]->trigger();
    items[1]->trigger();
    EXPECT_EQ(titles, (QStringList{"About...", "User's manual"}));
    EXPECT_EQ(ticksWhileOpen, 2);
}

TEST_F(ControlPanelTest, ClosingSavesTheIpControlsAddressOnce) {
    panel->Widgets().ipControl->SetAddress(0x0A000007);  // 10.0.0.7
    panel->close();
    const QByteArray saved = ParamFile();
    ASSERT_EQ(saved.size(), 40);
    EXPECT_EQ(saved.left(4), QByteArray("\x07\x00\x00\x0A", 4));
    EXPECT_EQ(saved.mid(36, 4), QByteArray("\x01\x00\x00\x00", 4));
    EXPECT_TRUE(QDir(dir.filePath("profile")).exists());

    // Destroying the closed window does not write again.
    QFile::remove(dir.filePath("SystemParam.dat"));
    panel.reset();
    EXPECT_FALSE(QFile::exists(dir.filePath("SystemParam.dat")));
}

// The real port taken by a second window is in tests/e2e (and the desktop tests, which read
// the notice on a real X server); here the window's side: the transport it was handed
// refuses to start, and the notice comes once the window is up.
TEST_F(ControlPanelTest, AWindowWhoseTransportCannotStartSaysSoOnceShown) {
    EXPECT_TRUE(panel->ReceiverStarted());
    EXPECT_EQ(wire->port, 1202);
    auto refusing = std::make_unique<quarventa::testing::FakeTransport>();
    refusing->refuseStart = true;
    QTemporaryDir other;
    ControlPanel second(other.path(), std::move(refusing));
    EXPECT_FALSE(second.ReceiverStarted());
    QStringList notices;
    dialogs::SkinDialog::SetRunHook([&](dialogs::SkinDialog& d) {
        notices << d.Title();
        d.done(1);
    });
    second.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.isEmpty(); }, 2000));
    QTest::qWait(100);
    EXPECT_EQ(notices, QStringList{"Warning"});
}

}  // namespace
