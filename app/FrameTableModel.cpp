/*
 * Mirrors the frame history into table rows and formats them as text on demand. Update() compares
 * the history's running total with the count already taken, drops the oldest rows to make room and
 * appends the new entries. Views read the copies through data(), which shares CellText() with the
 * tab-joined RowText(), so a copied row reads as it does on screen. Nothing here polls: the rows
 * change only when Update() is called.
 */
#include "FrameTableModel.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QStringList>
#include <algorithm>
#include <string_view>

#include "protocol/CommandLetters.h"
#include "protocol/Requests.h"

namespace quarventa::app {

namespace {

constexpr uint8_t kMagicHigh = 0x5A;

// More than two stored bytes are required, so a true result also means that bytes[2], which
// LetterText() reads next, is there.
bool IsFrame(const protocol::FrameHistory::Entry& entry) {
    return entry.stored > 2 && entry.bytes[0] == kMagicHigh && entry.bytes[1] == kMagicHigh;
}

QString LetterText(const protocol::FrameHistory::Entry& entry) {
    if (!IsFrame(entry)) {
        // The whole stored content must equal the request; a longer text that merely begins with
        // it shows as "no frame".
        const std::string_view text(reinterpret_cast<const char*>(entry.bytes.data()),
                                    entry.stored);
        return text == protocol::kDiscoveryRequest ? QStringLiteral("discovery text")
                                                   : QStringLiteral("no frame");
    }
    const uint8_t letter = entry.bytes[2];
    // Bytes that would show as blank or not at all are written as two hex digits: 0x0A becomes
    // "0x0a", while 0x41 becomes "A".
    QString text = letter > 0x20 && letter < 0x7F
                       ? QString(QChar(static_cast<char16_t>(letter)))
                       : QStringLiteral("0x%1").arg(letter, 2, 16, QLatin1Char('0'));
    if (const protocol::CommandLetter* known = protocol::FindCommandLetter(letter)) {
        text += QLatin1Char(' ') + QLatin1String(known->name);
    }
    return text;
}

QString HexText(const protocol::FrameHistory::Entry& entry) {
    static constexpr char kDigits[] = "0123456789abcdef";
    QString text;
    text.reserve(static_cast<qsizetype>(entry.stored) * 3 + 24);
    for (uint32_t i = 0; i < entry.stored; ++i) {
        if (i != 0) text += QLatin1Char(' ');
        text += QLatin1Char(kDigits[entry.bytes[i] >> 4]);
        text += QLatin1Char(kDigits[entry.bytes[i] & 0x0F]);
    }
    // The length counts the whole datagram, the hex only what was stored: 100 bytes with 64 stored
    // end in "(36 more bytes)".
    if (entry.stored < entry.length) {
        text += QStringLiteral(" ... (%1 more bytes)").arg(entry.length - entry.stored);
    }
    return text;
}

}  // namespace

void FrameTableModel::Update(const protocol::FrameHistory& history) {
    const uint64_t total = history.Total();
    // Past this point at least one entry is new, so the row range inserted below is never empty.
    if (total == m_taken) return;
    // Entries the history no longer holds are skipped. Were the capacity 100, with 50 taken and a
    // total of 180, reading would start at 80, not 50.
    const uint64_t first = std::max(m_taken, total > protocol::FrameHistory::kCapacity
                                                 ? total - protocol::FrameHistory::kCapacity
                                                 : uint64_t{0});
    const auto added = static_cast<int>(total - first);
    // How many old rows may stay. Were the capacity 100, 90 rows and 30 new ones would give 70
    // kept and 20 leaving, so the table ends at exactly 100.
    const auto kept = static_cast<int>(protocol::FrameHistory::kCapacity) - added;
    const int leaving = std::max(0, static_cast<int>(m_rows.size()) - kept);
    if (leaving > 0) {
        beginRemoveRows({}, 0, leaving - 1);
        m_rows.erase(m_rows.begin(), m_rows.begin() + leaving);
        endRemoveRows();
    }
    // Read after the removal, since the remaining rows have moved up and the new ones go right
    // behind them.
    const int at = static_cast<int>(m_rows.size());
    beginInsertRows({}, at, at + added - 1);
    for (uint64_t n = first; n < total; ++n) {
        m_rows.push_back(*history.At(n));
    }
    endInsertRows();
    m_taken = total;
}

int FrameTableModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int FrameTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

// The row must be below rowCount(); data() checks that before it calls.
QString FrameTableModel::CellText(int row, int column) const {
    const protocol::FrameHistory::Entry& entry = m_rows[static_cast<size_t>(row)];
    switch (column) {
        case kTime:
            return QDateTime::fromMSecsSinceEpoch(
                       std::chrono::duration_cast<std::chrono::milliseconds>(
                           entry.time.time_since_epoch())
                           .count())
                .toString(QStringLiteral("HH:mm:ss.zzz"));
        case kDirection:
            if (entry.direction == protocol::FrameHistory::Direction::In) {
                return QStringLiteral("in");
            }
            return entry.sendFailed ? QStringLiteral("out (not sent)") : QStringLiteral("out");
        case kAddress:
            return QString::fromStdString(entry.peer.address.ToDotted()) + QLatin1Char(':') +
                   QString::number(entry.peer.port);
        case kLetter:
            return LetterText(entry);
        case kLength:
            return QString::number(entry.length);
        case kBytes:
            return HexText(entry);
        default:
            return {};
    }
}

QVariant FrameTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole) return CellText(index.row(), index.column());
    // A fixed-width font keeps the hex pairs of different rows in line.
    if (role == Qt::FontRole && index.column() == kBytes) {
        return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    return {};
}

QVariant FrameTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    // In the order of the Column enum, whose values index this array.
    static const char* const kHeaders[] = {"Time",   "Direction", "Address",
                                           "Letter", "Length",    "Bytes"};
    if (section < 0 || section >= kColumnCount) return {};
    return QString::fromLatin1(kHeaders[section]);
}

QString FrameTableModel::RowText(int row) const {
    QStringList cells;
    for (int column = 0; column < kColumnCount; ++column) cells << CellText(row, column);
    return cells.join(QLatin1Char('\t'));
}

}  // namespace quarventa::app
