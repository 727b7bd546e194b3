#include "src/group_profile/group_profile_page.h"

#include "business_logic/kui_conversation_view_model.h"
#include "business_logic/kui_group_profile_model.h"
#include "chat_client.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/group_profile/group_member_list_view.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "ui/controller/kim_uikit_conversation_controller.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitGroupProfile/group_member/kui_group_member_list.h"
#include "ui/views/KIMUIKitGroupProfile/kim_uikit_group_profile.h"
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_operation_item.h"
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_profile_widget.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "utils/toast_utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr QRgb kCautionGroupProfilePage = 0xFFFF584C;

QLabel* valueLabelGroupProfilePage(const QString& text, const QString& objectName) {
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setFont(AppStyle::font(14));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A settings row whose whole surface opens something.
KIMUIKitOperationItem* tapRowGroupProfilePage(const QString& title, QWidget* value,
                                              std::function<void()> onTap,
                                              std::optional<QString> description = std::nullopt) {
    KIMUIKitOperationItem::Options options;
    options.operationRightWidget = value;
    options.operationDescription = std::move(description);
    options.showAllowEditStatus = true;
    options.smallCardMode = true;
    auto* row = new KIMUIKitOperationItem(false, title, options);
    row->setCursor(Qt::PointingHandCursor);
    QObject::connect(row, &KIMUIKitOperationItem::clicked, row, std::move(onTap));
    return row;
}

KIMUIKitOperationItem* valueRowGroupProfilePage(const QString& title, QWidget* value) {
    KIMUIKitOperationItem::Options options;
    options.operationRightWidget = value;
    options.showAllowEditStatus = false;
    options.smallCardMode = true;
    return new KIMUIKitOperationItem(false, title, options);
}

KIMUIKitOperationItem* switchRowGroupProfilePage(const QString& title, bool value,
                                                 std::function<void(bool)> onChange) {
    KIMUIKitOperationItem::Options options;
    options.type = KIMUIKitOperationItem::kSwitchType;
    options.operationValue = value;
    options.onSwitchChange = std::move(onChange);
    options.smallCardMode = true;
    return new KIMUIKitOperationItem(false, title, options);
}

// The rows keep the page's side margins; dividers run from edge to edge.
QWidget* paddedGroupProfilePage(QWidget* row) {
    auto* box = new QWidget;
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(16, 0, 16, 0);
    line->addWidget(row);
    return box;
}

QWidget* detailCardGroupProfilePage(const GroupInfo& info) {
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("groupDetailCard"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    AvatarOptions avatarOptions;
    avatarOptions.type = 2;
    auto* avatar = new Avatar(info.faceUrl.value_or(QString()), avatarOptions, card);
    avatar->setFixedSize(56, 56);
    row->addWidget(avatar);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    const QString name = info.groupName.value_or(QString());
    auto* title = valueLabelGroupProfilePage(name.isEmpty() ? info.groupID : name,
                                             QStringLiteral("groupDetailName"));
    title->setFont(AppStyle::font(18, QFont::Bold));
    column->addWidget(title);
    auto* id = valueLabelGroupProfilePage(QStringLiteral("ID: ") + info.groupID,
                                          QStringLiteral("groupDetailID"));
    id->setFont(AppStyle::font(13));
    id->setStyleSheet(QStringLiteral("color: %1;").arg(AppStyle::css(AppStyle::weakText())));
    column->addWidget(id);
    row->addLayout(column, 1);
    return card;
}

QWidget* dividerGroupProfilePage() {
    const QColor color = AppStyle::weakDivider();
    if (KUIKitScreenUtils::getFormFactor() == DeviceType::Desktop) {
        return KIMUIKitProfileWidget::operationDivider(color, QMargins(0, 4, 0, 4), 1);
    }
    return KIMUIKitProfileWidget::operationDivider(color, QMargins(), 10);
}

QPushButton* wideTextButtonGroupProfilePage(const QString& text, const QString& objectName) {
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(AppStyle::font(15));
    button->setMinimumSize(160, 40);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent;"
                                         " border: 1px solid %2; border-radius: 4px;"
                                         " padding: 0 24px; }"
                                         "QPushButton:hover { background: rgba(0,0,0,12); }")
                              .arg(AppStyle::css(QColor::fromRgba(kCautionGroupProfilePage)),
                                   AppStyle::css(AppStyle::weakDivider())));
    return button;
}

}  // namespace

GroupProfilePage::GroupProfilePage(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    QVBoxLayout* layout = NeighbourPageRouting::cardPage(this, QStringLiteral("groupProfilePage"));
    std::function<void()> onClose;
    if (m_options.onClose) onClose = [this]() { m_options.onClose(false); };
    m_bar =
        NeighbourPageRouting::pageBar(this, kTitle, onClose, QStringLiteral("groupProfileClose"));
    layout->addWidget(m_bar);

    GroupProfileWidgetBuilder b;
    b.detailCard = [](const GroupInfo& info, auto) { return detailCardGroupProfilePage(info); };
    b.memberListTile = [this](const QList<GroupMemberInfo>& members) {
        auto* value = valueLabelGroupProfilePage(QStringLiteral("%1人").arg(members.size()),
                                                 QStringLiteral("groupMemberCount"));
        auto* row =
            tapRowGroupProfilePage(QStringLiteral("群成员"), value, [this]() { openMemberList(); });
        row->setObjectName(QStringLiteral("groupMemberListTile"));
        return paddedGroupProfilePage(row);
    };
    b.groupNotice = [](const QString& notification, std::function<void()> toNotice, auto) {
        auto* row = tapRowGroupProfilePage(
            QStringLiteral("群公告"), nullptr, std::move(toNotice),
            notification.isEmpty() ? std::optional<QString>() : notification);
        row->setObjectName(QStringLiteral("groupNoticeTile"));
        return paddedGroupProfilePage(row);
    };
    b.groupManage = [](std::function<void()> toManage) {
        auto* row = tapRowGroupProfilePage(QStringLiteral("群管理"), nullptr, std::move(toManage));
        row->setObjectName(QStringLiteral("groupManageTile"));
        return paddedGroupProfilePage(row);
    };
    // Searching a group's history is reached from the chat page.
    b.searchMessage = []() {
        auto* empty = new QWidget;
        empty->setFixedHeight(0);
        return empty;
    };
    b.operationDivider = []() { return dividerGroupProfilePage(); };
    b.groupTypeBar = [](const QString& type) {
        return paddedGroupProfilePage(valueRowGroupProfilePage(
            QStringLiteral("群类型"),
            valueLabelGroupProfilePage(groupTypeText(type), QStringLiteral("groupTypeText"))));
    };
    b.groupJoiningModeBar = [](int addOpt, auto) {
        return paddedGroupProfilePage(valueRowGroupProfilePage(
            QStringLiteral("加群方式"),
            valueLabelGroupProfilePage(addOptText(addOpt), QStringLiteral("groupAddOptText"))));
    };
    b.nameCardBar = [](const QString& nameCard, auto) {
        return paddedGroupProfilePage(valueRowGroupProfilePage(
            QStringLiteral("我的群昵称"),
            valueLabelGroupProfilePage(nameCard, QStringLiteral("groupSelfNameCard"))));
    };
    b.muteGroupMessageBar = [](bool isDisturb, std::function<QCoro::Task<>(bool)> setDisturb) {
        auto* row = switchRowGroupProfilePage(QStringLiteral("消息免打扰"), isDisturb,
                                              [setDisturb](bool on) { setDisturb(on); });
        row->setObjectName(QStringLiteral("groupMuteMessageBar"));
        return paddedGroupProfilePage(row);
    };
    b.pinedConversationBar = [](bool isPinned, std::function<QCoro::Task<ChatResult>(bool)> pin) {
        auto* row = switchRowGroupProfilePage(QStringLiteral("置顶聊天"), isPinned,
                                              [pin](bool on) { pin(on); });
        row->setObjectName(QStringLiteral("groupPinBar"));
        return paddedGroupProfilePage(row);
    };
    b.buttonArea = [this](const GroupInfo& info, const QList<GroupMemberInfo>&) {
        return buttonArea(info);
    };
    m_profile = new KIMUIKitGroupProfile(
        m_options.groupID, b, [this](const GroupMemberInfo& member) { openMember(member); }, this);
    connect(m_profile, &KIMUIKitGroupProfile::pushRequested, this, &GroupProfilePage::showSubPage);
    layout->addWidget(m_profile, 1);
}

QString GroupProfilePage::groupTypeText(const QString& groupType) {
    if (groupType == QStringLiteral("Work")) return QStringLiteral("好友工作群");
    if (groupType == QStringLiteral("Public")) return QStringLiteral("陌生人社交群");
    if (groupType == QStringLiteral("Meeting")) return QStringLiteral("临时会议群");
    if (groupType == QStringLiteral("AVChatRoom")) return QStringLiteral("直播群");
    if (groupType == QStringLiteral("Community")) return QStringLiteral("社群");
    return groupType;
}

QString GroupProfilePage::addOptText(int addOpt) {
    switch (addOpt) {
        case 0:
            return QStringLiteral("禁止加群");
        case 2:
            return QStringLiteral("自由加入");
        default:
            return QStringLiteral("需要验证");
    }
}

bool GroupProfilePage::isOwner() const {
    const auto& info = m_profile->model()->groupInfo();
    return info && info->role.value_or(0) == 400;
}

QWidget* GroupProfilePage::buttonArea(const GroupInfo& info) {
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("groupButtonArea"));
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 12, 0, 20);
    column->setSpacing(10);
    auto* clear = wideTextButtonGroupProfilePage(kClearHistoryText,
                                                 QStringLiteral("groupClearHistoryButton"));
    connect(clear, &QPushButton::clicked, this, [this]() {
        KUIKitWidePopup::showSecondaryConfirmDialog(
            this,
            [guard = QPointer<GroupProfilePage>(this)]() {
                if (guard) guard->clearHistory();
            },
            kClearConfirmText, std::nullopt, []() {});
    });
    column->addWidget(clear, 0, Qt::AlignHCenter);
    const bool owner = info.role.value_or(0) == 400;
    auto* leave = wideTextButtonGroupProfilePage(owner ? kDismissText : kQuitText,
                                                 QStringLiteral("groupLeaveButton"));
    connect(leave, &QPushButton::clicked, this, [this, owner]() {
        KUIKitWidePopup::showSecondaryConfirmDialog(
            this,
            [guard = QPointer<GroupProfilePage>(this)]() {
                if (guard) guard->leaveGroup();
            },
            owner ? kDismissConfirmText : kQuitConfirmText, std::nullopt, []() {});
    });
    column->addWidget(leave, 0, Qt::AlignHCenter);
    return area;
}

QCoro::Task<bool> GroupProfilePage::leaveGroup() {
    QPointer<GroupProfilePage> guard(this);
    const QString groupID = m_options.groupID;
    // Only the owner can end the group; everybody else leaves it.
    const bool owner = isOwner();
    ChatResult result;
    if (owner) {
        result = co_await kitChatClient().dismissGroup(groupID);
    } else {
        result = co_await kitChatClient().quitGroup(groupID);
    }
    if (!guard) co_return result.code == 0;
    if (result.code != 0) {
        ToastUtils::toast(result.desc.isEmpty() ? (owner ? QStringLiteral("解散群聊失败")
                                                         : QStringLiteral("退出群聊失败"))
                                                : result.desc);
        co_return false;
    }
    closePage(true);
    co_return true;
}

QCoro::Task<bool> GroupProfilePage::clearHistory() {
    QPointer<GroupProfilePage> guard(this);
    GroupInfo group;
    group.groupID = m_options.groupID;
    KIMUIKitConversationController controller;
    controller.setModel(serviceLocator.get<KUIConversationViewModel>());
    const std::optional<ChatResult> result =
        co_await controller.clearHistoryMessage(NeighbourPageRouting::groupConversation(group));
    const bool cleared = result && result->code == 0;
    if (!guard) co_return cleared;
    if (!cleared) {
        ToastUtils::toast(result && !result->desc.isEmpty() ? result->desc
                                                            : QStringLiteral("清空聊天记录失败"));
        co_return false;
    }
    if (m_options.onHistoryCleared) m_options.onHistoryCleared();
    Q_EMIT historyCleared();
    co_return true;
}

void GroupProfilePage::openMember(const GroupMemberInfo& member) {
    NeighbourPageRouting::pushPage(this, new GroupMemberListView(m_options.groupID, member.userID),
                                   QStringLiteral("/groupMember"));
}

void GroupProfilePage::openMemberList() {
    // The kit's member list has no bar of its own.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("groupMemberListPage"));
    page->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(NeighbourPageRouting::pageBar(page, QStringLiteral("群成员")));
    column->addWidget(
        new GroupProfileMemberListPage(
            m_profile->model(),
            [guard = QPointer<GroupProfilePage>(this)](const GroupMemberInfo& member) {
                if (guard) guard->openMember(member);
            },
            page),
        1);
    NeighbourPageRouting::pushPage(this, page, QStringLiteral("/groupMemberList"));
}

void GroupProfilePage::showSubPage(QWidget* page) {
    pushSubPage(page);
}

void GroupProfilePage::pushSubPage(QWidget* page) {
    const QMetaObject* meta = page->metaObject();
    if (meta->indexOfSignal("popRequested()") >= 0) {
        connect(page, SIGNAL(popRequested()), this, SLOT(popSubPage()));
    }
    if (meta->indexOfSignal("pushRequested(QWidget*)") >= 0) {
        connect(page, SIGNAL(pushRequested(QWidget*)), this, SLOT(pushSubPage(QWidget*)));
    }
    NeighbourPageRouting::pushPage(this, page, QStringLiteral("/groupProfileSubPage"));
}

void GroupProfilePage::popSubPage() {
    if (auto* page = qobject_cast<QWidget*>(sender())) NeighbourPageRouting::popPage(page);
}

void GroupProfilePage::closePage(bool isLeave) {
    if (m_options.onClose) {
        m_options.onClose(isLeave);
    } else {
        NeighbourPageRouting::popPage(this);
    }
}
