/*
 * Runs the kit's session around the shared chat client, from start and sign-in to sign-out. A
 * login's reply leads through didLoginSuccess to the listeners, the first loads and the profile
 * fetch; a logout takes the listeners off and empties the models. Models and services are looked
 * up in the service locator at each use, and a step whose object is missing is skipped. The core
 * may be gone or the session replaced after an await, so the login and profile coroutines test a
 * QPointer and compare m_sessionGeneration before going on.
 */
#include "data_services/core/core_services_impl.h"

#include "business_logic/korvane_cloud_chat_log.h"
#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_conversation_view_model.h"
#include "business_logic/kui_friendship_view_model.h"
#include "business_logic/kui_group_listener_model.h"
#include "business_logic/kui_self_info_view_model.h"
#include "business_logic/kui_setting_model.h"
#include "business_logic/kui_theme_view_model.h"
#include "chat_client.h"
#include "chat_sdk_listener.h"
#include "clock.h"
#include "data_services/core/kit_translation.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "data_services/services/conversation_service.h"
#include "data_services/services/friendship_services.h"
#include "data_services/services/group_services.h"
#include "data_services/services/message_service.h"

#include <QHash>
#include <QPointer>

#include <algorithm>

// The listener the kit hands to the chat client: the application's own callbacks, with the
// profile and status events also kept by the kit. One object for the core's life, so that a
// second init never leaves the client holding a listener that is gone.
class KitSdkListener final : public ChatSdkListener {
public:
    explicit KitSdkListener(CoreServicesImpl* core) : m_core(core) {}

    void setApplicationListener(ChatSdkListener* listener) { m_application = listener; }

    void onConnecting() override {
        if (m_application) m_application->onConnecting();
    }
    void onConnectSuccess() override {
        if (m_application) m_application->onConnectSuccess();
    }
    void onConnectFailed(int code, const QString& desc) override {
        if (m_application) m_application->onConnectFailed(code, desc);
    }
    void onKickedOffline() override {
        if (m_application) m_application->onKickedOffline();
    }
    void onUserSigExpired() override {
        if (m_application) m_application->onUserSigExpired();
    }
    // The application hears of the new profile first, so CoreServicesImpl::selfInfo() still gives
    // the earlier one inside its callback. For status changes the order is reversed, and the
    // application finds the friendship model already updated.
    void onSelfInfoUpdated(const UserInfo& info) override {
        if (m_application) m_application->onSelfInfoUpdated(info);
        m_core->onSelfInfoUpdated(info);
    }
    void onUserStatusChanged(const QList<UserStatus>& statuses) override {
        m_core->updateUserStatusList(statuses);
        if (m_application) m_application->onUserStatusChanged(statuses);
    }

private:
    CoreServicesImpl* m_core;
    ChatSdkListener* m_application = nullptr;
};

CoreServicesImpl::CoreServicesImpl(QObject* parent)
    : QObject(parent), m_sdkListener(std::make_unique<KitSdkListener>(this)) {}

// Defined here because deleting through the unique_ptr needs the complete KitSdkListener, which
// the header just declares.
CoreServicesImpl::~CoreServicesImpl() = default;

QCoro::Task<bool> CoreServicesImpl::init(int sdkAppID, ChatSdkListener* listener,
                                         std::optional<QString> dataFolderPath,
                                         std::optional<QString> logFilePath,
                                         KIMUserInfoCallback userInfoCallback,
                                         KIMCallbackListener onKUIKitCallbackListener) {
    Q_UNUSED(userInfoCallback);  // the kit keeps the profile itself
    // The switch comes from a timer, not within this call, so a setLanguage call meant to last has
    // to come after it.
    Clock::singleShot(kLanguageSwitchDelayMs, this,
                      []() { KitTranslation::setLanguage(languageCode(LanguageEnum::zhHans)); });
    // A call without a callback keeps the one given before.
    if (onKUIKitCallbackListener) m_onKUIKitCallbackListener = std::move(onKUIKitCallbackListener);
    setGlobalConfig();
    m_sdkAppID = sdkAppID;
    // Set before the client starts, so connection events raised during initialize already reach
    // the application.
    m_sdkListener->setApplicationListener(listener);
    const ChatResult result = co_await kitChatClient().initialize(sdkAppID, m_sdkListener.get(),
                                                                  dataFolderPath, logFilePath);
    co_return result.code == 0;
}

void CoreServicesImpl::setGlobalConfig() {
    if (auto* selfInfo = serviceLocator.get<KUISelfInfoViewModel>()) {
        selfInfo->setGlobalConfig(KIMUIKitConfig{});
    }
    if (auto* settings = serviceLocator.get<KUISettingModel>()) settings->init();
}

QCoro::Task<ChatResult> CoreServicesImpl::login(QString userID, QString userSig) {
    const QPointer<CoreServicesImpl> self(this);
    // Stored before the reply, so loginInfo() names this user while the sign-in is pending and
    // also when it fails.
    m_userID = userID;
    m_userSig = userSig;
    // If this login takes generation 1 and a logout during the await makes it 2, the reply finds 1
    // against 2 and skips the set-up, which would otherwise register listeners for a session
    // already closed.
    const quint64 generation = ++m_sessionGeneration;
    const ChatResult result = co_await kitChatClient().login(userID, userSig);
    if (!self) co_return result;
    // A logout or another login that came in meanwhile owns the set-up now.
    if (generation == m_sessionGeneration) didLoginSuccess();
    // A failure is reported twice, as this delayed notice and as the returned result, even when
    // another session now owns the set-up.
    if (result.code != 0) {
        KIMCallback notice;
        notice.type = KIMCallbackType::API_ERROR;
        notice.errorMessage = result.desc;
        notice.errorCode = result.code;
        callOnCallback(notice);
    }
    co_return result;
}

// Login calls this without co_await. A QCoro task starts at once, so on a first sign-in the
// listeners and loads are under way before login returns its result.
QCoro::Task<> CoreServicesImpl::didLoginSuccess() {
    const QPointer<CoreServicesImpl> self(this);
    const quint64 generation = m_sessionGeneration;
    const bool firstInPeriod = !m_isLoginDone;
    if (firstInPeriod) {
        // Set ahead of the steps, so isLoginDone() already answers true inside a loginSetUpDone
        // handler. A further login in the same period skips this block and registers no listener
        // twice.
        m_isLoginDone = true;
        addInitListener();
        initDataModel();
        Q_EMIT loginSetUpDone();
    }
    if (m_userID.isEmpty()) {
        const ChatValueResult<QString> current = co_await kitChatClient().getLoginUser();
        if (!self || generation != m_sessionGeneration) co_return;
        if (current.code == 0) m_userID = current.data.value_or(QString());
    }
    // A further sign-in in the same period needs a fetch only when the profile it has is not the
    // signed-in user's (the login stopped any fetch still running).
    if (!firstInPeriod && m_selfInfo && m_selfInfo->userID == m_userID) co_return;
    // Not awaited, since the retry loop can run for as long as the session. It takes the
    // generation captured above, so a newer login or a logout ends it.
    getUsersInfoWithRetry(generation);
}

// Links four pairs of service and model; a pair with either half missing is passed over and the
// others still register. A pair added here needs its counterpart in removeListener, or its
// listener stays registered after logout.
void CoreServicesImpl::addInitListener() {
    auto* friendshipModel = serviceLocator.get<KUIFriendShipViewModel>();
    auto* conversationModel = serviceLocator.get<KUIConversationViewModel>();
    auto* messageStore = serviceLocator.get<KUIChatGlobalModel>();
    auto* groupModel = serviceLocator.get<KUIGroupListenerModel>();
    if (auto* service = serviceLocator.get<FriendshipServices>(); service && friendshipModel) {
        service->addFriendListener(friendshipModel->friendshipListener());
    }
    if (auto* service = serviceLocator.get<ConversationService>(); service && conversationModel) {
        service->addConversationListener(conversationModel->conversationListener());
    }
    if (auto* service = serviceLocator.get<MessageService>(); service && messageStore) {
        service->addAdvancedMsgListener(messageStore->messageListener());
    }
    if (auto* service = serviceLocator.get<GroupServices>(); service && groupModel) {
        service->addGroupListener(groupModel->groupListener());
    }
}

void CoreServicesImpl::removeListener() {
    auto* friendshipModel = serviceLocator.get<KUIFriendShipViewModel>();
    auto* conversationModel = serviceLocator.get<KUIConversationViewModel>();
    auto* messageStore = serviceLocator.get<KUIChatGlobalModel>();
    auto* groupModel = serviceLocator.get<KUIGroupListenerModel>();
    if (auto* service = serviceLocator.get<FriendshipServices>(); service && friendshipModel) {
        service->removeFriendListener(friendshipModel->friendshipListener());
    }
    if (auto* service = serviceLocator.get<ConversationService>(); service && conversationModel) {
        service->removeConversationListener(conversationModel->conversationListener());
    }
    if (auto* service = serviceLocator.get<MessageService>(); service && messageStore) {
        service->removeAdvancedMsgListener(messageStore->messageListener());
    }
    if (auto* service = serviceLocator.get<GroupServices>(); service && groupModel) {
        service->removeGroupListener(groupModel->groupListener());
    }
}

void CoreServicesImpl::initDataModel() {
    // Both run alongside the caller; each model reports its own progress.
    if (auto* friendshipModel = serviceLocator.get<KUIFriendShipViewModel>()) {
        friendshipModel->loadData();
    }
    if (auto* conversationModel = serviceLocator.get<KUIConversationViewModel>()) {
        conversationModel->initConversation();
    }
}

// Asks until a reply holds the user, without a limit on tries. A reply with code 0 but no record
// for m_userID counts as a miss, just as an error does, and leads to the 2 s wait.
QCoro::Task<> CoreServicesImpl::getUsersInfoWithRetry(quint64 generation) {
    const QPointer<CoreServicesImpl> self(this);
    for (;;) {
        // Read again on every try.
        // GCC 12: named locals before co_await (see README, Contributing)
        const QList<QString> ids{m_userID};
        Q_EMIT selfProfileRequested(m_userID);
        const ChatValueResult<QList<UserInfo>> result = co_await kitChatClient().getUsersInfo(ids);
        // Both awaits in the loop need this check. When the loop runs for generation 3 and a
        // logout raises the counter to 4, it ends here or after the sleep, before a late profile
        // is stored.
        if (!self || generation != m_sessionGeneration) co_return;
        if (result.code == 0 && result.data) {
            const QList<UserInfo>& users = *result.data;
            const auto match =
                std::find_if(users.cbegin(), users.cend(),
                             [this](const UserInfo& u) { return u.userID == m_userID; });
            if (match != users.cend()) {
                m_selfInfo = *match;
                if (auto* selfInfo = serviceLocator.get<KUISelfInfoViewModel>()) {
                    selfInfo->setSelfInfo(*match);
                }
                co_return;
            }
        }
        co_await Clock::sleep(kProfileRetryMs);
        if (!self || generation != m_sessionGeneration) co_return;
    }
}

QCoro::Task<ChatResult> CoreServicesImpl::logout() {
    const QPointer<CoreServicesImpl> self(this);
    // The open chats' drafts go while the service still takes them; their boxes close after the
    // sign-out and save nothing then.
    if (auto* conversationModel = serviceLocator.get<KUIConversationViewModel>())
        co_await conversationModel->saveOpenDrafts();
    // The core was destroyed while the drafts were being saved. The client is still signed out,
    // through the free function kitChatClient(), because no member may be touched any more.
    if (!self) {
        const ChatResult signedOut = co_await kitChatClient().logout();
        co_return signedOut;
    }
    const ChatResult signedOut = co_await logoutDiscardingDrafts();
    co_return signedOut;
}

QCoro::Task<ChatResult> CoreServicesImpl::logoutDiscardingDrafts() {
    const QPointer<CoreServicesImpl> self(this);
    // Before the await: a profile reply that arrives while signing out belongs to no one now.
    ++m_sessionGeneration;
    // Cleared before the await, so hasUserSig() is false while the sign-out runs. m_userID stays,
    // so loginInfo() goes on naming the last user.
    m_userSig.clear();
    const ChatResult result = co_await kitChatClient().logout();
    if (!self) co_return result;
    // The result code is not looked at: a failed sign-out also ends the period locally, and the
    // next login does the whole set-up again.
    m_isLoginDone = false;
    // Listeners come off before the models are emptied, so that no later service event fills them
    // again.
    removeListener();
    clearData();
    if (auto* selfInfo = serviceLocator.get<KUISelfInfoViewModel>()) {
        selfInfo->setSelfInfo(std::nullopt);
    }
    co_return result;
}

void CoreServicesImpl::clearData() {
    if (auto* friendshipModel = serviceLocator.get<KUIFriendShipViewModel>()) {
        friendshipModel->clearData();
    }
    if (auto* conversationModel = serviceLocator.get<KUIConversationViewModel>()) {
        conversationModel->clearData();
    }
    if (auto* messageStore = serviceLocator.get<KUIChatGlobalModel>()) messageStore->clearData();
}

void CoreServicesImpl::callOnCallback(const KIMCallback& notice) {
    if (m_onKUIKitCallbackListener) {
        // The lambda holds copies, so the notice still goes to the callback set when it was
        // raised, even if another init replaces that callback before the 500 ms are over.
        Clock::singleShot(kNoticeDelayMs, this,
                          [listener = m_onKUIKitCallbackListener, notice]() { listener(notice); });
        return;
    }
    // The three-argument arg() fills all places in one pass, so a %1 inside an error message stays
    // as text. Code 7 with message "timeout" and no info gives "errorCode: 7, errorMessage:
    // timeout, infoText: none".
    const QString detail =
        QStringLiteral("errorCode: %1, errorMessage: %2, infoText: %3")
            .arg(notice.errorCode ? QString::number(*notice.errorCode) : QStringLiteral("none"),
                 notice.errorMessage.value_or(QStringLiteral("none")),
                 notice.infoText.value_or(QStringLiteral("none")));
    KorvaneCloudChatLog::i(QStringLiteral("KUIKit Callback: ") + kimCallbackTypeText(notice.type) +
                           QStringLiteral(" - ") + detail);
}

LoginInfo CoreServicesImpl::loginInfo() const {
    return LoginInfo{m_userID};
}

QCoro::Task<ChatResult> CoreServicesImpl::setSelfInfo(UserInfo info) {
    co_return co_await kitChatClient().setSelfInfo(info);
}

void CoreServicesImpl::setTheme(const KUITheme& theme) {
    if (auto* themeModel = serviceLocator.get<KUIThemeViewModel>()) {
        themeModel->setTheme(KUITheme::merged(KUITheme::defaultTheme(), theme));
    }
}

QCoro::Task<ChatResult> CoreServicesImpl::setOfflinePushStatus(AppStatus status,
                                                               std::optional<qint64> totalCount) {
    OfflinePushManager& push = kitChatClient().offlinePushManager();
    // totalCount matters for the background report alone, where a missing count is sent as 0.
    if (status == AppStatus::foreground) co_return co_await push.reportForeground();
    co_return co_await push.reportBackground(totalCount.value_or(0));
}

void CoreServicesImpl::updateUserStatusList(const QList<UserStatus>& statuses) {
    auto* friendshipModel = serviceLocator.get<KUIFriendShipViewModel>();
    if (friendshipModel == nullptr) {
        KorvaneCloudChatLog::i(
            QStringLiteral("updateUserStatusList error: the friendship model is not set up"));
        return;
    }
    QList<UserStatus> list = friendshipModel->userStatusList();
    // First position of each user, so that a long friend list is merged in one pass.
    QHash<QString, qsizetype> positions;
    positions.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!positions.contains(list.at(i).userID)) positions.insert(list.at(i).userID, i);
    }
    for (const UserStatus& status : statuses) {
        const auto it = positions.constFind(status.userID);
        if (it != positions.constEnd()) {
            list[it.value()] = status;
        } else {
            // The size before the append is the index the new entry gets. With A and B listed and
            // changes for B, C and C, B is replaced at 1, the first C lands at 2 and the second C
            // replaces it there.
            positions.insert(status.userID, list.size());
            list.append(status);
        }
    }
    friendshipModel->setUserStatusList(std::move(list));
}

// Also refreshes m_selfInfo, which didLoginSuccess compares with m_userID to tell whether a
// further sign-in needs a profile fetch.
void CoreServicesImpl::onSelfInfoUpdated(const UserInfo& info) {
    if (auto* selfInfo = serviceLocator.get<KUISelfInfoViewModel>()) selfInfo->setSelfInfo(info);
    m_selfInfo = info;
}
