#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

// The icon of a file extension: a square (50 px unless given) holding the kind's picture with
// 4 px around it. The kit's pictures are named after the kinds; where one is not packaged a
// sheet in the kind's colour with the extension on it is drawn instead.
class KIMUIKitFileIcon {
public:
    static constexpr double kDefaultSize = 50;

    // The asset of a (lower-cased) extension, "images/unknown.png" for anything else.
    static QString assetFor(const std::optional<QString>& fileFormat);
    // The part after the last "." of a file name (the whole name without one); none without a
    // name.
    static std::optional<QString> extensionOf(const QString& fileName);
    static QColor colorFor(const QString& asset);
    static void paint(QPainter* painter, const QRectF& box,
                      const std::optional<QString>& fileFormat);
};
