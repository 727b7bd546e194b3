/*
 * Reads hexadecimal texts into opaque colours and writes colours as style sheet text.
 */
#include "theme/color.h"

QColor hexToColor(QStringView text) {
    // Up to 16 digits fit the 64-bit number the texts have always been read as.
    if (text.isEmpty() || text.size() > 16) return {};
    quint64 value = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        int digit;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        } else if (c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        } else {
            return {};
        }
        // Each digit moves the earlier ones up four bits: "147AFF" ends as 0x147AFF, which splits
        // below into red 20, green 122 and blue 255.
        value = (value << 4) | static_cast<quint64>(digit);
    }
    return QColor(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>(value & 0xFF), 255);
}

QString kuiCss(const QColor& color) {
    if (color.alpha() == 255) return color.name(QColor::HexRgb);
    // Alpha is written as a whole number from 0 to 255, not as a fraction.
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}
