#pragma once

#include <QWidget>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

class QKeyEvent;
class QLabel;
class QLineEdit;

namespace quarventa::controls {

// Four fields of 0 to 255 separated by dots, one tab stop as a whole. Typing moves to the next
// field after three digits or a dot; a blank field counts as 0.
class IpAddressControl : public QWidget {
    Q_OBJECT
  public:
    static constexpr std::size_t kFields = 4;

    explicit IpAddressControl(QWidget* parent = nullptr);

    // First octet in the most significant byte.
    uint32_t GetAddress() const;
    void SetAddress(uint32_t address);
    void ClearAddress();
    // Dotted text with blank fields as 0, or empty when every field is blank.
    QString WindowText() const;
    bool IsBlank() const;
    // The line edit of field 0..3, for tests and focus handling.
    QLineEdit* Field(std::size_t index) const { return m_fields[index]; }

  signals:
    // The operator changed a field.
    void fieldChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    std::optional<std::size_t> IndexOf(QObject* field) const;
    bool HandleFieldKey(std::size_t index, QKeyEvent* key);
    void OnFieldEdited(std::size_t index);
    void MoveTo(std::size_t index, bool atEnd);
    void LayoutFields();

    std::array<QLineEdit*, kFields> m_fields{};
    std::array<QLabel*, kFields - 1> m_dots{};
};

}  // namespace quarventa::controls
