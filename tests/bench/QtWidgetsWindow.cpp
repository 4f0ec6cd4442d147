/*
 * Builds a fixed-size window out of stock Qt widgets from the panel's control table. For each
 * entry the constructor maps the control kind to a Qt class, creates that widget as a child of the
 * window and places it at the template rectangle, moved down by the height of the menu bar if
 * there is one. The parts passed in decide whether the bar, the controls or one class of them is
 * skipped, and a separate lookup turns a word into that class.
 */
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

#include <utility>

#include "app/PanelTemplate.h"
#include "controls/DialogUnits.h"

namespace quarventa::bench {

namespace {

using app::ControlKind;

// The column count must match kHeadings. The table takes ownership of the heading items, and the
// parent owns the table.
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

QtWidgetsWindow::QtClass ClassFor(ControlKind kind) {
    using C = QtWidgetsWindow::QtClass;
    switch (kind) {
        case ControlKind::IpAddress:
        case ControlKind::DelayEdit:
        case ControlKind::ReadOnlyEdit:
            return C::LineEdit;
        case ControlKind::SkinButton:
            return C::PushButton;
        case ControlKind::Label:
        case ControlKind::RightLabel:
            return C::Label;
        case ControlKind::UnitList:
            return C::Table;
        case ControlKind::GroupBox:
            return C::GroupBox;
        case ControlKind::CheckBox:
            return C::CheckBox;
        // Named here rather than under a default label, so a compiler that checks enum switches
        // can point out a kind added later.
        case ControlKind::Spin:
        case ControlKind::Lamp:
            break;
    }
    return C::Plain;
}

// The text is dropped for the table and for plain widgets, which have no caption to show it in.
QWidget* MakeControl(QtWidgetsWindow::QtClass type, const QString& text, QWidget* parent) {
    using C = QtWidgetsWindow::QtClass;
    switch (type) {
        case C::Table:
            return MakeList(parent);
        case C::LineEdit:
            return new QLineEdit(text, parent);
        case C::Label:
            return new QLabel(text, parent);
        case C::CheckBox:
            return new QCheckBox(text, parent);
        case C::GroupBox:
            return new QGroupBox(text, parent);
        case C::PushButton:
            return new QPushButton(text, parent);
        case C::Plain:
            break;
    }
    return new QWidget(parent);
}

}  // namespace

QtWidgetsWindow::QtWidgetsWindow(const Parts& parts) {
    setFixedSize(1050, 626);
    int top = 0;
    if (parts.menuBar) {
        auto* bar = new QMenuBar(this);
        QMenu* file = bar->addMenu(QStringLiteral("&File"));
        file->addAction(QStringLiteral("Traffic"));
        file->addAction(QStringLiteral("User's manual"));
        file->addSeparator();
        file->addAction(QStringLiteral("About..."));
        // No layout manages the bar, so it is placed by hand at its preferred height. Without a
        // bar, top stays 0 and the controls keep their template places.
        top = bar->sizeHint().height();
        bar->setGeometry(0, 0, width(), top);
    }
    if (!parts.controls) return;
    for (const app::ControlEntry& entry : app::PanelControls()) {
        const QtClass type = ClassFor(entry.kind);
        if (parts.leftOut && type == *parts.leftOut) continue;
        QWidget* control = MakeControl(type, QString::fromUtf8(entry.text), this);
        control->setGeometry(controls::TemplateRect(entry.units).translated(0, top));
        // Siblings stack in order of creation, so a group box made after the controls inside its
        // frame would cover them and take their clicks.
        if (type == QtClass::GroupBox) control->lower();
    }
}

// The match is exact and case-sensitive. Plain has no word here, so a lookup never yields it.
std::optional<QtWidgetsWindow::QtClass> QtWidgetsWindow::ClassNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, QtClass> kNames[] = {
        {"table", QtClass::Table},        {"line-edit", QtClass::LineEdit},
        {"label", QtClass::Label},        {"check-box", QtClass::CheckBox},
        {"group-box", QtClass::GroupBox}, {"push-button", QtClass::PushButton}};
    for (const auto& [text, type] : kNames) {
        if (name == text) return type;
    }
    return std::nullopt;
}

void QtWidgetsWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

}  // namespace quarventa::bench
