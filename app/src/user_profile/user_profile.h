#pragma once

#include "records/conversation_records.h"
#include "records/user_records.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

class PageAppBar;
class QLineEdit;
class QVBoxLayout;
class SwitchButton;

// The application's page for another user: profile, remark, the one-to-one conversation's mute,
// pin and history, the black list, and the chat, delete and add buttons. It talks to the chat
// client directly and shows its own notices.
class UserProfile : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString userID;
        // The group the page is opened from; only its member-adding setting is read.
        std::optional<QString> groupID;
        // Replaces the page's own way to the chat.
        std::function<void(const ChatConversation&)> onClickSendMessage;
        // Told the new remark after a save.
        std::function<void(const QString& remark)> onRemarkUpdate;
        // The surrounding popup or pane's close: the close button and a deleted friend call it.
        std::function<void()> onClose;
        bool showSendMessage = true;
        QString heroTag;
    };

    static inline const QString kTitle = QStringLiteral("详细资料");
    static inline const QString kSendMessageText = QStringLiteral("发送消息");
    static inline const QString kDeleteFriendText = QStringLiteral("删除好友");
    static inline const QString kAddFriendText = QStringLiteral("添加好友");
    static inline const QString kRemarkTitle = QStringLiteral("备注名");
    static inline const QString kMuteTitle = QStringLiteral("消息免打扰");
    static inline const QString kPinTitle = QStringLiteral("置顶聊天");
    static inline const QString kClearTitle = QStringLiteral("清空聊天记录");
    static inline const QString kBlockTitle = QStringLiteral("加入黑名单");
    static inline const QString kRemarkHint = QStringLiteral("设置备注名");
    static constexpr QRgb kSwitchColour = 0xFF2F80ED;

    explicit UserProfile(Options options, QWidget* parent = nullptr);
    ~UserProfile() override;

    const Options& options() const { return m_options; }
    // A new page object from the parent: reloads when the user or the group changed.
    void updateOptions(Options options);

    bool isLoading() const { return m_loading; }
    bool isFriend() const { return m_isFriend; }
    bool isBlocked() const { return m_isBlocked; }
    bool isPinned() const { return m_isPinned; }
    int recvOpt() const { return m_recvOpt; }
    bool isMuted() const { return m_recvOpt == 2; }
    bool isEditingRemark() const { return m_editing; }
    const std::optional<QString>& account() const { return m_account; }
    const std::optional<UserInfo>& userProfile() const { return m_profile; }
    const std::optional<FriendInfo>& friendRecord() const { return m_friend; }
    const std::optional<ChatConversation>& conversation() const { return m_conversation; }
    bool isMemberAddForbidden() const { return m_memberAddForbidden; }
    bool isViewerAdminOrOwner() const { return m_viewerAdminOrOwner; }
    // Member adding forbidden and the viewer an ordinary member.
    bool isRestricted() const { return m_memberAddForbidden && !m_viewerAdminOrOwner; }
    // The custom account when there is one, else the user ID.
    QString shownAccount() const;
    QString shownName() const;
    int loadGeneration() const { return m_generation; }

    // Whether the group setting reply, read the way this page reads it, forbids member adding;
    // throws where the reply's data cannot be read so.
    static bool memberAddForbiddenOf(const nlohmann::ordered_json& body);

    // The actions.
    void copyAccount();
    void startEditRemark();
    void cancelEditRemark();
    QCoro::Task<> saveRemark();
    QCoro::Task<> toggleMute();
    QCoro::Task<> togglePin();
    void clearHistory();
    QCoro::Task<> performClearHistory();
    QCoro::Task<> toggleBlacklist();
    // "sendMsg", "deleteFriend" or "addFriend".
    QCoro::Task<> handleAction(QString action);
    QCoro::Task<> performDeleteFriend();

Q_SIGNALS:
    // Each rebuild of the page (tests wait for it).
    void rebuilt();
    void loadFinished();
    void accountLoaded();
    void groupPermissionChecked();

private:
    void resetAndReload();
    static QCoro::Task<> loadUserProfile(QPointer<UserProfile> page, int generation);
    static QCoro::Task<> loadCustomAccount(QPointer<UserProfile> page, int generation);
    static QCoro::Task<> checkGroupPermission(QPointer<UserProfile> page, int generation);
    bool isCurrent(int generation) const { return generation == m_generation; }
    void rebuild();
    QWidget* buildHeader();
    QWidget* buildRemarkEditor();
    QWidget* buildInfoItem(const QString& title, const QString& objectName,
                           std::function<void()> onTap, QWidget* rightWidget, bool showArrow,
                           bool showDivider);
    SwitchButton* buildSwitch(const QString& objectName, bool on, std::function<void()> onToggle);
    QWidget* buildButtons();
    void syncRemarkToConversationList(const QString& remark);
    void closePage();

    Options m_options;
    PageAppBar* m_bar = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    QPointer<QLineEdit> m_remarkField;

    std::optional<QString> m_account;
    std::optional<UserInfo> m_profile;
    std::optional<FriendInfo> m_friend;
    std::optional<ChatConversation> m_conversation;
    bool m_loading = true;
    bool m_isFriend = false;
    int m_generation = 0;
    QString m_remarkText;
    bool m_editing = false;
    QString m_lastRemarkShown;
    int m_recvOpt = 0;
    bool m_isPinned = false;
    bool m_isBlocked = false;
    bool m_memberAddForbidden = false;
    bool m_viewerAdminOrOwner = false;
};
