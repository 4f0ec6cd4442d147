/*
 * Edits eight names that belong to the caller. EditNames keeps the caller's pointer and runs the
 * dialog, OnInitDialog copies the names into the edits, and OnOk alone writes them back. The array
 * is read and written through that pointer, so it must stay alive for the whole run.
 */
#include "ChannelNamesDialog.h"

#include "StaticText.h"
#include "controls/DialogUnits.h"
#include "controls/SkinButton.h"

#include <QLineEdit>

namespace quarventa::dialogs {

namespace {

// Rows in dialog units; the edits step by 15 except once by 16.
constexpr std::array<int, 8> kLabelRows{32, 47, 62, 77, 92, 107, 122, 137};
// The step of 16 is from the fifth edit to the sixth, 90 to 106, so the first five edits start 2
// units above their labels and the last three 1 unit above.
constexpr std::array<int, 8> kEditRows{30, 45, 60, 75, 90, 106, 121, 136};

controls::SkinButton* MakeButton(QWidget* parent, const char* name, const char* text, QRect place) {
    auto* button = new controls::SkinButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(QString::fromLatin1(text));
    button->setGeometry(place);
    return button;
}

}  // namespace

ChannelNamesDialog::ChannelNamesDialog(QWidget* parent)
    : SkinDialog(kClientSize, 23, KeyPolicy::EnterAndEscapeIgnored, parent) {
    SetTitle(QStringLiteral("Setup channel name"));
    setWindowTitle(QStringLiteral("Setup channel name"));
    QWidget* c = Client();
    // Template order, which is also the tab order: Cancel first, so it has the focus at open.
    m_cancelButton = MakeButton(c, "cancel", "Cancel", controls::TemplateRect(120, 175, 40, 15));
    m_okButton = MakeButton(c, "ok", "OK", controls::TemplateRect(75, 175, 40, 15));
    for (std::size_t i = 0; i < kChannels; ++i) {
        const QByteArray labelName = QStringLiteral("label%1").arg(i + 1).toLatin1();
        MakeStaticText(c, labelName.constData(), QStringLiteral("CH%1:").arg(i + 1),
                       controls::TemplateRect(25, kLabelRows[i], 21, 8));
        auto* edit = new QLineEdit(c);
        edit->setObjectName(QStringLiteral("name%1").arg(i + 1));
        edit->setGeometry(controls::TemplateRect(49, kEditRows[i], 70, 12));
        m_edits[i] = edit;
    }
    connect(m_okButton, &QAbstractButton::clicked, this, &ChannelNamesDialog::OnOk);
    // Ends the run without touching m_names, so whatever was typed is dropped.
    connect(m_cancelButton, &QAbstractButton::clicked, this, [this] { done(kIdCancel); });
}

// Its place in the template: after the first name.
QWidget* ChannelNamesDialog::CloseButtonFollows() const {
    return m_edits[0];
}

int ChannelNamesDialog::EditNames(Names* names) {
    // Set before Run, because OnInitDialog and OnOk take no argument and find the names here.
    m_names = names;
    return Run();
}

void ChannelNamesDialog::OnInitDialog() {
    for (std::size_t i = 0; i < kChannels; ++i) {
        // Null names still set each edit, to an empty text, so nothing from an earlier run is left
        // showing.
        m_edits[i]->setText(m_names != nullptr ? (*m_names)[i] : QString());
    }
}

void ChannelNamesDialog::OnOk() {
    if (m_names != nullptr) {
        for (std::size_t i = 0; i < kChannels; ++i) {
            (*m_names)[i] = m_edits[i]->text();
        }
    }
    // Comes after the copying, so the caller finds the new names once the run has ended.
    done(kIdOk);
}

}  // namespace quarventa::dialogs
