#pragma once

#include "completion.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class ChatSdkListener;
class CoreServicesImpl;
class MessageListener;
class Navigator;
class QDate;
class QWidget;
struct KIMCallback;

// The application's anchor on the chat service for the life of the process (it outlives every
// page, so the moves that replace the page stack do not end it): starts the chat service once
// (every caller shares one start), signs the user out when the account is used elsewhere or its
// signature expires, filters the kit's notices into toasts and reacts to the window becoming
// active or inactive. Its screen is the launch page, the first page of the root navigator.
class KorvaneChatApp : public QObject {
    Q_OBJECT
public:
    // Folder names of the chat data and the kit log, and the log file's prefix.
    static inline const QString kDataFolderName = QStringLiteral("im_sdk");
    static inline const QString kLogFolderName = QStringLiteral("uikit_log");
    static inline const QString kLogFilePrefix = QStringLiteral("lumora_uikit_");
    static constexpr int kGroupGoneDelayMs = 1500;

    explicit KorvaneChatApp(QObject* parent = nullptr);
    ~KorvaneChatApp() override;

    // The live instance, or nullptr.
    static KorvaneChatApp* current();

    // Shows the launch page as the only page of `navigator`, and after that first frame runs
    // InitStep::checkLogin with the start.
    void start(Navigator* navigator);

    // Starts the chat service unless it is started; callers during a start share it. Throws what
    // the start throws outside its two attempts (the configuration not loaded).
    QCoro::Task<> initIMSDKAndAddIMListeners();
    // Marks the chat service as not started, so the next call runs the whole start again.
    static void resetSDKState();
    bool isSdkInitialized() const { return m_sdkInitialized; }
    bool isStarting() const { return m_initFuture && !m_initFuture->isDone(); }

    // Kicked offline or signature expired: logout (forgetting the remembered password), then the
    // login page.
    QCoro::Task<> onKickedOffline();
    // The kit's notice callback: drops noise, maps known codes to texts and shows a toast.
    void handleKitNotice(const KIMCallback& notice);

    // The window became active ("resumed", true) or left the foreground (false).
    QCoro::Task<> onAppLifecycleChanged(bool resumed);
    QCoro::Task<> checkAppLock();
    // The resume check's answer now, without waiting: when it would lock, the lock shield goes up
    // over the root navigator's window at once (the window is being hidden or left). True when a
    // shield was raised.
    bool raiseLockIfDue();
    QCoro::Task<> checkIfConnected();

    // The connection listener handed to the kit by the first and by the second attempt.
    ChatSdkListener* firstAttemptListener() const { return m_firstListener.get(); }
    ChatSdkListener* secondAttemptListener() const { return m_secondListener.get(); }
    MessageListener* messageListener() const { return m_messageListener.get(); }

    // The folders the start prepares ("/" separators), and the dated log file
    // ("<prefix><year>-<month>-<day>.log", month and day without leading zeros).
    static QString chatDataFolder();
    static QString chatLogFilePath(const QDate& date);

Q_SIGNALS:
    // Each attempt of the kit's init (tests count starts here).
    void sdkInitAttempted(bool firstAttempt);
    // A start ended; `ok` is its result.
    void startFinished(bool ok);

private:
    // No lock up or being checked, none unlocked in this sign-in, and 3 s past the last unlock.
    static bool isLockCheckDue();
    QCoro::Task<> doInitIMSDK();
    QCoro::Task<> getLoginUserInfo();
    QCoro::Task<std::optional<qint64>> getTotalUnreadCount();

    class ConnectionListener;

    CoreServicesImpl* m_core = nullptr;
    bool m_sdkInitialized = false;
    // Whether the application has been in the foreground since this object exists.
    bool m_hasBeenActive = false;
    std::shared_ptr<Completion<bool>> m_initFuture;
    std::unique_ptr<ChatSdkListener> m_firstListener;
    std::unique_ptr<ChatSdkListener> m_secondListener;
    std::unique_ptr<MessageListener> m_messageListener;
};
