/*
 * Joins four line edits into one address editor. Keys reach eventFilter before the field does;
 * those that cross a field boundary are handled there, the rest are left to the line edit. What
 * the operator types then arrives in OnFieldEdited, which limits the value, announces it and may
 * advance. Both paths change field through MoveTo. The address has no copy of its own: the getters
 * work it out from the field texts.
 */
#include "IpAddressControl.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStringList>

namespace quarventa::controls {

namespace {

constexpr int kMaxDigits = 3;
constexpr int kMaxValue = 255;
constexpr int kBorder = 1;
const QColor kBorderColor(122, 122, 122);

// Walks the focus chain, which is a ring, so coming back to self means there is no other stop.
QWidget* NextTabStopOutside(QWidget* self, bool next) {
    QWidget* candidate = self;
    for (;;) {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (candidate == self) {
            return nullptr;
        }
        // The control's own fields are in the chain too and must be passed over, or Tab would stay
        // inside.
        if (self->isAncestorOf(candidate) || candidate->window() != self->window()) {
            continue;
        }
        if ((candidate->focusPolicy() & Qt::TabFocus) && candidate->isVisibleTo(self->window()) &&
            candidate->isEnabled()) {
            return candidate;
        }
    }
}

}  // namespace

IpAddressControl::IpAddressControl(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Promises Qt that paintEvent covers the whole area, so its fill must not be dropped.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Limits length and characters only: 999 still passes and is cut down in OnFieldEdited.
    auto* digits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    for (std::size_t i = 0; i < kFields; ++i) {
        auto* field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("field%1").arg(i + 1));
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setMaxLength(kMaxDigits);
        field->setValidator(digits);
        // Tab leaves the whole control; only a click or our own moves enter a field.
        field->setFocusPolicy(Qt::ClickFocus);
        field->installEventFilter(this);
        // textEdited fires for the operator's typing but not for setText, so SetAddress and
        // ClearAddress do not emit fieldChanged.
        connect(field, &QLineEdit::textEdited, this, [this, i] { OnFieldEdited(i); });
        m_fields[i] = field;
        if (i + 1 < kFields) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setAlignment(Qt::AlignCenter);
            m_dots[i] = dot;
        }
    }
    LayoutFields();
}

uint32_t IpAddressControl::GetAddress() const {
    uint32_t address = 0;
    for (const QLineEdit* field : m_fields) {
        // Blank text converts to 0. The fields 192, 168, 1 and 10 give 0xC0A8010A.
        address = (address << 8) | static_cast<uint32_t>(field->text().toUInt() & 0xFF);
    }
    return address;
}

void IpAddressControl::SetAddress(uint32_t address) {
    for (std::size_t i = 0; i < kFields; ++i) {
        // Field 0 takes the top byte: with four fields the shift is 24, then 16, 8 and 0.
        const uint32_t octet = (address >> (8 * (kFields - 1 - i))) & 0xFF;
        m_fields[i]->setText(QString::number(octet));
    }
}

void IpAddressControl::ClearAddress() {
    for (QLineEdit* field : m_fields) {
        field->clear();
    }
}

QString IpAddressControl::WindowText() const {
    if (IsBlank()) {
        return {};
    }
    QStringList octets;
    for (const QLineEdit* field : m_fields) {
        // Going through a number drops leading zeros: 007 becomes 7.
        octets << QString::number(field->text().toUInt());
    }
    return octets.join(QLatin1Char('.'));
}

bool IpAddressControl::IsBlank() const {
    for (const QLineEdit* field : m_fields) {
        if (!field->text().isEmpty()) {
            return false;
        }
    }
    return true;
}

std::optional<std::size_t> IpAddressControl::IndexOf(QObject* field) const {
    for (std::size_t i = 0; i < kFields; ++i) {
        if (m_fields[i] == field) {
            return i;
        }
    }
    return std::nullopt;
}

bool IpAddressControl::eventFilter(QObject* watched, QEvent* event) {
    const std::optional<std::size_t> index = IndexOf(watched);
    if (index && event->type() == QEvent::KeyPress) {
        // Returning true keeps the key from the line edit; false lets it edit as usual.
        return HandleFieldKey(*index, static_cast<QKeyEvent*>(event));
    }
    return QWidget::eventFilter(watched, event);
}

// Returns true when the key was used up here.
bool IpAddressControl::HandleFieldKey(std::size_t index, QKeyEvent* key) {
    QLineEdit* field = m_fields[index];
    const bool hasSelection = field->hasSelectedText();
    switch (key->key()) {
        case Qt::Key_Period:
        case Qt::Key_Space:
            // A field just entered with its text selected stays put, so a dot typed right after
            // the automatic advance does not skip a field. The key is used up either way.
            if (!field->text().isEmpty() && index + 1 < kFields && !hasSelection) {
                MoveTo(index + 1, false);
            }
            return true;
        case Qt::Key_Backspace:
            // At the start of a field Backspace only steps back; it deletes nothing in the
            // previous field.
            if (field->cursorPosition() == 0 && !hasSelection && index > 0) {
                MoveTo(index - 1, true);
                return true;
            }
            return false;
        case Qt::Key_Left:
            if (field->cursorPosition() == 0 && !hasSelection && index > 0) {
                MoveTo(index - 1, true);
                return true;
            }
            return false;
        case Qt::Key_Right:
            // With a selection the line edit handles the key itself, even at the end of the text.
            if (field->cursorPosition() == field->text().size() && !hasSelection &&
                index + 1 < kFields) {
                MoveTo(index + 1, false);
                return true;
            }
            return false;
        default:
            return false;
    }
}

void IpAddressControl::OnFieldEdited(std::size_t index) {
    QLineEdit* field = m_fields[index];
    if (field->text().toInt() > kMaxValue) {
        // setText also puts the cursor at the end, so a typed 300 becomes 255 and still advances
        // below.
        field->setText(QString::number(kMaxValue));
    }
    // Emitted after the limit, so listeners read a value of at most 255.
    emit fieldChanged();
    // The cursor must be at the end as well: putting a 2 inside 15 makes 125 but leaves the cursor
    // at 2, so the operator stays in the field.
    if (field->text().size() == kMaxDigits && field->cursorPosition() == kMaxDigits &&
        index + 1 < kFields) {
        MoveTo(index + 1, false);
    }
}

void IpAddressControl::MoveTo(std::size_t index, bool atEnd) {
    QLineEdit* field = m_fields[index];
    field->setFocus(Qt::OtherFocusReason);
    if (atEnd) {
        field->deselect();
        // At most kMaxDigits long.
        field->setCursorPosition(static_cast<int>(field->text().size()));
    } else {
        // Selected text is replaced by the next digit typed.
        field->selectAll();
    }
}

// Qt passes Tab from a child field up to its parent, which is how the key arrives here.
bool IpAddressControl::focusNextPrevChild(bool next) {
    // Tab from a field leaves the control, as it would from any single control.
    if (QWidget* target = NextTabStopOutside(this, next)) {
        target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void IpAddressControl::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The control does not keep the focus itself; it goes to the first field, also when coming
    // backwards.
    MoveTo(0, false);
}

void IpAddressControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    // Width 0 is a cosmetic pen, one pixel wide at any scale.
    painter.setPen(QPen(kBorderColor, 0));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void IpAddressControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutFields();
}

void IpAddressControl::LayoutFields() {
    const QRect inner = rect().adjusted(kBorder, kBorder, -kBorder, -kBorder);
    const int dotWidth = qMax(4, fontMetrics().horizontalAdvance(QLatin1Char('.')) + 2);
    constexpr int fields = static_cast<int>(kFields);
    // Rounded down, with the spare pixels left at the right: 148 inside with dots of 5 gives
    // fields of 33 and one pixel over. At least 1, so a tiny control gets no negative widths.
    const int fieldWidth = qMax(1, (inner.width() - (fields - 1) * dotWidth) / fields);
    int x = inner.left();
    for (std::size_t i = 0; i < kFields; ++i) {
        m_fields[i]->setGeometry(x, inner.top(), fieldWidth, inner.height());
        x += fieldWidth;
        if (i + 1 < kFields) {
            m_dots[i]->setGeometry(x, inner.top(), dotWidth, inner.height());
            x += dotWidth;
        }
    }
}

}  // namespace quarventa::controls
