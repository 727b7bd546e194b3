#pragma once

#include "records/conversation_records.h"
#include "records/group_records.h"
#include "records/user_records.h"

#include <QIcon>
#include <QString>

#include <functional>
#include <variant>

// An entry shown above the friends of a contact list (new contacts, group list ...).
struct TopListItem {
    QString name;  // the text shown
    QString id;    // the host's key for the entry
    QIcon icon;
    std::function<void()> onTap;
};

// One entry of a sectioned list: its section tag ("A" to "Z", "#", or "@" for top entries), its
// record and whether it opens a section.
struct ISuspensionBeanImpl {
    static inline const QString kTopTag = QStringLiteral("@");
    static inline const QString kOtherTag = QStringLiteral("#");

    QString tag;
    std::variant<FriendInfo, TopListItem, ChatConversation, GroupMemberInfo, GroupInfo> data;
    bool showSectionHeader = false;

    const FriendInfo* friendInfo() const { return std::get_if<FriendInfo>(&data); }
    const TopListItem* topItem() const { return std::get_if<TopListItem>(&data); }
    const ChatConversation* conversation() const { return std::get_if<ChatConversation>(&data); }
    const GroupMemberInfo* groupMember() const { return std::get_if<GroupMemberInfo>(&data); }
    const GroupInfo* groupInfo() const { return std::get_if<GroupInfo>(&data); }
};

// A friend's name in lists: the remark, else the nick name, else the user ID.
QString friendShowName(const FriendInfo& info);
// A group member's name in lists: the friend remark, else the name card, else the nick name,
// else the user ID (an empty text counts as none).
QString groupMemberShowName(const GroupMemberInfo& member);
// The text an entry shows: a friend's show name, a top entry's name, a conversation's name, a
// group member's name, a group's name (else its ID).
QString suspensionShowName(const ISuspensionBeanImpl& entry);
// The key of an entry's record: user ID (friend or member), top entry ID, conversation ID or group
// ID.
QString suspensionKey(const ISuspensionBeanImpl& entry);
