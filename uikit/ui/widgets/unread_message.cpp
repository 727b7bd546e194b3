#include "ui/widgets/unread_message.h"

#include "theme/kui_default_colors.h"
#include "ui/utils/kui_text_scale.h"

#include <QPainter>

#include <cmath>

UnreadMessage::UnreadMessage(int count, qreal width, qreal height, QWidget* parent)
    : KIMUIKitStatelessWidget(parent), m_count(count), m_width(width), m_height(height) {
    setObjectName(QStringLiteral("unreadMessage"));
    setAttribute(Qt::WA_TranslucentBackground);
    applySize();
    // Larger text grows the circle with its count.
    connect(&KUITextScale::instance(), &KUITextScale::changed, this, &UnreadMessage::applySize);
    kimBuild();
}

QSizeF UnreadMessage::shownSize() const {
    return QSizeF(m_width, m_height) * KUITextScale::growth();
}

void UnreadMessage::applySize() {
    const QSizeF shown = shownSize();
    setFixedSize(int(std::ceil(shown.width())), int(std::ceil(shown.height())));
}

void UnreadMessage::setCount(int count) {
    if (count == m_count) return;
    m_count = count;
    update();
}

QString UnreadMessage::generateUnreadText(int count) {
    return count < 100 ? QString::number(count) : QStringLiteral("99+");
}

int UnreadMessage::fontPixelSize(const QString& text) {
    return 13 - 2 * int(text.size());
}

QSize UnreadMessage::sizeHint() const {
    const QSizeF shown = shownSize();
    return QSize(int(std::ceil(shown.width())), int(std::ceil(shown.height())));
}

void UnreadMessage::kuiBuild(const KUIKitBuildValue& value) {
    m_fill = value.theme.conversationItemUnreadCountBgColor.value_or(QColor(KUIColors::kCaution));
    m_text = value.theme.conversationItemUnreadCountTextColor.value_or(QColor(Qt::white));
    update();
}

void UnreadMessage::paint(QPainter& painter, const QRectF& box, int count, const QColor& fill,
                          const QColor& textColour, const QFont& baseFont) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(box);
    const QString text = generateUnreadText(count);
    if (text != QLatin1String("0")) {
        QFont font = baseFont;
        font.setPixelSize(KUITextScale::pixels(std::max(1, fontPixelSize(text))));
        painter.setFont(font);
        painter.setPen(textColour);
        painter.drawText(box, Qt::AlignCenter, text);
    }
    painter.restore();
}

void UnreadMessage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(QPointF(0, 0), shownSize()), m_count, m_fill, m_text, font());
}
