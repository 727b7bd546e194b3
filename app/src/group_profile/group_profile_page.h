#pragma once

#include "records/conversation_records.h"
#include "records/group_records.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class KIMUIKitGroupProfile;
class KUIGroupProfileModel;
class PageAppBar;
class QVBoxLayout;

// The application's profile page of one group inside the kit's group profile screen: a detail
// card, the member tile with inviting and removing, the notice tile, the administration tiles
// (owner and administrators), and the settings column with the three switches kept on the
// application server, the user's own chat settings and the ways to leave the group.
class GroupProfilePage : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString groupID;
        // After the page cleared the group's history successfully.
        std::function<void()> onHistoryCleared;
        // Given for the desktop side panel: the close cross calls it with isLeave false, a
        // completed quit or dismissal with true.
        std::function<void(bool isLeave)> onClose;
    };

    static inline const QString kTitle = QStringLiteral("详细资料");
    static inline const QString kClearHistoryText = QStringLiteral("清空聊天记录");
    static inline const QString kQuitText = QStringLiteral("删除并退出");
    static inline const QString kTransferText = QStringLiteral("转让群主");
    static inline const QString kDismissText = QStringLiteral("解散该群");
    static inline const QString kClearConfirmText = QStringLiteral("确认清空此群聊的消息记录吗？");
    static inline const QString kQuitConfirmText = QStringLiteral("退出后不会再接收到此群聊消息");
    static inline const QString kDismissConfirmText =
        QStringLiteral("解散后，群成员将自动解散且无法查看群聊记录");
    static inline const QString kTransferConfirmText =
        QStringLiteral("确定要转让群主吗？转让后您将不再是群主");
    // The server-kept switches, in the order they are read.
    static const QStringList& serverSettingTypes();

    explicit GroupProfilePage(Options options, QWidget* parent = nullptr);
    ~GroupProfilePage() override;

    const Options& options() const { return m_options; }
    KIMUIKitGroupProfile* profile() const { return m_profile; }
    KUIGroupProfileModel* model() const;
    const std::optional<ChatConversation>& conversation() const { return m_conversation; }
    bool serverSetting(const QString& type) const { return m_serverSettings.value(type, false); }

    // The members the tile shows: non-empty IDs, each once, the first 8.
    static QList<GroupMemberInfo> tileMembers(const QList<GroupMemberInfo>& members);
    // "禁止加群", "管理员审批", "任何人可加群"; anything else "管理员审批".
    static QString addOptText(std::optional<int> addOpt);
    bool isOwner() const;
    bool isOwnerOrAdmin() const;

    // ---- loading and the server settings
    QCoro::Task<> loadConversation();
    QCoro::Task<> loadServerSettings();
    QCoro::Task<> updateServerGroupSetting(QString type, bool on);

    // ---- the member tile
    QCoro::Task<> onAddMember();
    QCoro::Task<> handleInviteResult(QVariant result);
    QCoro::Task<> onRemoveMember();

    // ---- the settings column
    QCoro::Task<> setMute(bool on);
    QCoro::Task<> setPinned(bool on);
    QCoro::Task<> clearHistory();
    QCoro::Task<> quitOrDismiss();
    QCoro::Task<> quitGroup();
    QCoro::Task<> dismissGroup();
    QCoro::Task<> transferOwner();
    QCoro::Task<> setGroupNameCard(QString nameCard);
    QCoro::Task<> updateAddOpt(int option);

    // The two confirmation forms: a sheet with a red "确定", and a dialog whose "确定" unlocks
    // after a ten-second countdown. Both complete true only for "确定".
    QCoro::Task<bool> showConfirmSheet(QString message);
    QCoro::Task<bool> showDelayedConfirmDialog(QString message);

Q_SIGNALS:
    void historyCleared();

private:
    QWidget* buildDetailCard(const GroupInfo& info);
    QWidget* buildMemberListTile(const QList<GroupMemberInfo>& members);
    QWidget* buildNoticeTile(const QString& notification,
                             std::function<QCoro::Task<>(QString)> setNotification);
    QWidget* buildManageTiles();
    QWidget* buildSettingsColumn(const QString& nameCard);
    QWidget* settingTile(const QString& title, const std::optional<QString>& value, bool divider,
                         const QString& objectName, std::function<void()> onTap);
    QWidget* switchTile(const QString& title, bool value, bool divider, const QString& objectName,
                        std::function<void(bool)> onChange);
    QWidget* actionTile(const QString& title, const QString& objectName,
                        std::function<void()> onTap);
    QCoro::Task<> showActionSheet();
    // The group avatar: the avatar flow, then the group's face URL through the chat service; an
    // unexpected failure anywhere in it is logged and told as "上传失败".
    QCoro::Task<> showModifyGroupAvatar();
    QCoro::Task<> changeGroupAvatar();
    QCoro::Task<> showAddOptDialog();
    QCoro::Task<> showTextSheet(int kind);
    // What the leave sequence needs once the quit or dismissal has gone through: it runs to its
    // end also when the page was closed meanwhile.
    struct Leaving {
        QString groupID;
        std::shared_ptr<bool> started;
        std::function<void(bool isLeave)> onClose;
        QPointer<GroupProfilePage> page;
    };
    Leaving leaving();
    static QCoro::Task<> onLeaveGroup(Leaving after);
    void openMemberList();
    void openNotice(const QString& notification);
    void openManagement();
    void redraw();
    void closePage(bool isLeave);

    Options m_options;
    PageAppBar* m_bar = nullptr;
    KIMUIKitGroupProfile* m_profile = nullptr;
    std::optional<ChatConversation> m_conversation;
    QHash<QString, bool> m_serverSettings;
    // Shared with a leave sequence that outlives the page, so that it still runs only once.
    std::shared_ptr<bool> m_leaving = std::make_shared<bool>(false);
    QString m_nameCard;
};
