/*
 * Shows a fixed text in a read-only edit above an OK button. The constructor builds the widgets,
 * ManualText gives the text as stored, with CR LF line ends, and OnInitDialog puts it into the
 * edit with plain LF ends.
 */
#include "ManualDialog.h"

#include "controls/DialogUnits.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace quarventa::dialogs {

namespace {

constexpr char kManualText[] =
    "UDP port:1203\r\n"
    "---------------------------------------\r\n"
    "system open:ALL_OPEN<CR>\r\n"
    "system close:ALL_CLOSE<CR>\r\n"
    "---------------------------------------\r\n"
    "Emergency Close:EMG_CLOSE<CR>\r\n"
    "---------------------------------------\r\n"
    "Channel control:\r\n"
    "Channel open:CH_ON [ID=01][1]<CR>\r\n"
    "Channel close:CH_OFF [ID=01][1]<CR>\r\n"
    "---------------------------------------\r\n"
    "Get status information:\r\n"
    "GET_STATUS [ID=01]<CR>\r\n"
    "\r\n"
    "RS485 baud:115200\r\n";

}  // namespace

std::string_view ManualText() {
    // The -1 leaves out the terminating zero that sizeof counts. The view points into a static
    // array, so it stays valid after the call.
    return {kManualText, sizeof kManualText - 1};
}

ManualDialog::ManualDialog(QWidget* parent)
    : SkinDialog(kClientSize, 24, KeyPolicy::Standard, parent) {
    SetTitle(QStringLiteral("User's manual"));
    setWindowTitle(QStringLiteral("User's manual"));
    auto* ok = new QPushButton(QStringLiteral("OK"), Client());
    m_okButton = ok;  // the close button follows it, as in the template
    ok->setObjectName(QStringLiteral("ok"));
    ok->setGeometry(controls::TemplateRect(250, 200, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &SkinDialog::accept);

    m_text = new QPlainTextEdit(Client());
    m_text->setObjectName(QStringLiteral("text"));
    m_text->setGeometry(controls::TemplateRect(25, 30, 275, 160));
    m_text->setReadOnly(true);
    // Tab moves on to the next widget, so the keyboard can leave the text.
    m_text->setTabChangesFocus(true);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

void ManualDialog::OnInitDialog() {
    // The edit keeps lines apart by itself; CR LF would show as extra breaks.
    QString text =
        QString::fromLatin1(ManualText().data(), static_cast<qsizetype>(ManualText().size()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Replaces the whole content, so a repeated call does not add the text twice.
    m_text->setPlainText(text);
}

}  // namespace quarventa::dialogs
