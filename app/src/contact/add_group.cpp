#include "src/contact/add_group.h"

#include "data_services/service_locator.h"
#include "data_services/services/group_services.h"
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

AddGroup::AddGroup(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    QVBoxLayout* layout = NeighbourPageRouting::cardPage(this, QStringLiteral("addGroupPage"));
    std::function<void()> onClose;
    if (m_options.onClose) onClose = [this]() { m_options.onClose(); };
    if (NeighbourPageRouting::showsPageBar(parent)) {
        layout->addWidget(
            NeighbourPageRouting::pageBar(this, kTitle, onClose, QStringLiteral("addGroupClose")));
    }

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(16);
    const NeighbourPageRouting::LookUpRow row =
        NeighbourPageRouting::lookUpRow(body, kHint, kSearchText, QStringLiteral("addGroup"));
    m_input = row.input;
    m_searchButton = row.search;
    column->addLayout(row.layout);
    auto* result = new QWidget(body);
    result->setObjectName(QStringLiteral("addGroupResult"));
    m_resultLayout = new QVBoxLayout(result);
    m_resultLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(result);
    column->addStretch(1);
    layout->addWidget(body, 1);

    connect(m_searchButton, &QPushButton::clicked, this, [this]() { search(); });
    connect(m_input, &QLineEdit::returnPressed, this, [this]() { search(); });
}

bool AddGroup::isMember() const {
    return m_found && m_found->role.value_or(0) > 0;
}

QCoro::Task<std::optional<GroupInfo>> AddGroup::lookUp(QString groupID) {
    auto* service = serviceLocator.get<GroupServices>();
    if (!service) co_return std::nullopt;
    const QList<QString> ids{groupID};
    const auto results = co_await service->getGroupsInfo(ids);
    if (!results) co_return std::nullopt;
    for (const GroupInfoResult& result : *results) {
        if (result.resultCode == 0 && result.groupInfo && result.groupInfo->groupID == groupID) {
            co_return result.groupInfo;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<> AddGroup::search() {
    const QString groupID = m_input->text().trimmed();
    if (groupID.isEmpty() || m_searching) co_return;
    QPointer<AddGroup> guard(this);
    m_searching = true;
    m_searchButton->setEnabled(false);
    const std::optional<GroupInfo> found = co_await lookUp(groupID);
    if (!guard) co_return;
    m_found = found;
    m_applied = false;
    m_searching = false;
    m_searched = true;
    m_searchButton->setEnabled(true);
    showResult();
    Q_EMIT searchFinished();
}

void AddGroup::showResult() {
    AppStyle::clearLayout(m_resultLayout);
    if (!m_searched) return;
    if (!m_found) {
        QLabel* none =
            NeighbourPageRouting::lookUpNotFound(kNotFoundText, QStringLiteral("addGroupNotFound"));
        m_resultLayout->addWidget(none);
        none->show();
        return;
    }
    const QString groupName = m_found->groupName.value_or(QString());
    NeighbourPageRouting::LookUpCardParts parts;
    parts.cardName = QStringLiteral("addGroupCard");
    parts.faceUrl = m_found->faceUrl.value_or(QString());
    parts.avatarType = 2;
    parts.name = groupName.isEmpty() ? m_found->groupID : groupName;
    parts.nameObjectName = QStringLiteral("addGroupName");
    parts.id = m_found->groupID;
    parts.idObjectName = QStringLiteral("addGroupID");
    parts.actionText = isMember() ? kSendMessageText : (m_applied ? kAppliedText : kJoinText);
    parts.actionObjectName =
        isMember() ? QStringLiteral("addGroupOpenChat") : QStringLiteral("addGroupJoin");
    const NeighbourPageRouting::LookUpCard found = NeighbourPageRouting::lookUpCard(parts);
    found.action->setEnabled(isMember() || !m_applied);
    if (isMember()) {
        connect(found.action, &QPushButton::clicked, this, &AddGroup::openChat);
    } else {
        connect(found.action, &QPushButton::clicked, this, [this]() { joinGroup(); });
    }
    m_resultLayout->addWidget(found.card);
    // At once, so the result is there when the look-up reports its end.
    found.card->show();
}

QCoro::Task<bool> AddGroup::joinGroup() {
    if (!m_found) co_return false;
    auto* service = serviceLocator.get<GroupServices>();
    if (!service) co_return false;
    QPointer<AddGroup> guard(this);
    const QString groupID = m_found->groupID;
    // The service reports a refusal itself.
    const ChatResult result = co_await service->joinGroup(groupID, QString());
    if (!guard) co_return result.code == 0;
    if (result.code != 0) co_return false;
    // A group open to anybody takes the user at once; others wait for an administrator.
    const std::optional<GroupInfo> group = co_await lookUp(groupID);
    if (!guard) co_return true;
    if (group) m_found = group;
    m_applied = true;
    showResult();
    co_return true;
}

void AddGroup::openChat() {
    if (!m_found) return;
    const ChatConversation conversation = NeighbourPageRouting::groupConversation(*m_found);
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
