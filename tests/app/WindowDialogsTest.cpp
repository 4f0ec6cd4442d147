// The window's seams with the panel, on the real widgets: names through the real dialogs, whose
// values the panel turns into bytes, and the spin arrows, whose steps the panel sizes.
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeTransport.h"
#include "app/ControlPanel.h"
#include "controls/GuiTestSupport.h"
#include "controls/SkinButton.h"
#include "controls/UpDownControl.h"
#include "dialogs/ChannelNamesDialog.h"
#include "dialogs/DeviceInfoDialog.h"
#include "protocol/ChannelNames.h"
#include "protocol/UnitInfo.h"

using namespace quarventa;
using namespace quarventa::app;
using quarventa::testing::GuiTest;

namespace {

// Drives a real ControlPanel over a fake transport and checks what its dialogs and spin arrows do
// to the core's state and the frames sent. A test first puts data into the core, then installs a
// scripted reply with Answer, and only then triggers the action, because the reply must be in
// place when the dialog runs. Afterwards it compares the directory slot or the channel names byte
// by byte, and the device-name test also compares the sent frame. The run hook is static state
// shared by all dialogs, so TearDown clears it.
class WindowDialogsTest : public GuiTest {
  protected:
    void SetUp() override {
        auto transport = std::make_unique<quarventa::testing::FakeTransport>();
        // Taken before the move, since the panel's side owns the transport from then on; the
        // pointer is usable only while the panel lives.
        wire = transport.get();
        panel = std::make_unique<ControlPanel>(dir.path(), std::move(transport));
    }
    void TearDown() override {
        panel.reset();
        dialogs::SkinDialog::SetRunHook(nullptr);
    }

    // Answers the dialog of type T with answer; any other (a notice) is closed with OK.
    template <typename T>
    void Answer(const std::function<void(T&)>& answer) {
        // The hook keeps its own copy of answer, but the tests' answers capture their locals by
        // reference, so it must not run once the test body has returned.
        dialogs::SkinDialog::SetRunHook([answer](dialogs::SkinDialog& d) {
            if (auto* dialog = qobject_cast<T*>(&d)) {
                answer(*dialog);
            }
            // An answer that clicked OK has already hidden the dialog, and its result is left
            // alone; a dialog still showing is closed here so that the run can end.
            if (d.isVisible()) d.done(dialogs::SkinDialog::kIdOk);
        });
    }

    static void ClickOk(QWidget& dialog) { dialog.findChild<controls::SkinButton*>("ok")->click(); }

    QTemporaryDir dir;
    quarventa::testing::FakeTransport* wire = nullptr;
    std::unique_ptr<ControlPanel> panel;
};

struct NameCase {
    const char* what;
    const char* typed;     // Latin-1; null: left as shown
    std::string expected;  // the name's bytes in the slot afterwards
};

TEST_F(WindowDialogsTest, ADeviceNameGoesBackByteForByteUnlessEdited) {
    // E9 followed by a space is not valid UTF-8, so the name is shown as Latin-1. Left alone it
    // must keep its six bytes; with "!" added, E9 becomes C3 A9 and FE becomes C3 BE, nine bytes
    // in all.
    const NameCase cases[] = {
        {"unedited, not UTF-8", nullptr, "Caf\xE9 \xFE"},
        {"edited: stored as UTF-8", "Caf\xE9 \xFE!", "Caf\xC3\xA9 \xC3\xBE!"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        protocol::UnitInfo record;
        std::memcpy(record.name.data(), "Caf\xE9 \xFE", 6);
        record.name.back() = 0;
        record.ipAddress = 0x0A000005;
        record.identity = {1, 2, 3};
        panel->Core().UpdateFromReport(record, protocol::kAnyInterface);
        panel->Widgets().unitList->selectRow(0);
        // Starting from the stored slot means that everything but the name must come back
        // unchanged.
        protocol::UnitInfo expected = panel->Core().Directory().Slot(0);
        // The extra byte is the terminator; bytes of the field after it keep their old values and
        // are compared too.
        std::memcpy(expected.name.data(), c.expected.c_str(), c.expected.size() + 1);

        QString shown;
        Answer<dialogs::DeviceInfoDialog>([&](dialogs::DeviceInfoDialog& d) {
            auto* name = d.findChild<QLineEdit*>("name");
            shown = name->text();
            if (c.typed) name->setText(QString::fromLatin1(c.typed));
            ClickOk(d);
        });
        wire->sent.clear();
        panel->Core().OnUnitListDblClk();
        EXPECT_EQ(shown, QString::fromLatin1("Caf\xE9 \xFE"));
        EXPECT_EQ(panel->Core().Directory().Slot(0), expected);
        // The unit is told the name in the same bytes.
        ASSERT_EQ(wire->sent.size(), 1u);
        ASSERT_EQ(wire->sent[0].Letter(), 'F');
        const std::vector<uint8_t>& frame = wire->sent[0].bytes;
        // The name is read from offset 13 of the frame, so the length is checked before the
        // comparison reaches that far.
        ASSERT_GE(frame.size(), 13u + 32u);
        EXPECT_TRUE(std::equal(expected.name.begin(), expected.name.end(), frame.begin() + 13));
    }
}

TEST_F(WindowDialogsTest, ChannelNamesGoBackByteForByteUnlessEdited) {
    protocol::ChannelNames names = protocol::ChannelNames::Defaults();
    // Slots count from 0 and the dialog's fields from 1: slot 6 is "name7". Five bytes are four
    // characters and the terminator.
    std::memcpy(names.Slot(6), "Caf\xE9", 5);
    panel->Core().OnNamesReply(names.bytes);
    ASSERT_EQ(panel->Widgets().channelButtons[6]->text(), QString::fromLatin1("Caf\xE9"));

    QString shown;
    Answer<dialogs::ChannelNamesDialog>([&](dialogs::ChannelNamesDialog& d) {
        shown = d.findChild<QLineEdit*>("name7")->text();
        d.findChild<QLineEdit*>("name1")->setText(QString::fromUtf8("Amp \xE7\x81\xAF"));
        ClickOk(d);
    });
    panel->Widgets().editButton->click();
    EXPECT_EQ(shown, QString::fromLatin1("Caf\xE9"));
    // Only slot 0 may differ, so the untouched E9 in slot 6 must not turn into C3 A9. The new name
    // takes 4 + 3 bytes and a terminator, hence the 8 below.
    protocol::ChannelNames expected = names;
    std::memcpy(expected.Slot(0), "Amp \xE7\x81\xAF", 8);
    EXPECT_EQ(panel->Core().ChannelNames(), expected);
    EXPECT_EQ(panel->Widgets().channelButtons[0]->text(), QString::fromUtf8("Amp \xE7\x81\xAF"));
}

TEST_F(WindowDialogsTest, SpinArrowsStepTheirDelayByOne) {
    controls::UpDownControl* spin = panel->Widgets().delaySpins[2];
    QLineEdit* edit = panel->Widgets().delayEdits[2];
    const QPoint up(spin->width() / 2, 2);
    const QPoint down(spin->width() / 2, spin->height() - 3);
    // The delay starts at 0, so this first click down checks the lower end of the range; 300
    // further on checks the upper end.
    QTest::mouseClick(spin, Qt::LeftButton, {}, down);
    EXPECT_EQ(edit->text(), "0");
    QTest::mouseClick(spin, Qt::LeftButton, {}, up);
    QTest::mouseClick(spin, Qt::LeftButton, {}, up);
    EXPECT_EQ(edit->text(), "2");
    QTest::mouseClick(spin, Qt::LeftButton, {}, down);
    EXPECT_EQ(edit->text(), "1");
    edit->setText("300");
    QTest::mouseClick(spin, Qt::LeftButton, {}, up);
    EXPECT_EQ(edit->text(), "300");
    EXPECT_EQ(panel->Widgets().delayEdits[1]->text(), "0");  // its neighbours stay
    EXPECT_EQ(panel->Widgets().delayEdits[3]->text(), "0");
}

}  // namespace
