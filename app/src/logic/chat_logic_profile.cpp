// Where taps on people and on the title lead from a chat page.

#include "chat_logic.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/service_locator.h"
#include "src/group_member_list_view/group_member_list_view.h"
#include "src/group_profile/group_profile_page.h"
#include "src/navigator.h"
#include "src/provider/default_theme_data.h"
#include "src/user_profile/user_profile.h"
#include "ui/controller/kim_uikit_chat_controller.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitProfile/kim_uikit_profile.h"
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_profile_widget.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "utils/log_utils.h"

#include <QVBoxLayout>

#include <exception>

namespace {

constexpr int kPopupWidthChatProfile = 350;
// Also the height avatarPopupPosition reserves, for both kinds of chat.
constexpr int kPopupHeightGroupChatProfile = 490;
constexpr int kPopupHeightC2CChatProfile = 444;

// Returns an empty string while there is no core service or no own user info; callers must not
// take that for a match.
QString ownUserIDChatProfile() {
    auto* core = serviceLocator.get<CoreServicesImpl>();
    if (!core || !core->selfInfo()) return {};
    return core->selfInfo()->userID;
}

Navigator* navigatorForChatProfile(QWidget* page) {
    return Navigator::forWidget(page);
}

// The remark hook of the profile popup: the page's title follows the new remark.
QCoro::Task<bool> remarkHookChatProfile(QPointer<ChatLogic> logic, QString userID, QString remark) {
    // Holds the logic weakly, since the page can go away while the popup is open. The hook reports
    // true whether or not a title was changed.
    if (logic && !userID.isEmpty()) logic->applyRemarkUpdate(userID, remark);
    co_return true;
}

QCoro::Task<> clearThenRestartChatProfile(QPointer<ChatLogic> logic) {
    if (!logic) co_return;
    if (KIMUIKitChatController* controller = logic->chatController())
        co_await controller->clearHistory();
    // Checked again, as the logic may have been destroyed while the history was being cleared. The
    // signal is sent even when there was no controller to clear.
    if (logic) Q_EMIT logic->historyCleared();
}

// The server may send an ID as text or as a number: "10001" and 10001 both become the text 10001,
// so either can be compared with a user ID. Null becomes an empty string.
QString textOfChatProfile(const nlohmann::ordered_json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return {};
    return QString::fromStdString(value.dump());
}

}  // namespace

// Moves the popup left and up just enough to fit. In a window of 1000 by 800, a click at (900,
// 700) gives (650, 310). The group height is used throughout, and the lower one-to-one popup fits
// within it.
QPoint ChatLogic::avatarPopupPosition(QPoint pos, QSize window) {
    return {std::min(pos.x(), window.width() - kPopupWidthChatProfile),
            std::min(pos.y(), window.height() - kPopupHeightGroupChatProfile)};
}

// Finishes when the pushed profile page returns, or at once if the page has no navigator.
QCoro::Task<> ChatLogic::pushUserProfileAndWait(QString userID) {
    Navigator* navigator = navigatorForChatProfile(m_page);
    if (!navigator) co_return;
    UserProfile::Options options;
    options.userID = userID;
    options.showSendMessage = true;
    const Navigator::PageBuilder build = [options]() -> QWidget* {
        return new UserProfile(options);
    };
    // GCC 12: named locals before co_await (see README, Contributing)
    co_await navigator->pushForResult(build);
}

// Opens the full profile page for the user's own ID off the desktop and for the two system
// accounts. True tells the caller to open nothing more, false to go on with the ordinary profile.
QCoro::Task<bool> ChatLogic::navigateToUserProfileIfNeeded(QString userID, QString source) {
    QPointer<ChatLogic> self(this);
    const QString own = ownUserIDChatProfile();
    if (!own.isEmpty() && userID == own) {
        // On the desktop the own profile is left to the caller, which shows it as a popup.
        if (KUIKitScreenUtils::getFormFactor(m_page) == DeviceType::Desktop) co_return false;
        co_await pushUserProfileAndWait(userID);
        co_return true;
    }
    // A failed request is only logged; the method then returns false and the tap still leads to
    // the ordinary profile.
    try {
        const ServerReply reply = co_await backend().requestSystemIDs();
        // The page went away or was hidden during the request. True keeps the caller from opening
        // a profile over whatever is shown now.
        if (!self || !pageShown()) co_return true;
        std::optional<QString> systemNoticeID;
        std::optional<QString> customerServiceID;
        const Json data = reply.data();
        if (reply.code() == 200 && data.is_object() && data.contains("data") &&
            data["data"].is_object()) {
            const Json& ids = data["data"];
            if (ids.contains("system_notice_id"))
                systemNoticeID = textOfChatProfile(ids["system_notice_id"]);
            if (ids.contains("customer_service_id"))
                customerServiceID = textOfChatProfile(ids["customer_service_id"]);
        }
        // An ID missing from the reply leaves its optional empty, and an empty optional equals no
        // user ID.
        if (userID == systemNoticeID || userID == customerServiceID) {
            co_await pushUserProfileAndWait(userID);
            co_return true;
        }
    } catch (const std::exception& error) {
        LogUtils::w(source + QStringLiteral(" - 获取系统ID失败 ") +
                    QString::fromUtf8(error.what()));
    } catch (...) {
        LogUtils::w(source + QStringLiteral(" - 获取系统ID失败"));
    }
    co_return false;
}

// First gives navigateToUserProfileIfNeeded its chance. After that the desktop shows a popup near
// the click, a group opens its member list view for this user, and other chats push a profile
// page.
QCoro::Task<> ChatLogic::onTapAvatar(QString userID, QPoint globalPos, QString heroTag) {
    QPointer<ChatLogic> self(this);
    const bool handled =
        co_await navigateToUserProfileIfNeeded(userID, QStringLiteral("聊天页面点击头像"));
    // self has to be tested first, because m_page belongs to an object that may be gone after the
    // wait.
    if (!self || handled || !m_page) co_return;
    if (KUIKitScreenUtils::getFormFactor(m_page) == DeviceType::Desktop) {
        QWidget* window = m_page->window();
        onClickUserName(avatarPopupPosition(window->mapFromGlobal(globalPos), window->size()),
                        userID);
        co_return;
    }
    Navigator* navigator = navigatorForChatProfile(m_page);
    if (!navigator) co_return;
    const QString groupID = m_conversation.groupID.value_or(QString());
    if (m_conversation.type == 2 && !groupID.isEmpty()) {
        navigator->push(
            [groupID, userID]() -> QWidget* { return new GroupMemberListView(groupID, userID); });
        co_return;
    }
    UserProfile::Options options;
    options.userID = userID;
    options.groupID = m_conversation.groupID;
    // The profile page keeps this callback, so it holds the logic weakly.
    options.onRemarkUpdate = [self, userID](const QString& remark) {
        if (self) self->applyRemarkUpdate(userID, remark);
    };
    options.showSendMessage = true;
    options.heroTag = heroTag;
    navigator->push([options]() -> QWidget* { return new UserProfile(options); });
}

// There is no click position to use here, so the popup gets a fixed one. Since an ID is passed,
// onClickUserName goes straight to the popup.
void ChatLogic::handleTapUserCard(const QString& userID) {
    onClickUserName(QPoint(100, 100), userID);
}

// Waits for the group page to return and then loads the group info again, as it may have changed
// there.
QCoro::Task<> ChatLogic::openGroupProfile(QString groupID) {
    Navigator* navigator = navigatorForChatProfile(m_page);
    if (!navigator) co_return;
    QPointer<ChatLogic> self(this);
    GroupProfilePage::Options options;
    options.groupID = groupID;
    // The clearing task is started and not awaited, so the callback returns without waiting for
    // it.
    options.onHistoryCleared = [self]() { clearThenRestartChatProfile(self); };
    const Navigator::PageBuilder build = [options]() -> QWidget* {
        return new GroupProfilePage(options);
    };
    // GCC 12: named locals before co_await (see README, Contributing)
    co_await navigator->pushForResult(build);
    if (self) self->loadGroupInfo();
}

// With a user ID the popup is shown directly, even if onOpenProfile is set. Without one the click
// concerns the conversation itself: onOpenProfile takes precedence, then comes the group page, or
// the peer's popup in a one-to-one chat.
void ChatLogic::onClickUserName(QPoint position, std::optional<QString> userID) {
    if (!userID && m_conversation.type != 1) {
        if (onOpenProfile) {
            // An empty string tells the handler that no single user is meant.
            onOpenProfile(QString());
            return;
        }
        const QString groupID = m_conversation.groupID.value_or(QString());
        if (!groupID.isEmpty()) openGroupProfile(groupID);
        return;
    }
    // Only conversations of type 1 get here without an ID, so the peer's ID is passed on.
    if (!userID && onOpenProfile) {
        onOpenProfile(m_conversation.userID.value_or(QString()));
        return;
    }
    showProfilePopup(position, userID ? *userID : m_conversation.userID.value_or(QString()));
}

void ChatLogic::showProfilePopup(QPoint position, const QString& profileUser) {
    if (!m_page) return;
    const KUITheme theme = DefaultThemeData::toKitTheme(DefaultThemeData::instance().theme());
    const bool group = m_conversation.type == 2;
    QPointer<ChatLogic> self(this);
    // Everything is captured by value, because the builder is handed over and must not refer to
    // this method's locals.
    auto builder = [self, profileUser, group, theme](KUIKitWidePopup::ClosePopup close) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("chatProfilePopup"));
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(10, 20, 10, 0);
        QList<ProfileWidgetEnum> sections = {
            ProfileWidgetEnum::userInfoCard,      ProfileWidgetEnum::operationDivider,
            ProfileWidgetEnum::remarkBar,         ProfileWidgetEnum::genderBar,
            ProfileWidgetEnum::birthdayBar,       ProfileWidgetEnum::operationDivider,
            ProfileWidgetEnum::addToBlockListBar, ProfileWidgetEnum::pinConversationBar,
            ProfileWidgetEnum::messageMute,       ProfileWidgetEnum::addAndDeleteArea};
        // Only a group adds this section, which holds the button for sending the member a message.
        if (group) sections.append(ProfileWidgetEnum::customBuilderOne);
        ProfileWidgetBuilder widgets;
        widgets.customBuilderOne = [self, close, theme](bool, const FriendInfo&,
                                                        const ChatConversation& conversation) {
            // The cast is needed because both returns of the lambda must have the same type,
            // QWidget*.
            if (!self) return static_cast<QWidget*>(nullptr);
            return self->buildBottomOperationList(
                conversation, [close]() { close(std::nullopt); }, theme, nullptr);
        };
        ProfileLifeCycle lifeCycle;
        lifeCycle.remarkChanged = [self, profileUser](QString remark) {
            return remarkHookChatProfile(self, profileUser, std::move(remark));
        };
        auto* profile = new KIMUIKitProfile(profileUser, sections, widgets, lifeCycle, content);
        column->addWidget(profile, 1);
        return content;
    };
    KUIKitPopupOptions options;
    options.width = kPopupWidthChatProfile;
    options.height = group ? kPopupHeightGroupChatProfile : kPopupHeightC2CChatProfile;
    options.offset = position;
    options.isDarkBackground = false;
    options.theme = theme;
    KUIKitWidePopup::showPopupWindow(std::move(builder), m_page, std::move(options));
}

QWidget* ChatLogic::buildBottomOperationList(const ChatConversation& conversation,
                                             std::function<void()> onClose, const KUITheme& theme,
                                             QWidget* parent) {
    auto* rows = new QWidget(parent);
    rows->setObjectName(QStringLiteral("chatProfileOperations"));
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    QPointer<ChatLogic> self(this);
    QWidget* button = KIMUIKitProfileWidget::wideButton(
        theme.primaryColor.value_or(QColor(0xFF3E4B67)),
        [self, conversation, onClose]() {
            if (self) self->itemClick(QStringLiteral("sendMsg"), conversation, onClose);
        },
        QStringLiteral("发送消息"), QMargins(0, 0, 0, 0));
    button->setParent(rows);
    column->addWidget(button);
    return rows;
}

// Closes the popup first and switches afterwards. Any id other than "sendMsg" only closes.
void ChatLogic::itemClick(const QString& id, const ChatConversation& conversation,
                          std::function<void()> onClose) {
    // Copied first: closing the popup destroys the button that holds the arguments.
    const QString action = id;
    const ChatConversation target = conversation;
    // A copy of the callback, so the switch does not depend on this object still existing after
    // onClose.
    const auto switchTo = onSwitchConversation;
    if (onClose) onClose();
    if (action == QStringLiteral("sendMsg") && switchTo) switchTo(target);
}

// Applies only to the one-to-one chat with this very user; a remark for a group member leaves the
// title alone. The three fields must change together before stateChanged, so that listeners find
// the same name in each.
void ChatLogic::applyRemarkUpdate(const QString& userID, const QString& remark) {
    if (m_conversation.type != 1 || m_conversation.userID.value_or(QString()) != userID) return;
    m_peerTitle = remark;
    m_remarkTitle = remark;
    m_conversation.showName = remark;
    Q_EMIT stateChanged();
}
