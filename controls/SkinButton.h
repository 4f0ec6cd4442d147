#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPixmap>

namespace quarventa::controls {

// A push button that paints itself: a flat face (a colour, or a bitmap), an optional 2-pixel
// raised or sunken frame, and its text centred in black. "Checked" is a latched look of our own,
// independent of Qt's checkable buttons; pressing the button never changes it.
class SkinButton : public QAbstractButton {
    Q_OBJECT
  public:
    // windowClosing: the closing state of the window that owns the button, read before every
    // repaint the setters ask for (controls/WindowClosing.h); none for a button that never
    // closes with a window.
    explicit SkinButton(QWidget* parent = nullptr, const bool* windowClosing = nullptr);

    void SetChecked(bool checked);
    bool IsChecked() const { return m_checked; }
    void SetNormalBitmap(unsigned id);
    void SetPressedBitmap(unsigned id);
    void SetFrame(bool show);
    void SetFaceColor(QColor color);

    unsigned NormalBitmap() const { return m_normalBitmap; }
    unsigned PressedBitmap() const { return m_pressedBitmap; }
    bool ShowsFrame() const { return m_showFrame; }
    QColor FaceColor() const { return m_faceColor; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void PaintFocus(QPainter& painter) const;
    void focusInEvent(QFocusEvent* event) override;

  private:
    void RequestRepaint();
    void EnsureSurface();
    void PaintFace(QPainter& painter, bool pressed, bool down);
    void PaintFrame(QPainter& painter, bool down) const;

    unsigned m_normalBitmap = 0;
    unsigned m_pressedBitmap = 0;
    QColor m_faceColor;
    QColor m_downColor{0, 255, 0};
    // Kept between paints: a face whose bitmap is missing shows what was drawn last.
    QPixmap m_surface;
    const bool* m_windowClosing;
    bool m_checked = false;
    bool m_showFrame = true;
    bool m_keyboardFocus = false;  // the focus came by Tab, a shortcut or the program
    QFont m_font;
};

}  // namespace quarventa::controls
