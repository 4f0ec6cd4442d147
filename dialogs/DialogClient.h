#pragma once

#include <QPoint>
#include <QRegion>
#include <QString>
#include <QWidget>

namespace quarventa::dialogs {

// The client area of a skinned dialog: paints the caption band, the title and the separator,
// and drags its window when pressed in the band.
class DialogClient : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kBandHeight = 24;

    DialogClient(QSize size, int separatorRow, QWidget* parent);

    void SetTitle(const QString& title);
    QString Title() const { return m_title; }
    int SeparatorRow() const { return m_separatorRow; }
    // 2 <= x < width, 2 <= y < 24, made anew for the current width.
    void ResetDragRegion();
    QRegion DragRegion() const { return m_dragRegion; }
    bool IsDragging() const { return m_dragging; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QString m_title;
    int m_separatorRow;
    QRegion m_dragRegion;
    bool m_dragging = false;
    QPoint m_pressGlobal;
    QPoint m_windowStart;
};

}  // namespace quarventa::dialogs
