/*
 * Turns the joined groups into a sorted list with sections, or shows an empty view when none
 * remain. A change of the friendship model leads to refresh, which filters the groups and starts
 * buildSections; that coroutine gets the section tags from a worker, sorts the entries and passes
 * them to showEntries. Group events come in through handleGroupEvent, which asks for the groups to
 * be loaded again. A generation number shared by refresh and buildSections lets only the latest
 * run reach the screen.
 */
#include "ui/views/KIMUIKitGroup/kim_uikit_group.h"

#include "business_logic/kui_friendship_view_model.h"
#include "business_logic/kui_group_listener_model.h"
#include "data_services/service_locator.h"
#include "ui/views/KIMUIKitContact/kim_uikit_row_painting.h"
#include "ui/widgets/az_list_view_container.h"
#include "ui/widgets/contact_list.h"

#include <QPainter>
#include <QStackedLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

// Passes the list's drawing requests on to the host's item builder. The plain owner pointer holds
// because the owner itself keeps this painter in m_painter.
class KIMUIKitGroup::RowPainter : public AZListItemPainter {
public:
    explicit RowPainter(const KIMUIKitGroup* owner) : m_owner(owner) {}

    int itemHeight(const ISuspensionBeanImpl&, int) const override {
        return m_owner->m_options.itemBuilder.height;
    }
    void paintItem(QPainter* painter, const QRect& rect, const ISuspensionBeanImpl& entry, int,
                   const QStyleOptionViewItem& option) const override {
        const GroupInfo* group = entry.groupInfo();
        if (!group) return;
        if (m_owner->m_options.itemBuilder.paint) {
            // The host's function may change pen, font or clipping; restoring keeps that out of
            // whatever is drawn next.
            painter->save();
            m_owner->m_options.itemBuilder.paint(*painter, rect, *group, option);
            painter->restore();
            return;
        }
        // Without a paint function the row still shows its name, 16 px in from both sides.
        painter->drawText(rect.adjusted(16, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          suspensionShowName(entry));
    }
    QWidget* itemWidget(const ISuspensionBeanImpl& entry, int, QWidget*) const override {
        const GroupInfo* group = entry.groupInfo();
        if (!group || !m_owner->m_options.itemBuilder.widget) return nullptr;
        return m_owner->m_options.itemBuilder.widget(*group);
    }

private:
    const KIMUIKitGroup* m_owner;
};

KIMUIKitGroup::KIMUIKitGroup(KIMUIKitGroupOptions options, QWidget* parent)
    : KIMUIKitState(parent),
      m_options(std::move(options)),
      m_friendship(serviceLocator.get<KUIFriendShipViewModel>()),
      m_groupEvents(serviceLocator.get<KUIGroupListenerModel>()),
      m_painter(std::make_unique<RowPainter>(this)),
      m_stack(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("kimUIKitGroup"));
    // The container gets a plain pointer to the painter, which stays owned by m_painter; the
    // destructor depends on this.
    m_container = new AZListViewContainer(m_painter.get(), false, {}, this);
    m_stack->addWidget(m_container);
    if (m_friendship) {
        connect(m_friendship, &KUIFriendShipViewModel::changed, this, &KIMUIKitGroup::refresh);
    }
    if (m_groupEvents) {
        connect(m_groupEvents, &KUIGroupListenerModel::changed, this,
                &KIMUIKitGroup::handleGroupEvent);
    }
    // The load is asked for first, then refresh shows what the model already holds. Groups that
    // arrive later come in through the changed signal connected above.
    loadGroups();
    refresh();
}

// Child widgets would otherwise be deleted by the QWidget destructor, which runs after m_painter
// is gone, and the container would be left with a dangling painter.
KIMUIKitGroup::~KIMUIKitGroup() {
    // The rows' painter goes with the list, after the view that uses it.
    delete m_container;
    m_container = nullptr;
}

QWidget* KIMUIKitGroup::emptyView() const {
    return m_stack->currentWidget() == m_container ? nullptr : m_emptyView.data();
}

void KIMUIKitGroup::kuiBuild(const KUIKitBuildValue& value) {
    Q_UNUSED(value);
    if (m_container) m_container->update();
}

void KIMUIKitGroup::refreshRowWidgets() {
    if (m_container) m_container->refreshItemWidgets();
}

QString KIMUIKitGroup::sortName(const GroupInfo& group) {
    const bool named = group.groupName && !group.groupName->isEmpty();
    return named ? *group.groupName : group.groupID;
}

void KIMUIKitGroup::loadGroups() {
    if (!m_friendship) return;
    ++m_groupLoads;
    m_friendship->loadGroupListData();
}

void KIMUIKitGroup::handleGroupEvent() {
    if (!m_groupEvents) return;
    const std::optional<NeedUpdate> event = m_groupEvents->needUpdate();
    if (!event) return;
    // Cleared before the load, so that the next refresh, which also looks for an event, does not
    // load again for this one.
    m_groupEvents->clearNeedUpdate();
    switch (event->updateType) {
        case UpdateType::groupInfo:
        case UpdateType::memberEnter:
        case UpdateType::memberLeave:
            loadGroups();
            break;
        default:
            break;
    }
}

void KIMUIKitGroup::refresh() {
    handleGroupEvent();
    QList<GroupInfo> groups;
    if (m_friendship) {
        for (const GroupInfo& group : m_friendship->groupList()) {
            if (!m_options.groupCollector || m_options.groupCollector(group)) groups.append(group);
        }
    }
    // Makes every run still waiting for its tags outdated, including one that would finish later
    // than this one.
    const quint64 generation = ++m_generation;
    m_processing = true;
    buildSections(std::move(groups), generation);
}

// Both parameters are taken by value, because they must outlive the call of refresh while the
// coroutine waits. With no groups there is nothing to wait for, and the empty view is shown before
// the call returns.
QCoro::Task<> KIMUIKitGroup::buildSections(QList<GroupInfo> groups, quint64 generation) {
    const QPointer<KIMUIKitGroup> self(this);
    QStringList names;
    names.reserve(groups.size());
    for (const GroupInfo& group : groups) names.append(sortName(group));
    QStringList tags;
    if (!names.isEmpty()) {
        // The transliterator is slow for long lists: it runs on a worker with copies only.
        QFuture<QStringList> work = QtConcurrent::run(&ContactList::generatePinyinTags, names);
        // GCC 12: named locals before co_await (see README, Contributing)
        QStringList computed = co_await work;
        tags = std::move(computed);
    }
    // The widget may have been deleted during the wait, so self is tested before m_generation is
    // read. If run 5 finishes after refresh has started run 6, run 5 stops here and m_processing
    // stays true until run 6 is done.
    if (!self || generation != m_generation) co_return;
    QList<ISuspensionBeanImpl> entries;
    entries.reserve(groups.size());
    for (qsizetype i = 0; i < groups.size(); ++i) {
        ISuspensionBeanImpl entry;
        // Names, tags and groups share their index, so sorting has to wait until each group is
        // joined with its tag. A group without a tag goes to the section for the rest.
        entry.tag = i < tags.size() ? tags.at(i) : ISuspensionBeanImpl::kOtherTag;
        entry.data = groups.at(i);
        entries.append(std::move(entry));
    }
    ContactList::sortEntries(entries);
    AZListViewContainer::addShowSuspension(entries);
    // Entries and flag are set before the signal, so its receivers read the new state.
    m_entries = std::move(entries);
    m_processing = false;
    showEntries();
    Q_EMIT entriesChanged();
}

void KIMUIKitGroup::showEntries() {
    m_container->setEntries(m_entries);
    showListOrEmpty(m_stack, m_container, !m_entries.isEmpty(), m_emptyView, m_options.emptyBuilder,
                    this);
}
