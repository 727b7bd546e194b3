#pragma once

#include "records/chat_message.h"
#include "records/chat_result.h"
#include "records/group_records.h"
#include "records/message_elements.h"
#include "records/user_records.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

// Short texts made from chat records for the kit's message screens: abstracts, group tips
// sentences, display names, video lengths, the image variant to show and custom payload tests.
class MessageUtils {
public:
    MessageUtils() = delete;

    // Profiles of users by ID, as the chat client's getUsersInfo answers them.
    using UsersInfoLookup =
        std::function<QCoro::Task<ChatValueResult<QList<UserInfo>>>(QList<QString>)>;

    // The one-line abstract by element type (text messages: the stored text, not decrypted).
    static QString getAbstractMessageAsync(const ChatMessage& message);
    static QString handleCustomMessageString();

    // The sentence shown for a group tips element. `members` are the group's member records
    // (names are looked up there first); a new owner missing from them is asked of `lookup`
    // (the kit's chat client when none is given and the kit has one); a failed lookup keeps the
    // user ID.
    static QCoro::Task<QString> groupTipsMessageAbstract(GroupTipsContent tips,
                                                         QList<GroupMemberInfo> members,
                                                         UsersInfoLookup lookup = {});

    // The sender's friend remark, else group name card, else nick name, else user ID (each only
    // when non-empty), else "".
    static QString getDisplayName(const ChatMessage& message);

    // "m:ss" or "h:mm:ss"; "0:01" below one second, "1d+" beyond 23:59:59.
    static QString formatVideoTime(int seconds);

    // Walks `typeNames` in order; each name whose variant is in the list replaces the choice, so
    // the last listed type that the list has wins. nullopt when the list is absent, has none of
    // the types, or a name is unknown.
    static std::optional<ImageVariant> getImageFromImgList(
        const std::optional<QList<ImageVariant>>& imageList, const QStringList& typeNames);

    // opUser + content of a "group_create" custom payload in a group message, else "".
    static QString getCustomGroupCreatedOrDismissedString(const ChatMessage& message);

    // A JSON object whose businessID is the number 1 (call signalling).
    static bool isCallingData(const QString& data);
    static bool isGroupCallingMessage(const ChatMessage& message);

    // Hands back the send result once it arrives; the input box wraps its sends in it.
    template <class T>
    static QCoro::Task<T> handleMessageError(QCoro::Task<T> pending) {
        co_return co_await std::move(pending);
    }
};
