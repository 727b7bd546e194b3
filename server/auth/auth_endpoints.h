/*
 * Declares the handlers behind the authentication routes; registerRoutes() binds them to a server,
 * and they keep no state of their own beyond the shared AuthService.
 */
#pragma once

#include "http/rest_reply.h"
#include "http/rest_request.h"

namespace lumora::server {

class AuthService;
class RestServer;

// /api/v1/auth/*: sign-in, verification codes, registration and password reset.
class AuthEndpoints {
public:
    explicit AuthEndpoints(AuthService& auth);

    void registerRoutes(RestServer& server);

    RestReply login(const RestRequest& request);
    RestReply sendCode(const RestRequest& request);
    RestReply registerAccount(const RestRequest& request);
    RestReply resetPassword(const RestRequest& request);

private:
    // Not owned; it must outlive this object.
    AuthService& m_auth;
};

}  // namespace lumora::server
