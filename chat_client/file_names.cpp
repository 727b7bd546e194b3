#include "file_names.h"

#include <QByteArray>

namespace FileNames {

QString folderNameFor(const QString& id) {
    const QByteArray bytes = id.toUtf8();
    QString result;
    result.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '_';
        if (plain) {
            result.append(QLatin1Char(c));
        } else {
            result.append(QStringLiteral("%%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper());
        }
    }
    return result.isEmpty() ? QStringLiteral("_") : result;
}

QString sanitizedBaseName(const QString& name, const QString& fallback) {
    QString base = name;
    const qsizetype cut =
        qMax(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0) base = base.mid(cut + 1);

    QString cleaned;
    cleaned.reserve(base.size());
    for (const QChar c : base) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || c.category() == QChar::Other_Format) continue;
        static const QString kSpecial = QStringLiteral(":*?\"<>|");
        cleaned.append(kSpecial.contains(c) ? QLatin1Char('_') : c);
    }
    while (cleaned.contains(QLatin1String("..")))
        cleaned.replace(QLatin1String(".."), QLatin1String("."));
    // Dots and white space in turns (". .hidden", "\u0085.x"): until neither is left in front, the
    // name could still become a hidden file or the folder itself. QString::trimmed() takes every
    // character Unicode calls white space (QChar::isSpace), U+0085 and U+3000 among them.
    for (;;) {
        const qsizetype before = cleaned.size();
        cleaned = cleaned.trimmed();
        qsizetype dots = 0;
        while (dots < cleaned.size() && cleaned.at(dots) == QLatin1Char('.')) ++dots;
        cleaned.remove(0, dots);
        if (cleaned.size() == before) break;
    }

    if (cleaned.size() > kMaxLength) {
        const qsizetype dot = cleaned.lastIndexOf(QLatin1Char('.'));
        const qsizetype extensionLength = dot > 0 ? cleaned.size() - dot : 0;
        const bool keepExtension = extensionLength > 0 && extensionLength < kMaxLength / 2;
        QString head = cleaned.left(kMaxLength - (keepExtension ? extensionLength : 0));
        // Never cut a surrogate pair in half.
        if (!head.isEmpty() && head.back().isHighSurrogate()) head.chop(1);
        cleaned = keepExtension ? head + cleaned.mid(dot) : head;
        // A head that ends in a dot meets the extension's ("x." + ".pdf"), a cut may end in
        // white space.
        cleaned.replace(QLatin1String(".."), QLatin1String("."));
        cleaned = cleaned.trimmed();
    }
    if (cleaned.isEmpty()) return fallback;
    return cleaned;
}

}  // namespace FileNames
