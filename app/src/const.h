#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A built-in custom face package: its name, the file name of its menu icon, the file names of
// its stickers in order, and whether it is an emoji set.
struct CustomEmojiFaceData {
    QString name;
    QString icon;
    QStringList list;
    bool isEmoji = false;
};

class Const {
public:
    // The built-in custom face packages the sticker panel gets; none ship with the client.
    static const QList<CustomEmojiFaceData>& emojiList();
};
