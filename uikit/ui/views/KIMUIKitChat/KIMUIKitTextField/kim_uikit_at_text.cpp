#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_at_text.h"

#include "business_logic/kui_self_info_view_model.h"
#include "chat_client.h"
#include "clock.h"
#include "data_services/service_locator.h"
#include "data_services/services/group_services.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/at_member_list_model.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_text_field.h"
#include "ui/widgets/tinted_svg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

AtText::AtText(QString groupID, std::optional<GroupInfo> groupInfo,
               QList<GroupMemberInfo> memberList, bool canAtAll, QString groupType, QWidget* parent)
    : KIMUIKitState(parent),
      m_groupID(std::move(groupID)),
      m_groupInfo(std::move(groupInfo)),
      m_fullList(std::move(memberList)),
      m_canAtAll(canAtAll),
      m_groupType(std::move(groupType)) {
    setObjectName(QStringLiteral("atTextPage"));
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("atTextAppBar"));
    bar->setFixedHeight(48);
    bar->setAutoFillBackground(true);
    auto* barLayout = new QHBoxLayout(bar);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("atTextBack"));
    back->setFixedSize(34, 34);
    back->setIconSize(QSize(34, 34));
    back->setAutoRaise(true);
    auto* title = new QLabel(QStringLiteral("选择提醒人"), bar);
    title->setObjectName(QStringLiteral("atTextTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = title->font();
    titleFont.setPixelSize(17);
    title->setFont(titleFont);
    auto* ok = new QPushButton(QStringLiteral("确定"), bar);
    ok->setObjectName(QStringLiteral("atTextConfirm"));
    ok->setFlat(true);
    QFont okFont = ok->font();
    okFont.setPixelSize(14);
    ok->setFont(okFont);
    barLayout->addWidget(back);
    barLayout->addWidget(title, 1);
    barLayout->addWidget(ok);
    layout->addWidget(bar);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("atTextSearch"));
    m_search->setPlaceholderText(QStringLiteral("搜索"));
    layout->addWidget(m_search);
    m_listModel = new AtMemberListModel(this);
    m_listModel->setCheckable(true);
    m_view = new QListView(this);
    m_view->setObjectName(QStringLiteral("atTextList"));
    m_view->setModel(m_listModel);
    layout->addWidget(m_view, 1);
    m_debounce = new ClockTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kSearchDebounceMs);
    connect(m_debounce, &ClockTimer::timeout, this,
            [this] { handleSearchGroupMembers(m_search->text()); });
    connect(m_search, &QLineEdit::textChanged, m_debounce, [this] { m_debounce->start(); });
    connect(back, &QToolButton::clicked, this, [this] { close(std::nullopt); });
    connect(ok, &QPushButton::clicked, this, &AtText::submit);
    connect(m_listModel, &AtMemberListModel::checkedChanged, this, [this] {
        if (m_listModel->checkedUserIDs().contains(ChatClient::kAtAllUserID)) submit();
    });
    m_known = m_fullList;
    showList(m_fullList);
    if (parent) setGeometry(parent->rect());
    kimBuild();
}

const QList<GroupMemberInfo>& AtText::shownList() const {
    return m_listModel->members();
}

void AtText::showList(QList<GroupMemberInfo> list) {
    const KUISelfInfoViewModel* self = serviceLocator.get<KUISelfInfoViewModel>();
    const QString selfID = self ? self->selfUserID() : QString();
    if (!selfID.isEmpty()) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const GroupMemberInfo& m) { return m.userID == selfID; }),
                   list.end());
    }
    // Owners and administrators first, as the member list sorts them.
    std::stable_sort(list.begin(), list.end(),
                     [](const GroupMemberInfo& a, const GroupMemberInfo& b) {
                         auto rank = [](const GroupMemberInfo& m) {
                             const int role = m.role.value_or(0);
                             return role == 400 ? 0 : role == 300 ? 1 : 2;
                         };
                         return rank(a) < rank(b);
                     });
    static const QStringList withAll{QStringLiteral("Work"), QStringLiteral("Public"),
                                     QStringLiteral("Meeting")};
    if (m_canAtAll && withAll.contains(m_groupType)) {
        GroupMemberInfo all;
        all.userID = ChatClient::kAtAllUserID;
        all.nickName = KIMUIKitInputTextField::kAllMembersName;
        list.prepend(all);
    }
    for (const GroupMemberInfo& m : list) {
        const bool seen =
            std::any_of(m_known.begin(), m_known.end(),
                        [&](const GroupMemberInfo& k) { return k.userID == m.userID; });
        if (!seen) m_known.append(m);
    }
    const QList<QString> checked = m_listModel->checkedUserIDs();
    m_listModel->setMembers(list);
    m_listModel->setChecked(checked);
}

QCoro::Task<> AtText::handleSearchGroupMembers(QString text) {
    QPointer<AtText> self(this);
    if (text.isEmpty()) {
        showList(m_fullList);
        co_return;
    }
    GroupServices* groups = serviceLocator.get<GroupServices>();
    if (!groups) co_return;
    GroupMemberSearchParam param;
    param.keywordList = {text};
    param.groupIDList = {m_groupID};
    param.isSearchMemberUserID = true;
    param.isSearchMemberNickName = true;
    param.isSearchMemberRemark = true;
    param.isSearchMemberNameCard = true;
    param.searchCount = kSearchCount;
    // GCC 12: named locals before co_await (see README, Contributing)
    auto pending = groups->searchGroupMembers(param);
    const auto result = co_await pending;
    if (!self || self->m_closed) co_return;
    if (result.code != 0 || !result.data) co_return;
    QList<GroupMemberInfo> found;
    for (const auto& entry : result.data->groupMemberSearchResultItems) found.append(entry.second);
    if (self->m_search->text().isEmpty()) {
        self->showList(self->m_fullList);
    } else {
        self->showList(found);
    }
}

QList<GroupMemberInfo> AtText::chosenMembers() const {
    QList<GroupMemberInfo> chosen;
    for (const QString& id : m_listModel->checkedUserIDs()) {
        for (const GroupMemberInfo& m : m_known) {
            if (m.userID == id) {
                chosen.append(m);
                break;
            }
        }
    }
    return chosen;
}

void AtText::submit() {
    close(chosenMembers());
}

void AtText::close(std::optional<QList<GroupMemberInfo>> result) {
    if (m_closed) return;
    m_closed = true;
    Q_EMIT finished(std::move(result));
    hide();
    deleteLater();
}

void AtText::kuiBuild(const KUIKitBuildValue& value) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, value.theme.white.value_or(Qt::white));
    setPalette(pal);
    if (auto* bar = findChild<QWidget*>(QStringLiteral("atTextAppBar"))) {
        QPalette barPal = bar->palette();
        barPal.setColor(QPalette::Window, value.theme.appbarBgColor.value_or(
                                              value.theme.primaryColor.value_or(Qt::white)));
        barPal.setColor(QPalette::WindowText,
                        value.theme.appbarTextColor.value_or(QColor(0x01, 0x00, 0x00)));
        barPal.setColor(QPalette::ButtonText,
                        value.theme.appbarTextColor.value_or(QColor(0x01, 0x00, 0x00)));
        bar->setPalette(barPal);
    }
    // The back arrow in the app bar's text colour.
    if (auto* back = findChild<QToolButton*>(QStringLiteral("atTextBack"))) {
        back->setIcon(QIcon(kuiTintedSvg(
            QStringLiteral(":/images/arrow_back.svg"), QSize(34, 34),
            value.theme.appbarTextColor.value_or(QColor(0x01, 0x00, 0x00)), devicePixelRatioF())));
    }
}

void AtText::resizeEvent(QResizeEvent* event) {
    KIMUIKitState::resizeEvent(event);
}
