#pragma once

#include "business_logic/life_cycle/kim_callback.h"
#include "data_services/core/core_enums.h"
#include "data_services/core/login_info.h"
#include "records/chat_result.h"
#include "records/user_records.h"
#include "theme/kui_theme.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ChatSdkListener;

// The application's notice callback.
using KIMCallbackListener = std::function<void(const KIMCallback&)>;
// A user-information callback the application may hand to init; the kit does not use it.
using KIMUserInfoCallback = std::function<void(const UserInfo&)>;

// The kit's core service: starts the chat client, signs in and out, hands notices to the
// application and sets the kit's colours. Implemented by CoreServicesImpl.
class CoreServices {
public:
    virtual ~CoreServices() = default;

    // True exactly when the client's start result has code 0.
    virtual QCoro::Task<bool> init(int sdkAppID, ChatSdkListener* listener,
                                   std::optional<QString> dataFolderPath,
                                   std::optional<QString> logFilePath,
                                   KIMUserInfoCallback userInfoCallback = {},
                                   KIMCallbackListener onKUIKitCallbackListener = {}) = 0;
    virtual QCoro::Task<ChatResult> login(QString userID, QString userSig) = 0;
    virtual QCoro::Task<ChatResult> logout() = 0;
    virtual void callOnCallback(const KIMCallback& notice) = 0;
    // The user of the last login; an empty user ID before any login.
    virtual LoginInfo loginInfo() const = 0;
    virtual QCoro::Task<ChatResult> setSelfInfo(UserInfo info) = 0;
    virtual void setTheme(const KUITheme& theme) = 0;
    virtual QCoro::Task<ChatResult> setOfflinePushStatus(AppStatus status,
                                                         std::optional<qint64> totalCount = {}) = 0;
};
