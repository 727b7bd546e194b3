/*
 * Looks a group up by the typed ID and then opens its chat or shows a join request form. The
 * joined groups are loaded when the page starts and kept in m_joined. A search puts one group into
 * m_found, and render() redraws the page from the current state. A click on the result asks
 * getGroupConversation(): a conversation goes to the onOpenChat option or to a pushed chat page,
 * and without one m_formFlag brings up the form, whose message sendJoinRequest() sends. The
 * coroutines check a guarded pointer before using the page after a wait.
 */
#include "src/contact/add_group.h"

#include "business_logic/kui_friendship_view_model.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/core/kim_uikit_core.h"
#include "data_services/service_locator.h"
#include "data_services/services/conversation_service.h"
#include "data_services/services/group_services.h"
#include "src/chat.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/progress_spinner.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/kui_kit_wide_popup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString shownNameAddGroup(const GroupInfo& group) {
    const QString name = group.groupName.value_or(QString());
    return name.isEmpty() ? group.groupID : name;
}

Avatar* groupPictureAddGroup(const GroupInfo& group, int side) {
    AvatarOptions options;
    options.type = 2;
    auto* avatar = new Avatar(group.faceUrl.value_or(QString()), options);
    avatar->setFixedSize(side, side);
    return avatar;
}

const NeighbourPageRouting::LookUpNames kLookUpNamesAddGroup{QStringLiteral("addGroup"),
                                                             QStringLiteral("ID")};

}  // namespace

// render() needs the layouts and the search page, so it runs once they exist. The joined groups
// are then loaded without waiting for them, so the page can be used meanwhile.
AddGroup::AddGroup(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    m_layout = NeighbourPageRouting::colouredPage(this, QStringLiteral("addGroupPage"),
                                                  AppStyle::weakBackground());

    // The desktop page is the bare body: the popup around it holds the title and the close.
    if (KUIKitScreenUtils::getFormFactor(this) != DeviceType::Desktop) {
        // Both bars stay in the layout and render() shows one at a time; on desktop neither is
        // made, which is why render() tests them.
        m_searchBar = NeighbourPageRouting::pageBar(this, kTitle);
        m_layout->addWidget(m_searchBar);
        m_formBar = new PageAppBar(kFormTitle, this);
        m_formBar->setBackVisible(true);
        // On the form the arrow goes back to the results, not out of the page.
        m_formBar->backButton()->disconnect();
        connect(m_formBar->backButton(), &QAbstractButton::clicked, this, &AddGroup::backFromForm);
        m_formBar->hide();
        m_layout->addWidget(m_formBar);
    }

    const NeighbourPageRouting::LookUpSearch search = NeighbourPageRouting::lookUpSearch(
        this, kLookUpNamesAddGroup, kHint, [this]() { onSearch(); });
    m_searchPage = search.page;
    m_input = search.input;
    m_resultLayout = search.results;
    m_layout->addWidget(m_searchPage, 1);

    render();
    loadJoinedGroups();
}

// The comparison is exact and case-sensitive, so "public" ends up as the unknown type, just like a
// type not listed here.
QString AddGroup::groupTypeName(const QString& groupType) {
    if (groupType == QLatin1String("AVChatRoom")) return QStringLiteral("聊天室");
    if (groupType == QLatin1String("Meeting")) return QStringLiteral("会议群");
    if (groupType == QLatin1String("Public")) return QStringLiteral("公开群");
    if (groupType == QLatin1String("Work")) return QStringLiteral("工作群");
    if (groupType == QLatin1String("Community")) return QStringLiteral("社群");
    return QStringLiteral("未知群");
}

QCoro::Task<> AddGroup::loadJoinedGroups() {
    auto* service = serviceLocator.get<GroupServices>();
    if (!service) co_return;
    const QPointer<AddGroup> self(this);
    const std::optional<QList<GroupInfo>> joined = co_await service->getJoinedGroupList();
    if (!self) co_return;
    // Stored as received, so nullopt stays apart from an empty list; getGroupConversation() asks
    // again in both cases.
    m_joined = joined;
    Q_EMIT joinedGroupsLoaded();
}

// ---- look-up

QCoro::Task<> AddGroup::onSearch() {
    const QString groupID = m_input->text().trimmed();
    if (groupID.isEmpty()) co_return;
    m_loading = true;
    m_searched = true;
    m_found.reset();
    render();
    const QPointer<AddGroup> self(this);
    std::optional<QList<GroupInfoResult>> results;
    if (auto* service = serviceLocator.get<GroupServices>()) {
        const QList<QString> ids{groupID};
        results = co_await service->getGroupsInfo(ids);
    }
    if (!self) co_return;
    m_loading = false;
    // The service reports a failed call itself; the page only shows that nothing was found.
    if (results && !results->isEmpty() && results->first().resultCode == 0 &&
        results->first().groupInfo) {
        // One ID was asked for, so the first entry is its answer. It counts only with a resultCode
        // of 0 and group data; otherwise m_found stays reset and the not-found notice appears.
        m_found = results->first().groupInfo;
    }
    render();
    Q_EMIT searchFinished();
}

QCoro::Task<> AddGroup::handleResultClick() {
    if (!m_found) co_return;
    // Copied because a new search may replace m_found during the wait.
    const QString groupID = m_found->groupID;
    const QPointer<AddGroup> self(this);
    const std::optional<ChatConversation> conversation = co_await getGroupConversation(groupID);
    if (!self) co_return;
    // No conversation means that the user is not a known member or that none could be obtained;
    // either way the form comes up.
    if (!conversation) {
        m_formFlag = true;
        render();
        co_return;
    }
    if (m_options.onOpenChat) {
        m_options.onOpenChat(*conversation);
        co_return;
    }
    NeighbourPageRouting::pushPage(this, Chat::builder(*conversation), QStringLiteral("chat"));
}

// Returns a conversation only for a group listed in m_joined. For "g42" it asks the conversation
// service for "group_g42"; if there is none, it builds one from the friendship view model's group
// list; if the group is missing there too, the result is nullopt.
QCoro::Task<std::optional<ChatConversation>> AddGroup::getGroupConversation(QString groupID) {
    const QPointer<AddGroup> self(this);
    try {
        // Loaded when the page started; asked again only while that gave nothing.
        if (!m_joined || m_joined->isEmpty()) {
            co_await loadJoinedGroups();
            if (!self) co_return std::nullopt;
        }
        if (!m_joined) co_return std::nullopt;
        const bool member =
            std::any_of(m_joined->begin(), m_joined->end(),
                        [&groupID](const GroupInfo& group) { return group.groupID == groupID; });
        if (!member) co_return std::nullopt;
        const QString conversationID = QStringLiteral("group_") + groupID;
        if (auto* conversations = serviceLocator.get<ConversationService>()) {
            // From here on only locals are used, so the page needs no further check; the caller
            // makes its own before acting on the result.
            const std::optional<ChatConversation> found =
                co_await conversations->getConversationListByConversationId(conversationID);
            if (found) co_return found;
        }
        // A group without messages yet has no conversation in the client: one is made from the
        // kit's joined groups.
        const QPointer<KUIFriendShipViewModel> friendship =
            serviceLocator.get<KUIFriendShipViewModel>();
        if (!friendship) co_return std::nullopt;
        co_await friendship->loadGroupListData();
        // The view model may be destroyed while it loads, so the guarded pointer is tested again
        // before its list is read.
        if (!friendship) co_return std::nullopt;
        for (const GroupInfo& group : friendship->groupList()) {
            if (group.groupID != groupID) continue;
            ChatConversation conversation;
            conversation.conversationID = conversationID;
            conversation.type = 2;
            conversation.groupID = groupID;
            conversation.showName = group.groupName.value_or(QString());
            conversation.groupType = group.groupType;
            co_return conversation;
        }
    } catch (const std::exception&) {
        // No conversation.
    }
    co_return std::nullopt;
}

// Returns true only when the service answers with code 0. The page then closes if it still exists,
// and the result is true even if it was gone by that time.
QCoro::Task<bool> AddGroup::sendJoinRequest() {
    if (!m_found) co_return false;
    auto* service = serviceLocator.get<GroupServices>();
    if (!service) co_return false;
    // Group ID and message are taken before the wait, as the form may be gone or show another
    // group after it.
    const QString groupID = m_found->groupID;
    // The message goes as typed, blanks and all.
    const QString message = m_wording ? m_wording->toPlainText() : QString();
    const QPointer<AddGroup> self(this);
    // A refusal reaches the user as the service's own notice; the form stays.
    const ChatResult result = co_await service->joinGroup(groupID, message);
    if (result.code != 0) co_return false;
    if (self) closeRoute();
    co_return true;
}

// m_found is kept, so the result row is shown again without a new search.
void AddGroup::backFromForm() {
    m_formFlag = false;
    render();
}

void AddGroup::closeRoute() {
    // The route of a desktop popup is the popup itself.
    if (KUIKitWidePopup::closePopupOf(this)) return;
    NeighbourPageRouting::popPage(this);
}

// ---- layout

void AddGroup::render() {
    const bool form = isFormShown();
    if (m_searchBar) m_searchBar->setVisible(!form);
    if (m_formBar) m_formBar->setVisible(form);
    if (m_form) {
        // Hidden at once because deleteLater() frees it only when control returns to the event
        // loop; until then it would stay visible beside the new content.
        m_form->hide();
        m_form->deleteLater();
        m_form = nullptr;
    }
    if (form) {
        m_form = customJoinGroupRequestWidget();
        m_layout->addWidget(m_form, 1);
        m_searchPage->hide();
        m_form->show();
        Q_EMIT changed();
        return;
    }
    m_searchPage->show();
    QWidget* shown = nullptr;
    Qt::Alignment alignment;
    // Loading wins over a found group, and that over the notice; before the first search shown
    // stays null.
    if (m_loading) {
        shown = new ProgressSpinner(36);
        shown->setObjectName(QStringLiteral("addGroupLoading"));
        alignment = Qt::AlignHCenter;
    } else if (m_found) {
        shown = buildResultRow();
    } else if (m_searched) {
        shown =
            NeighbourPageRouting::lookUpNotFound(kNotFoundText, QStringLiteral("addGroupNotFound"));
    }
    NeighbourPageRouting::showLookUpResult(m_resultLayout, shown, alignment);
    Q_EMIT changed();
}

QWidget* AddGroup::buildResultRow() {
    const QPointer<AddGroup> self(this);
    return NeighbourPageRouting::lookUpResultRow(
        kLookUpNamesAddGroup,
        {groupPictureAddGroup(*m_found, 50), shownNameAddGroup(*m_found), foundLines()}, [self]() {
            if (self) self->handleResultClick();
        });
}

// m_found must be set: it is read without a check. The result row and the form share these lines.
QStringList AddGroup::foundLines() const {
    return {QStringLiteral("ID: ") + m_found->groupID,
            QStringLiteral("群类型: ") + groupTypeName(m_found->groupType)};
}

QWidget* AddGroup::customJoinGroupRequestWidget() {
    const auto [form, column] = NeighbourPageRouting::lookUpForm(
        this, kLookUpNamesAddGroup,
        {groupPictureAddGroup(*m_found, 58), shownNameAddGroup(*m_found), foundLines()}, false);

    auto* hint = new QLabel(kWordingHint, form);
    hint->setObjectName(QStringLiteral("addGroupWordingHint"));
    AppStyle::setFont(hint, 13);
    hint->setStyleSheet(QStringLiteral("color: grey; padding: 12px 16px 8px 16px;"));
    column->addWidget(hint);

    CoreServicesImpl* core = KIMUIKitCore::getInstance();
    const std::optional<UserInfo> own = core ? core->selfInfo() : std::nullopt;
    QString me;
    if (own) {
        // Nickname first, then the user ID: a user "1001" without a nickname gets "我是: 1001". With
        // no own profile the prefix stands alone.
        me = own->nickName.value_or(QString());
        if (me.isEmpty()) me = own->userID;
    }
    m_wording = new QPlainTextEdit(QStringLiteral("我是: ") + me, form);
    m_wording->setObjectName(QStringLiteral("addGroupWording"));
    AppStyle::setFont(m_wording, 16);
    // Room for five lines; more scroll.
    m_wording->setFixedHeight(QFontMetrics(m_wording->font()).lineSpacing() * 5 + 16);
    m_wording->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: white; color: black;"
                       " border: none; padding: 4px 12px; }"));
    column->addWidget(m_wording);
    column->addSpacing(12);

    auto* send = new QPushButton(kSendText, form);
    send->setObjectName(QStringLiteral("addGroupSend"));
    send->setCursor(Qt::PointingHandCursor);
    send->setFixedHeight(48);
    AppStyle::setFont(send, 18);
    send->setStyleSheet(
        QStringLiteral("QPushButton { background: white; border: none; color: %1; }"
                       "QPushButton:pressed { background: %2; }")
            .arg(AppStyle::css(AppStyle::primary()), AppStyle::css(AppStyle::weakBackground())));
    const QPointer<AddGroup> self(this);
    connect(send, &QPushButton::clicked, this, [self]() {
        if (self) self->sendJoinRequest();
    });
    column->addWidget(send);
    column->addStretch(1);
    // The form is not shown yet; Qt gives the field the focus once render() makes it visible.
    m_wording->setFocus();
    return form;
}
