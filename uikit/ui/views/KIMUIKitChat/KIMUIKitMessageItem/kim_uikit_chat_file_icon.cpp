#include "kim_uikit_chat_file_icon.h"

#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

QString KIMUIKitFileIcon::assetFor(const std::optional<QString>& fileFormat) {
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
    return dot < 0 ? fileName : fileName.mid(dot + 1);
}

QColor KIMUIKitFileIcon::colorFor(const QString& asset) {
    if (asset.endsWith(QLatin1String("word.png"))) return QColor(0x2B, 0x57, 0x9A);
    if (asset.endsWith(QLatin1String("ppt.png"))) return QColor(0xD2, 0x47, 0x26);
    if (asset.endsWith(QLatin1String("excel.png"))) return QColor(0x21, 0x73, 0x46);
    if (asset.endsWith(QLatin1String("pdf.png"))) return QColor(0xE5, 0x3E, 0x3E);
    if (asset.endsWith(QLatin1String("zip.png"))) return QColor(0x8E, 0x6B, 0xD9);
    if (asset.endsWith(QLatin1String("txt.png"))) return QColor(0x5B, 0x8D, 0xEF);
    if (asset.endsWith(QLatin1String("image_icon.png"))) return QColor(0x2E, 0xB8, 0x8A);
    if (asset.endsWith(QLatin1String("video_icon.png"))) return QColor(0xF5, 0x9E, 0x0B);
    return QColor(0x9C, 0xA3, 0xAF);
}

void KIMUIKitFileIcon::paint(QPainter* painter, const QRectF& box,
                             const std::optional<QString>& fileFormat) {
    const QString asset = assetFor(fileFormat);
    const QRectF inner = box.adjusted(4, 4, -4, -4);
    const QIcon icon(QStringLiteral(":/kit/") + asset);
    painter->save();
    if (!icon.availableSizes().isEmpty()) {
        icon.paint(painter, inner.toRect());
        painter->restore();
        return;
    }
    painter->setRenderHint(QPainter::Antialiasing);
    // A sheet with a folded corner.
    const qreal w = inner.width() * 0.78;
    const QRectF sheet(inner.center().x() - w / 2, inner.top(), w, inner.height());
    const qreal fold = w * 0.3;
    QPainterPath path;
    path.moveTo(sheet.topLeft());
    path.lineTo(sheet.right() - fold, sheet.top());
    path.lineTo(sheet.right(), sheet.top() + fold);
    path.lineTo(sheet.bottomRight());
    path.lineTo(sheet.bottomLeft());
    path.closeSubpath();
    painter->fillPath(path, colorFor(asset));
    QPainterPath corner;
    corner.moveTo(sheet.right() - fold, sheet.top());
    corner.lineTo(sheet.right() - fold, sheet.top() + fold);
    corner.lineTo(sheet.right(), sheet.top() + fold);
    corner.closeSubpath();
    painter->fillPath(corner, QColor(255, 255, 255, 110));
    QFont font;
    font.setPixelSize(static_cast<int>(std::max(8.0, inner.height() * 0.22)));
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(Qt::white);
    const QString label = fileFormat.value_or(QString()).left(4).toUpper();
    painter->drawText(sheet.adjusted(0, fold, 0, 0), Qt::AlignCenter,
                      label.isEmpty() ? "?" : label);
    painter->restore();
}
