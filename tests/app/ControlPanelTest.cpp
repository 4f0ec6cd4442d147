#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>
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
#include "panel/PanelCore.h"
#include "protocol/LocalInterfaces.h"
#include "protocol/UnitInfo.h"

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

// Hex letters run wider than digits in the list's font: a MAC of the widest of them still shows
// whole, as the style lays out and elides a cell's text, and the list keeps its place and size.
TEST_F(ControlPanelTest, TheUnitListShowsEveryMacWhole) {
    const uint8_t macs[][6] = {
        {0x02, 0xAB, 0xCD, 0x00, 0x00, 0x0A}, {0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD},
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x0D, 0xD0, 0x0D, 0xD0, 0x0D, 0xD0},
        {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}, {0x88, 0x88, 0x88, 0x88, 0x88, 0x88},
        {0xBD, 0xDB, 0xBD, 0xDB, 0xBD, 0xDB}, {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC},
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x44, 0x44, 0x44, 0x44, 0x44, 0x44},
    };
    QTableWidget& list = *panel->Widgets().unitList;
    const QRect place = list.geometry();
    uint8_t id = 0;
    for (const auto& mac : macs) {
        protocol::UnitInfo report;
        std::copy(std::begin(mac), std::end(mac), report.mac.begin());
        report.identity = {++id, 1, 2};
        report.ipAddress = 0x0A000000u + id;
        panel->Core().UpdateFromReport(report, protocol::kAnyInterface);
    }
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    ASSERT_EQ(list.rowCount(), static_cast<int>(std::size(macs)));
    EXPECT_EQ(list.geometry(), place);
    // The columns between keep their widths, and together the columns their width.
    EXPECT_EQ(list.columnWidth(1), 110);
    EXPECT_EQ(list.columnWidth(2), 50);
    EXPECT_EQ(list.columnWidth(3), 125);
    EXPECT_EQ(list.horizontalHeader()->length(), 520);

    QStyle* style = list.style();
    // The style's text margin on each side of a cell (QCommonStyle's item text layout).
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
    for (int row = 0; row < list.rowCount(); ++row) {
        const QTableWidgetItem* cell = list.item(row, 0);
        ASSERT_NE(cell, nullptr);
        SCOPED_TRACE(cell->text().toStdString());
        EXPECT_EQ(cell->text().size(), 17);
        QStyleOptionViewItem option;
        option.initFrom(list.viewport());
        option.font = list.font();
        option.fontMetrics = QFontMetrics(option.font);
        option.features = QStyleOptionViewItem::HasDisplay;
        option.text = cell->text();
        option.displayAlignment = Qt::AlignCenter;
        option.textElideMode = list.textElideMode();
        // The rect the view paints the cell in, its grid line left out.
        option.rect = list.visualItemRect(cell);
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &option, &list);
        const int room = text.width() - 2 * margin;
        // Unrounded: the style elides a line whose natural width is over the room by a fraction.
        EXPECT_LE(QFontMetricsF(option.font).horizontalAdvance(option.text), room);
        EXPECT_EQ(option.fontMetrics.elidedText(option.text, option.textElideMode, room),
                  option.text);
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
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "&File");  // shown as "File", Alt+F opens it
    EXPECT_EQ(actions[1]->text(), "&Unit");
    const QList<QAction*> unitItems = actions[1]->menu()->actions();
    ASSERT_EQ(unitItems.size(), 5);
    const std::pair<const char*, const char*> unitEntries[] = {{"Sequence &on", "Ctrl+Shift+O"},
                                                               {"Sequence o&ff", "Ctrl+Shift+F"},
                                                               {"&All off...", "Ctrl+Shift+A"},
                                                               {"", ""},
                                                               {"&Stop", "Ctrl+."}};
    for (int i = 0; i < unitItems.size(); ++i) {
        EXPECT_EQ(unitItems[i]->text(), unitEntries[i].first);
        EXPECT_EQ(unitItems[i]->shortcut().toString(), unitEntries[i].second);
    }
    // Nothing runs: the sequences may start, Stop has nothing to stop.
    EXPECT_TRUE(unitItems[0]->isEnabled());
    EXPECT_FALSE(unitItems[4]->isEnabled());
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
