#include "ui/widgets/elided_label.h"

#include <QEvent>
#include <QFontMetrics>

KUIElidedLabel::KUIElidedLabel(QWidget* parent) : QLabel(parent) {}

KUIElidedLabel::KUIElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setFullText(text);
}

void KUIElidedLabel::setFullText(const QString& text) {
    m_fullText = text;
    elide();
    updateGeometry();
}

QSize KUIElidedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    return QSize(fontMetrics().horizontalAdvance(m_fullText) + margins.left() + margins.right() +
                     2 * margin(),
                 QLabel::sizeHint().height());
}

QSize KUIElidedLabel::minimumSizeHint() const {
    // Room for the ellipsis alone.
    const QMargins margins = contentsMargins();
    return QSize(fontMetrics().horizontalAdvance(QChar(0x2026)) + margins.left() + margins.right() +
                     2 * margin(),
                 QLabel::minimumSizeHint().height());
}

void KUIElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void KUIElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        elide();
        updateGeometry();
    }
}

void KUIElidedLabel::elide() {
    const QString shown =
        fontMetrics().elidedText(m_fullText, Qt::ElideRight, qMax(0, contentsRect().width()));
    if (text() != shown) setText(shown);
}
