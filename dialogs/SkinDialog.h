#pragma once

#include <QDialog>

#include <functional>

class QKeyEvent;

namespace quarventa::controls {
class SkinButton;
}

namespace quarventa::dialogs {

class DialogClient;

// The frame shared by the program's dialogs: no title bar, a blue caption band with the title
// and a bitmap close button, dragged by the band, run modally over the main window.
class SkinDialog : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;

    enum class KeyPolicy {
        EnterMovesFocus,        // Enter acts as Tab, Escape does nothing
        EnterAndEscapeIgnored,  // both do nothing
        Standard,               // Enter presses the default button, Escape cancels
    };

    // Called once a dialog is shown and running modally; it may inspect the dialog and end it
    // with done(code). Stays installed until replaced; nullptr removes it. For tests.
    using RunHook = std::function<void(SkinDialog&)>;
    static void SetRunHook(RunHook hook);

    ~SkinDialog() override;

    // Sets the frame up, loads the dialog's fields, centres it over its owner and runs it
    // modally. Returns the end code: kIdOk, kIdCancel or whatever done() was given.
    int Run();

    QString Title() const;
    KeyPolicy Policy() const { return m_policy; }
    int SeparatorRow() const;
    QWidget* Client() const;
    // Made by the first Run().
    controls::SkinButton* CloseButton() const { return m_closeButton; }
    QRegion DragRegion() const;
    bool IsDragging() const;

    void accept() override;
    void reject() override;

  protected:
    SkinDialog(QSize clientSize, int separatorRow, KeyPolicy policy, QWidget* parent);

    void SetTitle(const QString& title);
    // The dialog's own set-up at every run, after the frame's.
    virtual void OnInitDialog() {}
    // The control the close button follows in the tab order; nullptr: it comes last.
    virtual QWidget* CloseButtonFollows() const { return nullptr; }

    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void SetUpFrame();
    void CentreOverOwner();
    QWidget* Owner() const;
    QWidget* FirstTabStop() const;
    bool ApplyKeyPolicy(QWidget* target, QKeyEvent* key);

    KeyPolicy m_policy;
    DialogClient* m_client = nullptr;
    controls::SkinButton* m_closeButton = nullptr;
};

}  // namespace quarventa::dialogs
