#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "records/group_records.h"
#include "ui/widgets/az_list_entry.h"

#include <QList>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AZListViewContainer;
class ListAvatarPainter;
class QLabel;
class QStackedWidget;

// The named arguments of a group member list (all optional).
struct GroupProfileMemberListOptions {
    bool canAtAll = false;             // offer the "所有人" row
    bool canSelectMember = false;      // check boxes and a chosen list
    bool canSlideDelete = true;        // ordinary members can be swiped to "删除"
    QWidget* customTopArea = nullptr;  // shown above the list (taken over)
    std::optional<QString> groupType;
    std::optional<int> maxSelectNum;  // none: no limit
    // The whole chosen list after every change (always the same list).
    std::function<void(const QList<GroupMemberInfo>&)> onSelectedMemberChange;
    // Every tap on a row; the second argument is always absent.
    std::function<void(const GroupMemberInfo&, std::optional<int>)> onTapMemberItem;
    std::function<void(const QString& userID)> removeMember;  // the "删除" swipe action
};

// A group's members: owner and admins first under "群主、管理员", everyone else in sections by the
// first pinyin letter of the display name ("#" for the rest), an optional "所有人" row in front,
// optional multiple choice with a limit, swipe-to-remove of ordinary members on phones, and a
// request for more members when the list is scrolled near its end. Rows are painted by the
// sectioned list, only the visible ones.
class GroupProfileMemberList : public KIMUIKitState {
    Q_OBJECT
public:
    using Options = GroupProfileMemberListOptions;

    static inline const QString kAtAllName = QStringLiteral("所有人");
    static inline const QString kEmptyText = QStringLiteral("暂无群成员");
    static inline const QString kManagersHeader = QStringLiteral("群主、管理员");
    static inline const QString kDeleteText = QStringLiteral("删除");
    static constexpr int kDesktopRowHeight = 50;
    static constexpr int kPhoneRowHeight = 56;
    static constexpr int kThrottleMs = 300;
    static constexpr double kLoadMoreRatio = 0.9;

    GroupProfileMemberList(QList<GroupMemberInfo> memberList, std::function<void()> onLoadMore,
                           Options options = {}, QWidget* parent = nullptr);
    ~GroupProfileMemberList() override;

    // The caller's new members (a search, a new page): the entries are built again; the chosen
    // members stay chosen.
    void setMemberList(QList<GroupMemberInfo> memberList);
    const QList<GroupMemberInfo>& memberList() const { return m_memberList; }
    const QList<GroupMemberInfo>& selectedMembers() const { return m_selectedMembers; }
    const QList<ISuspensionBeanImpl>& entries() const { return m_entries; }
    AZListViewContainer* listContainer() const { return m_container; }
    // The row whose "删除" action is uncovered, or -1.
    int swipedRow() const { return m_swipedRow; }

    // The entries for a member list: "@" for owners and admins, the pinyin letter or "#" for the
    // others, sorted by tag; the "所有人" entry (tag "") in front when it may be offered.
    static QList<ISuspensionBeanImpl> buildEntries(const QList<GroupMemberInfo>& members,
                                                   bool canAtAll,
                                                   const std::optional<QString>& groupType);
    // The group types whose members may mention everyone.
    static bool groupTypeAllowsAtAll(const std::optional<QString>& groupType);

    // Ticks or unticks a member as its check box would.
    void toggleFromCheckBox(const GroupMemberInfo& member);

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class RowPainter;

    void rebuild();
    void onItemClicked(int index, QPoint pos);
    bool isChosen(const QString& userID) const;
    // Appends (unless the limit is reached) or removes; true when the chosen list changed.
    bool toggle(const GroupMemberInfo& member);
    void chosenChanged();
    bool isDesktop() const;
    bool canSwipe(int row) const;
    QRect deleteActionRect(int row) const;
    void onScrolled(int value);

    QList<GroupMemberInfo> m_memberList;
    std::function<void()> m_onLoadMore;
    Options m_options;
    QList<GroupMemberInfo> m_selectedMembers;
    QList<ISuspensionBeanImpl> m_entries;
    KUITheme m_theme;
    std::unique_ptr<RowPainter> m_rowPainter;
    ListAvatarPainter* m_avatars;
    QStackedWidget* m_stack;
    QLabel* m_empty;
    AZListViewContainer* m_container;
    std::function<void(int)> m_scrollCheck;
    int m_swipedRow = -1;
    int m_pressRow = -1;
    QPoint m_pressPos;
    bool m_swiping = false;
};
