/*
 * Shows a searchable list of people to pick from, either to invite friends into a group or to
 * remove members from it. The first show loads the candidates; the search then copies the matching
 * ones into the shown list, and taps collect user IDs in a separate selection. Changes to these
 * lists end in renderList, which redraws the rows and the done button together. Confirming sends
 * the selected IDs to the group service, and success or cancel leaves through finish. Each
 * coroutine checks that the page still exists before using it after a wait.
 */
#include "src/add_subtract_members/add_subtract_members_page.h"

#include "chat_client.h"
#include "data_services/kit_chat_client.h"
#include "friendship_manager.h"
#include "group_manager.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/group_member_list/group_member_loading.h"
#include "src/group_member_list/group_page_parts.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/progress_spinner.h"
#include "theme/kui_default_colors.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "utils/toast_utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QColor primaryAddSubtract() {
    const std::optional<QColor> primary = AppStyle::theme().primaryColor;
    // A theme without a primary colour falls back to the kit's action blue.
    return primary ? *primary : QColor::fromRgba(KUIColors::kActionBlue);
}

QPushButton* textButtonAddSubtract(const QString& text, const QString& objectName, bool bold) {
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    AppStyle::setFont(button, 16, bold ? QFont::Bold : QFont::Normal);
    button->setFlat(true);
    return button;
}

}  // namespace

AddSubtractMembersPage::AddSubtractMembersPage(QString groupID, MemberOpType opType,
                                               std::function<void(std::optional<QVariant>)> onClose,
                                               QWidget* parent)
    : QWidget(parent),
      m_groupID(std::move(groupID)),
      m_opType(opType),
      m_onClose(std::move(onClose)) {
    QVBoxLayout* layout =
        NeighbourPageRouting::cardPage(this, QStringLiteral("addSubtractMembersPage"));
    const bool desktop = KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop;
    if (!desktop) {
        auto* bar =
            new PageAppBar(m_opType == MemberOpType::add ? kAddTitle : kSubtractTitle, this);
        bar->setBoldTitle(true);
        bar->setBackVisible(false);
        auto* cancelButton = textButtonAddSubtract(QStringLiteral("取消"),
                                                   QStringLiteral("addSubtractCancel"), false);
        // The button is positioned by hand and is no part of the bar's layout, so it needs the bar
        // as its parent. Half of the height left over by its 32 pixels centres it vertically.
        cancelButton->setParent(bar);
        cancelButton->setFixedWidth(80);
        cancelButton->move(0, (PageAppBar::kHeight - 32) / 2);
        cancelButton->setFixedHeight(32);
        connect(cancelButton, &QPushButton::clicked, this, [this]() { cancel(); });
        m_done =
            textButtonAddSubtract(QStringLiteral("完成"), QStringLiteral("addSubtractDone"), true);
        bar->addAction(m_done);
        layout->addWidget(bar);
    }
    layout->addWidget(
        GroupPageParts::searchBand(this, &m_search, QStringLiteral("addSubtractSearch")));
    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString& text) { onSearch(text); });
    QLabel* label = GroupPageParts::greyLabel(QStringLiteral("群成员"), 14);
    label->setContentsMargins(16, 4, 16, 4);
    layout->addWidget(label);

    // The list area comes back as the return value and the row container through m_rows;
    // renderList needs both, so this must run before the first render.
    m_states =
        GroupPageParts::listStates(this, kEmptyText, QStringLiteral("addSubtractEmpty"), &m_rows);
    layout->addWidget(m_states, 1);

    if (desktop) {
        auto* buttons = new QHBoxLayout;
        buttons->setContentsMargins(16, 8, 16, 16);
        buttons->setSpacing(16);
        buttons->addStretch(1);
        auto* cancelButton = new QPushButton(QStringLiteral("取消"), this);
        cancelButton->setObjectName(QStringLiteral("addSubtractCancel"));
        cancelButton->setMinimumSize(80, 34);
        cancelButton->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2;"
                           " border-radius: 4px; padding: 0 16px; }")
                .arg(AppStyle::css(AppStyle::text()), AppStyle::css(AppStyle::weakDivider())));
        connect(cancelButton, &QPushButton::clicked, this, [this]() { cancel(); });
        buttons->addWidget(cancelButton);
        m_done = new QPushButton(QStringLiteral("完成"), this);
        m_done->setObjectName(QStringLiteral("addSubtractDone"));
        m_done->setMinimumSize(80, 34);
        buttons->addWidget(m_done);
        layout->addLayout(buttons);
    }
    // Exactly one of the two form-factor branches has created m_done by now. The renderList call
    // below also relies on that, because updateDone uses the pointer unchecked.
    m_done->setCursor(Qt::PointingHandCursor);
    connect(m_done, &QPushButton::clicked, this, [this]() { onDone(); });
    renderList();
}

QString AddSubtractMembersPage::opTypeText(MemberOpType opType) {
    return opType == MemberOpType::add ? QStringLiteral("MemberOpType.add")
                                       : QStringLiteral("MemberOpType.subtract");
}

void AddSubtractMembersPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events repeat whenever the page is hidden and shown again. The flag limits loading to
    // the first one, so a later show keeps the candidates and the selection.
    if (m_started) return;
    m_started = true;
    fetchData();
}

QString AddSubtractMembersPage::userIDOf(const Candidate& candidate) {
    if (const auto* member = std::get_if<GroupMemberInfo>(&candidate)) return member->userID;
    // A candidate is either a group member or a friend. With the member case ruled out above,
    // std::get cannot throw here.
    return std::get<FriendInfo>(candidate).userID;
}

QString AddSubtractMembersPage::displayNameOf(const Candidate& candidate) {
    if (const auto* member = std::get_if<GroupMemberInfo>(&candidate))
        return GroupMemberLoading::displayName(*member);
    return GroupMemberLoading::displayName(std::get<FriendInfo>(candidate));
}

QString AddSubtractMembersPage::faceUrlOf(const Candidate& candidate) {
    if (const auto* member = std::get_if<GroupMemberInfo>(&candidate))
        return member->faceUrl.value_or(QString());
    return std::get<FriendInfo>(candidate).userProfile.faceUrl.value_or(QString());
}

QCoro::Task<> AddSubtractMembersPage::fetchData() {
    QPointer<AddSubtractMembersPage> self(this);
    m_loading = true;
    // Puts the list into its loading state before the first wait, so the empty text does not
    // appear while requests are running.
    renderList();
    ChatClient& client = kitChatClient();
    QList<Candidate> candidates;
    if (m_opType == MemberOpType::subtract) {
        const ChatValueResult<QString> login = co_await client.getLoginUser();
        if (!self) co_return;
        const QString ownID = login.data.value_or(QString());
        const QList<GroupMemberInfo> members =
            co_await GroupMemberLoading::loadAllGroupMembers(client, m_groupID);
        if (!self) co_return;
        // Everyone but the user and the owner: what an administrator may remove is the
        // service's to decide, and its refusal is shown when "完成" is pressed.
        for (const GroupMemberInfo& member : members) {
            if (member.userID == ownID) continue;
            // A member without a role counts as role 0 for this comparison.
            if (member.role.value_or(0) == GroupPageParts::kRoleOwner) continue;
            candidates.append(member);
        }
    } else {
        const ChatValueResult<QList<FriendInfo>> friends =
            co_await client.friendshipManager().getFriendList();
        if (!self) co_return;
        // If the friend list fails, the member request is skipped and the candidates stay empty,
        // which leaves the page with its empty text.
        if (friends.code == 0 && friends.data) {
            const QList<GroupMemberInfo> members =
                co_await GroupMemberLoading::loadAllGroupMembers(client, m_groupID);
            if (!self) co_return;
            QSet<QString> memberIDs;
            for (const GroupMemberInfo& member : members) memberIDs.insert(member.userID);
            for (const FriendInfo& friendInfo : *friends.data) {
                // Friends already in the group are left out: with friends A, B, C and members B,
                // D, the list offers A and C.
                if (!memberIDs.contains(friendInfo.userID)) candidates.append(friendInfo);
            }
        }
    }
    m_candidates = candidates;
    m_shown = m_candidates;
    m_loading = false;
    renderList();
    // The list is already on screen at this point and the remarks follow when they arrive. The
    // task is not awaited, as nothing after it depends on the result. Only member entries are
    // enriched, so adding friends skips it.
    if (m_opType == MemberOpType::subtract && !m_candidates.isEmpty()) enrichWithRemarks();
}

QCoro::Task<> AddSubtractMembersPage::enrichWithRemarks() {
    QPointer<AddSubtractMembersPage> self(this);
    QList<GroupMemberInfo> members;
    for (const Candidate& candidate : std::as_const(m_candidates)) {
        if (const auto* member = std::get_if<GroupMemberInfo>(&candidate)) members.append(*member);
    }
    // Each user is asked for once, even if the member list repeats an ID.
    const QList<QString> ids = GroupMemberLoading::distinctUserIDs(members);
    if (ids.isEmpty()) co_return;
    const QHash<QString, QString> remarks =
        co_await GroupMemberLoading::getFriendRemarkMap(kitChatClient(), ids);
    // Without any remarks the rows would look the same, so the redraw is skipped.
    if (remarks.isEmpty() || !self) co_return;
    for (Candidate& candidate : m_candidates) {
        auto* member = std::get_if<GroupMemberInfo>(&candidate);
        if (!member) continue;
        const QString remark = remarks.value(member->userID);
        // An empty remark does not overwrite what the member already carries.
        if (!remark.isEmpty()) member->friendRemark = remark;
    }
    // m_shown holds copies made before the remarks came, so it must be rebuilt from m_candidates.
    // Going through the search keeps the typed filter and lets the new remarks take part in it.
    onSearch(m_search->text());
}

void AddSubtractMembersPage::onSearch(const QString& text) {
    const QString keyword = GroupMemberLoading::searchKeyword(text);
    // Filtering restarts from the full candidate list, so shortening the keyword brings rows back.
    // The selection is left alone: someone picked earlier stays picked while hidden by the search,
    // and is included when the user confirms.
    m_shown.clear();
    for (const Candidate& candidate : std::as_const(m_candidates)) {
        bool matches = keyword.isEmpty();
        if (!matches) {
            if (const auto* member = std::get_if<GroupMemberInfo>(&candidate)) {
                matches = GroupMemberLoading::memberMatches(*member, keyword);
            } else {
                matches =
                    GroupMemberLoading::friendMatches(std::get<FriendInfo>(candidate), keyword);
            }
        }
        if (matches) m_shown.append(candidate);
    }
    renderList();
}

void AddSubtractMembersPage::onToggleSelect(const QString& userID) {
    // The selection is kept by user ID, not by row or index, so it survives filtering and rebuilt
    // rows. IDs stay in the order they were tapped.
    if (m_selected.contains(userID)) {
        m_selected.removeAll(userID);
    } else {
        m_selected.append(userID);
    }
    renderList();
}

QCoro::Task<> AddSubtractMembersPage::onDone() {
    if (m_selected.isEmpty()) co_return;
    QPointer<AddSubtractMembersPage> self(this);
    // A copy, because taps during the request can still change m_selected.
    const QList<QString> chosen = m_selected;
    if (m_opType == MemberOpType::subtract) {
        const QString noReason;
        const ChatResult result =
            co_await kitChatClient().groupManager().kickGroupMember(m_groupID, chosen, noReason);
        if (!self) co_return;
        // On a refusal the page stays open with its selection intact, so the user can adjust it
        // and try again. The invite branch below does the same with its own message.
        if (result.code != 0) {
            ToastUtils::toastError(result.code, result.desc);
            co_return;
        }
    } else {
        const GroupPageParts::InviteOutcome outcome =
            co_await GroupPageParts::inviteMembers(m_groupID, chosen);
        if (!self) co_return;
        if (!outcome.ok) {
            ToastUtils::toast(outcome.message);
            co_return;
        }
    }
    finish(QVariant(true));
}

void AddSubtractMembersPage::cancel() {
    finish(std::nullopt);
}

void AddSubtractMembersPage::finish(const std::optional<QVariant>& result) {
    // With a callback, the owner decides how the page goes away, and it receives nullopt for
    // cancel or true for success. Without one, the page closes itself through the routing and a
    // cancel becomes an invalid QVariant.
    if (m_onClose) {
        m_onClose(result);
        return;
    }
    GroupPageParts::closeWithResult(this, result.value_or(QVariant()));
}

void AddSubtractMembersPage::updateDone() {
    const bool enabled = !m_selected.isEmpty();
    m_done->setEnabled(enabled);
    const QColor primary = primaryAddSubtract();
    if (KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop) {
        QColor fill = primary;
        // On the desktop the disabled button keeps its colour at half opacity; elsewhere it is a
        // plain text button and turns to the weak text colour.
        if (!enabled) fill.setAlphaF(0.5);
        m_done->setStyleSheet(
            QStringLiteral("QPushButton { color: white; background: %1;"
                           " border: none; border-radius: 4px; padding: 0 16px; }")
                .arg(AppStyle::css(fill)));
    } else {
        m_done->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent;"
                                             " border: none; }")
                                  .arg(AppStyle::css(enabled ? primary : AppStyle::weakText())));
    }
}

void AddSubtractMembersPage::renderList() {
    // Runs on each redraw, so the button follows the selection without the callers having to
    // update it.
    updateDone();
    GroupPageParts::showListState(m_states, m_rows, m_loading, [this]() {
        QList<QWidget*> rows;
        for (const Candidate& candidate : std::as_const(m_shown)) {
            GroupPageParts::MemberRowParts parts;
            parts.userID = userIDOf(candidate);
            // The tick is looked up again for each row built, which is how a selected person
            // reappears ticked after a search is cleared.
            parts.selected = m_selected.contains(parts.userID);
            parts.fill = QColor::fromRgba(GroupPageParts::kSelectedGreen);
            parts.faceUrl = faceUrlOf(candidate);
            parts.name = displayNameOf(candidate);
            parts.objectName = QStringLiteral("addSubtractRow");
            // The tap handler outlives this loop pass, so it captures its own copy of the ID and
            // not a reference to parts.
            const QString id = parts.userID;
            rows.append(GroupPageParts::memberRow(parts, [this, id]() { onToggleSelect(id); }));
        }
        return rows;
    });
}
