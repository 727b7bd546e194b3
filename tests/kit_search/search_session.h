#pragma once

#include "kit_fixture.h"

#include <QString>
#include <QStringList>

// The kit signed in for the search screens, on the desktop form factor unless told otherwise,
// with helpers that give it conversations, friends and groups to find.
class SearchSession : public KitFixture {
public:
    explicit SearchSession(bool desktop = true);
    ~SearchSession() override;

    // `peer` (created with `nick`) sends the kit user `texts`, plainly or encrypted; returns
    // once the kit's conversation list shows them all.
    bool receiveTexts(const QString& peer, const QStringList& texts, const QString& nick = {},
                      bool encrypt = false);
    // `peer` sends one text into the group; returns once the kit holds that conversation.
    bool receiveGroupText(const QString& peer, const QString& groupID, const QString& text);
    // Makes `userID` (created with `nick`) a friend of `me` (who must exist already).
    void befriend(const QString& me, const QString& userID, const QString& nick);
    // A group owned by `owner` with `member`; its ID.
    QString createGroup(const QString& owner, const QString& name, const QString& member);
};
