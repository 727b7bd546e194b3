#pragma once

#include <QString>
#include <QStringList>

// The families every text is drawn with. The colour emoji font comes after the text fonts, so
// faces come from it and not from a text font that has outline faces of its own (DejaVu Sans,
// the system's default, would win the fallback otherwise).
namespace KUIFonts {

inline const QString kColourEmojiFamily = QStringLiteral("Noto Color Emoji");

// "Microsoft YaHei", "Noto Sans CJK SC", then the colour emoji font.
const QStringList& textFamilies();
// `families` with the colour emoji font added at the end (when it is not there yet).
QStringList withColourEmoji(QStringList families);
// Makes the colour emoji font the substitute of the text families, so fonts that name a text
// family alone draw faces in colour too. Once per process; later calls do nothing.
void installEmojiFallback();

}  // namespace KUIFonts
