#pragma once

#include "SkinDialog.h"

#include <string_view>

class QPlainTextEdit;

namespace quarventa::dialogs {

// The text command set of the units, for the operator to read; the program does not use it.
// Fifteen lines, each ended by CR LF.
std::string_view ManualText();

// The user's manual in a scrollable read-only edit. Standard keys: Enter is OK, Escape cancels.
class ManualDialog : public SkinDialog {
    Q_OBJECT
  public:
    static constexpr QSize kClientSize{488, 345};

    explicit ManualDialog(QWidget* parent = nullptr);

  protected:
    void OnInitDialog() override;
    QWidget* CloseButtonFollows() const override { return m_okButton; }

  private:
    QPlainTextEdit* m_text = nullptr;
    QWidget* m_okButton = nullptr;
};

}  // namespace quarventa::dialogs
