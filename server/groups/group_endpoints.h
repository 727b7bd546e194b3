#pragma once

#include "http/rest_reply.h"
#include "http/rest_request.h"

namespace lumora::server {

class ChatService;
class GroupExtras;
class RestServer;
class ServerClock;
struct ServerConfig;

// /api/v1/chat/ group calls: group switches, VIP records, invitations and group creation. The
// chat service's records decide who is a member and with which role.
class GroupEndpoints {
public:
    GroupEndpoints(GroupExtras& extras, ChatService& chat, const ServerConfig& config,
                   const ServerClock& clock);

    void registerRoutes(RestServer& server);

    RestReply getGroupSetting(const RestRequest& request);
    RestReply setGroupSetting(const RestRequest& request);
    RestReply getGroupVipInfo(const RestRequest& request);
    RestReply inviteMember(const RestRequest& request);
    RestReply createGroup(const RestRequest& request);

    static constexpr int kMaxInviteesPerCall = 100;

private:
    GroupExtras& m_extras;
    ChatService& m_chat;
    const ServerConfig& m_config;
    const ServerClock& m_clock;
};

}  // namespace lumora::server
