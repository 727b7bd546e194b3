#pragma once

#include "records/conversation_records.h"

#include <QDir>
#include <QMetaType>
#include <QString>
#include <QWidget>

#include <optional>

Q_DECLARE_METATYPE(std::optional<QString>)

// One-to-one and group records as the lists hand them over.
inline ChatConversation homeC2c(const QString& userID, const QString& name = {}) {
    ChatConversation c;
    c.conversationID = QStringLiteral("c2c_") + userID;
    c.type = 1;
    c.userID = userID;
    c.showName = name.isEmpty() ? userID : name;
    return c;
}

inline ChatConversation homeGroup(const QString& groupID, const QString& name = {}) {
    ChatConversation c;
    c.conversationID = QStringLiteral("group_") + groupID;
    c.type = 2;
    c.groupID = groupID;
    c.showName = name.isEmpty() ? groupID : name;
    return c;
}

// Saves a picture of `w` when LUMORA_HOME_SHOTS names a folder (for looking at the screens).
inline bool saveHomeShot(QWidget* w, const QString& name) {
    const QString dir = qEnvironmentVariable("LUMORA_HOME_SHOTS");
    if (dir.isEmpty()) return false;
    QDir().mkpath(dir);
    return w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}
