#pragma once

#include "SkinDialog.h"

class QLabel;

namespace quarventa::dialogs {

// The program's message box: one left-aligned line of text under a caption, and OK.
class MessageDialog : public SkinDialog {
    Q_OBJECT
  public:
    static constexpr QSize kClientSize{323, 138};

    MessageDialog(const QString& caption, const QString& text, QWidget* parent = nullptr);

    QString Text() const;

  protected:
    void OnInitDialog() override;

  private:
    QString m_text;
    QLabel* m_textLabel = nullptr;
    controls::SkinButton* m_okButton = nullptr;
};

// Shows text under caption and waits until the operator closes it. Returns kIdOk after OK,
// kIdCancel after the close button.
int ShowMessage(const QString& text, const QString& caption, QWidget* parent = nullptr);

}  // namespace quarventa::dialogs
