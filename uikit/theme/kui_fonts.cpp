#include "theme/kui_fonts.h"

#include <QFont>

namespace KUIFonts {

namespace {

// The text faces, in the order a family list names them.
const QStringList& textFacesKuiFonts() {
    static const QStringList kFaces{QStringLiteral("Microsoft YaHei"),
                                    QStringLiteral("Noto Sans CJK SC")};
    return kFaces;
}

}  // namespace

const QStringList& textFamilies() {
    static const QStringList kFamilies = withColourEmoji(textFacesKuiFonts());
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
    // "NotoSansCJKsc" is the name the contact list's font asks for as well.
    for (const QString& family :
         textFacesKuiFonts() + QStringList{QStringLiteral("NotoSansCJKsc")}) {
        if (!QFont::substitutes(family).contains(kColourEmojiFamily))
            QFont::insertSubstitution(family, kColourEmojiFamily);
    }
}

}  // namespace KUIFonts
