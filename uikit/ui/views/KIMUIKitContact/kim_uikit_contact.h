#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "records/user_records.h"
#include "ui/widgets/az_list_entry.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class ContactList;
class KUIFriendShipViewModel;

// The host's parameters of the friend list page.
struct KIMUIKitContactOptions {
    std::function<void(const FriendInfo&)> onTapItem;
    QList<TopListItem> topList;
    // One top entry's row (taken over), or nullptr for the default drawing.
    std::function<QWidget*(const TopListItem&)> topListItemBuilder;
    // Shown under the top entries while there are no friends.
    std::function<QWidget*()> emptyBuilder;
    bool isShowOnlineStatus = false;
};

// The kit's friend list page: the host's entries on top, then the friends in alphabetical
// sections, drawn by the shared contact list and kept current from the friendship model. On the
// desktop the tapped friend stays marked until another one is tapped.
class KIMUIKitContact : public KIMUIKitState {
    Q_OBJECT
public:
    explicit KIMUIKitContact(KIMUIKitContactOptions options, QWidget* parent = nullptr);

    ContactList* contactList() const { return m_list; }
    // The friend marked on the desktop ("" when none).
    const QString& selectedUserID() const { return m_selectedUserID; }

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    void onTap(const FriendInfo& info);
    void refresh();

    KIMUIKitContactOptions m_options;
    QPointer<KUIFriendShipViewModel> m_friendship;
    QString m_selectedUserID;
    ContactList* m_list;
};
