#pragma once

#include <QString>

// Where a picture comes from: what the full-screen viewer and the avatar hand around instead of
// a decoded picture, so the viewer can load the full-size picture and its bytes itself.
struct ImageSource {
    enum class Kind {
        None,     // nothing to show
        Network,  // `value` is an address (fetched through the image cache: http/https only)
        File,     // `value` is a path on this device
        Asset,    // `value` is a resource path of the application (":/..." or a path under ":/")
    };

    Kind kind = Kind::None;
    QString value;

    static ImageSource network(const QString& url) { return {Kind::Network, url}; }
    static ImageSource file(const QString& path) { return {Kind::File, path}; }
    static ImageSource asset(const QString& path) { return {Kind::Asset, path}; }

    // The resource path of an asset: "images/a.svg" and ":/images/a.svg" name the same file.
    QString assetPath() const {
        return value.startsWith(QLatin1String(":/")) ? value : QStringLiteral(":/") + value;
    }

    bool operator==(const ImageSource&) const = default;
};
