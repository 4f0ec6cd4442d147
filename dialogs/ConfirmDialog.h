#pragma once

#include "SkinDialog.h"

class QLabel;

namespace quarventa::dialogs {

// A question drawn as the program's message box is, answered Yes or No. No has the focus and is
// the answer to Escape, Enter and the close button: nothing happens that the operator did not
// choose.
class ConfirmDialog : public SkinDialog {
    Q_OBJECT
  public:
    static constexpr QSize kClientSize{323, 138};
    static constexpr int kIdYes = 6;
    static constexpr int kIdNo = 7;

    ConfirmDialog(const QString& caption, const QString& text, QWidget* parent = nullptr);

    QString Text() const;
    controls::SkinButton* YesButton() const { return m_yesButton; }
    controls::SkinButton* NoButton() const { return m_noButton; }

  protected:
    void OnInitDialog() override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QString m_text;
    QLabel* m_textLabel = nullptr;
    controls::SkinButton* m_yesButton = nullptr;
    controls::SkinButton* m_noButton = nullptr;
};

// True only when the operator pressed Yes.
bool AskYesNo(const QString& text, const QString& caption, QWidget* parent = nullptr);

}  // namespace quarventa::dialogs
