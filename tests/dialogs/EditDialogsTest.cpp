/*
 * Runs the device-information and channel-names dialogs and checks what they show and what they
 * hand back. Each test passes a callback that acts as the operator from inside the dialog's modal
 * loop, finding widgets by object name; the end code and the caller's data are examined after the
 * loop has ended. The rule both halves share is that the caller's data changes on OK alone, and
 * that a null pointer is accepted and shows empty fields. A callback that leaves the dialog open
 * gets the end code kStillOpen.
 */
#include "dialogs/ChannelNamesDialog.h"
#include "dialogs/DeviceInfoDialog.h"

#include "DialogTestSupport.h"
#include "controls/IpAddressControl.h"
#include "controls/SkinButton.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace quarventa::dialogs {
namespace {

using testing::Find;
using testing::GuiTest;
using testing::kStillOpen;
using testing::RunDriven;

// The addresses are held with the first octet in the highest byte: 0xC0A8010A is 192.168.1.10.
DeviceFields SampleUnit() {
    return {"Rack A", 0xC0A8010Au, 0xFFFFFF00u, 0xC0A80101u, "00-1A-0B-C4-FF-09", "V2.03"};
}

// The point is relative to the widget, so it must be larger than 5 by 5 pixels to be hit. Looking
// it up as a plain QWidget lets one helper serve buttons of different classes.
void ClickNamed(QWidget& dialog, const char* name) {
    QTest::mouseClick(Find<QWidget>(dialog, name), Qt::LeftButton, {}, QPoint(5, 5));
}

// Goes through real key events, so the edit's own input handling takes part. Delete has already
// emptied the field before typing starts, so an empty text leaves it empty.
void Retype(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

class DeviceInfoDialogTest : public GuiTest {
  protected:
    // The unit is passed on as it is, null included. The drive callback runs before this returns,
    // so it may capture the caller's locals by reference.
    int Edit(DeviceFields* unit, const std::function<void(SkinDialog&)>& drive) {
        return RunDriven([&] { return dialog.EditUnit(unit); }, drive);
    }
    // Shared by all the runs of one test, so values left over from an earlier run would show up in
    // the next.
    DeviceInfoDialog dialog;
};

TEST_F(DeviceInfoDialogTest, ShowsTheUnit) {
    DeviceFields unit = SampleUnit();
    Edit(&unit, [](SkinDialog& d) {
        EXPECT_EQ(d.Title(), "Device ip address");
        EXPECT_EQ(d.windowTitle(), "Device information");
        EXPECT_EQ(Find<QLineEdit>(d, "name")->text(), "Rack A");
        EXPECT_EQ(Find<QLineEdit>(d, "version")->text(), "V2.03");
        EXPECT_EQ(Find<QLineEdit>(d, "mac")->text(), "00-1A-0B-C4-FF-09");
        EXPECT_TRUE(Find<QLineEdit>(d, "mac")->isReadOnly());
        EXPECT_TRUE(Find<QLineEdit>(d, "version")->isReadOnly());
        EXPECT_EQ(Find<controls::IpAddressControl>(d, "ip")->WindowText(), "192.168.1.10");
        EXPECT_EQ(Find<controls::IpAddressControl>(d, "mask")->GetAddress(), 0xFFFFFF00u);
        EXPECT_EQ(Find<controls::IpAddressControl>(d, "gateway")->GetAddress(), 0xC0A80101u);
        const std::pair<const char*, const char*> labels[] = {{"ipLabel", "IP addr"},
                                                              {"maskLabel", "Subnet mask"},
                                                              {"gatewayLabel", "Gateway addr"},
                                                              {"macLabel", "MAC addr"},
                                                              {"nameLabel", "Name"},
                                                              {"versionLabel", "Version"}};
        for (auto [name, text] : labels) {
            SCOPED_TRACE(name);
            const QLabel* label = Find<QLabel>(d, name);
            EXPECT_EQ(label->text(), text);
            // Shown whole, on the one line its box has room for.
            const QFontMetrics metrics = label->fontMetrics();
            // Measured with the label's own font, so the check follows whatever font the test
            // machine provides.
            EXPECT_GE(label->contentsRect().width(), metrics.horizontalAdvance(text));
            EXPECT_LT(label->height(), 2 * metrics.lineSpacing());
        }
        // ... and clear of the fields they name.
        const std::pair<const char*, const char*> beside[] = {{"ipLabel", "ip"},
                                                              {"maskLabel", "mask"},
                                                              {"gatewayLabel", "gateway"},
                                                              {"macLabel", "mac"},
                                                              {"nameLabel", "name"}};
        for (auto [label, field] : beside) {
            // QRect::right() is the last pixel inside the label, so strictly less means that the
            // two do not share a column.
            EXPECT_LT(Find<QLabel>(d, label)->geometry().right(), Find<QWidget>(d, field)->x())
                << label;
        }
        EXPECT_EQ(Find<controls::SkinButton>(d, "ok")->FaceColor(), QColor(179, 200, 200));
        EXPECT_EQ(Find<controls::SkinButton>(d, "cancel")->FaceColor(), QColor(179, 200, 200));
        EXPECT_EQ(Find<QWidget>(d, "ok")->geometry(), QRect(353, 188, 58, 24));
        EXPECT_EQ(Find<QWidget>(d, "ip")->geometry(), QRect(75, 60, 150, 30));
    });
}

// One way of editing the unit, paired with the change it should make. Fields that expect leaves
// alone must come back with their sample values.
struct OkCase {
    const char* name;
    std::function<void(SkinDialog&)> edit;
    std::function<void(DeviceFields&)> expect;  // applied to the original fields
};

// The fields come back as the operator left them; what fits a unit's name field, and which
// bytes stand for the text, is for the panel to decide.
TEST_F(DeviceInfoDialogTest, OkStoresTheEdits) {
    const QString forty(40, 'n');
    const OkCase cases[] = {
        {"unchanged", [](SkinDialog&) {}, [](DeviceFields&) {}},
        {"40-character name, whole",
         [&](SkinDialog& d) { Retype(Find<QLineEdit>(d, "name"), forty); },
         [&](DeviceFields& u) { u.name = forty; }},
        {"short name", [](SkinDialog& d) { Retype(Find<QLineEdit>(d, "name"), "ab"); },
         [](DeviceFields& u) { u.name = "ab"; }},
        {"empty name", [](SkinDialog& d) { Retype(Find<QLineEdit>(d, "name"), ""); },
         [](DeviceFields& u) { u.name.clear(); }},
        {"wide characters",
         [](SkinDialog& d) { Find<QLineEdit>(d, "name")->setText(QString(11, QChar(0x706F))); },
         [](DeviceFields& u) { u.name = QString(11, QChar(0x706F)); }},
        {"blank address control stores 0",
         [](SkinDialog& d) { Find<controls::IpAddressControl>(d, "gateway")->ClearAddress(); },
         [](DeviceFields& u) { u.gateway = 0; }},
        {"typed address, blank fields as 0",
         [](SkinDialog& d) {
             auto* ip = Find<controls::IpAddressControl>(d, "ip");
             ip->ClearAddress();
             // Typing goes to whichever widget has the focus, so the first octet is clicked first.
             // The dot must carry the input on to the second octet: "10.1" gives 10, 1 and two
             // blanks, stored as 0x0A010000.
             QTest::mouseClick(ip->Field(0), Qt::LeftButton);
             testing::TypeIntoFocus("10.1");
         },
         [](DeviceFields& u) { u.ipAddress = 0x0A010000u; }},
    };
    for (const OkCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh unit for each case, so no edit carries over into the next one.
        DeviceFields unit = SampleUnit();
        const int code = Edit(&unit, [&](SkinDialog& d) {
            c.edit(d);
            ClickNamed(d, "ok");
        });
        EXPECT_EQ(code, SkinDialog::kIdOk);
        DeviceFields expected = SampleUnit();
        c.expect(expected);
        // Compared ahead of the whole record so that a wrong name is reported as such; the second
        // check covers the remaining fields.
        EXPECT_EQ(unit.name, expected.name);
        EXPECT_EQ(unit, expected);
    }
}

// The panel shows a name that is not UTF-8 byte by byte as Latin-1; left alone, the same text
// comes back, so the panel keeps the bytes.
TEST_F(DeviceInfoDialogTest, NamesThatAreNotUtf8SurviveUnchanged) {
    DeviceFields unit = SampleUnit();
    unit.name = QString::fromLatin1("Caf\xE9 \xFE");
    const DeviceFields before = unit;
    QString shown;
    // The text is copied out while the dialog is open and checked after the run, together with
    // what was stored.
    Edit(&unit, [&](SkinDialog& d) {
        shown = Find<QLineEdit>(d, "name")->text();
        ClickNamed(d, "ok");
    });
    EXPECT_EQ(shown, QString::fromLatin1("Caf\xE9 \xFE"));
    EXPECT_EQ(unit, before);
}

TEST_F(DeviceInfoDialogTest, OnlyOkChangesTheUnit) {
    const std::pair<const char*, std::function<void(SkinDialog&)>> endings[] = {
        {"cancel", [](SkinDialog& d) { ClickNamed(d, "cancel"); }},
        {"close", [](SkinDialog& d) { ClickNamed(d, "close"); }},
        {"enter in the name moves on and stores nothing",
         [](SkinDialog& d) {
             // Return leaves the dialog open here, so the run ends with kStillOpen, which also
             // counts as not OK below.
             QTest::keyClick(Find<QLineEdit>(d, "name"), Qt::Key_Return);
             EXPECT_EQ(QApplication::focusWidget()->objectName(), "mac");
         }},
        {"escape",
         [](SkinDialog&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }},
    };
    for (const auto& [name, ending] : endings) {
        SCOPED_TRACE(name);
        DeviceFields unit = SampleUnit();
        // clang 14 takes no structured binding into a lambda by [&] alone.
        const int code = Edit(&unit, [&, &ending = ending](SkinDialog& d) {
            // Both a text field and an address are changed before each ending, so a dialog that
            // stored edits as they were made would be caught.
            Retype(Find<QLineEdit>(d, "name"), "changed");
            Find<controls::IpAddressControl>(d, "ip")->ClearAddress();
            ending(d);
        });
        EXPECT_NE(code, SkinDialog::kIdOk);
        EXPECT_EQ(unit, SampleUnit());
    }
}

TEST_F(DeviceInfoDialogTest, EachRunShowsItsOwnUnit) {
    DeviceFields first = SampleUnit();
    // Keeps its defaults apart from name and address, which is why version is expected empty and
    // the mask zero below.
    DeviceFields second;
    second.name = "Other";
    second.ipAddress = 0x0A000005u;
    Edit(&first, [](SkinDialog& d) { ClickNamed(d, "cancel"); });
    Edit(&second, [](SkinDialog& d) {
        EXPECT_EQ(Find<QLineEdit>(d, "name")->text(), "Other");
        EXPECT_EQ(Find<QLineEdit>(d, "version")->text(), "");
        EXPECT_EQ(Find<controls::IpAddressControl>(d, "ip")->WindowText(), "10.0.0.5");
        EXPECT_EQ(Find<controls::IpAddressControl>(d, "mask")->WindowText(), "0.0.0.0");
    });
    // No unit: empty fields, OK stores nothing and still ends with OK.
    const int code = Edit(nullptr, [](SkinDialog& d) {
        EXPECT_EQ(Find<QLineEdit>(d, "name")->text(), "");
        EXPECT_TRUE(Find<controls::IpAddressControl>(d, "ip")->IsBlank());
        ClickNamed(d, "ok");
    });
    EXPECT_EQ(code, SkinDialog::kIdOk);
}

class ChannelNamesDialogTest : public GuiTest {
  protected:
    using Names = ChannelNamesDialog::Names;
    // Builds a new dialog for each run, unlike the device fixture, so nothing can carry over
    // between runs here.
    static int Edit(Names* names, const std::function<void(SkinDialog&)>& drive) {
        ChannelNamesDialog dialog;
        return RunDriven([&] { return dialog.EditNames(names); }, drive);
    }
    static QLineEdit* NameEdit(SkinDialog& d, int channel) {
        // Channels count from 1 in the object names but from 0 in Names, so channel 5 is names[4].
        // The temporary byte array lives until the full expression ends, which keeps the pointer
        // valid during the lookup.
        return Find<QLineEdit>(d, QStringLiteral("name%1").arg(channel).toLatin1().constData());
    }
    static Names Sample() { return {"CH1", "CH2", "CH3", "CH4", "CH5", "CH6", "CH7", "CH8"}; }
};

TEST_F(ChannelNamesDialogTest, ShowsTheNames) {
    Names names = Sample();
    names[4] = QString(QChar(0x706F));
    names[5] = QString::fromLatin1("Caf\xE9");
    Edit(&names, [](SkinDialog& d) {
        EXPECT_EQ(d.Title(), "Setup channel name");
        EXPECT_EQ(NameEdit(d, 1)->text(), "CH1");
        EXPECT_EQ(NameEdit(d, 3)->text(), "CH3");
        EXPECT_EQ(NameEdit(d, 5)->text(), QString(QChar(0x706F)));
        EXPECT_EQ(NameEdit(d, 6)->text(), QString::fromLatin1("Caf\xE9"));
        EXPECT_EQ(Find<QLabel>(d, "label8")->text(), "CH8:");
        EXPECT_EQ(NameEdit(d, 6)->geometry().top(), 159);  // the one 16-unit step
        EXPECT_EQ(QApplication::focusWidget()->objectName(), "cancel");
    });
}

// Every edit comes back as it stands, an emptied one too: the panel keeps a channel's name
// for an empty edit, and cuts the others to fit.
TEST_F(ChannelNamesDialogTest, OkHandsBackEveryEdit) {
    Names names = Sample();
    // Channel 7 is never touched in the dialog, so this checks that a Latin-1 name passes through
    // OK unaltered next to edited ones.
    names[6] = QString::fromLatin1("Caf\xE9");
    const int code = Edit(&names, [](SkinDialog& d) {
        Retype(NameEdit(d, 1), QString(40, 'x'));
        Retype(NameEdit(d, 2), "");
        // Set directly instead of typed, since these characters have no simple key presses.
        NameEdit(d, 4)->setText(QString(6, QChar(0x706F)));
        Retype(NameEdit(d, 8), "Fog machine");
        ClickNamed(d, "ok");
    });
    EXPECT_EQ(code, SkinDialog::kIdOk);
    // Channels 3, 5 and 6 keep their sample names here, so an edit stored under the wrong index
    // would fail the comparison.
    Names expected = Sample();
    expected[0] = QString(40, 'x');
    expected[1] = "";
    expected[3] = QString(6, QChar(0x706F));
    expected[6] = QString::fromLatin1("Caf\xE9");
    expected[7] = "Fog machine";
    EXPECT_EQ(names, expected);
}

TEST_F(ChannelNamesDialogTest, OnlyOkChangesTheNames) {
    const std::pair<const char*, std::function<void(SkinDialog&)>> endings[] = {
        {"cancel", [](SkinDialog& d) { ClickNamed(d, "cancel"); }},
        {"close", [](SkinDialog& d) { ClickNamed(d, "close"); }},
        {"enter", [](SkinDialog& d) { QTest::keyClick(NameEdit(d, 1), Qt::Key_Return); }},
        {"escape", [](SkinDialog& d) { QTest::keyClick(NameEdit(d, 1), Qt::Key_Escape); }},
    };
    for (const auto& [name, ending] : endings) {
        SCOPED_TRACE(name);
        Names names = Sample();
        const int code = Edit(&names, [&, &ending = ending](SkinDialog& d) {
            // The edit comes before the ending, so each case has a pending change to discard.
            Retype(NameEdit(d, 1), "Renamed");
            ending(d);
        });
        EXPECT_NE(code, SkinDialog::kIdOk);
        EXPECT_EQ(names, Sample());
    }
    // With no names to fill or store, the edits start empty and OK still ends with its usual code.
    const int code = Edit(nullptr, [](SkinDialog& d) {
        EXPECT_EQ(NameEdit(d, 1)->text(), "");
        ClickNamed(d, "ok");
    });
    EXPECT_EQ(code, SkinDialog::kIdOk);
}

}  // namespace
}  // namespace quarventa::dialogs
