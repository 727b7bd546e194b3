#include "src/contact/add_friend.h"

#include "business_logic/kui_self_info_view_model.h"
#include "data_services/service_locator.h"
#include "data_services/services/friendship_services.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/pages/cross_platform/wide_screen/home_page_wide_screen.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

bool isFriendRelationAddFriend(int relation) {
    // Only "in my list" or both ways: the user is one of my friends.
    return relation == static_cast<int>(FriendRelationType::kInMyList) ||
           relation == static_cast<int>(FriendRelationType::kBoth);
}

}  // namespace

AddFriend::AddFriend(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    QVBoxLayout* layout = NeighbourPageRouting::cardPage(this, QStringLiteral("addFriendPage"));
    std::function<void()> onClose;
    if (m_options.onClose) onClose = [this]() { m_options.onClose(); };
    if (NeighbourPageRouting::showsPageBar(parent)) {
        layout->addWidget(
            NeighbourPageRouting::pageBar(this, kTitle, onClose, QStringLiteral("addFriendClose")));
    }

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(16);
    const NeighbourPageRouting::LookUpRow row =
        NeighbourPageRouting::lookUpRow(body, kHint, kSearchText, QStringLiteral("addFriend"));
    m_input = row.input;
    m_searchButton = row.search;
    column->addLayout(row.layout);
    m_result = new QWidget(body);
    m_result->setObjectName(QStringLiteral("addFriendResult"));
    m_resultLayout = new QVBoxLayout(m_result);
    m_resultLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_result);
    column->addStretch(1);
    layout->addWidget(body, 1);

    connect(m_searchButton, &QPushButton::clicked, this, [this]() { search(); });
    connect(m_input, &QLineEdit::returnPressed, this, [this]() { search(); });
    if (m_options.userID && !m_options.userID->isEmpty()) {
        m_input->setText(*m_options.userID);
        search();
    }
}

QCoro::Task<> AddFriend::search() {
    const QString userID = m_input->text().trimmed();
    if (userID.isEmpty() || m_searching) co_return;
    auto* service = serviceLocator.get<FriendshipServices>();
    if (!service) co_return;
    QPointer<AddFriend> guard(this);
    m_searching = true;
    m_searchButton->setEnabled(false);
    const QList<QString> ids{userID};
    const auto users = co_await service->getUsersInfo(ids);
    if (!guard) co_return;
    std::optional<UserInfo> found;
    if (users) {
        for (const UserInfo& user : *users) {
            if (user.userID == userID) found = user;
        }
    }
    bool isFriend = false;
    if (found) {
        const auto relation = co_await service->checkFriend(FriendRelationScope::kBoth, ids);
        if (!guard) co_return;
        isFriend = relation && !relation->isEmpty() &&
                   isFriendRelationAddFriend(relation->first().resultType);
    }
    m_found = found;
    m_isFriend = isFriend;
    m_searching = false;
    m_searched = true;
    m_searchButton->setEnabled(true);
    showResult();
    Q_EMIT searchFinished();
}

void AddFriend::showResult() {
    AppStyle::clearLayout(m_resultLayout);
    if (!m_searched) return;
    if (!m_found) {
        QLabel* none = NeighbourPageRouting::lookUpNotFound(kNotFoundText,
                                                            QStringLiteral("addFriendNotFound"));
        m_resultLayout->addWidget(none);
        none->show();
        return;
    }
    const auto* self = serviceLocator.get<KUISelfInfoViewModel>();
    const bool isSelf = self && self->selfInfo() && self->selfInfo()->userID == m_found->userID;
    const QString nick = m_found->nickName.value_or(QString());
    NeighbourPageRouting::LookUpCardParts parts;
    parts.cardName = QStringLiteral("addFriendCard");
    parts.faceUrl = m_found->faceUrl.value_or(QString());
    parts.name = nick.isEmpty() ? m_found->userID : nick;
    parts.nameObjectName = QStringLiteral("addFriendName");
    if (m_options.isShowAccount) parts.id = m_found->userID;
    parts.idObjectName = QStringLiteral("addFriendAccount");
    if (!isSelf) parts.actionText = m_isFriend ? kSendMessageText : kAddText;
    parts.actionObjectName =
        m_isFriend ? QStringLiteral("addFriendOpenChat") : QStringLiteral("addFriendAdd");
    const NeighbourPageRouting::LookUpCard found = NeighbourPageRouting::lookUpCard(parts);
    if (found.action && m_isFriend) {
        connect(found.action, &QPushButton::clicked, this, &AddFriend::openChat);
    } else if (found.action) {
        connect(found.action, &QPushButton::clicked, this, [this]() { addFriend(); });
    }
    m_resultLayout->addWidget(found.card);
    // At once, so the result is there when the look-up reports its end.
    found.card->show();
}

QCoro::Task<bool> AddFriend::addFriend() {
    if (!m_found) co_return false;
    auto* service = serviceLocator.get<FriendshipServices>();
    if (!service) co_return false;
    QPointer<AddFriend> guard(this);
    const QString userID = m_found->userID;
    // The service shows the outcome ("好友添加成功" or the reason) itself.
    const auto result = co_await service->addFriend(FriendRelationScope::kBoth, userID);
    if (!guard) co_return result.code == 0;
    if (result.code != 0) co_return false;
    // A user who accepts anybody is a friend at once; others first have to agree.
    const QList<QString> ids{userID};
    const auto relation = co_await service->checkFriend(FriendRelationScope::kBoth, ids);
    if (!guard) co_return true;
    m_isFriend =
        relation && !relation->isEmpty() && isFriendRelationAddFriend(relation->first().resultType);
    showResult();
    co_return true;
}

void AddFriend::openChat() {
    if (!m_found) return;
    const QString nick = m_found->nickName.value_or(QString());
    const ChatConversation conversation = NeighbourPageRouting::c2cConversation(
        m_found->userID, nick, m_found->faceUrl.value_or(QString()));
    if (m_options.onOpenChat) {
        m_options.onOpenChat(conversation);
        return;
    }
    NeighbourPageRouting::openChat(this, conversation);
    if (m_options.onClose) {
        m_options.onClose();
    } else if (HomePageWideScreen::current()) {
        NeighbourPageRouting::popPage(this);
    }
}
