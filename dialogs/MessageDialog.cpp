/*
 * Puts one static text and an OK button on the skinned frame and runs the result as a modal box.
 * The constructor only stores the message; OnInitDialog, which Run calls before the box is shown,
 * copies it into the label, so Text() is empty until then.
 */
#include "MessageDialog.h"

#include "StaticText.h"
#include "controls/DialogUnits.h"
#include "controls/SkinButton.h"

#include <QLabel>

namespace quarventa::dialogs {

MessageDialog::MessageDialog(const QString& caption, const QString& text, QWidget* parent)
    : SkinDialog(kClientSize, 24, KeyPolicy::EnterMovesFocus, parent), m_text(text) {
    SetTitle(caption);
    setWindowTitle(caption);
    // Wraps at words; what falls below the line is cut off.
    m_textLabel =
        MakeStaticText(Client(), "text", QString(), controls::TemplateRect(30, 30, 150, 10));

    m_okButton = new controls::SkinButton(Client());
    m_okButton->setObjectName(QStringLiteral("ok"));
    m_okButton->setGeometry(controls::TemplateRect(121, 69, 39, 16));
    m_okButton->setText(QStringLiteral("OK"));
    connect(m_okButton, &QAbstractButton::clicked, this, [this] { done(kIdOk); });
}

QString MessageDialog::Text() const {
    return m_textLabel->text();
}

void MessageDialog::OnInitDialog() {
    m_textLabel->setText(m_text);
}

int ShowMessage(const QString& text, const QString& caption, QWidget* parent) {
    // On the stack: the box is gone once Run has given its end code.
    MessageDialog dialog(caption, text, parent);
    return dialog.Run();
}

}  // namespace quarventa::dialogs
