#pragma once

#include "business_logic/life_cycle/kui_kit_enums.h"
#include "records/group_records.h"
#include "records/message_elements.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <variant>

class ChatClient;
class CoreServicesImpl;
class GroupListener;
class GroupServices;
class KUIChatGlobalModel;
class KUIGroupEventListener;

// What a group event carries: the affected members (member entered / left), the member changes
// (member info changed), the group's name (removed from the group / dismissed), the new
// all-muted state (mute-all changed), or nothing.
using NeedUpdateData = std::variant<std::monostate, QList<GroupMemberInfo>,
                                    QList<GroupMemberChangeInfo>, QString, bool>;

// The latest group event, replaced whole by every event.
struct NeedUpdate {
    QString groupID;
    UpdateType updateType = UpdateType::groupInfo;
    NeedUpdateData data;
    // groupInfo only: 8 when the mute-all state changed, 5 when the owner changed.
    std::optional<int> changeFlag;
    // groupInfo with flag 5: the new owner's user ID.
    std::optional<QString> changeValue;

    bool operator==(const NeedUpdate&) const = default;
};
Q_DECLARE_METATYPE(NeedUpdate)

// Turns the chat client's group events into one observable slot, `needUpdate`, that screens
// watch; each event overwrites it and notifies. A consumer that handled the event clears the
// slot. needUpdatePublished() carries each event as well, for consumers that must not miss one
// that a later event overwrote before they read the slot.
//
// Besides publishing, the model deletes the group's conversation when the user is removed from a
// group or the group is dismissed, and refreshes the store's group-application list when a join
// application arrives.
class KUIGroupListenerModel : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kApplicationRefreshDelayMs = 500;
    // The name published when the group can no longer be read.
    static inline const QString kFallbackGroupName = QStringLiteral("群组");
    static constexpr int kMuteAllFlag = 8;
    static constexpr int kOwnerFlag = 5;

    // Fetches the group facade, the message store and the core service from the locator and
    // registers the group listener at once.
    explicit KUIGroupListenerModel(QObject* parent = nullptr);
    ~KUIGroupListenerModel() override;

    // The latest event, or nothing.
    const std::optional<NeedUpdate>& needUpdate() const { return m_needUpdate; }
    // Stores without notifying (consumers set nothing after handling an event).
    void setNeedUpdate(std::optional<NeedUpdate> update) { m_needUpdate = std::move(update); }
    void clearNeedUpdate() { m_needUpdate.reset(); }
    // Stores the event and notifies: how the listener and other kit code publish.
    void publish(NeedUpdate update);

    // The event a list of group changes publishes: a mute-all change wins (and ends the walk),
    // an owner change sets flag 5 with the new owner, anything else leaves a bare event.
    static NeedUpdate groupInfoEvent(const QString& groupID, const QList<GroupChangeInfo>& changes);

    // The model's listener on the chat client (owned by the model).
    GroupListener* groupListener();
    void setGroupListener();
    void removeGroupListener();

Q_SIGNALS:
    void changed();
    void needUpdatePublished(const NeedUpdate& update);
    // Other members were removed from a group (no update is published for that: the chat
    // learns it from the group's tips); an open profile of the group drops them.
    void othersRemoved(const QString& groupID, const QList<GroupMemberInfo>& members);

private:
    friend class KUIGroupEventListener;

    void onGroupInfoChanged(const QString& groupID, const QList<GroupChangeInfo>& changes);
    void onMemberEnter(const QString& groupID, const QList<GroupMemberInfo>& members);
    void onMemberLeave(const QString& groupID, const GroupMemberInfo& member);
    void onMemberInfoChanged(const QString& groupID, const QList<GroupMemberChangeInfo>& changes);
    void onMemberKicked(const QString& groupID, const QList<GroupMemberInfo>& members);
    void onGroupDismissed(const QString& groupID);
    void onJoinApplication(const QString& groupID);

    // Deletes the group's conversation and publishes `type` with the group's name.
    QCoro::Task<> publishRemoval(QString groupID, UpdateType type);
    QCoro::Task<QString> groupName(QString groupID);
    QString signedInUserID() const;

    GroupServices* m_groupService = nullptr;
    KUIChatGlobalModel* m_messageStore = nullptr;
    CoreServicesImpl* m_core = nullptr;
    std::optional<NeedUpdate> m_needUpdate;
    std::unique_ptr<KUIGroupEventListener> m_groupListener;
};
