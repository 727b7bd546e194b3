#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// One reaction emoji: a label (never shown) and the code point that is drawn and stored.
struct Emoji {
    QString name;
    int unicode = 0;

    static std::optional<Emoji> fromJson(const nlohmann::ordered_json& map);
    nlohmann::ordered_json toJson() const;
    // The decimal code point, the key of the emoji's reactions in the cloud custom data.
    QString key() const { return QString::number(unicode); }
    // The emoji as text.
    QString text() const;

    bool operator==(const Emoji&) const = default;
};

// The fixed set of 31 reaction emoji, in picker order.
const QList<Emoji>& messageReactionEmojiData();

// The emoji of a code point as text ("" for an invalid one).
QString emojiText(int codePoint);

class QPainter;
class QRectF;
class QFont;

// EmojiItem's look: the emoji's character in #F9453D (colour glyphs keep their own colours),
// at `pixelSize` (26 in the picker), centred in `rect`.
namespace EmojiItem {
inline constexpr int kPickerSize = 26;
QFont font(int pixelSize);
void paint(QPainter* painter, const QRectF& rect, int codePoint, int pixelSize = kPickerSize);
}  // namespace EmojiItem
