/*
 * Builds short display texts from chat records and answers small questions about custom payloads.
 * The group tips sentence is a coroutine, because a new owner's name may have to be fetched:
 * groupTipsMessageAbstract() awaits groupChangeText() for each change, which awaits ownerName()
 * for an owner change. Names are chosen by firstNonEmpty(), so the order of its arguments is the
 * order of preference. The payload functions parse the custom JSON afresh on each call and treat
 * data that is no JSON object as no match.
 */
#include "ui/utils/message_utils.h"

#include "business_logic/korvane_cloud_chat_log.h"
#include "business_logic/message_kind_text.h"
#include "chat_client.h"
#include "data_services/kit_chat_client.h"
#include "protocol/records_json.h"
#include "records/chat_enums.h"
#include "ui/utils/history_message_constant.h"

#include <QCoreApplication>

namespace {

// The source text is the lookup key within the "MessageUtils" context, so rewording a text here
// also detaches its existing translations.
QString tr(const char* text) {
    return QCoreApplication::translate("MessageUtils", text);
}

const QString kNameSeparator = QStringLiteral("、");

// The kit's chat client, when the kit has started one; tips texts never create a client.
MessageUtils::UsersInfoLookup kitLookup() {
    // An empty function stands for "no lookup"; ownerName() then falls back to the user ID.
    if (!hasKitChatClient()) return {};
    return [](QList<QString> userIDs) { return kitChatClient().getUsersInfo(std::move(userIDs)); };
}

// Returns a copy of the first candidate that is set and not empty, so callers may pass pointers to
// their own locals.
QString firstNonEmpty(std::initializer_list<const std::optional<QString>*> candidates) {
    for (const auto* candidate : candidates) {
        if (*candidate && !(*candidate)->isEmpty()) return **candidate;
    }
    return {};
}

// Gives a plain string the type firstNonEmpty() takes, with "" turned into nullopt.
std::optional<QString> optionalText(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QString memberNickName(const GroupMemberInfo& member) {
    const auto userID = optionalText(member.userID);
    return firstNonEmpty({&member.friendRemark, &member.nameCard, &member.nickName, &userID});
}

// The operator's name card is not shown in tips.
QString opUserNick(const GroupMemberInfo& op) {
    const auto userID = optionalText(op.userID);
    return firstNonEmpty({&op.friendRemark, &op.nickName, &userID});
}

// Keeps the list order: members shown as Ann and Bob give "Ann、Bob", and an empty list gives "".
QString joinedMemberNames(const QList<GroupMemberInfo>& members) {
    QStringList names;
    names.reserve(members.size());
    for (const auto& member : members) names.append(memberNickName(member));
    return names.join(kNameSeparator);
}

QString groupChangeLabel(int flag) {
    switch (flag) {
        case toInt(GroupChangeFlag::kName):
            return tr("群名称");
        case toInt(GroupChangeFlag::kIntroduction):
            return tr("群简介");
        case toInt(GroupChangeFlag::kNotification):
            return tr("群公告");
        case toInt(GroupChangeFlag::kFaceUrl):
            return tr("群头像");
        case toInt(GroupChangeFlag::kOwner):
            return tr("群主");
        case toInt(GroupChangeFlag::kCustom):
            return tr("自定义字段");
        case toInt(GroupChangeFlag::kAllMuted):
            return tr("全员禁言状态");
        case toInt(GroupChangeFlag::kReceiveOption):
            return tr("消息接收方式");
        case toInt(GroupChangeFlag::kAddOpt):
            return tr("加群方式");
        // A flag without a case of its own still gets a readable, general label.
        default:
            return tr("群资料信息");
    }
}

// A profile's shown name: nick name, else user ID; nullopt when both are empty.
std::optional<QString> profileName(const UserInfo& profile) {
    const auto id = optionalText(profile.userID);
    return optionalText(firstNonEmpty({&profile.nickName, &id}));
}

// The new owner's shown name: from the member list, else from the profile service, else the ID.
// GCC 12: named locals before co_await (see README, Contributing)
QCoro::Task<std::optional<QString>> ownerName(QString userID, QList<GroupMemberInfo> members,
                                              MessageUtils::UsersInfoLookup lookup) {
    // A listed member needs no request. The name cannot come out empty, because memberNickName()
    // ends with the user ID that has just matched and groupChangeText() passes no empty ID.
    for (const auto& member : members) {
        if (member.userID == userID) co_return optionalText(memberNickName(member));
    }
    if (!lookup) co_return userID;
    QList<QString> ids;
    ids.append(userID);
    const auto result = co_await lookup(std::move(ids));
    if (!result.ok() || !result.data || result.data->isEmpty()) co_return userID;
    // Only one ID was asked for, so the first profile is the answer. If it has neither nick name
    // nor ID, the result is nullopt and groupChangeText() shows the label alone.
    co_return profileName(result.data->constFirst());
}

// Takes its arguments by value, since the coroutine may be suspended while the owner's name is
// fetched. A name change to "Team" gives "群名称为 Team"; without a value, or with an empty one, only
// "群名称" remains.
QCoro::Task<QString> groupChangeText(GroupChangeInfo change, QList<GroupMemberInfo> members,
                                     MessageUtils::UsersInfoLookup lookup) {
    const QString label = groupChangeLabel(change.type);
    std::optional<QString> value = change.value;
    if (change.type == toInt(GroupChangeFlag::kOwner) && value && !value->isEmpty()) {
        value = co_await ownerName(*value, std::move(members), std::move(lookup));
    }
    if (!value || value->isEmpty()) co_return label;
    co_return label + tr("为 ") + *value;
}

// Arrays and bare values count as unreadable too, so callers can look up members by name straight
// away.
std::optional<nlohmann::ordered_json> parseObjectMessageUtils(const QString& text) {
    auto json = parseJson(text.toUtf8());
    if (!json || !json->is_object()) return std::nullopt;
    return json;
}

// A missing member and one of another type both read as "", so callers can compare or join the
// result without type checks.
QString textMember(const nlohmann::ordered_json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get_ref<const std::string&>());
}

bool hasGroupID(const ChatMessage& message) {
    return message.groupID && !message.groupID->isEmpty();
}

QString customData(const ChatMessage& message) {
    return message.customElem ? message.customElem->data : QString();
}

}  // namespace

QString MessageUtils::getAbstractMessageAsync(const ChatMessage& message) {
    switch (message.elemType) {
        case toInt(ElemType::kText):
            return message.textElem ? message.textElem->text : QString();
        case toInt(ElemType::kCustom):
            return handleCustomMessageString();
        default:
            break;
    }
    const char* kind = messageKindSource(message.elemType, MessageKindPlace::kAbstract);
    // A null kind means that no abstract text is known for this element type, so it is handled
    // before the text is translated.
    if (!kind) return tr("未知消息");
    // A file's abstract is the kind text followed directly by the file name; without a file
    // element the kind text stands alone.
    if (message.elemType == toInt(ElemType::kFile))
        return tr(kind) + (message.fileElem ? message.fileElem->fileName : QString());
    return tr(kind);
}

QString MessageUtils::handleCustomMessageString() {
    return tr(messageKindSource(ElemType::kCustom, MessageKindPlace::kAbstract));
}

QCoro::Task<QString> MessageUtils::groupTipsMessageAbstract(GroupTipsContent tips,
                                                            QList<GroupMemberInfo> members,
                                                            UsersInfoLookup lookup) {
    if (!lookup) lookup = kitLookup();
    const QString opUser = opUserNick(tips.opMember);
    switch (tips.type) {
        case toInt(GroupTipsType::kJoin):
            co_return tr("用户") + joinedMemberNames(tips.memberList) + tr("加入了群聊");
        case toInt(GroupTipsType::kInvite):
            co_return opUser + tr("邀请") + joinedMemberNames(tips.memberList) + tr("加入群组");
        case toInt(GroupTipsType::kQuit):
            co_return opUser + tr("退出群聊");
        case toInt(GroupTipsType::kKicked):
            co_return opUser + tr("将") + joinedMemberNames(tips.memberList) + tr("踢出群组");
        case toInt(GroupTipsType::kSetAdmin):
            co_return opUser + tr("将 ") + joinedMemberNames(tips.memberList) + tr(" 设置为管理员");
        case toInt(GroupTipsType::kCancelAdmin):
            co_return opUser + tr("将 ") + joinedMemberNames(tips.memberList) + tr(" 取消管理员");
        case toInt(GroupTipsType::kGroupInfoChanged): {
            QStringList texts;
            bool lastBoolValue = false;
            for (const auto& change : tips.groupChangeInfoList) {
                // Awaited one after another, so the texts keep the order of the change list. The
                // members and the lookup are passed as copies because the next change may need
                // them again.
                texts.append(co_await groupChangeText(change, members, lookup));
                // Each change overwrites the flag, yet it is read only when the joined text is
                // exactly the mute label. That takes a single change without a value, so the flag
                // belongs to it.
                lastBoolValue = change.boolValue.value_or(false);
            }
            const QString joined =
                texts.isEmpty() ? tr("群资料") : texts.join(QStringLiteral(" / "));
            // A lone mute change by Ann reads "Ann 开启全员禁言" when its flag is true and "Ann 取消全员禁言"
            // when it is false or missing. Together with other changes it stays an ordinary label
            // in the list.
            if (joined == tr("全员禁言状态")) {
                co_return opUser + (lastBoolValue ? tr(" 开启") : tr(" 取消")) + tr("全员禁言");
            }
            co_return opUser + tr("修改") + joined;
        }
        case toInt(GroupTipsType::kMemberInfoChanged): {
            QStringList texts;
            for (const auto& member : tips.memberList) {
                // A member without a change entry reads as unmuted.
                bool muted = false;
                for (const auto& change : tips.memberChangeInfoList) {
                    // The first entry for the user decides. A mute time of 600 reads as muted; 0
                    // or no time reads as unmuted.
                    if (change.userID == member.userID) {
                        muted = change.muteTime.value_or(0) != 0;
                        break;
                    }
                }
                texts.append(memberNickName(member) + tr(" 被") +
                             (muted ? tr("禁言") : tr("解除禁言")));
            }
            co_return texts.join(kNameSeparator);
        }
        default:
            co_return tr("系统消息 ") + QString::number(tips.type);
    }
}

QString MessageUtils::getDisplayName(const ChatMessage& message) {
    const auto sender = optionalText(message.sender);
    return firstNonEmpty({&message.friendRemark, &message.nameCard, &message.nickName, &sender});
}

// The two limits come first, so the arithmetic sees only 1 to 86399. For 3725 it gets 1 hour, 125
// / 60 = 2 minutes and 5 seconds, hence "1:02:05"; 75 has no hour part and gives "1:15".
QString MessageUtils::formatVideoTime(int seconds) {
    if (seconds < 1) return QStringLiteral("0:01");
    if (seconds > 86399) return QStringLiteral("1d+");
    const int hours = seconds / 3600;
    const int minutes = (seconds % 3600) / 60;
    const int rest = seconds % 60;
    const auto twoDigits = [](int n) {
        return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
    };
    if (seconds >= 3600) {
        return QString::number(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(rest);
    }
    return QString::number(minutes) + u':' + twoDigits(rest);
}

std::optional<ImageVariant> MessageUtils::getImageFromImgList(
    const std::optional<QList<ImageVariant>>& imageList, const QStringList& typeNames) {
    if (!imageList) return std::nullopt;
    std::optional<ImageVariant> chosen;
    for (const QString& name : typeNames) {
        const auto type = HistoryMessageConstant::typeOfName(name);
        if (!type) {
            outputLogger.i(QStringLiteral("getImageFromImgList error unknown image type name ") +
                           name);
            // An unknown name also discards a variant already chosen for an earlier name.
            return std::nullopt;
        }
        for (const auto& variant : *imageList) {
            if (variant.type == *type) {
                // The break ends only the search for this type, taking its first variant; later
                // names may still replace the choice.
                chosen = variant;
                break;
            }
        }
    }
    return chosen;
}

QString MessageUtils::getCustomGroupCreatedOrDismissedString(const ChatMessage& message) {
    // Checked before parsing, so other messages neither cost a parse nor log an error.
    if (message.elemType != toInt(ElemType::kCustom) || !hasGroupID(message)) return {};
    const auto json = parseObjectMessageUtils(customData(message));
    if (!json) {
        outputLogger.i(QStringLiteral("getCustomGroupCreatedOrDismissedString json parse error"));
        return {};
    }
    // A numeric businessID reads as "" here, so call signalling payloads do not match.
    if (textMember(*json, "businessID") != QLatin1String("group_create")) return {};
    return textMember(*json, "opUser") + textMember(*json, "content");
}

bool MessageUtils::isCallingData(const QString& data) {
    const auto json = parseObjectMessageUtils(data);
    if (!json) {
        outputLogger.i(QStringLiteral("isCallingData json parse error"));
        return false;
    }
    auto it = json->find("businessID");
    if (it == json->end() || !it->is_number()) return false;
    // Both 1 and 1.0 match, while the text "1" was turned away above. Floats are compared as
    // doubles because converting 1.5 to an integer would cut it to 1.
    return it->is_number_float() ? it->get<double>() == 1.0 : it->get<std::int64_t>() == 1;
}

bool MessageUtils::isGroupCallingMessage(const ChatMessage& message) {
    return message.elemType == toInt(ElemType::kCustom) && hasGroupID(message) &&
           isCallingData(customData(message));
}
