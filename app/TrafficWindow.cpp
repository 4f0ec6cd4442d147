/*
 * Shows the panel's network traffic as counts, a connection line, a list of units and the latest
 * frames. The constructor builds the widgets, calls Refresh once to fill the tables and then sizes
 * them by their rows. After that Tick drives Refresh while the window is visible. Refresh copies
 * the inbox counts once and hands that copy to the parts that need it, so their received figures
 * agree with each other. Tables and labels are written only where their text differs, and
 * CopyFrames serves both the button and the copy key.
 */
#include "TrafficWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "FrameTableModel.h"
#include "engine/NameText.h"
#include "panel/PanelCore.h"
#include "panel/UnitDirectory.h"
#include "protocol/CommandLetters.h"
#include "protocol/WireText.h"
#include "wirelog/WireTap.h"

namespace quarventa::app {

namespace {

using protocol::DispatchOutcome;

using protocol::kCommandLetters;

// The panel's tick, which ages the directory's slots.
constexpr int kTickMs = 1000 / static_cast<int>(panel::UnitDirectory::kTicksPerSecond);

QString Count(uint64_t value) {
    return QString::number(value);
}

// Starts with no rows; the refresh methods add them. The vertical header is hidden but still sets
// the row height, which the constructor reads back when it fits the tables.
QTableWidget* MakeTable(const QStringList& headers, QWidget* parent) {
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
    return table;
}

// Writes the cell only when its text changes, so an unchanged count repaints nothing.
void SetCell(QTableWidget* table, int row, int column, const QString& text) {
    QTableWidgetItem* item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem(text);
        // Alignment is set only when the item is created. Columns after the first hold numbers and
        // go to the right, except in the units table, where they hold text.
        if (column > 0 && table->objectName() != QLatin1String("units")) {
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        table->setItem(row, column, item);
    } else if (item->text() != text) {
        item->setText(text);
    }
}

// Shrinking the table deletes the items in the dropped rows, so SetCell creates them afresh if the
// rows return.
void SetRowCount(QTableWidget* table, int rows) {
    if (table->rowCount() != rows) table->setRowCount(rows);
}

// Setting a QLabel's text drops any mouse selection in it, so skipping equal text lets the user
// select and copy from a label between refreshes.
void SetLabel(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

QString Seconds(double seconds) {
    return QStringLiteral("%1 s").arg(seconds, 0, 'f', seconds < 10 ? 2 : 1);
}

// Copies the frames on Ctrl+C (or whatever copying is here) instead of the view's current cell.
class CopyKeyFilter : public QObject {
  public:
    // The window pointer is not owned. The filter is a child of the frames view, itself a child of
    // the window, so it goes when the window does.
    CopyKeyFilter(TrafficWindow* window, QObject* parent) : QObject(parent), m_window(window) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt sends ShortcutOverride ahead of the key press. Accepting it claims the key, so that
        // it arrives as a KeyPress instead of setting off a shortcut elsewhere. Only the KeyPress
        // copies, which keeps it to one copy for each press.
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
                event->accept();
                if (event->type() == QEvent::KeyPress) m_window->CopyFrames();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    TrafficWindow* m_window;
};

}  // namespace

// Qt::Window makes this a window of its own even when it has a parent, which still owns it.
TrafficWindow::TrafficWindow(const TrafficSources& sources, QWidget* parent)
    : QWidget(parent, Qt::Window), m_sources(sources) {
    setWindowTitle(QStringLiteral("QUARVENTA traffic"));
    setObjectName(QStringLiteral("traffic"));
    resize(1000, 900);

    m_portLabel = new QLabel(this);
    m_portLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_counts = MakeTable({QStringLiteral("Received datagrams"), QStringLiteral("Count")}, this);
    m_counts->setObjectName(QStringLiteral("counts"));
    m_letters = MakeTable(
        {QStringLiteral("Letter"), QStringLiteral("Sent"), QStringLiteral("Received")}, this);
    m_letters->setObjectName(QStringLiteral("letters"));
    m_connection = new QLabel(this);
    m_connection->setObjectName(QStringLiteral("connection"));
    m_connection->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_units = MakeTable(
        {QStringLiteral("Unit"), QStringLiteral("Name"), QStringLiteral("Last heard")}, this);
    // The name must be set before the first Refresh, because SetCell compares it when it creates
    // the cells.
    m_units->setObjectName(QStringLiteral("units"));

    m_frameModel = new FrameTableModel(this);
    m_frames = new QTableView(this);
    m_frames->setObjectName(QStringLiteral("frames"));
    m_frames->setModel(m_frameModel);
    m_frames->verticalHeader()->hide();
    m_frames->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_frames->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_frames->setWordWrap(false);
    m_frames->horizontalHeader()->setStretchLastSection(true);
    m_frames->verticalHeader()->setDefaultSectionSize(m_frames->fontMetrics().height() + 4);
    // Column widths are multiples of a digit's width, so they follow the font: with 8-pixel digits
    // the time column is 14 * 8 = 112 pixels.
    const int digit = m_frames->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    m_frames->setColumnWidth(FrameTableModel::kTime, digit * 14);
    m_frames->setColumnWidth(FrameTableModel::kDirection, digit * 11);
    m_frames->setColumnWidth(FrameTableModel::kAddress, digit * 22);
    m_frames->setColumnWidth(FrameTableModel::kLetter, digit * 24);
    m_frames->setColumnWidth(FrameTableModel::kLength, digit * 7);
    m_frames->installEventFilter(new CopyKeyFilter(this, m_frames));
    m_copy = new QPushButton(QStringLiteral("&Copy"), this);
    m_copy->setToolTip(QStringLiteral("Copies the selected frames, or all of them"));
    connect(m_copy, &QPushButton::clicked, this, &TrafficWindow::CopyFrames);

    auto* grid = new QGridLayout;
    // The counts fill the left column over two rows, with the letters and the connection line
    // stacked beside them and the units across the full width below.
    grid->addWidget(m_counts, 0, 0, 2, 1);
    grid->addWidget(m_letters, 0, 1);
    grid->addWidget(m_connection, 1, 1);
    grid->addWidget(m_units, 2, 0, 1, 2);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setRowStretch(0, 1);
    auto* framesHeader = new QHBoxLayout;
    framesHeader->addWidget(new QLabel(
        QStringLiteral("The last %1 frames in and out (select and press Ctrl+C, or Copy):")
            .arg(protocol::FrameHistory::kCapacity),
        this));
    framesHeader->addStretch();
    framesHeader->addWidget(m_copy);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_portLabel);
    layout->addLayout(grid);
    layout->addLayout(framesHeader);
    layout->addWidget(m_frames, 1);

    m_counts->setColumnWidth(0, digit * 46);
    m_letters->setColumnWidth(0, digit * 26);
    m_units->setColumnWidth(0, digit * 18);
    m_units->setColumnWidth(1, digit * 34);
    // Has to come before the fitting below: the counts and letters tables have no rows until the
    // first refresh, and their heights are taken from rowCount().
    Refresh();
    // Every count in view at once; the units' list shows a few rows and scrolls.
    const auto fitRows = [](QTableWidget* table, int rows) {
        // Header, rows and the frame on both sides: 16 rows of 20 pixels with a 24-pixel header
        // and a 1-pixel frame need 24 + 320 + 2 = 346.
        table->setMinimumHeight(table->horizontalHeader()->sizeHint().height() +
                                rows * table->verticalHeader()->defaultSectionSize() +
                                2 * table->frameWidth());
    };
    fitRows(m_counts, m_counts->rowCount());
    fitRows(m_letters, m_letters->rowCount());
    fitRows(m_units, 4);
    m_units->setMaximumHeight(m_units->minimumHeight() * 2);
}

// Calls made while the window is hidden neither count nor refresh. If kTicksPerRefresh were 4,
// three visible calls after a refresh would return early and the fourth would refresh again.
void TrafficWindow::Tick() {
    if (!isVisible()) return;
    if (++m_ticks < kTicksPerRefresh) return;
    m_ticks = 0;
    Refresh();
}

void TrafficWindow::Refresh() {
    ++m_refreshes;
    SetLabel(m_portLabel, m_sources.portBound
                              ? QStringLiteral("UDP port 1202 is bound: units can be heard.")
                              : QStringLiteral("UDP port 1202 could not be bound (another "
                                               "program holds it): nothing is sent or heard."));
    const protocol::InboxCounts in = m_sources.core.Inbox().Counts();
    RefreshCounts(in);
    RefreshLetters(in);
    RefreshConnection(in);
    RefreshUnits();
    RefreshFrames();
}

void TrafficWindow::RefreshCounts(const protocol::InboxCounts& in) {
    const wirelog::SendCounts out = m_sources.tap.Counts();
    // The table takes its row count and order from this array, so a new counter needs only a new
    // entry here. The last value comes from the wire tap, the others from the inbox copy.
    const std::pair<const char*, uint64_t> rows[] = {
        {"Datagrams received", in.received},
        {"Dropped: not sent from port 1202", in.wrongPort},
        {"Dropped: the connected unit's queue lane was full", in.targetLaneFull},
        {"Dropped: the other queue lane was full", in.otherLaneFull},
        {"Window woken between its ticks (a queue lane filling up)", in.wakeUps},
        {"Left out: our own broadcasts coming back", in.ownBroadcasts},
        {"Frames without the magic", in.Outcome(DispatchOutcome::NoMagic)},
        {"Ignored: shorter than a header", in.Outcome(DispatchOutcome::ShortHeader)},
        {"Ignored: shorter than the payload it announces",
         in.Outcome(DispatchOutcome::ShortPayload)},
        {"Ignored: a payload length its letter does not carry",
         in.Outcome(DispatchOutcome::WrongLength)},
        {"Refusals (argument 0): nothing changes", in.Outcome(DispatchOutcome::Refused)},
        {"Ignored: an argument other than 0 or 1", in.Outcome(DispatchOutcome::WrongArgument)},
        {"Ignored: not from the connected unit", in.Outcome(DispatchOutcome::NotFromTarget)},
        {"Ignored: a letter that no reply carries", in.Outcome(DispatchOutcome::LetterNotTaken)},
        {"Acted on", in.Outcome(DispatchOutcome::ActedOn)},
        {"Sends that did not go out", out.failed},
    };
    SetRowCount(m_counts, static_cast<int>(std::size(rows)));
    for (int row = 0; row < static_cast<int>(std::size(rows)); ++row) {
        const auto& [label, value] = rows[row];
        SetCell(m_counts, row, 0, QString::fromLatin1(label));
        SetCell(m_counts, row, 1, Count(value));
    }
}

// Each known command letter has its own row; traffic under the remaining byte values is summed
// into one row, so no letter's count is lost.
void TrafficWindow::RefreshLetters(const protocol::InboxCounts& in) {
    const wirelog::SendCounts out = m_sources.tap.Counts();
    uint64_t otherSent = 0;
    uint64_t otherReceived = 0;
    for (size_t letter = 0; letter < 256; ++letter) {
        if (protocol::FindCommandLetter(static_cast<uint8_t>(letter))) continue;
        otherSent += out.byLetter[letter];
        otherReceived += in.byLetter[letter];
    }
    int row = 0;
    // The three extra rows are the other letters, the discovery text and the bytes that form no
    // frame. This number must match the rows written below, since SetCell does not add rows.
    SetRowCount(m_letters, static_cast<int>(kCommandLetters.size()) + 3);
    for (const protocol::CommandLetter& entry : kCommandLetters) {
        const auto letter = static_cast<uint8_t>(entry.letter);
        SetCell(m_letters, row, 0,
                QString(QChar(static_cast<char16_t>(letter))) + QLatin1Char(' ') +
                    QLatin1String(entry.name));
        SetCell(m_letters, row, 1, Count(out.byLetter[letter]));
        SetCell(m_letters, row, 2, Count(in.byLetter[letter]));
        ++row;
    }
    SetCell(m_letters, row, 0, QStringLiteral("other letters"));
    SetCell(m_letters, row, 1, Count(otherSent));
    SetCell(m_letters, row, 2, Count(otherReceived));
    ++row;
    SetCell(m_letters, row, 0, QStringLiteral("discovery text"));
    SetCell(m_letters, row, 1, Count(out.discovery));
    SetCell(m_letters, row, 2, QStringLiteral("-"));
    ++row;
    SetCell(m_letters, row, 0, QStringLiteral("no frame"));
    SetCell(m_letters, row, 1, Count(out.otherBytes));
    SetCell(m_letters, row, 2, Count(in.Outcome(DispatchOutcome::NoMagic)));
}

void TrafficWindow::RefreshConnection(const protocol::InboxCounts& in) {
    const auto now = std::chrono::steady_clock::now();
    const panel::PanelCore& core = m_sources.core;
    if (!core.IsConnected()) {
        // Forgetting the samples here makes the next connection's rate start afresh, without
        // replies counted before it.
        m_replySampleCount = 0;
        SetLabel(m_connection, QStringLiteral("Not connected (IP field: %1).")
                                   .arg(QString::fromStdString(core.TargetAddress())));
        return;
    }
    // A fixed window of samples: the oldest is dropped as each new one comes in.
    if (m_replySampleCount == m_replySamples.size()) {
        // Moves the oldest sample to the end, where the new one overwrites it. With three places,
        // a b c becomes b c a, and storing d gives b c d.
        std::rotate(m_replySamples.begin(), m_replySamples.begin() + 1, m_replySamples.end());
        --m_replySampleCount;
    }
    m_replySamples[m_replySampleCount++] = {now, in.targetReplies};
    const ReplySample& oldest = m_replySamples[0];
    const double span = std::chrono::duration<double>(now - oldest.time).count();
    // The first sample after connecting is compared with itself, so the span is 0 and a dash is
    // shown; the limit also avoids dividing by a tiny span. Otherwise 30 replies over 4 seconds
    // show as 7.5.
    const QString rate =
        span > 0.2
            ? QString::number(static_cast<double>(in.targetReplies - oldest.replies) / span, 'f', 1)
            : QStringLiteral("-");
    // A time stamp still at the clock's epoch means that no status has been recorded.
    const QString lastStatus =
        in.lastStatus.time_since_epoch().count() == 0
            ? QStringLiteral("no status yet")
            : QStringLiteral("last status %1 ago")
                  .arg(Seconds(std::chrono::duration<double>(now - in.lastStatus).count()));
    SetLabel(m_connection,
             QStringLiteral("Connected to %1: %2 replies a second, %3.")
                 .arg(QString::fromStdString(core.TargetAddress()), rate, lastStatus));
}

// Follows the directory's list order until SlotOfRow gives a negative slot. Rows are added as
// needed and the surplus is cut at the end; clearing the table first would defeat SetCell's check
// for unchanged text.
void TrafficWindow::RefreshUnits() {
    const panel::UnitDirectory& directory = m_sources.core.Directory();
    int row = 0;
    for (int listRow = 0;; ++listRow) {
        const int slot = directory.SlotOfRow(listRow);
        if (slot < 0) break;
        const protocol::UnitInfo& unit = directory.Slot(slot);
        SetRowCount(m_units, std::max(m_units->rowCount(), row + 1));
        SetCell(m_units, row, 0,
                QString::fromStdString(protocol::Ipv4Address(unit.ipAddress).ToDotted()));
        SetCell(m_units, row, 1,
                QString::fromStdString(
                    engine::NameText(protocol::FieldText(unit.name.data(), unit.name.size()))));
        // The directory ages each slot by one on every tick and sets it back on each report.
        const double age = unit.ageTicks * (kTickMs / 1000.0);
        // If the directory ran at four ticks a second, kTickMs would be 250 and an age of 6 ticks
        // would read "1.50 s ago".
        SetCell(m_units, row, 2, Seconds(age) + QStringLiteral(" ago"));
        ++row;
    }
    SetRowCount(m_units, row);
}

void TrafficWindow::RefreshFrames() {
    QScrollBar* bar = m_frames->verticalScrollBar();
    // Must be read before the update, which can change the bar's maximum. A view at its end keeps
    // following new frames, while one scrolled up is not pulled down; an empty list counts as
    // being at its end.
    const bool atEnd = bar->value() == bar->maximum();
    m_frameModel->Update(m_sources.tap.History());
    if (atEnd) m_frames->scrollToBottom();
}

void TrafficWindow::CopyFrames() {
    QList<int> rows;
    for (const QModelIndex& index : m_frames->selectionModel()->selectedRows()) {
        rows << index.row();
    }
    // With nothing selected, every frame in the model is copied.
    if (rows.isEmpty()) {
        for (int row = 0; row < m_frameModel->rowCount(); ++row) rows << row;
    }
    // The selection need not come in table order, so sorting puts the copied lines in the order
    // shown.
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (const int row : rows) lines << m_frameModel->RowText(row);
    // Every line ends with a newline, including the last. With no frames at all, the clipboard
    // receives a single newline.
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

}  // namespace quarventa::app
