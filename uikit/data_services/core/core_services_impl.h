#pragma once

#include "data_services/core/core_services.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class KitSdkListener;

// The one core service of the kit (registered in the service locator).
//
// After every login (whatever its code) the kit sets itself up once per signed-in period: it
// registers its friendship, conversation, message and group listeners, starts loading the
// friendship data and the first conversation page, and fetches the user's own profile every
// 2 s until it arrives. Logout undoes all of it and stops a profile fetch still under way.
class CoreServicesImpl : public QObject, public CoreServices {
    Q_OBJECT
public:
    static constexpr int kNoticeDelayMs = 500;
    static constexpr int kProfileRetryMs = 2000;
    static constexpr int kLanguageSwitchDelayMs = 1;

    explicit CoreServicesImpl(QObject* parent = nullptr);
    ~CoreServicesImpl() override;

    QCoro::Task<bool> init(int sdkAppID, ChatSdkListener* listener,
                           std::optional<QString> dataFolderPath,
                           std::optional<QString> logFilePath,
                           KIMUserInfoCallback userInfoCallback = {},
                           KIMCallbackListener onKUIKitCallbackListener = {}) override;
    QCoro::Task<ChatResult> login(QString userID, QString userSig) override;
    QCoro::Task<ChatResult> logout() override;
    // The same sign-out without saving the open chats' drafts first: nothing typed is sent.
    QCoro::Task<ChatResult> logoutDiscardingDrafts();
    // Delivers `notice` to the application's callback 500 ms later, each notice on its own
    // timer; without a callback the notice is written to the kit log.
    void callOnCallback(const KIMCallback& notice) override;
    LoginInfo loginInfo() const override;
    QCoro::Task<ChatResult> setSelfInfo(UserInfo info) override;
    // The default colour set with every colour that `theme` holds put in its place.
    void setTheme(const KUITheme& theme) override;
    QCoro::Task<ChatResult> setOfflinePushStatus(AppStatus status,
                                                 std::optional<qint64> totalCount = {}) override;

    // Merges status changes into the friendship model's list by user ID (replace in place,
    // append the new ones) and notifies it.
    void updateUserStatusList(const QList<UserStatus>& statuses);

    int sdkAppID() const { return m_sdkAppID; }
    bool isLoginDone() const { return m_isLoginDone; }
    bool hasUserSig() const { return !m_userSig.isEmpty(); }
    const std::optional<UserInfo>& selfInfo() const { return m_selfInfo; }
    bool hasCallbackListener() const { return static_cast<bool>(m_onKUIKitCallbackListener); }

Q_SIGNALS:
    // The after-login set-up ran (listeners registered, loads started): once per signed-in period.
    void loginSetUpDone();
    // The self-profile fetch asks the client for `userID` (each try, every 2 s until it arrives).
    void selfProfileRequested(const QString& userID);

private:
    friend class KitSdkListener;

    void setGlobalConfig();
    QCoro::Task<> didLoginSuccess();
    void addInitListener();
    void initDataModel();
    QCoro::Task<> getUsersInfoWithRetry(quint64 generation);
    void removeListener();
    void clearData();
    void onSelfInfoUpdated(const UserInfo& info);

    int m_sdkAppID = 0;
    QString m_userID;
    QString m_userSig;
    KIMCallbackListener m_onKUIKitCallbackListener;
    bool m_isLoginDone = false;
    std::optional<UserInfo> m_selfInfo;
    // Bumped by every login and logout; a profile fetch of an older period stops at its next
    // step instead of writing a profile into a session that is no longer its own.
    quint64 m_sessionGeneration = 0;
    std::unique_ptr<KitSdkListener> m_sdkListener;
};
