#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <deque>

#include "protocol/FrameHistory.h"

namespace quarventa::app {

// The last frames in and out as rows: time, direction, address, letter, length, bytes in hex.
// It copies the history's entries when told to, so new frames come in as rows added at the end
// and the oldest leave at the top; a selection stays on the frames it holds.
class FrameTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { kTime, kDirection, kAddress, kLetter, kLength, kBytes, kColumnCount };

    explicit FrameTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Takes what the history recorded since the last call.
    void Update(const protocol::FrameHistory& history);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The row's cells joined by tabs, for the clipboard.
    QString RowText(int row) const;
    QString CellText(int row, int column) const;

  private:
    std::deque<protocol::FrameHistory::Entry> m_rows;
    uint64_t m_taken = 0;  // history entries seen so far
};

}  // namespace quarventa::app
