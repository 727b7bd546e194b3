#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "records/group_records.h"
#include "ui/widgets/az_list_entry.h"

#include <QList>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class AZListViewContainer;
class KUIFriendShipViewModel;
class KUIGroupListenerModel;
class QPainter;
class QStackedLayout;
class QStyleOptionViewItem;

// How the host draws one group row of the group list.
struct KIMUIKitGroupItemBuilder {
    int height = 56;
    std::function<void(QPainter& painter, const QRect& rect, const GroupInfo& group,
                       const QStyleOptionViewItem& option)>
        paint;
    // A widget laid over the painted item of one group (taken over), or nullptr; asked when the
    // entries change and on refreshRowWidgets.
    std::function<QWidget*(const GroupInfo& group)> widget;
};

// The host's parameters of the group list.
struct KIMUIKitGroupOptions {
    // Shown while no group remains (taken over).
    std::function<QWidget*()> emptyBuilder;
    KIMUIKitGroupItemBuilder itemBuilder;
    // A group is listed only when this returns true (none: every one).
    std::function<bool(const GroupInfo&)> groupCollector;
};

// The groups the signed-in user joined, in sections by the first pinyin letter of their names
// ("#" for the rest, after the letters), rows drawn by the host. Loads the joined groups when
// created and again on group events that change a group or its members.
class KIMUIKitGroup : public KIMUIKitState {
    Q_OBJECT
public:
    explicit KIMUIKitGroup(KIMUIKitGroupOptions options, QWidget* parent = nullptr);
    ~KIMUIKitGroup() override;

    // The name a group is sorted by: its name, or its ID when it has none.
    static QString sortName(const GroupInfo& group);

    AZListViewContainer* listContainer() const { return m_container; }
    QWidget* emptyView() const;
    // The entries shown, in order (for hosts and tests).
    const QList<ISuspensionBeanImpl>& entries() const { return m_entries; }
    // The tags of the latest groups are still being computed.
    bool isProcessing() const { return m_processing; }
    // Asks the item builder again for the row widgets (the old ones go).
    void refreshRowWidgets();
    // How many times the joined groups were asked for.
    int groupLoads() const { return m_groupLoads; }

Q_SIGNALS:
    void entriesChanged();

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    class RowPainter;

    void refresh();
    void handleGroupEvent();
    void loadGroups();
    QCoro::Task<> buildSections(QList<GroupInfo> groups, quint64 generation);
    void showEntries();

    KIMUIKitGroupOptions m_options;
    QPointer<KUIFriendShipViewModel> m_friendship;
    QPointer<KUIGroupListenerModel> m_groupEvents;
    std::unique_ptr<RowPainter> m_painter;
    QStackedLayout* m_stack;
    AZListViewContainer* m_container;
    QPointer<QWidget> m_emptyView;
    QList<ISuspensionBeanImpl> m_entries;
    quint64 m_generation = 0;
    bool m_processing = false;
    int m_groupLoads = 0;
};
