#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "records/group_records.h"
#include "ui/views/KIMUIKitGroupProfile/widgets/group_profile_add_admin.h"
#include "ui/views/KIMUIKitGroupProfile/widgets/group_profile_set_manager_page.h"

#include <QList>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <optional>

class GroupMemberRowList;
class KIMUIKitOperationItem;
class KUIGroupProfileModel;
class QLabel;

// The kit's default management page of a group: the admins, muting the whole group, and muting
// or unmuting single ordinary members. It is offered to owners and admins only (the profile page
// decides) and works on the profile page's model. Narrow: a page titled "群管理"; desktop: the
// bare column for the desktop panes.
class GroupProfileGroupManagePage : public KIMUIKitState {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("群管理");
    static inline const QString kMuteAllText = QStringLiteral("全员禁言");
    static inline const QString kMuteAllHint =
        QStringLiteral("全员禁言开启后，只允许群主和管理员发言。");
    static inline const QString kAddMutedText = QStringLiteral("添加需要禁言的群成员");
    static inline const QString kAddMutedAction = QStringLiteral("addMuted");
    static inline const QString kMutePickerTitle = QStringLiteral("设置禁言");

    explicit GroupProfileGroupManagePage(KUIGroupProfileModel* model, QWidget* parent = nullptr);

    std::optional<qint64> serverTime() const { return m_serverTime; }
    // Muted: the server time is known and the member's mute lasts beyond it.
    static bool isMuted(const GroupMemberInfo& member, std::optional<qint64> serverTime);
    // Ordinary members that are not muted.
    static QList<GroupMemberInfo> muteCandidates(const QList<GroupMemberInfo>& members,
                                                 std::optional<qint64> serverTime);
    bool mayMuteMembers() const;
    bool isAllMuted() const;

    GroupMemberRowList* mutedList() const { return m_mutedList; }
    void openAddMuted();
    void unmute(const QString& userID);

Q_SIGNALS:
    void pushRequested(QWidget* page);
    void popRequested();
    void serverTimeArrived();

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    QCoro::Task<> fetchServerTime();
    void refresh();

    QPointer<KUIGroupProfileModel> m_model;
    std::optional<qint64> m_serverTime;
    KIMUIKitOperationItem* m_muteAllItem = nullptr;
    QLabel* m_muteHeading = nullptr;
    GroupMemberRowList* m_mutedList = nullptr;
};
