/*
 * Lists the members of a group, lets the user search and mark one, and closes with that member's
 * ID as the result. The first show event starts fetchData, which fills m_all; onSearch narrows
 * m_all into m_shown, and onToggleSelect changes m_chosen. All three then call render, which draws
 * the rows and the done button from this state, so a new way to change the state must call it too.
 * The choice is held as a user ID apart from both lists, so a search that hides the chosen member
 * doesn't drop it.
 */
#include "src/transfer_group_ownership/transfer_group_ownership_page.h"

#include "chat_client.h"
#include "data_services/kit_chat_client.h"
#include "group_manager.h"
#include "records/chat_enums.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/group_member_list/group_page_parts.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/progress_spinner.h"
#include "theme/kui_default_colors.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The page keeps to fixed light colours whatever the theme.
constexpr QRgb kPageGreyTransfer = 0xFFF5F5F5;

}  // namespace

// Builds the fixed widgets once. render() has to stay last, because it uses m_done, m_states and
// m_rows, and m_loading is still true when it first runs.
TransferGroupOwnershipPage::TransferGroupOwnershipPage(QString groupID, QWidget* parent)
    : QWidget(parent), m_groupID(std::move(groupID)) {
    setObjectName(QStringLiteral("transferGroupOwnershipPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(kPageGreyTransfer));
    setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new PageAppBar(kTitle, this);
    bar->setBoldTitle(true);
    bar->setBackVisible(false);
    auto* cancel = new QPushButton(QStringLiteral("取消"), bar);
    cancel->setObjectName(QStringLiteral("transferCancel"));
    cancel->setFlat(true);
    AppStyle::setFont(cancel, 16);
    cancel->setStyleSheet(QStringLiteral("QPushButton { border: none; color: black; }"));
    // Placed by hand, since this button isn't handed to the bar's addAction: half of the height
    // left over by its 32 pixels goes above it.
    cancel->setGeometry(8, (PageAppBar::kHeight - 32) / 2, 64, 32);
    // Leaves without a result, even when a member is marked.
    connect(cancel, &QPushButton::clicked, this, [this]() { NeighbourPageRouting::popPage(this); });
    m_done = new QPushButton(QStringLiteral("完成"), bar);
    m_done->setObjectName(QStringLiteral("transferDone"));
    m_done->setFlat(true);
    AppStyle::setFont(m_done, 16, QFont::Bold);
    connect(m_done, &QPushButton::clicked, this, [this]() { onDone(); });
    bar->addAction(m_done);
    layout->addWidget(bar);
    // searchBand fills m_search through the pointer it is given, so it must run before the connect
    // below.
    layout->addWidget(
        GroupPageParts::searchBand(this, &m_search, QStringLiteral("transferSearch"), Qt::white));
    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString& text) { onSearch(text); });
    QLabel* label = GroupPageParts::greyLabel(QStringLiteral("群成员"), 14);
    label->setContentsMargins(16, 4, 16, 4);
    layout->addWidget(label);
    m_states =
        GroupPageParts::listStates(this, kEmptyText, QStringLiteral("transferEmpty"), &m_rows);
    layout->addWidget(m_states, 1);
    render();
}

// Show events come again whenever the page is hidden and shown, so m_started limits this automatic
// load to the first one.
void TransferGroupOwnershipPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_started) return;
    m_started = true;
    fetchData();
}

// Picks the group name card, then the nickname, then the user ID. An empty string counts as
// missing: a card of "" with the nickname "Ann" gives "Ann". An optional is dereferenced only
// after it gave a non-empty string.
QString TransferGroupOwnershipPage::displayName(const GroupMemberInfo& member) {
    if (!member.nameCard.value_or(QString()).isEmpty()) return *member.nameCard;
    if (!member.nickName.value_or(QString()).isEmpty()) return *member.nickName;
    return member.userID;
}

// The page can be destroyed while a request is pending, so self is tested after each wait, before
// any member is touched.
QCoro::Task<> TransferGroupOwnershipPage::fetchData() {
    QPointer<TransferGroupOwnershipPage> self(this);
    m_loading = true;
    render();
    ChatClient& client = kitChatClient();
    const ChatValueResult<QString> login = co_await client.getLoginUser();
    if (!self) co_return;
    // A failed login lookup gives an empty ID; the role test below still drops the owner.
    const QString ownID = login.data.value_or(QString());
    const QString firstPage = QStringLiteral("0");
    const ChatValueResult<GroupMemberPage> page =
        co_await client.groupManager().getGroupMemberList(MemberFilter::kAll, m_groupID, firstPage);
    if (!self) co_return;
    QList<GroupMemberInfo> candidates;
    // On failure the candidates stay empty, and loading ends just as for a group with nobody to
    // choose.
    if (page.code == 0 && page.data) {
        for (const GroupMemberInfo& member : page.data->memberInfoList) {
            if (member.userID == ownID || member.role.value_or(0) == GroupPageParts::kRoleOwner)
                continue;
            candidates.append(member);
        }
    }
    m_all = candidates;
    m_shown = m_all;
    m_loading = false;
    render();
}

// Filters from m_all each time, so shortening the keyword brings rows back. By name, " an" finds
// "Li An" but not "Anna", because the leading space is part of the match.
void TransferGroupOwnershipPage::onSearch(const QString& text) {
    if (text.trimmed().isEmpty()) {
        m_shown = m_all;
    } else {
        // Only the emptiness test trims: the text itself is matched as typed.
        const QString keyword = text.toLower();
        m_shown.clear();
        for (const GroupMemberInfo& member : std::as_const(m_all)) {
            if (displayName(member).toLower().contains(keyword) ||
                member.userID.toLower().contains(keyword))
                m_shown.append(member);
        }
    }
    render();
}

// Keeps at most one choice: tapping A marks A, tapping B then moves the mark to B, and tapping B
// again clears it.
void TransferGroupOwnershipPage::onToggleSelect(const QString& userID) {
    if (m_chosen == userID) {
        m_chosen.reset();
    } else {
        m_chosen = userID;
    }
    render();
}

void TransferGroupOwnershipPage::onDone() {
    if (!m_chosen) return;
    GroupPageParts::closeWithResult(this, *m_chosen);
}

void TransferGroupOwnershipPage::render() {
    const bool any = m_chosen.has_value();
    m_done->setEnabled(any);
    m_done->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; }")
                              .arg(any ? QColor::fromRgba(KUIColors::kActionBlue).name()
                                       : QStringLiteral("#9E9E9E")));
    GroupPageParts::showListState(m_states, m_rows, m_loading, [this]() {
        QList<QWidget*> rows;
        for (const GroupMemberInfo& member : std::as_const(m_shown)) {
            GroupPageParts::MemberRowParts parts;
            parts.userID = member.userID;
            // An empty optional never equals a string, so no row is marked before a choice is
            // made.
            parts.selected = m_chosen == member.userID;
            parts.fill = QColor::fromRgba(GroupPageParts::kSelectedGreen);
            parts.faceUrl = member.faceUrl.value_or(QString());
            parts.name = displayName(member);
            parts.objectName = QStringLiteral("transferRow");
            // The tap handler needs its own copy of the ID, because the list element behind member
            // can be replaced by a later search or load.
            const QString id = member.userID;
            QWidget* row = GroupPageParts::memberRow(parts, [this, id]() { onToggleSelect(id); });
            row->setAutoFillBackground(true);
            QPalette pal = row->palette();
            pal.setColor(QPalette::Window, Qt::white);
            row->setPalette(pal);
            rows.append(row);
        }
        return rows;
    });
}
