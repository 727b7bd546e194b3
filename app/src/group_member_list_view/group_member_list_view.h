#pragma once

#include "records/group_records.h"

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class QVBoxLayout;
class SwitchButton;

// The card of one member of one group: avatar, name and ID, and what the viewer may do to that
// member by both roles, their friendship and the group's "member_add_forbidden" switch: mute,
// remove, send a message, add as a friend. Closes with true after it removed the member.
class GroupMemberListView : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("详细资料");
    static inline const QString kMuteText = QStringLiteral("禁言");
    static inline const QString kRemoveText = QStringLiteral("移除群聊");
    static inline const QString kSendText = QStringLiteral("发消息");
    static inline const QString kAddFriendText = QStringLiteral("加好友");
    // A mute from the card lasts 365 days.
    static constexpr qint64 kMuteSeconds = 31536000;

    GroupMemberListView(const QString& groupID, const QString& userID, QWidget* parent = nullptr);

    QString groupID() const { return m_groupID; }
    QString userID() const { return m_userID; }

    // Loads the member, the viewer, the friendship, the group switch and (for managers) the
    // member's custom account, one after the other, then draws the card.
    QCoro::Task<> loadData();
    QCoro::Task<> muteMember(bool on);
    QCoro::Task<> removeMember();

    bool isLoading() const { return m_loading; }
    bool isMuted() const { return m_muted; }
    bool isFriend() const { return m_isFriend; }
    bool memberAddForbidden() const { return m_memberAddForbidden; }
    bool isSelf() const;
    bool canManage() const;
    bool showsSendMessage() const;
    bool showsAddFriend() const;
    // The member's custom account (managers only), empty when none arrived.
    QString customAccount() const { return m_customAccount; }
    // The name card, else the nickname, else the empty text.
    QString displayName() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void sendMessage();
    QCoro::Task<> openAddFriend();
    QCoro::Task<> loadCustomAccount();
    int ownRole() const;

    QString m_groupID;
    QString m_userID;
    std::optional<GroupMemberInfo> m_member;
    std::optional<GroupMemberInfo> m_self;
    QString m_selfID;
    bool m_isFriend = false;
    bool m_loading = true;
    bool m_muted = false;
    bool m_memberAddForbidden = false;
    bool m_started = false;
    QString m_customAccount;

    QVBoxLayout* m_body = nullptr;
    QWidget* m_content = nullptr;
};
