/*
 * Lists a group's members with search and, for its owner and administrators, a sheet for adding
 * and removing members. The first show starts fetchMembers, which gathers group info, members,
 * owner and the viewer's role in turn, stores them together and draws the list; friend remarks
 * follow in a second step. Searching derives m_shown from m_full without loading anything. Pages
 * opened from here are awaited, and the list is loaded again only if their result says the group
 * changed. The coroutines check a QPointer after their waits, since the page can be closed
 * meanwhile.
 */
#include "src/group_member_list/group_member_list_page.h"

#include "chat_client.h"
#include "data_services/kit_chat_client.h"
#include "group_manager.h"
#include "src/add_subtract_members/add_subtract_members_page.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/forward_action_sheet.h"
#include "src/group_member_list/group_member_loading.h"
#include "src/group_member_list/group_page_parts.h"
#include "src/group_member_list_view/group_member_list_view.h"
#include "src/navigator.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/progress_spinner.h"
#include "src/widgets/tap_area.h"
#include "ui/widgets/avatar.h"
#include "utils/group_member_sorter.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

// These values travel through the sheet as its answer, and showManageSheet compares against them
// to pick the page to open.
const QString kAddActionMemberList = QStringLiteral("add");
const QString kRemoveActionMemberList = QStringLiteral("remove");

QWidget* memberRowMemberList(const GroupMemberInfo& member, std::function<void()> onTap) {
    GroupPageParts::MemberRowParts parts;
    parts.objectName = QStringLiteral("memberRow");
    parts.userID = member.userID;
    parts.faceUrl = member.faceUrl.value_or(QString());
    parts.name = GroupMemberLoading::displayName(member);
    parts.role = member.role.value_or(0);
    parts.dividerIndent = 68;
    return GroupPageParts::memberRow(parts, std::move(onTap));
}

}  // namespace

GroupMemberListPage::GroupMemberListPage(QString groupID, QWidget* parent)
    : QWidget(parent), m_groupID(std::move(groupID)) {
    QVBoxLayout* layout =
        NeighbourPageRouting::cardPage(this, QStringLiteral("groupMemberListPage"));
    PageAppBar* bar = NeighbourPageRouting::pageBar(this, kTitle);
    m_manage = new QPushButton(kManageText, bar);
    m_manage->setObjectName(QStringLiteral("groupMemberListManage"));
    m_manage->setFlat(true);
    m_manage->setCursor(Qt::PointingHandCursor);
    AppStyle::setFont(m_manage, 16);
    m_manage->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent;"
                                           " color: %1; }")
                                .arg(AppStyle::css(AppStyle::appBarText())));
    // Stays hidden until a load has shown that the viewer may manage the group.
    m_manage->setVisible(false);
    connect(m_manage, &QPushButton::clicked, this, [this]() { showManageSheet(); });
    m_bar = bar;
    layout->addWidget(bar);
    layout->addWidget(
        GroupPageParts::searchBand(this, &m_search, QStringLiteral("groupMemberListSearch")));
    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString& text) { onSearch(text); });

    m_states = GroupPageParts::listStates(this, QString(), QStringLiteral("groupMemberListEmpty"),
                                          &m_rows);
    layout->addWidget(m_states, 1);
    renderList();
}

// Qt sends a show event each time the page becomes visible again, so m_started limits the
// automatic load to the first one.
void GroupMemberListPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_started) return;
    m_started = true;
    fetchMembers();
}

QCoro::Task<> GroupMemberListPage::fetchMembers() {
    QPointer<GroupMemberListPage> self(this);
    // Drawn before the first wait, so the loading state is visible during the requests.
    m_loading = true;
    renderList();
    ChatClient& client = kitChatClient();
    // Stays empty if the group info cannot be read; the load goes on regardless and passes the
    // empty ID to resolveOwner.
    QString ownerID;
    QList<QString> groupIDs{m_groupID};
    const ChatValueResult<QList<GroupInfoResult>> info =
        co_await client.groupManager().getGroupsInfo(groupIDs);
    if (!self) co_return;
    if (info.code == 0 && info.data && !info.data->isEmpty() && info.data->first().groupInfo)
        ownerID = info.data->first().groupInfo->owner;
    QList<GroupMemberInfo> loaded =
        co_await GroupMemberLoading::loadAllGroupMembers(client, m_groupID);
    if (!self) co_return;
    // Leaves m_full, m_shown and the viewer's role untouched, so a reload that returns nothing
    // keeps the rows of the load before it.
    if (loaded.isEmpty()) {
        m_loading = false;
        renderList();
        co_return;
    }
    const std::optional<GroupMemberInfo> owner =
        co_await GroupMemberLoading::resolveOwner(client, &loaded, ownerID);
    if (!self) co_return;
    // False is the default for every doubtful case: with a failed login query, or a viewer who is
    // not in the list, the manage button stays hidden.
    bool manages = false;
    const ChatValueResult<QString> login = co_await client.getLoginUser();
    if (!self) co_return;
    if (login.code == 0 && login.data) {
        for (const GroupMemberInfo& member : std::as_const(loaded)) {
            if (member.userID != *login.data) continue;
            const int role = member.role.value_or(0);
            manages = role == GroupPageParts::kRoleOwner || role == GroupPageParts::kRoleAdmin;
            break;
        }
    }
    // Results are kept in locals until here and stored with no wait in between, so a redraw during
    // the load does not see new members beside an old role.
    m_full = GroupMemberSorter::sortGroupMember(loaded, owner);
    m_shown = m_full;
    m_viewerManages = manages;
    m_loading = false;
    renderList();
    // Not awaited: the list is already on screen and the names are updated when the remarks
    // arrive.
    enrichWithRemarks();
}

QCoro::Task<> GroupMemberListPage::enrichWithRemarks() {
    QPointer<GroupMemberListPage> self(this);
    const QList<QString> ids = GroupMemberLoading::distinctUserIDs(m_full);
    if (ids.isEmpty()) co_return;
    const QHash<QString, QString> remarks =
        co_await GroupMemberLoading::getFriendRemarkMap(kitChatClient(), ids);
    // Without remarks the rows would stay the same, so nothing is redrawn.
    if (remarks.isEmpty() || !self) co_return;
    // The list may have been loaded again meanwhile: the remarks go to its records as they are.
    GroupMemberLoading::applyRemarks(&m_full, remarks);
    // m_shown holds copies made before the remarks, so it is rebuilt from m_full, with the text
    // now in the search field.
    onSearch(m_search->text());
}

// Filters the full list each time, not the last result, so deleting a letter brings back the rows
// it had excluded.
void GroupMemberListPage::onSearch(const QString& text) {
    m_shown = GroupMemberLoading::applySearchFilter(text, m_full);
    renderList();
}

// Opens a page, waits until it closes and reloads the members if it reports a change. Both
// parameters are taken by value because a coroutine keeps its own copies across the wait, while a
// reference to the caller's temporary would dangle.
QCoro::Task<> GroupMemberListPage::openAndReload(std::function<QWidget*()> build,
                                                 QString routeName) {
    QPointer<GroupMemberListPage> self(this);
    const QVariant result = co_await NeighbourPageRouting::pushPageAndWait(this, build, routeName);
    if (self && GroupPageParts::changedGroup(result)) co_await fetchMembers();
}

// The list is a full page on every form, and so are the pages its sheet opens.
void GroupMemberListPage::openAddMembers() {
    // The copy lets the builder run without reaching back into this page.
    const QString groupID = m_groupID;
    openAndReload(
        [groupID]() -> QWidget* { return new AddSubtractMembersPage(groupID, MemberOpType::add); },
        QStringLiteral("/addSubtractMembers"));
}

void GroupMemberListPage::openRemoveMembers() {
    const QString groupID = m_groupID;
    openAndReload(
        [groupID]() -> QWidget* {
            return new AddSubtractMembersPage(groupID, MemberOpType::subtract);
        },
        QStringLiteral("/addSubtractMembers"));
}

QCoro::Task<> GroupMemberListPage::showManageSheet() {
    QPointer<GroupMemberListPage> self(this);
    korvane::ForwardActionSheet::Options options;
    options.dark = AppStyle::isDark();
    options.actions.append({QStringLiteral("groupMemberListAdd"), QStringLiteral("添加成员"),
                            kAddActionMemberList, std::nullopt});
    options.actions.append({QStringLiteral("groupMemberListRemove"), QStringLiteral("删除成员"),
                            kRemoveActionMemberList, QColor::fromRgba(GroupPageParts::kCaution)});
    const std::optional<QVariant> answer =
        co_await korvane::ForwardActionSheet::show(this, std::move(options));
    // A sheet dismissed without an answer changes nothing.
    if (!self || !answer) co_return;
    if (answer->toString() == kAddActionMemberList) openAddMembers();
    if (answer->toString() == kRemoveActionMemberList) openRemoveMembers();
}

// Redraws the manage button and the list from the current state. It first runs in the constructor,
// when the viewer's role is still unknown and the button therefore stays out of the bar's actions.
void GroupMemberListPage::renderList() {
    // The bar lays out its actions when one is added, so the button joins it once it shows.
    if (m_viewerManages && m_manage->parentWidget() == m_bar) {
        m_bar->addAction(m_manage);
        m_manage->setVisible(true);
        // The bar places its actions by their size when it is resized.
        QResizeEvent relayout(m_bar->size(), m_bar->size());
        // sendEvent delivers before it returns and takes no ownership, which is why the event can
        // live on the stack.
        QApplication::sendEvent(m_bar, &relayout);
    }
    // Also hides the button again when a reload finds that the viewer no longer manages the group.
    m_manage->setVisible(m_viewerManages);
    GroupPageParts::showListState(m_states, m_rows, m_loading, [this]() {
        QList<QWidget*> rows;
        for (const GroupMemberInfo& member : std::as_const(m_shown)) {
            // The tap handler needs its own copy of the ID, as a search or reload replaces the
            // records in m_shown.
            const QString userID = member.userID;
            rows.append(memberRowMemberList(member, [this, userID]() {
                const QString groupID = m_groupID;
                openAndReload(
                    [groupID, userID]() -> QWidget* {
                        return new GroupMemberListView(groupID, userID);
                    },
                    QStringLiteral("/groupMember"));
            }));
        }
        return rows;
    });
}
