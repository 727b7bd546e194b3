/*
 * Answers the group requests of signed-in users: reading and changing settings, VIP state,
 * inviting members and creating groups. Each handler reads its fields through a BodyReader,
 * refuses malformed input, and only then asks ChatService about the group. Handlers for an
 * existing group pass through gateMember, which also supplies the role for later permission
 * checks. Groups and membership live in ChatService, while settings, VIP state and member limits
 * live in GroupExtras, so createGroup writes to both and inviteMember consults both.
 */
#include "group_endpoints.h"

#include "chat/chat_service.h"
#include "groups/group_extras.h"
#include "http/request_fields.h"
#include "http/rest_server.h"
#include "http/web_address.h"
#include "records/chat_enums.h"
#include "server_clock.h"
#include "server_config.h"

#include <QSet>

namespace lumora::server {

namespace {

using json = nlohmann::ordered_json;

// Checks compare with less-than, so every role numbered at or above the administrator's passes;
// the owner's role relies on that order.
constexpr int kAdminRole = static_cast<int>(MemberRole::kAdmin);
// Counted in UTF-8 bytes, not characters: ten Chinese characters of three bytes each fill it. The
// refusal text in createGroup spells out the same 30 and has to change with it.
constexpr qsizetype kMaxGroupNameBytes = 30;
constexpr qsizetype kMaxFaceUrlBytes = 500;
const QString kPublic = QStringLiteral("Public");

// Who may see or change what about a group starts with being one of its members.
std::optional<RestReply> gateMember(ChatService& chat, const QString& groupID,
                                    const QString& userID, std::optional<int>& role) {
    // An empty result means go on, and only then is role sure to hold a value, which callers
    // dereference unchecked. An unknown group gives 404 before membership is looked at, since a
    // role means nothing without a group.
    if (groupID.isEmpty()) return RestReply::failure(400, QStringLiteral("参数错误"));
    if (!chat.groupInfo(groupID)) return RestReply::failure(404, QStringLiteral("群组不存在"));
    role = chat.memberRole(groupID, userID);
    if (!role) return RestReply::failure(403, QStringLiteral("您不是该群成员"));
    return std::nullopt;
}

// Work groups (and their older name, Private) let every member invite.
bool everyMemberInvites(const QString& groupType) {
    return groupType == QLatin1String("Work") || groupType == QLatin1String("Private");
}

}  // namespace

// All four are kept by reference and must outlive this object, which in turn must outlive the
// routes, because their lambdas capture this.
GroupEndpoints::GroupEndpoints(GroupExtras& extras, ChatService& chat, const ServerConfig& config,
                               const ServerClock& clock)
    : m_extras(extras), m_chat(chat), m_config(config), m_clock(clock) {}

void GroupEndpoints::registerRoutes(RestServer& server) {
    RouteOptions options;
    // The handlers dereference request.user without a check and so depend on this option for every
    // route.
    options.auth = RouteAuth::Required;
    server.addRoute(QStringLiteral("/api/v1/chat/get-group-setting"), options,
                    [this](const RestRequest& r) { return getGroupSetting(r); });
    server.addRoute(QStringLiteral("/api/v1/chat/set-group-setting"), options,
                    [this](const RestRequest& r) { return setGroupSetting(r); });
    server.addRoute(QStringLiteral("/api/v1/chat/get-group-vip-info"), options,
                    [this](const RestRequest& r) { return getGroupVipInfo(r); });
    server.addRoute(QStringLiteral("/api/v1/chat/invite-member"), options,
                    [this](const RestRequest& r) { return inviteMember(r); });
    server.addRoute(QStringLiteral("/api/v1/chat/create-group"), options,
                    [this](const RestRequest& r) { return createGroup(r); });
}

RestReply GroupEndpoints::getGroupSetting(const RestRequest& request) {
    BodyReader fields{request.body};
    const QString groupID = fields.text("group_id");
    const QString settingType = fields.text("setting_type");
    // The reader keeps an error from any of the reads above, so one check after the last read
    // covers them all.
    if (fields.error) return *fields.error;
    if (!GroupExtras::isKnownSetting(settingType))
        return RestReply::failure(400, QStringLiteral("设置类型不正确"));
    std::optional<int> role;
    if (auto refused = gateMember(m_chat, groupID, request.user->chatID, role)) return *refused;

    json data;
    data["group_id"] = groupID.toStdString();
    data["setting_type"] = settingType.toStdString();
    data["value"] = m_extras.setting(groupID, settingType);
    return RestReply::ok(QStringLiteral("ok"), std::move(data));
}

RestReply GroupEndpoints::setGroupSetting(const RestRequest& request) {
    BodyReader fields{request.body};
    const QString groupID = fields.text("group_id");
    const QString settingType = fields.text("setting_type");
    const qint64 value = fields.integer("value");
    if (fields.error) return *fields.error;
    if (!GroupExtras::isKnownSetting(settingType))
        return RestReply::failure(400, QStringLiteral("设置类型不正确"));
    // This comes before the narrowing to int below: 4294967296 would otherwise turn into 0 and
    // pass for a valid setting.
    if (value != 0 && value != 1)
        return RestReply::failure(400, QStringLiteral("设置值只能为0或1"));
    std::optional<int> role;
    if (auto refused = gateMember(m_chat, groupID, request.user->chatID, role)) return *refused;
    if (*role < kAdminRole)
        return RestReply::failure(403, QStringLiteral("仅群主或管理员可修改群设置"));

    if (!m_extras.setSetting(groupID, settingType, int(value)))
        return RestReply::failure(500, QStringLiteral("服务器错误"));
    json data;
    data["group_id"] = groupID.toStdString();
    data["setting_type"] = settingType.toStdString();
    data["value"] = value;
    return RestReply::ok(QStringLiteral("设置成功"), std::move(data));
}

RestReply GroupEndpoints::getGroupVipInfo(const RestRequest& request) {
    BodyReader fields{request.body};
    const QString groupID = fields.text("group_id");
    if (fields.error) return *fields.error;
    std::optional<int> role;
    if (auto refused = gateMember(m_chat, groupID, request.user->chatID, role)) return *refused;

    // Expiry is judged against the server's clock at the time of the request.
    const GroupVip vip = m_extras.vip(groupID, m_clock.now());
    json record;
    record["is_vip"] = vip.isVip;
    record["is_expired"] = vip.isExpired;
    record["vip_level"] = vip.level;
    json data;
    // The VIP record sits one level down, under a "data" key of its own.
    data["data"] = std::move(record);
    return RestReply::ok(QStringLiteral("ok"), std::move(data));
}

RestReply GroupEndpoints::inviteMember(const RestRequest& request) {
    BodyReader fields{request.body};
    const QString groupID = fields.text("group_id");
    if (fields.error) return *fields.error;
    const auto list = request.body.find("member_list");
    // find also returns end() when the body is not a JSON object, so that case is refused here
    // too.
    if (list == request.body.end() || !list->is_array())
        return RestReply::failure(400, QStringLiteral("参数错误"));
    QStringList invitees;
    QSet<QString> seen;
    for (const json& item : *list) {
        if (!item.is_string()) return RestReply::failure(400, QStringLiteral("参数错误"));
        const QString id = QString::fromStdString(item.get<std::string>());
        if (id.isEmpty()) return RestReply::failure(400, QStringLiteral("参数错误"));
        // Repeated IDs are dropped and the first order is kept: a, b, a becomes a, b. The per-call
        // limit and the member count below thus see each person once.
        if (seen.contains(id)) continue;
        seen.insert(id);
        invitees.append(id);
    }
    if (invitees.isEmpty()) return RestReply::failure(400, QStringLiteral("请选择要邀请的成员"));
    if (invitees.size() > kMaxInviteesPerCall)
        return RestReply::failure(400, QStringLiteral("一次最多邀请%1人").arg(kMaxInviteesPerCall));

    const QString inviter = request.user->chatID;
    std::optional<int> role;
    if (auto refused = gateMember(m_chat, groupID, inviter, role)) return *refused;
    // gateMember has just found this group, which is why the result is dereferenced directly.
    const GroupInfo group = *m_chat.groupInfo(groupID);
    // Live-broadcast rooms have no membership to invite into.
    if (group.groupType == QLatin1String("AVChatRoom"))
        return RestReply::failure(403, QStringLiteral("this group does not enable invite"));
    // An ordinary member may invite into a Work group but gets 403 in a Public one.
    if (*role < kAdminRole && !everyMemberInvites(group.groupType))
        return RestReply::failure(403, QStringLiteral("仅群主或管理员可邀请成员"));
    // Everyone is checked before anyone is added, so one unknown or already present user refuses
    // the whole call with the group unchanged.
    for (const QString& id : std::as_const(invitees)) {
        if (!m_chat.userExists(id))
            return RestReply::failure(404, QStringLiteral("邀请的用户不存在"));
        if (m_chat.memberRole(groupID, id))
            return RestReply::failure(409, QStringLiteral("用户已在群中"));
    }
    // The group's own limit, as stored by createGroup, goes before the server-wide cap. With 18
    // members and a limit of 20, two invitees fit exactly and three are refused.
    const int limit = m_extras.memberLimit(groupID).value_or(m_config.groupMemberCap);
    if (group.memberCount.value_or(0) + invitees.size() > limit)
        return RestReply::failure(403, QStringLiteral("群成员已达上限"));

    const ChatResult added = m_chat.addMembersAs(inviter, groupID, invitees);
    if (!added.ok())
        return RestReply::failure(403,
                                  added.desc.isEmpty() ? QStringLiteral("邀请失败") : added.desc);
    return RestReply::ok(QStringLiteral("添加成功"), json::object());
}

RestReply GroupEndpoints::createGroup(const RestRequest& request) {
    BodyReader fields{request.body};
    const QString owner = fields.text("owner_account", false);
    const QString groupType = fields.text("group_type");
    const QString name = fields.text("name").trimmed();
    const QString faceUrl = fields.text("face_url", false).trimmed();
    const qint64 maxMembers = fields.integer("max_member_num");
    if (fields.error) return *fields.error;
    const QString self = request.user->chatID;
    // An empty owner means the token user; a filled one has to name that same user.
    if (!owner.isEmpty() && owner != self)
        return RestReply::failure(403, QStringLiteral("只能以自己的身份创建群组"));
    if (groupType != kPublic) return RestReply::failure(400, QStringLiteral("群组类型不正确"));
    // The name is already trimmed, so one made of spaces has 0 bytes and is refused.
    const qsizetype nameBytes = name.toUtf8().size();
    if (nameBytes < 1 || nameBytes > kMaxGroupNameBytes)
        return RestReply::failure(400, QStringLiteral("群名称需为1-30个字节"));
    if (!faceUrl.isEmpty() &&
        (faceUrl.toUtf8().size() > kMaxFaceUrlBytes || !isWebAddress(faceUrl)))
        return RestReply::failure(400, QStringLiteral("群头像地址无效"));
    // The upper bound also keeps the value within int for the cast below.
    if (maxMembers < 1 || maxMembers > m_config.groupMemberCap)
        return RestReply::failure(
            400, QStringLiteral("群成员上限需为1-%1").arg(m_config.groupMemberCap));

    const auto created = m_chat.createGroupAs(self, kPublic, name, {}, faceUrl);
    // The new group's ID is needed for the next step, so a success without one is treated as a
    // failure.
    if (!created.ok() || !created.data || created.data->isEmpty()) {
        return RestReply::failure(
            400, created.desc.isEmpty() ? QStringLiteral("创建群组失败") : created.desc);
    }
    // The limit is stored under the ID that creation returned, so it can only follow it;
    // inviteMember reads it from there.
    if (!m_extras.setMemberLimit(*created.data, int(maxMembers)))
        return RestReply::failure(500, QStringLiteral("服务器错误"));
    json data;
    data["group_id"] = created.data->toStdString();
    return RestReply::ok(QStringLiteral("创建群组成功"), std::move(data));
}

}  // namespace lumora::server
