#pragma once

#include <QList>
#include <QString>

// One picture of a sticker package: its file name and its position in the package.
struct CustomSticker {
    QString name;
    int index = 0;

    bool operator==(const CustomSticker&) const = default;
};

// One of the application's own sticker packages, as the sticker panel shows it.
struct CustomStickerPackage {
    QString name;
    QString baseUrl;  // folder of the pictures
    QList<CustomSticker> stickerList;
    CustomSticker menuItem;  // the package's icon in the panel's menu
    bool isCustomSticker = true;

    bool operator==(const CustomStickerPackage&) const = default;
};
