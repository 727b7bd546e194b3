#pragma once

#include "http/rest_reply.h"
#include "http/rest_request.h"

namespace lumora::server {

class AuthService;
class RestServer;

// The signed-in user's own account: phone and e-mail changes, privacy switches, device binding,
// the custom account and the user name. Every call acts on the token's user only.
class AccountEndpoints {
public:
    explicit AccountEndpoints(AuthService& auth);

    void registerRoutes(RestServer& server);

    RestReply changePhone(const RestRequest& request);
    RestReply setEmail(const RestRequest& request);
    RestReply getUserSetting(const RestRequest& request);
    RestReply saveUserSetting(const RestRequest& request);
    RestReply bindCurrentDevice(const RestRequest& request);
    RestReply getImUserMapping(const RestRequest& request);
    RestReply saveImUserMapping(const RestRequest& request);
    RestReply getImUserIdByAcc(const RestRequest& request);
    RestReply updateUsername(const RestRequest& request);
    RestReply getSystemAndServiceIds(const RestRequest& request);

    // Lookups of a custom account per user and per address in this window...
    static constexpr qint64 kLookupWindowSecs = 60;
    // ...may not exceed this many.
    static constexpr int kLookupsPerWindow = 30;

private:
    AuthService& m_auth;
};

}  // namespace lumora::server
