#pragma once

#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <QList>
#include <QString>
#include <QStringList>

class Const {
public:
    // The built-in custom face packages the sticker panel gets (the kit's record, so the program
    // has one definition of it); none ship with the client.
    static const QList<CustomEmojiFaceData>& emojiList();
};
