#include "ConfirmDialog.h"

#include "StaticText.h"
#include "controls/DialogUnits.h"
#include "controls/SkinButton.h"

#include <QKeyEvent>
#include <QLabel>

namespace quarventa::dialogs {

ConfirmDialog::ConfirmDialog(const QString& caption, const QString& text, QWidget* parent)
    : SkinDialog(kClientSize, 24, KeyPolicy::Standard, parent), m_text(text) {
    SetTitle(caption);
    setWindowTitle(caption);
    m_textLabel =
        MakeStaticText(Client(), "text", QString(), controls::TemplateRect(30, 30, 150, 20));

    // No first: it takes the focus and is the default.
    m_noButton = new controls::SkinButton(Client());
    m_noButton->setObjectName(QStringLiteral("no"));
    m_noButton->setGeometry(controls::TemplateRect(121, 69, 39, 16));
    m_noButton->setText(QStringLiteral("No"));
    connect(m_noButton, &QAbstractButton::clicked, this, [this] { done(kIdNo); });

    m_yesButton = new controls::SkinButton(Client());
    m_yesButton->setObjectName(QStringLiteral("yes"));
    m_yesButton->setGeometry(controls::TemplateRect(76, 69, 39, 16));
    m_yesButton->setText(QStringLiteral("Yes"));
    connect(m_yesButton, &QAbstractButton::clicked, this, [this] { done(kIdYes); });
}

QString ConfirmDialog::Text() const {
    return m_textLabel->text();
}

void ConfirmDialog::OnInitDialog() {
    m_textLabel->setText(m_text);
    m_noButton->setFocus();
}

void ConfirmDialog::keyPressEvent(QKeyEvent* event) {
    // Enter presses the button with the focus (No, until the operator moves it), as Space does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QAbstractButton*>(focusWidget())) {
            button->click();
            return;
        }
        done(kIdNo);
        return;
    }
    SkinDialog::keyPressEvent(event);
}

bool AskYesNo(const QString& text, const QString& caption, QWidget* parent) {
    ConfirmDialog dialog(caption, text, parent);
    return dialog.Run() == ConfirmDialog::kIdYes;
}

}  // namespace quarventa::dialogs
