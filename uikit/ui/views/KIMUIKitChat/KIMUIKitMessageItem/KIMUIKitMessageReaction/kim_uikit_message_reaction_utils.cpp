/*
 * Reads the reactions stored in a message's custom text and toggles the signed-in user's own. A
 * toggle rewrites the text in a copy of the message and hands that copy to the message service;
 * the retry loop repeats this from the unchanged message. The user ID and the store can each be
 * replaced through a static function object, which is consulted before the service locator.
 */
#include "kim_uikit_message_reaction_utils.h"

#include "business_logic/kui_self_info_view_model.h"
#include "clock.h"
#include "data_services/service_locator.h"
#include "data_services/services/message_service.h"
#include "records/chat_codes.h"

#include <QHash>

namespace {

// Empty until a test sets it; an empty std::function tests false, which selects the kit's own
// source.
std::function<QString()>& selfOverride() {
    static std::function<QString()> fn;
    return fn;
}

MessageReactionUtils::Modify& modifyOverride() {
    static MessageReactionUtils::Modify fn;
    return fn;
}

}  // namespace

void MessageReactionUtils::setBackendForTests(std::function<QString()> selfUserID, Modify modify) {
    selfOverride() = std::move(selfUserID);
    modifyOverride() = std::move(modify);
}

QString MessageReactionUtils::selfUserID() {
    if (selfOverride()) return selfOverride()();
    auto* selfInfo = serviceLocator.get<KUISelfInfoViewModel>();
    return selfInfo != nullptr ? selfInfo->selfUserID() : QString();
}

CloudCustomData MessageReactionUtils::getCloudCustomData(const ChatMessage& message) {
    // Rows are laid out and painted often and their texts rarely change: each distinct text is
    // read once (the cache is dropped whole when it grows past its bound).
    static QHash<QString, CloudCustomData> cache;
    constexpr int kCacheLimit = 2000;
    // The key is the whole text, so a changed reaction misses the old entry without any
    // invalidation, and messages with equal texts share one. The map has no lock, so calls must
    // stay on one thread.
    const auto it = cache.constFind(message.cloudCustomData);
    if (it != cache.constEnd()) return *it;
    if (cache.size() >= kCacheLimit) cache.clear();
    CloudCustomData data = CloudCustomData::fromText(message.cloudCustomData);
    cache.insert(message.cloudCustomData, data);
    return data;
}

QList<int> MessageReactionUtils::emojiList(const CloudCustomData& data) {
    QList<int> list;
    // Keys are decimal code points, such as "128077" for 0x1F44D. Keys that are not numbers and
    // emoji whose users have all withdrawn are skipped.
    for (const auto& [key, users] : data.messageReaction) {
        bool ok = false;
        const int codePoint = key.toInt(&ok);
        if (ok && !users.isEmpty()) list.append(codePoint);
    }
    return list;
}

bool MessageReactionUtils::hasReactions(const ChatMessage& message) {
    return !emojiList(getCloudCustomData(message)).isEmpty();
}

QCoro::Task<ChatValueResult<MessageChangeInfo>> MessageReactionUtils::clickOnSticker(
    ChatMessage message, int codePoint) {
    const QString me = selfUserID();
    if (me.isEmpty()) co_return ChatValueResult<MessageChangeInfo>::failure(ChatCode::kNotLoggedIn);
    // Changes the by-value parameter only, so the caller's message keeps its old text.
    message.cloudCustomData =
        CloudCustomData::withToggledReaction(message.cloudCustomData, codePoint, me);
    if (modifyOverride()) {
        // GCC 12: named locals before co_await (see README, Contributing)
        auto task = modifyOverride()(message);
        // The task can only be moved, not copied, hence std::move on the named local.
        co_return co_await std::move(task);
    }
    auto* service = serviceLocator.get<MessageService>();
    if (service == nullptr) {
        co_return ChatValueResult<MessageChangeInfo>::failure(ChatCode::kNotLoggedIn);
    }
    co_return co_await service->modifyMessage(message);
}

QCoro::Task<bool> MessageReactionUtils::clickOnStickerWithRetry(ChatMessage message,
                                                                int codePoint) {
    // The delay also comes before the first attempt. Each attempt starts from the same unchanged
    // message: toggling an already toggled text would take the reaction away again.
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        co_await Clock::sleep(kRetryDelayMs);
        // GCC 12: named locals before co_await (see README, Contributing)
        const ChatValueResult<MessageChangeInfo> result =
            co_await clickOnSticker(message, codePoint);
        if (result.ok()) co_return true;
    }
    co_return false;
}
