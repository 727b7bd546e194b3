/*
 * Builds a form row from a label, a text field and an optional code button, and runs the button's
 * countdown. m_countdown is the shared state: startCountdown() sets it, onTick() lowers it,
 * refreshButton() shows it and eventFilter() blocks taps while it is above 0. A tap only emits
 * buttonPressed(); the owner has to call startCountdown() itself. In a row without button text,
 * m_button and m_timer stay null.
 */
#include "verification_input_row.h"

#include "app_style.h"
#include "clock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

VerificationInputRow::VerificationInputRow(const QString& label, const QString& hint,
                                           Keyboard keyboard, const QString& buttonText,
                                           QWidget* parent)
    : QWidget(parent), m_buttonText(buttonText) {
    const QColor textColor = AppStyle::text();
    const QColor primary = AppStyle::primary();
    m_dividerColor = AppStyle::weakDivider();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(0);

    auto* labelWidget = new QLabel(label, this);
    labelWidget->setObjectName(QStringLiteral("label"));
    AppStyle::setFont(labelWidget, 16);
    labelWidget->setFixedWidth(100);
    QPalette labelPalette = labelWidget->palette();
    labelPalette.setColor(QPalette::WindowText, textColor);
    labelWidget->setPalette(labelPalette);
    row->addWidget(labelWidget);
    row->addSpacing(12);

    m_field = new QLineEdit(this);
    m_field->setFrame(false);
    m_field->setPlaceholderText(hint);
    AppStyle::setFont(m_field, 16);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    // The hints address input methods such as on-screen keyboards; no validator is set, so text()
    // can still hold other characters.
    switch (keyboard) {
        case Keyboard::number:
            m_field->setInputMethodHints(Qt::ImhDigitsOnly);
            break;
        case Keyboard::phone:
            m_field->setInputMethodHints(Qt::ImhDialableCharactersOnly);
            break;
        case Keyboard::email:
            m_field->setInputMethodHints(Qt::ImhEmailCharactersOnly);
            break;
    }
    // Passes on changes made by setText() on the field as well as typing.
    connect(m_field, &QLineEdit::textChanged, this, &VerificationInputRow::textChanged);
    row->addWidget(m_field, 1);

    if (!buttonText.isEmpty()) {
        row->addSpacing(12);
        m_button = new QLabel(this);
        m_button->setObjectName(QStringLiteral("codeButton"));
        AppStyle::setFont(m_button, 14);
        QPalette palette = m_button->palette();
        palette.setColor(QPalette::WindowText, primary);
        m_button->setPalette(palette);
        // A QLabel has no click signal, so its mouse releases are caught through this filter.
        m_button->installEventFilter(this);
        row->addWidget(m_button);
        m_timer = new ClockTimer(this);
        m_timer->setInterval(1000);
        connect(m_timer, &ClockTimer::timeout, this, &VerificationInputRow::onTick);
        // The countdown is still 0 here, so this puts the plain button text on the label.
        refreshButton();
    }
}

QString VerificationInputRow::text() const {
    return m_field->text();
}

// Returns what the button shows now, such as "42 s" during a countdown, and a null string without
// a button.
QString VerificationInputRow::buttonText() const {
    return m_button ? m_button->text() : QString();
}

void VerificationInputRow::startCountdown() {
    if (!m_timer) return;
    // Calling this during a countdown sets it back to 60.
    m_countdown = kCountdownSeconds;
    refreshButton();
    m_timer->start();
}

void VerificationInputRow::onTick() {
    // The tick that goes from 1 to 0 already restores the button; the timer stops one tick later,
    // here.
    if (m_countdown <= 0) {
        m_timer->stop();
        return;
    }
    --m_countdown;
    refreshButton();
}

void VerificationInputRow::refreshButton() {
    if (!m_button) return;
    if (m_countdown > 0) {
        m_button->setText(QStringLiteral("%1 s").arg(m_countdown));
        m_button->setCursor(Qt::ArrowCursor);
    } else {
        m_button->setText(m_buttonText);
        m_button->setCursor(Qt::PointingHandCursor);
    }
}

bool VerificationInputRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_button && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The position is relative to the button, so a release after dragging off it does not
        // count.
        if (mouse->button() == Qt::LeftButton && m_countdown == 0 &&
            m_button->rect().contains(mouse->position().toPoint())) {
            Q_EMIT buttonPressed();
        }
        // Releases of other mouse buttons, or during the countdown, are swallowed too and never
        // reach the label.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void VerificationInputRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // The divider takes the row's last pixel line, inside the 12 px bottom margin, so it adds no
    // height.
    painter.fillRect(QRect(0, height() - 1, width(), 1), m_dividerColor);
}
