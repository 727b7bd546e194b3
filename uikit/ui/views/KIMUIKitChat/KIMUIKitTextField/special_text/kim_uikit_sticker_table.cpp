/*
 * Translates bracketed tokens into picture asset paths, and asset paths into Qt resources. A
 * lookup tries the default set, then the classic set if the caller turns it on, then the custom
 * sets in list order, and the first match wins. The built-in sets are function-local statics,
 * built at first use and handed out by reference.
 */
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/special_text/kim_uikit_sticker_table.h"

namespace {

// Cuts at the first ".png", wherever it stands; a name without one comes back whole.
QString stem(const QString& fileName) {
    const int dot = fileName.indexOf(QStringLiteral(".png"));
    return dot >= 0 ? fileName.left(dot) : fileName;
}

bool groupHasToken(const KIMUIKitFaceGroup& group, const QString& token, bool withChinese) {
    for (const QString& file : group.fileNames) {
        if (KIMUIKitStickerTable::tokenOf(file) == token) return true;
        if (withChinese) {
            const QString cn = group.chineseNames.value(stem(file));
            // Without the emptiness check, a picture that has no Chinese name would answer to
            // "[]".
            if (!cn.isEmpty() && QStringLiteral("[") + cn + QStringLiteral("]") == token) {
                return true;
            }
        }
    }
    return false;
}

// Either name leads to the same file: "[c01]" and "[微笑]" both give
// "assets/custom_face_resource/4349/c01.png".
std::optional<QString> groupPicture(const KIMUIKitFaceGroup& group, const QString& token) {
    for (const QString& file : group.fileNames) {
        const QString cn = group.chineseNames.value(stem(file));
        if (KIMUIKitStickerTable::tokenOf(file) == token ||
            (!cn.isEmpty() && QStringLiteral("[") + cn + QStringLiteral("]") == token)) {
            return KIMUIKitStickerTable::kAssetBase + group.name + QLatin1Char('/') + stem(file) +
                   QStringLiteral(".png");
        }
    }
    return std::nullopt;
}

}  // namespace

const KIMUIKitFaceGroup& KIMUIKitStickerTable::defaultGroup() {
    static const KIMUIKitFaceGroup group{
        kDefaultGroupName,
        QStringLiteral("smile.png"),
        {QStringLiteral("smile.png"), QStringLiteral("laugh.png"), QStringLiteral("wink.png"),
         QStringLiteral("cry.png"), QStringLiteral("angry.png"), QStringLiteral("surprise.png"),
         QStringLiteral("cool.png"), QStringLiteral("love.png"), QStringLiteral("speechless.png"),
         QStringLiteral("sleepy.png")},
        {}};
    return group;
}

const KIMUIKitFaceGroup& KIMUIKitStickerTable::classicGroup() {
    static const KIMUIKitFaceGroup group{
        kClassicGroupName,
        QStringLiteral("c01.png"),
        {QStringLiteral("c01.png"), QStringLiteral("c02.png"), QStringLiteral("c03.png"),
         QStringLiteral("c04.png"), QStringLiteral("c05.png"), QStringLiteral("c06.png")},
        {{QStringLiteral("c01"), QStringLiteral("微笑")},
         {QStringLiteral("c02"), QStringLiteral("大笑")},
         {QStringLiteral("c03"), QStringLiteral("流泪")},
         {QStringLiteral("c04"), QStringLiteral("生气")},
         {QStringLiteral("c05"), QStringLiteral("惊讶")},
         {QStringLiteral("c06"), QStringLiteral("喜欢")}}};
    return group;
}

QList<KIMUIKitFaceGroup> KIMUIKitStickerTable::builtInGroups() {
    return {defaultGroup(), classicGroup()};
}

QString KIMUIKitStickerTable::tokenOf(const QString& fileName) {
    return QStringLiteral("[") + stem(fileName) + QStringLiteral("]");
}

std::optional<QString> KIMUIKitStickerTable::picturePath(const QString& token, bool useClassicFaces,
                                                         const QList<CustomEmojiFaceData>& custom) {
    if (auto path = groupPicture(defaultGroup(), token)) return path;
    if (useClassicFaces) {
        if (auto path = groupPicture(classicGroup(), token)) return path;
    }
    for (const CustomEmojiFaceData& set : custom) {
        for (const QString& entry : set.list) {
            // Custom entries may be listed with or without ".png": tokenOf and stem both drop it,
            // and the path gets it back once.
            if (tokenOf(entry) == token) {
                return kAssetBase + set.name + QLatin1Char('/') + stem(entry) +
                       QStringLiteral(".png");
            }
        }
    }
    return std::nullopt;
}

// The classic set counts here whatever a view's own setting is. picturePath therefore gets false:
// both built-in sets have already been tried with their names, and only the custom ones still
// matter.
bool KIMUIKitStickerTable::isKnownToken(const QString& token,
                                        const QList<CustomEmojiFaceData>& custom) {
    if (groupHasToken(defaultGroup(), token, false)) return true;
    if (groupHasToken(classicGroup(), token, true)) return true;
    return picturePath(token, false, custom).has_value();
}

QString KIMUIKitStickerTable::resourceOf(const QString& assetPath) {
    QString path = assetPath;
    // The 7 and 4 are the lengths of "assets/" and ".png":
    // "assets/custom_face_resource/4349/c01.png" becomes ":/custom_face_resource/4349/c01.svg". A
    // path without that prefix or ending keeps the part as it is.
    if (path.startsWith(QStringLiteral("assets/"))) path = path.mid(7);
    if (path.endsWith(QStringLiteral(".png"))) path = path.chopped(4) + QStringLiteral(".svg");
    return QStringLiteral(":/") + path;
}
