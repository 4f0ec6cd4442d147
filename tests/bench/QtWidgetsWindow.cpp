#include "QtWidgetsWindow.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>

#include "app/PanelTemplate.h"
#include "controls/DialogUnits.h"

namespace quarventa::bench {

namespace {

using app::ControlKind;

QTableWidget* MakeList(QWidget* parent) {
    static const char* const kHeadings[] = {"MAC", "IP address", "ID code", "Name", "Version"};
    auto* list = new QTableWidget(0, 5, parent);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->verticalHeader()->hide();
    for (int c = 0; c < 5; ++c) {
        list->setHorizontalHeaderItem(c, new QTableWidgetItem(QLatin1String(kHeadings[c])));
    }
    return list;
}

QWidget* MakeControl(const app::ControlEntry& entry, QWidget* parent) {
    const QString text = QString::fromUtf8(entry.text);
    switch (entry.kind) {
        case ControlKind::IpAddress:
        case ControlKind::DelayEdit:
        case ControlKind::ReadOnlyEdit:
            return new QLineEdit(text, parent);
        case ControlKind::SkinButton:
            return new QPushButton(text, parent);
        case ControlKind::Label:
        case ControlKind::RightLabel:
            return new QLabel(text, parent);
        case ControlKind::UnitList:
            return MakeList(parent);
        case ControlKind::GroupBox:
            return new QGroupBox(text, parent);
        case ControlKind::CheckBox:
            return new QCheckBox(text, parent);
        case ControlKind::Spin:
        case ControlKind::Lamp:
            break;
    }
    return new QWidget(parent);
}

}  // namespace

QtWidgetsWindow::QtWidgetsWindow(Parts parts) {
    setFixedSize(1050, 626);
    auto* bar = new QMenuBar(this);
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("Traffic"));
    file->addAction(QStringLiteral("User's manual"));
    file->addSeparator();
    file->addAction(QStringLiteral("About..."));
    const int top = bar->sizeHint().height();
    bar->setGeometry(0, 0, width(), top);
    if (parts == Parts::MenuBarOnly) return;
    for (const app::ControlEntry& entry : app::PanelControls()) {
        QWidget* control = MakeControl(entry, this);
        control->setGeometry(controls::TemplateRect(entry.units).translated(0, top));
        if (entry.kind == ControlKind::GroupBox) control->lower();
    }
}

void QtWidgetsWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

}  // namespace quarventa::bench
