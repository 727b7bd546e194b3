/*
 * Offers a list of group members for multiple choice and hands the chosen ones to a callback. The
 * list exists in three forms: m_offered holds every candidate, m_shown is the part that passes the
 * search, and m_chosen keeps the picks. Searching and toggling change one of these and then call
 * render, which rebuilds the rows. Friend remarks arrive later through a coroutine started by the
 * constructor, so the page is usable before they are known.
 */
#include "src/group_add_admin_selection/group_add_admin_selection_page.h"

#include "data_services/kit_chat_client.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/group_member_list/group_member_loading.h"
#include "src/group_member_list/group_page_parts.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/tap_area.h"
#include "ui/widgets/avatar.h"
#include "utils/group_member_sorter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Creates the button without a parent; the caller either sets one or gives the button to the bar.
QPushButton* barButtonAdminSelection(const QString& text, const QString& objectName) {
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    AppStyle::setFont(button, 16);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent;"
                                         " color: %1; }")
                              .arg(AppStyle::css(AppStyle::appBarText())));
    return button;
}

}  // namespace

GroupAddAdminSelectionPage::GroupAddAdminSelectionPage(
    const QList<std::optional<GroupMemberInfo>>& members, QString title, OnSelect onSelect,
    QWidget* parent)
    : QWidget(parent), m_onSelect(std::move(onSelect)) {
    // Empty entries are dropped here, so the rest of the class works with plain records.
    for (const std::optional<GroupMemberInfo>& member : members) {
        if (member) m_offered.append(*member);
    }
    m_offered = GroupMemberSorter::sortGroupMember(m_offered);
    m_shown = m_offered;
    QVBoxLayout* layout =
        NeighbourPageRouting::cardPage(this, QStringLiteral("groupAddAdminSelectionPage"));
    auto* bar = new PageAppBar(title, this);
    bar->setBackVisible(false);
    QPushButton* cancel =
        barButtonAdminSelection(QStringLiteral("取消"), QStringLiteral("adminSelectionCancel"));
    cancel->setParent(bar);
    // The button is placed by hand at the bar's left, where the hidden back button would be;
    // halving the height left over by its 32 px centres it vertically.
    cancel->setGeometry(8, (PageAppBar::kHeight - 32) / 2, 64, 32);
    connect(cancel, &QPushButton::clicked, this, [this]() { NeighbourPageRouting::popPage(this); });
    QPushButton* done =
        barButtonAdminSelection(QStringLiteral("完成"), QStringLiteral("adminSelectionDone"));
    connect(done, &QPushButton::clicked, this, [this]() { submit(); });
    bar->addAction(done);
    layout->addWidget(bar);
    layout->addWidget(
        GroupPageParts::searchBand(this, &m_search, QStringLiteral("adminSelectionSearch")));
    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString& text) { onSearch(text); });
    layout->addWidget(GroupPageParts::listArea(this, &m_rows), 1);
    render();
    // Runs up to its first wait right away and finishes on its own later, so it comes after
    // m_search and m_rows are set.
    enrichWithRemarks();
}

QCoro::Task<> GroupAddAdminSelectionPage::enrichWithRemarks() {
    QPointer<GroupAddAdminSelectionPage> self(this);
    const QList<QString> ids = GroupMemberLoading::distinctUserIDs(m_offered);
    if (ids.isEmpty()) co_return;
    const QHash<QString, QString> remarks =
        co_await GroupMemberLoading::getFriendRemarkMap(kitChatClient(), ids);
    // With no remarks nothing would look different, so the redraw is skipped. The page may also
    // have been closed during the wait.
    if (remarks.isEmpty() || !self) co_return;
    GroupMemberLoading::applyRemarks(&m_offered, remarks);
    // The picks are separate copies of the offered records and need the remarks as well, or the
    // callback would receive them without.
    GroupMemberLoading::applyRemarks(&m_chosen, remarks);
    // Filters again with the text now in the field, which keeps a search typed during the wait and
    // rebuilds m_shown from the updated records.
    onSearch(m_search->text());
}

// Starts from the full m_offered each time, so shortening the text brings rows back. Picks are
// left alone: a member hidden by the search stays chosen.
void GroupAddAdminSelectionPage::onSearch(const QString& text) {
    m_shown =
        GroupMemberLoading::applySearchFilter(text, GroupMemberSorter::sortGroupMember(m_offered));
    render();
}

// Removes the member if already chosen, otherwise appends it, so tapping A, B, A, C leaves B, C.
// An ID that is not among the offered members changes nothing.
void GroupAddAdminSelectionPage::toggle(const QString& userID) {
    for (qsizetype i = 0; i < m_chosen.size(); ++i) {
        if (m_chosen.at(i).userID == userID) {
            m_chosen.removeAt(i);
            render();
            return;
        }
    }
    for (const GroupMemberInfo& member : std::as_const(m_offered)) {
        if (member.userID == userID) {
            m_chosen.append(member);
            break;
        }
    }
    render();
}

void GroupAddAdminSelectionPage::submit() {
    // The callback gets a copy and may destroy this page; the guard below then skips the pop.
    const QList<GroupMemberInfo> chosen = m_chosen;
    QPointer<GroupAddAdminSelectionPage> self(this);
    if (m_onSelect) m_onSelect(this, chosen);
    if (self) NeighbourPageRouting::popPage(this);
}

void GroupAddAdminSelectionPage::render() {
    QList<QWidget*> rows;
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        const GroupMemberInfo& member = m_shown.at(i);
        bool selected = false;
        for (const GroupMemberInfo& chosen : std::as_const(m_chosen)) {
            if (chosen.userID == member.userID) selected = true;
        }
        GroupPageParts::MemberRowParts parts;
        parts.objectName = QStringLiteral("adminSelectionRow");
        parts.userID = member.userID;
        parts.faceUrl = member.faceUrl.value_or(QString());
        parts.avatarType = 2;
        parts.avatarRadius = std::nullopt;
        parts.name = GroupMemberLoading::displayName(member);
        parts.role = member.role.value_or(0);
        parts.selected = selected;
        parts.fill = AppStyle::primary();
        // Divides neighbouring rows only: of three rows, the first two get a divider and the last
        // none.
        if (i + 1 < m_shown.size()) parts.dividerIndent = 16;
        // The tap handler keeps its own copy of the ID, because m_shown can be replaced while the
        // row exists.
        const QString id = member.userID;
        rows.append(GroupPageParts::memberRow(parts, [this, id]() { toggle(id); }));
    }
    GroupPageParts::replaceRows(m_rows, rows);
}
