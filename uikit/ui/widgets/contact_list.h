#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "records/user_records.h"
#include "ui/widgets/az_list_entry.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class AZListViewContainer;
class KUIFriendShipViewModel;
class ListAvatarPainter;
class QVBoxLayout;

// The named arguments of a contact list (all optional).
struct ContactListOptions {
    bool canSelectMember = false;  // picker: check boxes, taps toggle the selection
    std::function<void(const QList<FriendInfo>&)> onSelectedMemberChange;
    std::optional<QColor> backgroundColor;                   // row colour on the desktop
    std::function<void(const FriendInfo&)> onTapMemberItem;  // tap when not a picker
    QList<TopListItem> topItems;
    // The host's row of a top entry (taken over), or nullptr for the default row.
    std::function<QWidget*(const TopListItem&)> topItemBuilder;
    bool isShowOnlineStatus = false;
    std::optional<int> maxSelectNum;  // none: no limit
    // Shown under the top entries while the friend list is empty.
    std::function<QWidget*()> emptyViewBuilder;
    std::optional<QString> selectedUserID;  // desktop: this friend's row is drawn as chosen
};

// The kit's alphabetical friend list: friends in sections by the first letter of their names in
// pinyin ("#" for the rest), the top entries above them, either as a list of rows to tap or as a
// picker with round check boxes and an optional limit. The pinyin tags are computed on a worker.
class ContactList : public KIMUIKitState {
    Q_OBJECT
public:
    static constexpr int kDesktopRowHeight = 50;
    static constexpr int kPhoneRowHeight = 60;

    explicit ContactList(QList<FriendInfo> friendList, ContactListOptions options = {},
                         QWidget* parent = nullptr);
    ~ContactList() override;

    // A new friend list from the parent: the tags are computed again.
    void setFriendList(QList<FriendInfo> friendList);
    const QList<FriendInfo>& friendList() const { return m_friendList; }
    void setSelectedUserID(std::optional<QString> userID);

    const QList<FriendInfo>& selectedFriends() const { return m_selectedFriends; }
    const QList<ISuspensionBeanImpl>& sortedEntries() const { return m_sortedEntries; }
    // The list shown (nullptr while the friend list is empty and only top entries show).
    AZListViewContainer* listContainer() const { return m_container; }
    // Completes when the tags of the latest friend list are in (for tests and hosts).
    bool isProcessing() const { return m_processing; }

    // Over the limit: a limit is set and at least that many friends are picked.
    bool selectedMemberIsOverFlow() const;

    // The tag of each name: the first letter of its pinyin, upper-cased, when it is A to Z,
    // else "#". Runs the transliterator; call it off the UI thread for long lists.
    static QStringList generatePinyinTags(const QStringList& names);
    // Top entries first, "#" last, other tags in text order; a tag keeps its entries' order.
    static void sortEntries(QList<ISuspensionBeanImpl>& entries);

Q_SIGNALS:
    void sortedEntriesChanged();

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    class RowPainter;

    QCoro::Task<> processContactList(QList<FriendInfo> friendList, quint64 generation);
    void rebuild();
    void onItemClicked(int index, QPoint pos);
    void toggle(const FriendInfo& info);
    bool isSelected(const QString& userID) const;
    std::optional<UserStatus> statusOf(const QString& userID) const;
    bool isDesktop() const;

    QList<FriendInfo> m_friendList;
    ContactListOptions m_options;
    QList<FriendInfo> m_selectedFriends;
    QList<ISuspensionBeanImpl> m_sortedEntries;
    QPointer<KUIFriendShipViewModel> m_friendship;
    KUITheme m_theme;
    std::unique_ptr<RowPainter> m_rowPainter;
    ListAvatarPainter* m_avatars;
    QVBoxLayout* m_layout;
    AZListViewContainer* m_container = nullptr;
    QWidget* m_emptyView = nullptr;
    quint64 m_generation = 0;
    bool m_processing = false;
};
