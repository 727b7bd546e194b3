/*
 * Maps a file name's extension to a picture and draws it. The steps chain: extensionOf cuts the
 * name, assetFor finds the kind, resourceFor turns that into an SVG resource, and paint renders
 * it.
 */
#include "kim_uikit_chat_file_icon.h"

#include "kim_uikit_element_painter.h"

#include <QPaintDevice>
#include <QPainter>

QString KIMUIKitFileIcon::assetFor(const std::optional<QString>& fileFormat) {
    // Lower-cased first because the table holds lower-case entries; no extension becomes "", which
    // matches none of them.
    const QString ext = fileFormat.value_or(QString()).toLower();
    static const QList<std::pair<QStringList, QString>> table = {
        {{"doc", "docx"}, "images/word.png"},
        {{"ppt", "pptx"}, "images/ppt.png"},
        {{"xls", "xlsx"}, "images/excel.png"},
        {{"pdf"}, "images/pdf.png"},
        {{"zip", "rar", "7z", "tar", "gz", "xz", "bz2"}, "images/zip.png"},
        {{"txt"}, "images/txt.png"},
        {{"jpg", "bmp", "gif", "png", "jpeg", "tif", "wmf", "dib"}, "images/image_icon.png"},
        {{"mp4", "avi", "mov", "wmv", "flv"}, "images/video_icon.png"},
    };
    for (const auto& [extensions, asset] : table)
        if (extensions.contains(ext)) return asset;
    return QStringLiteral("images/unknown.png");
}

std::optional<QString> KIMUIKitFileIcon::extensionOf(const QString& fileName) {
    if (fileName.isEmpty()) return std::nullopt;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // "a.tar.gz" gives "gz" and "a." gives "". A file named just "pdf" counts as its own extension
    // and gets that icon.
    return dot < 0 ? fileName : fileName.mid(dot + 1);
}

QString KIMUIKitFileIcon::resourceFor(const QString& asset) {
    // "images/word.png" is reduced to "word" and becomes ":/images/message_item/word.svg".
    QString name = asset.section(QLatin1Char('/'), -1);
    name = name.left(name.lastIndexOf(QLatin1Char('.')));
    return QStringLiteral(":/images/message_item/") + name + QStringLiteral(".svg");
}

void KIMUIKitFileIcon::paint(QPainter* painter, const QRectF& box,
                             const std::optional<QString>& fileFormat) {
    const QRectF inner = box.adjusted(4, 4, -4, -4);
    // Rendered for the device's pixel ratio to stay sharp; a 50 px box leaves 42 px for the
    // picture.
    const QPixmap picture = KIMUIKitElementStyle::svgPicture(
        resourceFor(assetFor(fileFormat)), inner.size().toSize(),
        painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
    painter->drawPixmap(inner.topLeft(), picture);
}
