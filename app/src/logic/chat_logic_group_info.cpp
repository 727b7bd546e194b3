// What a chat page knows about its group (own role, VIP record) or its one-to-one partner (title).

#include "business_logic/kui_self_info_view_model.h"
#include "chat_client.h"
#include "chat_logic.h"
#include "clock.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "friendship_manager.h"
#include "group_manager.h"
#include "utils/log_utils.h"

#include <QTimer>

#include <exception>

namespace {

// Finds out whether the user administers a group and whether the group is VIP, or what a
// one-to-one partner is called, and signals a redraw when that changes. loadGroupInfo is the
// entry: a one-to-one chat goes straight to loadC2CInfo, while a group first shows a fresh cached
// VIP flag and then starts a delay timer. fetchGroupInfo combines the member role with the record
// from getVIPInfo and passes both to setGroupFlags. The VIP records and their times sit in two
// static caches shared by every page, filled together under the same group ID.
constexpr int kRoleAdminGroupInfo = 300;
constexpr int kRoleOwnerGroupInfo = 400;

// Empty when no self-info model is registered; fetchGroupInfo then skips the member lookup and the
// role counts as not admin.
QString ownUserIDGroupInfo() {
    auto* self = serviceLocator.get<KUISelfInfoViewModel>();
    return self ? self->selfUserID() : QString();
}

// A JSON value in its text form: texts as they are, numbers and booleans as written.
QString textOfGroupInfo(const nlohmann::ordered_json& value) {
    // Texts are taken out directly because dump() would keep the quotes, and "3" in quotes would
    // not parse as a number in vipLevelOf.
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return {};
    return QString::fromStdString(value.dump());
}

}  // namespace

// Accepts true, 1, 1.0 and the text "1"; the text "true" or the number 2 means no. The key is
// tested first because reading a missing key from a const JSON object is undefined.
bool ChatLogic::saysVip(const Json& record) {
    if (!record.is_object() || !record.contains("is_vip")) return false;
    const Json& value = record["is_vip"];
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer()) return value.get<qint64>() == 1;
    if (value.is_number_float()) return value.get<double>() == 1.0;
    if (value.is_string()) return value.get<std::string>() == "1";
    return false;
}

// Both 3 and "3" give 3. Null, true, 2.5 or a missing key do not parse as a whole number and give
// 0.
int ChatLogic::vipLevelOf(const Json& record) {
    if (!record.is_object() || !record.contains("vip_level")) return 0;
    bool ok = false;
    const int level = textOfGroupInfo(record["vip_level"]).toInt(&ok);
    return ok ? level : 0;
}

LRUCache<QString, ChatLogic::Json>& ChatLogic::vipCache() {
    // Created on first use and kept for the life of the process, so a page opened later finds the
    // records of earlier ones. At most 100 groups are held.
    static LRUCache<QString, Json> cache(100);
    return cache;
}

LRUCache<QString, qint64>& ChatLogic::vipCacheTimestamps() {
    static LRUCache<QString, qint64> cache(100);
    return cache;
}

// A stale record is refused but not removed, because getVIPInfo may still need it when a request
// throws.
std::optional<ChatLogic::Json> ChatLogic::freshCachedVip(const QString& groupID, qint64 nowMs) {
    if (!vipCache().containsKey(groupID)) return std::nullopt;
    // A time pushed out of its cache counts as 0: the record is stale.
    const qint64 storedAt = vipCacheTimestamps().containsKey(groupID)
                                ? vipCacheTimestamps().get(groupID).value_or(0)
                                : 0;
    // The limit itself is already stale: a record stored at 1,000,000 is fresh at 1,299,999 and
    // refused at 1,300,000.
    if (nowMs - storedAt >= kVipFreshMs) return std::nullopt;
    return vipCache().get(groupID);
}

QCoro::Task<std::optional<ChatLogic::Json>> ChatLogic::getVIPInfo(QString groupID) {
    // Taken before the request, so a record's age counts from when it was asked for. A reply that
    // takes 2 seconds is stored as already 2 seconds old.
    const qint64 now = Clock::instance().nowMs();
    if (std::optional<Json> fresh = freshCachedVip(groupID, now)) co_return fresh;
    // Every path inside the try returns, so the code after the handlers runs only when something
    // threw. A reply that arrived but does not count gives none, without falling back to an old
    // record.
    try {
        const ServerReply reply = co_await backend().requestVipInfo(groupID);
        const Json& body = reply.body;
        if (!body.is_object() || reply.code() != 200) co_return std::nullopt;
        const Json data = reply.data();
        // The record lies one level down, under "data" inside the reply's own data, and must be an
        // object before it is cached.
        if (!data.is_object() || !data.contains("data") || !data["data"].is_object())
            co_return std::nullopt;
        const Json record = data["data"];
        // Record and time are stored as a pair; a record without its time would be treated as
        // stale by freshCachedVip.
        vipCache().put(groupID, record);
        vipCacheTimestamps().put(groupID, now);
        // Spelled out: compiled in one batch with other files, the bare Json converts ambiguously.
        co_return std::optional<Json>(record);
    } catch (const std::exception& error) {
        LogUtils::w(QStringLiteral("getVIPInfo failed: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        LogUtils::w(QStringLiteral("getVIPInfo failed"));
    }
    // A request that threw falls back to the last record of the group, however old.
    if (vipCache().containsKey(groupID)) co_return vipCache().get(groupID);
    co_return std::nullopt;
}

// Reads the value from any of four shapes: {"value":1}, {"data":1}, {"data":{"value":1}} and
// {"data":{"data":{"value":1}}}. The innermost is tried first when several are present.
std::optional<bool> ChatLogic::recallSettingOf(const ServerReply& reply) {
    if (reply.statusCode != 200 || !reply.body.is_object()) return std::nullopt;
    const Json& body = reply.body;
    // Starts as JSON null and stays so when no shape matches. An accepted reply without a value
    // therefore ends as false, while none is kept for a bad status or a body that is not an
    // object.
    Json value;
    if (!body.contains("data")) {
        if (body.contains("value")) value = body["value"];
    } else if (!body["data"].is_object()) {
        value = body["data"];
    } else {
        const Json& data = body["data"];
        if (data.contains("data") && data["data"].is_object() && data["data"].contains("value")) {
            value = data["data"]["value"];
        } else if (data.contains("value")) {
            value = data["value"];
        }
    }
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer()) return value.get<qint64>() == 1;
    if (value.is_string()) return value.get<std::string>() == "1";
    return false;
}

void ChatLogic::setGroupFlags(bool isGroupAdmin, bool isVip) {
    // Unchanged flags emit nothing, so repeated loads of the same group do not redraw the page.
    if (isGroupAdmin == m_isGroupAdmin && isVip == m_isVip) return;
    m_isGroupAdmin = isGroupAdmin;
    m_isVip = isVip;
    Q_EMIT stateChanged();
}

bool ChatLogic::isGroupInfoPending() const {
    // Looks at the delay timer alone; a request already under way is not counted.
    return m_groupInfoTimer->isActive();
}

void ChatLogic::loadGroupInfo() {
    const std::optional<QString> rawID = getConvID();
    if (!rawID || rawID->isEmpty()) return;
    if (getConvType() == ConvType::c2c) {
        // A QCoro task starts at once and runs on when its handle is dropped, so nothing needs to
        // wait for it here.
        loadC2CInfo(*rawID);
        return;
    }
    const std::optional<Json> cached = freshCachedVip(*rawID, Clock::instance().nowMs());
    // An early answer from the cache, ahead of the delayed fetch. The cache knows nothing of the
    // user's role, so the current admin flag is passed back unchanged. A level above 0 also enters
    // here, but the flag itself comes from is_vip.
    if (cached && (saysVip(*cached) || vipLevelOf(*cached) > 0) && pageShown()) {
        setGroupFlags(m_isGroupAdmin, saysVip(*cached));
    }
    // Several calls within a second fetch once, for the last one.
    m_groupInfoTimer->stop();
    m_groupInfoTarget = *rawID;
    m_groupInfoTimer->start(kGroupInfoDelayMs);
}

QCoro::Task<> ChatLogic::fetchGroupInfo(QString groupID) {
    QPointer<ChatLogic> self(this);
    try {
        const QString own = ownUserIDGroupInfo();
        // The three lookups run together; each failure counts as none.
        std::optional<QCoro::Task<ChatValueResult<QList<GroupMemberInfo>>>> membersTask;
        if (!own.isEmpty())
            membersTask.emplace(
                kitChatClient().groupManager().getGroupMembersInfo(groupID, QList<QString>{own}));
        // The task is already running when it is returned, so creating all of them before the
        // first co_await makes the total wait that of the slowest, not the sum.
        QCoro::Task<std::optional<Json>> vipTask = getVIPInfo(groupID);
        // Asked alongside; nothing on this page depends on the answer.
        QCoro::Task<ServerReply> settingTask = backend().requestRecallSetting(groupID);

        std::optional<ChatValueResult<QList<GroupMemberInfo>>> members;
        if (membersTask) {
            // Each wait has its own handler, so a failed member lookup does not lose the VIP
            // answer, and the reverse.
            try {
                members = co_await std::move(*membersTask);
            } catch (...) {
                members.reset();
            }
        }
        std::optional<Json> vip;
        try {
            vip = co_await std::move(vipTask);
        } catch (...) {
            vip.reset();
        }
        try {
            // The answer is dropped, but the wait still holds back the flags until this request
            // ends too.
            co_await std::move(settingTask);
        } catch (...) {
        }
        // Up to here the waits touched only locals; members may be read only once the object is
        // known to exist.
        if (!self) co_return;

        // The list is checked for emptiness before first(), which requires an element. Admin and
        // owner both count as admin; a failed or empty lookup counts as neither.
        const bool admin = members && members->ok() && members->data && !members->data->isEmpty() &&
                           (members->data->first().role == kRoleAdminGroupInfo ||
                            members->data->first().role == kRoleOwnerGroupInfo);
        const bool isVip = vip && saysVip(*vip);
        if (!pageShown() || (admin == m_isGroupAdmin && isVip == m_isVip)) co_return;
        // The change is applied from the event loop. With this as the context object, the call is
        // discarded if the logic is destroyed first, and the page is checked again because it may
        // close in between.
        QTimer::singleShot(0, this, [this, admin, isVip]() {
            if (pageShown()) setGroupFlags(admin, isVip);
        });
    } catch (const std::exception& error) {
        LogUtils::w(QStringLiteral("loadGroupInfo failed: ") + QString::fromUtf8(error.what()));
    }
}

// A non-empty friend remark beats the nickname: with remark "Annie" and nickname "Ann" the title
// becomes "Annie". A failed friend lookup still leaves the nickname. With no usable name the old
// title stays.
QCoro::Task<> ChatLogic::loadC2CInfo(QString userID) {
    QPointer<ChatLogic> self(this);
    try {
        ChatClient& client = kitChatClient();
        QCoro::Task<ChatValueResult<QList<UserInfo>>> usersTask =
            client.getUsersInfo(QList<QString>{userID});
        QCoro::Task<ChatValueResult<QList<FriendInfoResult>>> friendsTask =
            client.friendshipManager().getFriendsInfo(QList<QString>{userID});
        // Both requests were started above, so awaiting them one after the other does not make
        // them run in sequence.
        const ChatValueResult<QList<UserInfo>> users = co_await std::move(usersTask);
        const ChatValueResult<QList<FriendInfoResult>> friends = co_await std::move(friendsTask);
        if (!self) co_return;
        std::optional<QString> name;
        if (friends.ok() && friends.data && !friends.data->isEmpty() &&
            !friends.data->first().friendInfo.friendRemark.isEmpty()) {
            name = friends.data->first().friendInfo.friendRemark;
        } else if (users.ok() && users.data && !users.data->isEmpty()) {
            name = users.data->first().nickName;
        }
        if (!name || name->isEmpty() || !pageShown()) co_return;
        // Title and show name must both match to skip the redraw; if only one of them is out of
        // date, both are written again.
        if (m_peerTitle == name && m_conversation.showName == *name) co_return;
        m_peerTitle = name;
        m_conversation.showName = *name;
        Q_EMIT stateChanged();
    } catch (const std::exception& error) {
        LogUtils::w(QStringLiteral("loadC2CInfo failed: ") + QString::fromUtf8(error.what()));
    }
}
