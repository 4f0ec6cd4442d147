#include "PanelWidgets.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTableWidget>
#include <algorithm>
#include <cmath>

#include "PanelTemplate.h"
#include "controls/DialogUnits.h"
#include "controls/GroupFrame.h"
#include "controls/IpAddressControl.h"
#include "controls/NarrowCheckBoxStyle.h"
#include "controls/SkinButton.h"
#include "controls/StatusLamp.h"
#include "controls/UpDownControl.h"

namespace quarventa::app {

namespace {

const QColor kStaticBackground(105, 105, 105);
const QColor kListBackground(227, 227, 227);

struct UnitListColumn {
    const char* heading;
    int width;
};
constexpr UnitListColumn kUnitListColumns[] = {
    {"MAC", 110}, {"IP address", 110}, {"ID code", 50}, {"Name", 125}, {"Version", 125}};
constexpr int kMacColumn = 0;
constexpr int kVersionColumn = 4;

// Labels, group boxes, check boxes and read-only edits are drawn on the body's grey; the text
// colour stays as it is.
void PaintOnBodyGrey(QWidget* w, QPalette::ColorRole role = QPalette::Window) {
    QPalette p = w->palette();
    p.setColor(role, kStaticBackground);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// The width a MAC of the widest hex digits needs in the list's font (the letters run wider than
// the digits), with the style's text margin on each side and the grid line.
int WidestMacWidth(const QTableWidget* list) {
    // Unrounded: the style elides a text whose width is over the room by a fraction.
    const QFontMetricsF metrics(list->font());
    qreal widest = 0;
    for (const QChar digit : QStringLiteral("0123456789ABCDEF")) {
        const QString pair(2, digit);
        const QString mac = QStringList{pair, pair, pair, pair, pair, pair}.join(QLatin1Char('-'));
        widest = std::max(widest, metrics.horizontalAdvance(mac));
    }
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    return static_cast<int>(std::ceil(widest)) + 2 * margin + (list->showGrid() ? 1 : 0);
}

QTableWidget* MakeUnitList(QWidget* parent) {
    auto* list = new QTableWidget(0, 5, parent);
    QPalette p = list->palette();
    p.setColor(QPalette::Base, kListBackground);
    p.setColor(QPalette::AlternateBase, kListBackground);
    list->setPalette(p);
    list->setShowGrid(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->verticalHeader()->hide();
    list->horizontalHeader()->setSectionsMovable(true);
    list->horizontalHeader()->setHighlightSections(false);
    list->setWordWrap(false);
    // Tab leaves the list for the next control instead of walking its cells for ever.
    list->setTabKeyNavigation(false);
    for (int c = 0; c < 5; ++c) {
        auto* heading = new QTableWidgetItem(QLatin1String(kUnitListColumns[c].heading));
        heading->setTextAlignment(Qt::AlignCenter);
        list->setHorizontalHeaderItem(c, heading);
        list->setColumnWidth(c, kUnitListColumns[c].width);
    }
    // A MAC always shows whole. The Version column, whose texts are short, gives back what the
    // MAC column takes, so the columns fill the list as before and a few units need no
    // horizontal scroll bar.
    const int extra = std::max(0, WidestMacWidth(list) - kUnitListColumns[kMacColumn].width);
    list->setColumnWidth(kMacColumn, kUnitListColumns[kMacColumn].width + extra);
    list->setColumnWidth(kVersionColumn, kUnitListColumns[kVersionColumn].width - extra);
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 4);
    return list;
}

QWidget* MakeControl(const ControlEntry& entry, QWidget* parent, const bool* windowClosing) {
    const QString text = QString::fromUtf8(entry.text);
    switch (entry.kind) {
        case ControlKind::IpAddress:
            return new controls::IpAddressControl(parent);
        case ControlKind::SkinButton: {
            auto* b = new controls::SkinButton(parent, windowClosing);
            b->setText(text);
            return b;
        }
        case ControlKind::DelayEdit:
            return new QLineEdit(text, parent);
        case ControlKind::Spin:
            return new controls::UpDownControl(parent);
        case ControlKind::Label:
        case ControlKind::RightLabel: {
            auto* l = new QLabel(text, parent);
            l->setAlignment(
                (entry.kind == ControlKind::RightLabel ? Qt::AlignRight : Qt::AlignLeft) |
                Qt::AlignVCenter);
            PaintOnBodyGrey(l);
            return l;
        }
        case ControlKind::Lamp:
            return new controls::StatusLamp(parent, windowClosing);
        case ControlKind::UnitList:
            return MakeUnitList(parent);
        case ControlKind::GroupBox: {
            auto* g = new controls::GroupFrame(text, parent);
            PaintOnBodyGrey(g);
            return g;
        }
        case ControlKind::ReadOnlyEdit: {
            auto* e = new QLineEdit(parent);
            e->setReadOnly(true);
            PaintOnBodyGrey(e, QPalette::Base);
            return e;
        }
        case ControlKind::CheckBox: {
            auto* c = new QCheckBox(text, parent);
            // Filled with the body's grey like the labels, not with a button's colour.
            c->setBackgroundRole(QPalette::Window);
            PaintOnBodyGrey(c);
            return c;
        }
    }
    return nullptr;
}

// Under the connect IDs and over their width, where the template leaves a line free. Takes no
// focus: it is said, not operated.
QLabel* MakeConnectionNotice(QWidget* surface) {
    auto* notice = new QLabel(surface);
    notice->setObjectName(QStringLiteral("connectionNotice"));
    notice->setGeometry(controls::TemplateRect(385, 147, 280, 10));
    notice->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    notice->setAccessibleName(QStringLiteral("Connection"));
    PaintOnBodyGrey(notice);
    return notice;
}

template <typename T>
T* As(const std::map<int, QWidget*>& byId, int id) {
    return static_cast<T*>(byId.at(id));
}

}  // namespace

PanelWidgets PanelWidgets::Build(QWidget* surface, const bool* windowClosing) {
    PanelWidgets w;
    QWidget* previous = nullptr;
    for (const ControlEntry& entry : PanelControls()) {
        QWidget* control = MakeControl(entry, surface, windowClosing);
        control->setGeometry(controls::TemplateRect(entry.units));
        control->setObjectName(QStringLiteral("c%1").arg(entry.id));
        if (previous) QWidget::setTabOrder(previous, control);
        previous = control;
        w.byId[entry.id] = control;
    }
    // Group boxes frame the controls inside them; keep them beneath.
    for (int group : {id::kDelayGroup, id::kChannelGroup, id::kPowerUpGroup}) {
        w.byId.at(group)->lower();
    }

    w.ipControl = As<controls::IpAddressControl>(w.byId, id::kIpControl);
    w.connectButton = As<controls::SkinButton>(w.byId, id::kConnect);
    for (int i = 0; i < 8; ++i) {
        const size_t slot = static_cast<size_t>(i);
        w.channelButtons[slot] = As<controls::SkinButton>(w.byId, id::kChannelButtons[i]);
        w.delayEdits[slot] = As<QLineEdit>(w.byId, id::kFirstDelayEdit + i);
        w.delaySpins[slot] = As<controls::UpDownControl>(w.byId, id::kFirstSpin + i);
        w.channelLabels[slot] = As<QLabel>(w.byId, id::kFirstChannelLabel + i);
        w.powerUpChecks[slot] = As<QCheckBox>(w.byId, id::kFirstPowerUpCheck + i);
    }
    w.submitDelaysButton = As<controls::SkinButton>(w.byId, id::kSubmitDelays);
    w.connectionLamp = As<controls::StatusLamp>(w.byId, id::kConnectionLamp);
    w.unitList = As<QTableWidget>(w.byId, id::kUnitList);
    w.activityLamp = As<controls::StatusLamp>(w.byId, id::kActivityLamp);
    w.unitIdEdit = As<QLineEdit>(w.byId, id::kUnitId);
    w.connectIdsEdit = As<QLineEdit>(w.byId, id::kConnectIds);
    w.connectionNotice = MakeConnectionNotice(surface);
    w.submitPowerUpButton = As<controls::SkinButton>(w.byId, id::kSubmitPowerUp);
    w.editButton = As<controls::SkinButton>(w.byId, id::kEditNames);
    // The boxes are narrow: a style of their own keeps each caption visible beside its
    // indicator. Made after them so that it outlives them (the surface deletes its children in
    // the order they were made); they do not own it.
    auto* checkBoxStyle = new controls::NarrowCheckBoxStyle;
    checkBoxStyle->setParent(surface);
    for (QCheckBox* box : w.powerUpChecks) box->setStyle(checkBoxStyle);
    return w;
}

}  // namespace quarventa::app
