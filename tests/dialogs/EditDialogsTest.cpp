#include "dialogs/ChannelNamesDialog.h"
#include "dialogs/DeviceInfoDialog.h"

#include "DialogTestSupport.h"
#include "controls/IpAddressControl.h"
#include "controls/SkinButton.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <cstring>

namespace quarventa::dialogs {
namespace {

using testing::Find;
using testing::GuiTest;
using testing::kStillOpen;
using testing::RunDriven;

void SetField(std::array<uint8_t, 32>& field, std::string_view text, uint8_t filler) {
    field.fill(filler);
    std::memcpy(field.data(), text.data(), text.size());
    field[text.size()] = 0;
}

// A slot whose name has leftover bytes behind its terminator, to see they are kept.
protocol::UnitInfo SampleUnit() {
    protocol::UnitInfo unit;
    SetField(unit.name, "Rack A", 0xEE);
    SetField(unit.version, "V2.03", 0x00);
    unit.ipAddress = 0xC0A8010Au;
    unit.subnetMask = 0xFFFFFF00u;
    unit.gateway = 0xC0A80101u;
    unit.mac = {0x00, 0x1A, 0x0B, 0xC4, 0xFF, 0x09};
    unit.idCode = 3;
    return unit;
}

std::string NameBytes(const protocol::UnitInfo& unit) {
    return std::string(reinterpret_cast<const char*>(unit.name.data()), unit.name.size());
}

void ClickNamed(QWidget& dialog, const char* name) {
    QTest::mouseClick(Find<QWidget>(dialog, name), Qt::LeftButton, {}, QPoint(5, 5));
}

void Retype(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

class DeviceInfoDialogTest : public GuiTest {
  protected:
    int Edit(protocol::UnitInfo* slot, const std::function<void(SkinDialog&)>& drive) {
        return RunDriven([&] { return dialog.EditUnit(slot); }, drive);
    }
    DeviceInfoDialog dialog;
};

TEST_F(DeviceInfoDialogTest, ShowsTheSlot) {
    protocol::UnitInfo unit = SampleUnit();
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
            EXPECT_LT(Find<QLabel>(d, label)->geometry().right(), Find<QWidget>(d, field)->x())
                << label;
        }
        EXPECT_EQ(Find<controls::SkinButton>(d, "ok")->FaceColor(), QColor(179, 200, 200));
        EXPECT_EQ(Find<controls::SkinButton>(d, "cancel")->FaceColor(), QColor(179, 200, 200));
        EXPECT_EQ(Find<QWidget>(d, "ok")->geometry(), QRect(353, 188, 58, 24));
        EXPECT_EQ(Find<QWidget>(d, "ip")->geometry(), QRect(75, 60, 150, 30));
    });
}

struct OkCase {
    const char* name;
    std::function<void(SkinDialog&)> edit;
    std::function<void(protocol::UnitInfo&)> expect;  // applied to the original slot
};

TEST_F(DeviceInfoDialogTest, OkStoresTheEdits) {
    const std::string forty(40, 'n');
    const OkCase cases[] = {
        {"unchanged", [](SkinDialog&) {}, [](protocol::UnitInfo&) {}},
        {"40-byte name keeps 31 bytes and a terminator",
         [&](SkinDialog& d) { Retype(Find<QLineEdit>(d, "name"), QString::fromStdString(forty)); },
         [&](protocol::UnitInfo& u) {
             std::memcpy(u.name.data(), forty.data(), 31);
             u.name[31] = 0;
         }},
        {"short name keeps the bytes behind its terminator",
         [](SkinDialog& d) { Retype(Find<QLineEdit>(d, "name"), "ab"); },
         [](protocol::UnitInfo& u) {
             u.name[0] = 'a';
             u.name[1] = 'b';
             u.name[2] = 0;
         }},
        {"empty name", [](SkinDialog& d) { Retype(Find<QLineEdit>(d, "name"), ""); },
         [](protocol::UnitInfo& u) { u.name[0] = 0; }},
        {"a cut never splits a character",
         [](SkinDialog& d) { Find<QLineEdit>(d, "name")->setText(QString(11, QChar(0x706F))); },
         [](protocol::UnitInfo& u) {
             for (int i = 0; i < 10; ++i) {
                 std::memcpy(u.name.data() + 3 * i, "\xE7\x81\xAF", 3);
             }
             u.name[30] = 0;
         }},
        {"blank address control stores 0",
         [](SkinDialog& d) { Find<controls::IpAddressControl>(d, "gateway")->ClearAddress(); },
         [](protocol::UnitInfo& u) { u.gateway = 0; }},
        {"typed address, blank fields as 0",
         [](SkinDialog& d) {
             auto* ip = Find<controls::IpAddressControl>(d, "ip");
             ip->ClearAddress();
             QTest::mouseClick(ip->Field(0), Qt::LeftButton);
             testing::TypeIntoFocus("10.1");
         },
         [](protocol::UnitInfo& u) { u.ipAddress = 0x0A010000u; }},
    };
    for (const OkCase& c : cases) {
        SCOPED_TRACE(c.name);
        protocol::UnitInfo slot = SampleUnit();
        const int code = Edit(&slot, [&](SkinDialog& d) {
            c.edit(d);
            ClickNamed(d, "ok");
        });
        EXPECT_EQ(code, SkinDialog::kIdOk);
        protocol::UnitInfo expected = SampleUnit();
        c.expect(expected);
        EXPECT_EQ(NameBytes(slot), NameBytes(expected));
        EXPECT_EQ(slot, expected);
    }
}

TEST_F(DeviceInfoDialogTest, NamesThatAreNotUtf8SurviveUnchanged) {
    protocol::UnitInfo slot = SampleUnit();
    SetField(slot.name, "Caf\xE9 \xFE", 0x55);
    const protocol::UnitInfo before = slot;
    QString shown;
    Edit(&slot, [&](SkinDialog& d) {
        shown = Find<QLineEdit>(d, "name")->text();
        ClickNamed(d, "ok");
    });
    EXPECT_EQ(shown, QString::fromLatin1("Caf\xE9 \xFE"));
    EXPECT_EQ(slot, before);
}

TEST_F(DeviceInfoDialogTest, OnlyOkChangesTheSlot) {
    const std::pair<const char*, std::function<void(SkinDialog&)>> endings[] = {
        {"cancel", [](SkinDialog& d) { ClickNamed(d, "cancel"); }},
        {"close", [](SkinDialog& d) { ClickNamed(d, "close"); }},
        {"enter in the name moves on and stores nothing",
         [](SkinDialog& d) {
             QTest::keyClick(Find<QLineEdit>(d, "name"), Qt::Key_Return);
             EXPECT_EQ(QApplication::focusWidget()->objectName(), "mac");
         }},
        {"escape",
         [](SkinDialog&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }},
    };
    for (const auto& [name, ending] : endings) {
        SCOPED_TRACE(name);
        protocol::UnitInfo slot = SampleUnit();
        const int code = Edit(&slot, [&](SkinDialog& d) {
            Retype(Find<QLineEdit>(d, "name"), "changed");
            Find<controls::IpAddressControl>(d, "ip")->ClearAddress();
            ending(d);
        });
        EXPECT_NE(code, SkinDialog::kIdOk);
        EXPECT_EQ(slot, SampleUnit());
    }
}

TEST_F(DeviceInfoDialogTest, EachRunShowsItsOwnSlot) {
    protocol::UnitInfo first = SampleUnit();
    protocol::UnitInfo second;
    SetField(second.name, "Other", 0);
    second.ipAddress = 0x0A000005u;
    Edit(&first, [](SkinDialog& d) { ClickNamed(d, "cancel"); });
    Edit(&second, [](SkinDialog& d) {
        EXPECT_EQ(Find<QLineEdit>(d, "name")->text(), "Other");
        EXPECT_EQ(Find<QLineEdit>(d, "version")->text(), "");
        EXPECT_EQ(Find<controls::IpAddressControl>(d, "ip")->WindowText(), "10.0.0.5");
        EXPECT_EQ(Find<controls::IpAddressControl>(d, "mask")->WindowText(), "0.0.0.0");
    });
    // No slot: empty fields, OK stores nothing and still ends with OK.
    const int code = Edit(nullptr, [](SkinDialog& d) {
        EXPECT_EQ(Find<QLineEdit>(d, "name")->text(), "");
        EXPECT_TRUE(Find<controls::IpAddressControl>(d, "ip")->IsBlank());
        ClickNamed(d, "ok");
    });
    EXPECT_EQ(code, SkinDialog::kIdOk);
}

class ChannelNamesDialogTest : public GuiTest {
  protected:
    static int Edit(protocol::ChannelNames* names, const std::function<void(SkinDialog&)>& drive) {
        ChannelNamesDialog dialog;
        return RunDriven([&] { return dialog.EditNames(names); }, drive);
    }
    static QLineEdit* NameEdit(SkinDialog& d, int channel) {
        return Find<QLineEdit>(d, QStringLiteral("name%1").arg(channel).toLatin1().constData());
    }
    // Defaults with junk behind slot 2's terminator.
    static protocol::ChannelNames Sample() {
        protocol::ChannelNames names = protocol::ChannelNames::Defaults();
        std::memset(names.Slot(2) + 4, 0x77, 12);
        return names;
    }
    static void SetSlot(protocol::ChannelNames& names, int slot, std::string_view bytes) {
        std::memset(names.Slot(slot), 0, protocol::ChannelNames::kSlotSize);
        std::memcpy(names.Slot(slot), bytes.data(), bytes.size());
    }
};

TEST_F(ChannelNamesDialogTest, ShowsTheNames) {
    protocol::ChannelNames names = Sample();
    SetSlot(names, 4, "\xE7\x81\xAF");
    SetSlot(names, 5, "Caf\xE9");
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

TEST_F(ChannelNamesDialogTest, OkWritesEveryNonEmptyEdit) {
    protocol::ChannelNames names = Sample();
    SetSlot(names, 6, "Caf\xE9");
    const int code = Edit(&names, [](SkinDialog& d) {
        Retype(NameEdit(d, 1), QString(40, 'x'));
        Retype(NameEdit(d, 2), "");
        NameEdit(d, 4)->setText(QString(6, QChar(0x706F)));  // 18 bytes
        Retype(NameEdit(d, 8), "Fog machine");
        ClickNamed(d, "ok");
    });
    EXPECT_EQ(code, SkinDialog::kIdOk);
    protocol::ChannelNames expected = Sample();
    SetSlot(expected, 0, std::string(15, 'x'));
    // Slot 1 keeps "CH2"; slot 2 is written back unchanged and re-zeroed behind its text.
    SetSlot(expected, 2, "CH3");
    SetSlot(expected, 3, "\xE7\x81\xAF\xE7\x81\xAF\xE7\x81\xAF\xE7\x81\xAF\xE7\x81\xAF");
    SetSlot(expected, 6, "Caf\xE9");
    SetSlot(expected, 7, "Fog machine");
    EXPECT_EQ(names.bytes, expected.bytes);
}

TEST_F(ChannelNamesDialogTest, OnlyOkChangesTheBlock) {
    const std::pair<const char*, std::function<void(SkinDialog&)>> endings[] = {
        {"cancel", [](SkinDialog& d) { ClickNamed(d, "cancel"); }},
        {"close", [](SkinDialog& d) { ClickNamed(d, "close"); }},
        {"enter", [](SkinDialog& d) { QTest::keyClick(NameEdit(d, 1), Qt::Key_Return); }},
        {"escape", [](SkinDialog& d) { QTest::keyClick(NameEdit(d, 1), Qt::Key_Escape); }},
    };
    for (const auto& [name, ending] : endings) {
        SCOPED_TRACE(name);
        protocol::ChannelNames names = Sample();
        const int code = Edit(&names, [&](SkinDialog& d) {
            Retype(NameEdit(d, 1), "Renamed");
            ending(d);
        });
        EXPECT_NE(code, SkinDialog::kIdOk);
        EXPECT_EQ(names.bytes, Sample().bytes);
    }
    const int code = Edit(nullptr, [](SkinDialog& d) {
        EXPECT_EQ(NameEdit(d, 1)->text(), "");
        ClickNamed(d, "ok");
    });
    EXPECT_EQ(code, SkinDialog::kIdOk);
}

}  // namespace
}  // namespace quarventa::dialogs
