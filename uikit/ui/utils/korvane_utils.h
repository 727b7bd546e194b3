#pragma once

#include <QString>

#include <optional>

// File types and small text checks of the kit.
class KorvaneUtils {
public:
    KorvaneUtils() = delete;

    // The MIME type of a file extension (without the dot): an exact, case-sensitive lookup in the
    // kit's table; anything else gives "*/*". Callers pass lower case and take the part before the
    // first "/" as the kind ("image", "video" ...).
    static QString getFileType(const QString& extension);

    // An empty text becomes nullopt; anything else (nullopt included) is returned as it is.
    static std::optional<QString> checkString(const std::optional<QString>& text);
    // The text when it is set, not blank after trimming and holds no space (" "); else nullopt.
    static std::optional<QString> checkStringWithoutSpace(const std::optional<QString>& text);
    static bool isTextNotEmpty(const std::optional<QString>& text);
};
