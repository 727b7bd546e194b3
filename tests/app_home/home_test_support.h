#pragma once

#include "kit_fixture.h"
#include "records/conversation_records.h"
#include "ui/utils/kui_kit_screen_utils.h"

#include <QDir>
#include <QMetaType>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

Q_DECLARE_METATYPE(std::optional<QString>)

// One-to-one (type 1) and group (type 2) records as the lists hand them over.
inline ChatConversation homeConversation(int type, const QString& id, const QString& name) {
    ChatConversation c;
    c.type = type;
    if (type == 1) {
        c.conversationID = QStringLiteral("c2c_") + id;
        c.userID = id;
    } else {
        c.conversationID = QStringLiteral("group_") + id;
        c.groupID = id;
    }
    c.showName = name.isEmpty() ? id : name;
    return c;
}

inline ChatConversation homeC2c(const QString& userID, const QString& name = {}) {
    return homeConversation(1, userID, name);
}

inline ChatConversation homeGroup(const QString& groupID, const QString& name = {}) {
    return homeConversation(2, groupID, name);
}

// The kit signed in as `userID`, once per test file; empty when signing in failed.
inline std::unique_ptr<KitFixture> signedInHomeKit(const QString& userID) {
    auto kit = std::make_unique<KitFixture>();
    if (!kit->signIn(userID)) return nullptr;
    return kit;
}

// A fresh top-level window of `size`; the kit's remembered form factor is cleared first, so the
// size alone decides between the desktop and the phone layout.
inline std::unique_ptr<QWidget> newHomeWindow(QSize size) {
    KUIKitScreenUtils::resetForTests();
    auto window = std::make_unique<QWidget>();
    window->resize(size);
    return window;
}

// Saves a picture of `w` when LUMORA_HOME_SHOTS names a folder (for looking at the screens).
inline bool saveHomeShot(QWidget* w, const QString& name) {
    const QString dir = qEnvironmentVariable("LUMORA_HOME_SHOTS");
    if (dir.isEmpty()) return false;
    QDir().mkpath(dir);
    return w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}
