#include "theme/kui_fonts.h"

#include <QFont>

namespace KUIFonts {

const QStringList& textFamilies() {
    static const QStringList kFamilies{QStringLiteral("Microsoft YaHei"),
                                       QStringLiteral("Noto Sans CJK SC"), kColourEmojiFamily};
    return kFamilies;
}

QStringList withColourEmoji(QStringList families) {
    if (!families.contains(kColourEmojiFamily)) families.append(kColourEmojiFamily);
    return families;
}

void installEmojiFallback() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (const QString& family :
         {QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"),
          QStringLiteral("NotoSansCJKsc")}) {
        if (!QFont::substitutes(family).contains(kColourEmojiFamily))
            QFont::insertSubstitution(family, kColourEmojiFamily);
    }
}

}  // namespace KUIFonts
