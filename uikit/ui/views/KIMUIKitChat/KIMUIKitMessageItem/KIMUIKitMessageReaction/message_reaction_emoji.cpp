/*
 * Holds the emoji offered as reactions, converts them to and from JSON, and draws single emoji.
 * Code points become text through emojiText, which refuses values outside Unicode's range. Drawing
 * goes through a pixmap cache: a miss renders the glyph once, and later paints with the same key
 * copy the picture.
 */
#include "message_reaction_emoji.h"

#include "theme/kui_fonts.h"
#include "ui/utils/kui_text_scale.h"

// Anything but an object with a text name and an integer code gives nullopt. The type checks come
// before get, which would throw on a wrong type; a code written as 128077.0 or as a string is
// refused.
std::optional<Emoji> Emoji::fromJson(const nlohmann::ordered_json& map) {
    if (!map.is_object()) return std::nullopt;
    const auto name = map.find("name");
    const auto unicode = map.find("unicode");
    if (name == map.end() || !name->is_string()) return std::nullopt;
    if (unicode == map.end() || !unicode->is_number_integer()) return std::nullopt;
    return Emoji{QString::fromStdString(name->get<std::string>()), unicode->get<int>()};
}

// The ordered type keeps name before unicode in the output; fromJson reads both keys back.
nlohmann::ordered_json Emoji::toJson() const {
    return nlohmann::ordered_json{{"name", name.toStdString()}, {"unicode", unicode}};
}

QString Emoji::text() const {
    return emojiText(unicode);
}

QString emojiText(int codePoint) {
    // 0 is also what a failed toInt gives, so unreadable codes end up as an empty text.
    if (codePoint <= 0 || codePoint > 0x10FFFF) return QString();
    const char32_t value = static_cast<char32_t>(codePoint);
    // Codes above 0xFFFF become two QChars: 0x1F44D has a length of 2, 0x2764 a length of 1. Do
    // not take the length as a count of emoji.
    return QString::fromUcs4(&value, 1);
}

const QList<Emoji>& messageReactionEmojiData() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<Emoji> data = {
        {QStringLiteral("red heart"), 0x2764},
        {QStringLiteral("OK"), 0x1F44C},
        {QStringLiteral("thumbs up"), 0x1F44D},
        {QStringLiteral("flexed biceps"), 0x1F4AA},
        {QStringLiteral("waving hand"), 0x1F44F},
        {QStringLiteral("handshake"), 0x1F91D},
        {QStringLiteral("folded hands"), 0x1F64F},
        {QStringLiteral("raised fist"), 0x270A},
        {QStringLiteral("thumbs down"), 0x1F44E},
        {QStringLiteral("smiling face with sunglasses"), 0x1F60E},
        {QStringLiteral("GRINNING FACE WITH SMILING EYES"), 0x1F601},
        {QStringLiteral("SMILING FACE WITH SMILING EYES"), 0x1F60A},
        {QStringLiteral("smiling face with hearts"), 0x1F970},
        {QStringLiteral("SMILING FACE WITH HEART-SHAPED EYES"), 0x1F60D},
        {QStringLiteral("FACE WITH TEARS OF JOY"), 0x1F602},
        {QStringLiteral("flushed face"), 0x1F633},
        {QStringLiteral("SMILING FACE WITH OPEN MOUTH AND COLD SWEAT"), 0x1F605},
        {QStringLiteral("FACE WITH COLD SWEAT"), 0x1F613},
        {QStringLiteral("loudly crying face"), 0x1F62D},
        {QStringLiteral("CONFOUNDED FACE"), 0x1F616},
        {QStringLiteral("KISSING FACE WITH CLOSED EYES"), 0x1F61A},
        {QStringLiteral("FACE WITH STUCK-OUT TONGUE AND TIGHTLY-CLOSED EYES"), 0x1F61D},
        {QStringLiteral("DISAPPOINTED FACE"), 0x1F61E},
        {QStringLiteral("ANGRY FACE"), 0x1F620},
        {QStringLiteral("POUTING FACE"), 0x1F621},
        {QStringLiteral("CRYING FACE"), 0x1F622},
        {QStringLiteral("FACE WITH LOOK OF TRIUMPH"), 0x1F624},
        {QStringLiteral("FEARFUL FACE"), 0x1F628},
        {QStringLiteral("SLEEPY FACE"), 0x1F62A},
        {QStringLiteral("FACE WITH NO GOOD GESTURE"), 0x1F645},
        {QStringLiteral("FACE WITH OK GESTURE"), 0x1F646},
    };
    return data;
}

#include <QFont>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

QFont EmojiItem::font(int pixelSize) {
    QFont font(KUIFonts::kColourEmojiFamily);
    // The second family supplies glyphs that the emoji font lacks. The size passes through the
    // text scale, as it does for the names beside the emoji.
    font.setFamilies({KUIFonts::kColourEmojiFamily, QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(KUITextScale::pixels(pixelSize));
    return font;
}

void EmojiItem::paint(QPainter* painter, const QRectF& rect, int codePoint, int pixelSize) {
    // Colour emoji glyphs are pictures inside the font, decoded each time they are shaped; the
    // reaction rows repaint on every scroll frame, so each emoji is drawn once into a pixmap.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QSize size = rect.size().toSize();
    // An empty size would give a null pixmap, on which no painter can start.
    if (size.isEmpty()) return;
    // The position is left out, so the same emoji in many pills shares one picture. The device
    // ratio is in, so screens with ratios 1 and 2 each get a sharp one.
    const QString key = QStringLiteral("kimReactionEmoji|%1|%2|%3x%4|%5")
                            .arg(codePoint)
                            .arg(pixelSize)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(ratio);
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        // Allocated in device pixels: 14 x 24 at ratio 2 becomes 28 x 48. Setting the ratio before
        // painting keeps the drawing coordinates at 14 x 24, and the fill is needed because a new
        // pixmap's content is undefined.
        picture = QPixmap(size * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter emoji(&picture);
        emoji.setRenderHint(QPainter::TextAntialiasing);
        emoji.setFont(font(pixelSize));
        // Shows only in glyphs without colours of their own, for instance a heart that comes from
        // a plain text font.
        emoji.setPen(QColor(0xF9, 0x45, 0x3D));
        emoji.drawText(QRectF(QPointF(0, 0), QSizeF(size)), Qt::AlignCenter, emojiText(codePoint));
        // The painter has to let go of the pixmap before it is shared with the cache. Should the
        // cache not keep it, the local picture is still drawn below.
        emoji.end();
        QPixmapCache::insert(key, picture);
    }
    // Spreads what rounding the size left over: a rectangle 14.4 wide gets a 14 px picture, moved
    // right by 0.2.
    painter->drawPixmap(QPointF(rect.left() + (rect.width() - size.width()) / 2,
                                rect.top() + (rect.height() - size.height()) / 2),
                        picture);
}
