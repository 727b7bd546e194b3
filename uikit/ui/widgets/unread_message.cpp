#include "ui/widgets/unread_message.h"

#include "theme/kui_default_colors.h"
#include "ui/utils/kui_text_scale.h"

#include <QHash>
#include <QList>
#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <memory>
#include <utility>

namespace {

// A badge's text laid out in one font, placed as a text drawn centred into a rectangle is (and
// cut to it where it overflows): a stream of messages changes the count with each of them, and
// laying the same texts out again for every paint was most of what a badge cost. A badge shows
// at most a hundred texts ("1" to "99", "99+"), so every one laid out in a font is kept.
struct LaidOutUnreadText {
    std::shared_ptr<QTextLayout> layout;
    qreal advance = 0;
    qreal naturalWidth = 0;
    qreal height = 0;
};

struct UnreadTextsInFont {
    QFont font;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    QHash<QString, LaidOutUnreadText> texts;
};

// The fonts kept (the rail's and the conversation rows' at one text size, a few more).
constexpr qsizetype kUnreadTextFonts = 4;

const LaidOutUnreadText& laidOutUnreadText(const QString& text, const QFont& font,
                                           Qt::LayoutDirection direction) {
    static QList<UnreadTextsInFont> fonts;  // the last used first
    qsizetype at = 0;
    while (at < fonts.size() && (fonts.at(at).direction != direction || fonts.at(at).font != font))
        ++at;
    if (at == fonts.size()) {
        if (fonts.size() == kUnreadTextFonts) fonts.removeLast();
        fonts.prepend(UnreadTextsInFont{font, direction, {}});
    } else if (at > 0) {
        fonts.move(at, 0);
    }
    QHash<QString, LaidOutUnreadText>& texts = fonts.first().texts;
    if (const auto known = texts.constFind(text); known != texts.constEnd()) return *known;
    LaidOutUnreadText laid{std::make_shared<QTextLayout>(text, font)};
    QTextOption option(Qt::AlignLeft);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    option.setTextDirection(direction);
    laid.layout->setTextOption(option);
    laid.layout->setCacheEnabled(true);
    laid.layout->beginLayout();
    QTextLine line = laid.layout->createLine();
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    laid.layout->endLayout();
    laid.advance = line.horizontalAdvance();
    laid.naturalWidth = line.naturalTextWidth();
    laid.height = line.ascent() + line.descent();
    return *texts.insert(text, std::move(laid));
}

}  // namespace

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
    // Past 99 every count reads "99+": the badge shows the same.
    const bool sameText = generateUnreadText(count) == generateUnreadText(m_count);
    m_count = count;
    if (!sameText) update();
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
        const LaidOutUnreadText& laid = laidOutUnreadText(text, font, painter.layoutDirection());
        const qreal top = box.y() + (box.height() - laid.height) / 2;
        if (!box.contains(QRectF(box.x() + (box.width() - laid.naturalWidth) / 2, top,
                                 laid.naturalWidth, laid.height)))
            painter.setClipRect(box, Qt::IntersectClip);
        painter.setPen(textColour);
        laid.layout->lineAt(0).draw(&painter,
                                    QPointF(box.x() + (box.width() - laid.advance) / 2, top));
    }
    painter.restore();
}

void UnreadMessage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(QPointF(0, 0), shownSize()), m_count, m_fill, m_text, font());
}
