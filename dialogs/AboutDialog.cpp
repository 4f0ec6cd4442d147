/*
 * Builds the whole dialog in its constructor: fixed texts, the icon and an OK button whose click
 * accepts the dialog. Nothing is filled in later, so no widget is kept in a member.
 */
#include "AboutDialog.h"

#include "StaticText.h"
#include "controls/DialogUnits.h"
#include "controls/DrawBitmap.h"

#include <QLabel>
#include <QPushButton>

namespace quarventa::dialogs {

AboutDialog::AboutDialog(QWidget* parent)
    : SkinDialog(kClientSize, 24, KeyPolicy::EnterMovesFocus, parent) {
    SetTitle(QStringLiteral("About..."));
    setWindowTitle(QStringLiteral("About..."));
    auto* ok = new QPushButton(QStringLiteral("OK"), Client());
    ok->setObjectName(QStringLiteral("ok"));
    ok->setGeometry(controls::TemplateRect(185, 60, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &SkinDialog::accept);

    MakeStaticText(Client(), "product", QStringLiteral("QUARVENTA V1.1"),
                   controls::TemplateRect(50, 30, 135, 8));
    MakeStaticText(Client(), "version", QStringLiteral("V1.1-20151114"),
                   controls::TemplateRect(80, 50, 53, 8));
    // An icon static takes the icon's own size at the template's position.
    const QPixmap icon = controls::ApplicationIconPixmap();
    QLabel* iconLabel =
        MakeStaticText(Client(), "icon", QString(), controls::TemplateRect(15, 23, 20, 20));
    iconLabel->setPixmap(icon);
    // Resizing keeps the top left corner from the template; only the size of 20 by 20 units gives
    // way to the pixmap's.
    iconLabel->resize(icon.size());
}

}  // namespace quarventa::dialogs
