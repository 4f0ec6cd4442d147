/*
 * Shows one unit's name, addresses, MAC and version, and writes the editable ones back on OK. The
 * constructor places the widgets with empty labels; OnInitDialog sets the label texts, fits the
 * left column to them and fills the fields from the unit EditUnit was given. OnOk stores the name
 * and the three addresses through the same pointer, so the unit must stay alive for the whole run.
 */
#include "DeviceInfoDialog.h"

#include "StaticText.h"
#include "controls/DialogUnits.h"
#include "controls/IpAddressControl.h"
#include "controls/SkinButton.h"

#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <array>
#include <utility>

namespace quarventa::dialogs {

namespace {

const QColor kButtonFace(179, 200, 200);

controls::SkinButton* MakeButton(QWidget* parent, const char* name, const char* text, QRect place) {
    auto* button = new controls::SkinButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(QString::fromLatin1(text));
    button->setGeometry(place);
    return button;
}

controls::IpAddressControl* MakeAddress(QWidget* parent, const char* name, QRect place) {
    auto* control = new controls::IpAddressControl(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(place);
    return control;
}

// A read-only edit still lets the operator select and copy its text, as with the MAC and the
// version.
QLineEdit* MakeEdit(QWidget* parent, const char* name, QRect place, bool readOnly) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(place);
    edit->setReadOnly(readOnly);
    return edit;
}

constexpr int kLabelGap = 4;  // between a label and its field
// FitBeside moves no label further left than this.
constexpr int kLabelMargin = 2;

// The widest a label can be when it starts at the margin and ends at the gap: a field at x = 75
// leaves 75 - 4 - 2 = 69 pixels.
int Room(const QWidget* field) {
    return field->x() - kLabelGap - kLabelMargin;
}

// The labels on the left have 40 dialog units before their fields; where the words are wider
// than that, all four take a smaller size together, so each shows whole, on one line.
void FitBeside(const std::array<std::pair<QLabel*, const QWidget*>, 4>& pairs) {
    // The first label's font stands for all four. Its size has to be set in pixels: a font set in
    // points reports a pixelSize of -1, and the loop below would not shrink it.
    QFont font = pairs[0].first->font();
    const auto fits = [&](const QFont& f) {
        const QFontMetrics metrics(f);
        return std::all_of(pairs.begin(), pairs.end(), [&](const auto& pair) {
            return metrics.horizontalAdvance(pair.first->text()) + 2 <= Room(pair.second);
        });
    };
    // A font of 12 pixels is tried at 12, 11, 10 and 9. At 9 the loop ends whether or not the
    // texts fit, so the size stays valid.
    while (!fits(font) && font.pixelSize() > 9) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    for (auto [label, field] : pairs) {
        label->setFont(font);
        label->setWordWrap(false);
        const int width = QFontMetrics(font).horizontalAdvance(label->text()) + 2;
        const int right = field->x() - kLabelGap;
        const QRect place = label->geometry();
        // The label ends at the gap and moves left only as far as its text needs. With right = 71
        // and a label at 15, a text width of 60 moves it to 11, while a width of 40 leaves it at
        // 15. As left never grows and the label never narrows, a further run with the same texts
        // and font changes nothing.
        const int left = std::min(place.left(), std::max(kLabelMargin, right - width));
        label->setGeometry(left, place.top(), std::max(place.width(), right - left),
                           place.height());
    }
}

}  // namespace

DeviceInfoDialog::DeviceInfoDialog(QWidget* parent)
    : SkinDialog(kClientSize, 24, KeyPolicy::EnterMovesFocus, parent) {
    QWidget* c = Client();
    // Template order, which is also the tab order.
    m_okButton = MakeButton(c, "ok", "OK", controls::TemplateRect(235, 125, 39, 16));
    m_cancelButton = MakeButton(c, "cancel", "CANCEL", controls::TemplateRect(281, 125, 39, 16));
    m_ipAddress = MakeAddress(c, "ip", controls::TemplateRect(50, 40, 100, 20));
    m_ipLabel = MakeStaticText(c, "ipLabel", QString(), controls::TemplateRect(10, 44, 29, 8));
    m_subnetMask = MakeAddress(c, "mask", controls::TemplateRect(50, 65, 100, 20));
    m_maskLabel = MakeStaticText(c, "maskLabel", QString(), controls::TemplateRect(10, 69, 37, 8));
    m_gateway = MakeAddress(c, "gateway", controls::TemplateRect(50, 90, 100, 20));
    m_gatewayLabel =
        MakeStaticText(c, "gatewayLabel", QString(), controls::TemplateRect(10, 94, 37, 8));
    m_name = MakeEdit(c, "name", controls::TemplateRect(200, 40, 120, 20), false);
    m_nameLabel = MakeStaticText(c, "nameLabel", QString(), controls::TemplateRect(160, 45, 37, 8));
    m_versionLabel =
        MakeStaticText(c, "versionLabel", QString(), controls::TemplateRect(160, 94, 37, 8));
    m_macLabel = MakeStaticText(c, "macLabel", QString(), controls::TemplateRect(10, 120, 33, 8));
    m_mac = MakeEdit(c, "mac", controls::TemplateRect(50, 120, 100, 14), true);
    m_version = MakeEdit(c, "version", controls::TemplateRect(200, 92, 120, 14), true);

    connect(m_okButton, &QAbstractButton::clicked, this, &DeviceInfoDialog::OnOk);
    connect(m_cancelButton, &QAbstractButton::clicked, this, [this] { done(kIdCancel); });
}

int DeviceInfoDialog::EditUnit(DeviceFields* unit) {
    // Replaces the last run's pointer, null included, before OnInitDialog and OnOk look at it.
    m_unit = unit;
    return Run();
}

void DeviceInfoDialog::OnInitDialog() {
    setWindowTitle(QStringLiteral("Device information"));
    m_ipLabel->setText(QStringLiteral("IP addr"));
    m_maskLabel->setText(QStringLiteral("Subnet mask"));
    m_gatewayLabel->setText(QStringLiteral("Gateway addr"));
    m_macLabel->setText(QStringLiteral("MAC addr"));
    m_nameLabel->setText(QStringLiteral("Name"));
    m_versionLabel->setText(QStringLiteral("Version"));
    // Has to follow the texts above, since the fit measures them. The name and version labels
    // stand in the right column and keep their template places.
    FitBeside({{{m_ipLabel, m_ipAddress},
                {m_maskLabel, m_subnetMask},
                {m_gatewayLabel, m_gateway},
                {m_macLabel, m_mac}}});
    SetTitle(QStringLiteral("Device ip address"));
    m_okButton->SetFaceColor(kButtonFace);
    m_cancelButton->SetFaceColor(kButtonFace);
    // Every run starts from the unit it is given, never from what the last run left.
    ClearFields();
    if (m_unit != nullptr) {
        LoadFields(*m_unit);
    }
}

// Covers the same six fields as LoadFields. A field added there but not here would show an earlier
// unit's value in a run with a null unit.
void DeviceInfoDialog::ClearFields() {
    m_ipAddress->ClearAddress();
    m_subnetMask->ClearAddress();
    m_gateway->ClearAddress();
    m_mac->clear();
    m_name->clear();
    m_version->clear();
}

void DeviceInfoDialog::LoadFields(const DeviceFields& unit) {
    m_ipAddress->SetAddress(unit.ipAddress);
    m_subnetMask->SetAddress(unit.subnetMask);
    m_gateway->SetAddress(unit.gateway);
    m_mac->setText(unit.mac);
    m_name->setText(unit.name);
    m_version->setText(unit.version);
}

void DeviceInfoDialog::OnOk() {
    if (m_unit != nullptr) {
        // Whole, as typed: what fits the unit's field is for the panel to decide.
        m_unit->name = m_name->text();
        m_unit->ipAddress = m_ipAddress->GetAddress();
        m_unit->subnetMask = m_subnetMask->GetAddress();
        m_unit->gateway = m_gateway->GetAddress();
    }
    // Last, so the unit is complete when the run ends. The MAC and version are not stored, as
    // their edits are read-only.
    done(kIdOk);
}

}  // namespace quarventa::dialogs
