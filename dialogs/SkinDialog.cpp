/*
 * Runs a frameless dialog modally: Run sets up the frame, lets the derived dialog fill its fields,
 * places the window over its owner and enters exec. During exec an application-wide event filter
 * sees key presses before the focus widget does and applies the key policy to those meant for this
 * dialog. Showing the window puts the focus on the first tab stop. Title, separator and drag state
 * are held by the client widget, and the accessors pass through to it.
 */
#include "SkinDialog.h"

#include "controls/DialogUnits.h"

#include "DialogClient.h"
#include "controls/DrawBitmap.h"
#include "controls/SkinButton.h"

#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace quarventa::dialogs {

namespace {

constexpr int kBorder = 1;
constexpr int kCloseSize = 24;
// From the client's right edge to the button's left edge: in a client 323 wide the button starts
// at 297 and ends at 321, two pixels short of the edge.
constexpr int kCloseRightInset = 26;

// A static inside the function is built at its first use, so no order of static initialisation
// matters.
SkinDialog::RunHook& Hook() {
    static SkinDialog::RunHook hook;
    return hook;
}

// Also before the dialog is first shown, when its children still count as hidden.
bool IsTabStop(const QWidget* widget, const QWidget* dialog) {
    return (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() &&
           widget->isVisibleTo(dialog);
}

}  // namespace

void SkinDialog::SetRunHook(RunHook hook) {
    Hook() = std::move(hook);
}

SkinDialog::SkinDialog(QSize clientSize, int separatorRow, KeyPolicy policy, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_policy(policy) {
    // One border pixel on each side: a client of 323 by 138 gives a window of 325 by 140.
    setFixedSize(clientSize + QSize(2 * kBorder, 2 * kBorder));
    m_client = new DialogClient(clientSize, separatorRow, this);
    m_client->move(kBorder, kBorder);
    m_client->setFont(controls::TemplateFont());
}

SkinDialog::~SkinDialog() {
    qApp->removeEventFilter(this);
}

QString SkinDialog::Title() const {
    return m_client->Title();
}
void SkinDialog::SetTitle(const QString& title) {
    m_client->SetTitle(title);
}
int SkinDialog::SeparatorRow() const {
    return m_client->SeparatorRow();
}
QWidget* SkinDialog::Client() const {
    return m_client;
}
QRegion SkinDialog::DragRegion() const {
    return m_client->DragRegion();
}
bool SkinDialog::IsDragging() const {
    return m_client->IsDragging();
}

void SkinDialog::accept() {
    done(kIdOk);
}
void SkinDialog::reject() {
    // QDialog's own reject() would end with 0; callers of Run expect kIdCancel, which is 2.
    done(kIdCancel);
}

int SkinDialog::Run() {
    // The frame comes before OnInitDialog, so the close button already exists there and what the
    // dialog changes on it is not overwritten in this run.
    SetUpFrame();
    OnInitDialog();
    CentreOverOwner();
    qApp->installEventFilter(this);
    if (Hook()) {
        // Queued, so the hook runs from the event loop that exec starts; called directly it would
        // find the dialog still hidden. With the dialog as context, the call is dropped if the
        // dialog is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // A copy: the hook may replace itself.
                const RunHook hook = Hook();
                if (hook && isVisible()) {
                    hook(*this);
                }
            },
            Qt::QueuedConnection);
    }
    const int code = exec();
    // The filter sees the events of the whole application, so it stays installed only for the
    // modal run.
    qApp->removeEventFilter(this);
    return code;
}

void SkinDialog::SetUpFrame() {
    // The button is made and connected at the first run only, or a second run would add another;
    // its place and look are set again at each run.
    if (m_closeButton == nullptr) {
        // Made after the dialog's own controls, so it is the last tab stop unless the dialog
        // puts it elsewhere; it sits at the bottom of the stacking order.
        m_closeButton = new controls::SkinButton(m_client);
        m_closeButton->setObjectName(QStringLiteral("close"));
        connect(m_closeButton, &QAbstractButton::clicked, this, [this] { done(kIdCancel); });
        if (QWidget* before = CloseButtonFollows()) {
            QWidget::setTabOrder(before, m_closeButton);
        }
    }
    const int width = m_client->width();
    m_closeButton->setGeometry(width - kCloseRightInset, 0, kCloseSize, kCloseSize);
    m_closeButton->lower();
    m_closeButton->show();
    m_closeButton->SetNormalBitmap(controls::kCloseBitmap);
    m_closeButton->SetPressedBitmap(controls::kClosePressedBitmap);
    m_closeButton->SetFrame(false);
    m_client->ResetDragRegion();
}

QWidget* SkinDialog::FirstTabStop() const {
    // The focus chain is a ring through the whole window. The walk starts behind the client and
    // ends when it meets the client again or reaches the dialog; widgets outside the client are
    // passed over.
    for (QWidget* w = m_client->nextInFocusChain(); w != m_client; w = w->nextInFocusChain()) {
        if (m_client->isAncestorOf(w) && IsTabStop(w, this)) {
            return w;
        }
        if (w == this) {
            break;
        }
    }
    return nullptr;
}

// Tries the parent's window, then the active window, then a visible top-level window that is not a
// dialog. The last step serves when no window of the program is active, for example while another
// application has the focus.
QWidget* SkinDialog::Owner() const {
    if (parentWidget() != nullptr) {
        return parentWidget()->window();
    }
    QWidget* active = QApplication::activeWindow();
    if (active != nullptr && active != this) {
        return active;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != this && top->isVisible() && qobject_cast<QDialog*>(top) == nullptr) {
            return top;
        }
    }
    return nullptr;
}

void SkinDialog::CentreOverOwner() {
    QWidget* owner = Owner();
    QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect over = owner != nullptr    ? owner->frameGeometry()
                       : screen != nullptr ? screen->availableGeometry()
                                           : QRect(0, 0, width(), height());
    QRect placed(QPoint(0, 0), size());
    placed.moveCenter(over.center());
    if (screen != nullptr) {
        const QRect work = screen->availableGeometry();
        // right() and bottom() name the last pixel inside, hence the + 1: in a work area from 0 to
        // 1919 a dialog 325 wide starts at 1595 at the latest.
        placed.moveLeft(qBound(work.left(), placed.left(), work.right() - placed.width() + 1));
        placed.moveTop(qBound(work.top(), placed.top(), work.bottom() - placed.height() + 1));
    }
    move(placed.topLeft());
    if (owner != nullptr && parentWidget() == nullptr) {
        // Keeps the dialog above its main window without giving it a parent that owns it.
        create();
        // A widget has no window handle before its native window exists, which is why create()
        // comes first.
        if (windowHandle() != nullptr && owner->windowHandle() != nullptr) {
            windowHandle()->setTransientParent(owner->windowHandle());
        }
    }
}

void SkinDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    activateWindow();
    raise();
    if (QWidget* first = FirstTabStop()) {
        // With the tab reason a line edit selects its text, as if the operator had tabbed into it.
        first->setFocus(Qt::TabFocusReason);
    }
}

bool SkinDialog::eventFilter(QObject* watched, QEvent* event) {
    // A key press reaches the QWindow first and the focus widget after that. Only the widget's
    // turn counts here; the type check also makes the cast below valid.
    if (event->type() == QEvent::KeyPress && m_policy != KeyPolicy::Standard &&
        watched->isWidgetType()) {
        auto* target = static_cast<QWidget*>(watched);
        if (target == this || isAncestorOf(target)) {
            return ApplyKeyPolicy(target, static_cast<QKeyEvent*>(event));
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Returns true when the key is used up before it reaches the focus widget.
bool SkinDialog::ApplyKeyPolicy(QWidget* target, QKeyEvent* key) {
    // Return is the key on the main block, Enter the one on the keypad.
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Used up under both policies that get here; QDialog would otherwise answer Escape with
    // reject().
    if (key->key() == Qt::Key_Escape) {
        return true;
    }
    if (!enter) {
        return false;
    }
    if (m_policy == KeyPolicy::EnterMovesFocus) {
        // Enter becomes Tab (Shift+Enter a back tab), delivered where the Enter was going.
        const bool back = key->modifiers() & Qt::ShiftModifier;
        QKeyEvent tab(QEvent::KeyPress, back ? Qt::Key_Backtab : Qt::Key_Tab, key->modifiers());
        // The new event passes the filter as well, but as a Tab it matches neither key test and
        // goes on to the target, so this does not recurse.
        QCoreApplication::sendEvent(target, &tab);
    }
    return true;
}

void SkinDialog::paintEvent(QPaintEvent*) {
    // The thin window border around the client area.
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 0));
    // A one-pixel outline reaches one pixel beyond the rectangle's width and height; without the
    // -1 the right and bottom lines would fall outside the window.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace quarventa::dialogs
