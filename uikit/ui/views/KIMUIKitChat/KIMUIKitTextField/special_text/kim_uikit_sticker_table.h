#pragma once

#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One built-in face set of the sticker and emoji panel: its pictures in panel order.
struct KIMUIKitFaceGroup {
    QString name;
    QString icon;           // file name of the tab picture
    QStringList fileNames;  // "<name>.png", in panel order
    // Chinese names of the pictures (classic set only), by file name without ".png".
    QHash<QString, QString> chineseNames;
};

// The process-wide table of bracketed sticker tokens ("[" + name + "]") and the pictures they
// stand for. The two built-in sets are our own drawings in the kit's resources; custom sets come
// from the application's sticker packages.
class KIMUIKitStickerTable {
public:
    static inline const QString kDefaultGroupName = QStringLiteral("lumora_faces");
    static inline const QString kClassicGroupName = QStringLiteral("4349");
    static inline const QString kAssetBase = QStringLiteral("assets/custom_face_resource/");

    static const KIMUIKitFaceGroup& defaultGroup();
    static const KIMUIKitFaceGroup& classicGroup();
    // The default set first, then "4349".
    static QList<KIMUIKitFaceGroup> builtInGroups();

    // "[" + the file name without ".png" + "]".
    static QString tokenOf(const QString& fileName);
    // The picture of `token` for a view with these settings; none when it does not know it.
    static std::optional<QString> picturePath(const QString& token, bool useClassicFaces,
                                              const QList<CustomEmojiFaceData>& custom);
    // Whether any set of the panel (built-in ones included) knows `token`; used to delete a
    // token as a whole.
    static bool isKnownToken(const QString& token, const QList<CustomEmojiFaceData>& custom = {});
    // The Qt resource that draws an asset path ("assets/custom_face_resource/<set>/<n>.png").
    static QString resourceOf(const QString& assetPath);
};
