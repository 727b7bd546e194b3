#pragma once

#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

// The icon of a file extension: a square (50 px unless given) holding the kind's picture with
// 4 px around it. The pictures are the kit's own drawings, one per kind of file.
class KIMUIKitFileIcon {
public:
    static constexpr double kDefaultSize = 50;

    // The asset of a (lower-cased) extension, "images/unknown.png" for anything else.
    static QString assetFor(const std::optional<QString>& fileFormat);
    // The resource the kit draws an asset from (":/images/message_item/<kind>.svg").
    static QString resourceFor(const QString& asset);
    // The part after the last "." of a file name (the whole name without one); none without a
    // name.
    static std::optional<QString> extensionOf(const QString& fileName);
    static void paint(QPainter* painter, const QRectF& box,
                      const std::optional<QString>& fileFormat);
};
