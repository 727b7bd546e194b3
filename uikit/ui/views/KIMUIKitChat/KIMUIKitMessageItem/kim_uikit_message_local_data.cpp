/*
 * Puts what this device learns about a message into the store's copy of it, and some of it on to
 * the chat client. Ratios and online media content take the short path: a change function runs on
 * the stored copy and memory is all that changes. Link previews and translations take the long
 * one: read the newest text, change it, put it into memory, then queue it for a write. The queue
 * is a static hash by msgID, whose entry lives only while the chain of writes for that message
 * runs. Each caller waits for the result of the write that carried its change.
 */
#include "kim_uikit_message_local_data.h"

#include "business_logic/kui_chat_global_model.h"
#include "chat_client.h"
#include "completion.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace {

// A given store wins over the kit's. The result can still be null when the locator has none, so
// callers check it.
KUIChatGlobalModel* storeOrKitLocalData(KUIChatGlobalModel* store) {
    return store != nullptr ? store : serviceLocator.get<KUIChatGlobalModel>();
}

// The shared path of the four store functions: finds the store, then runs the change on its copy
// of the message. A message without msgID cannot be looked up and counts as unchanged.
bool changeStoredLocalData(const ChatMessage& message, KUIChatGlobalModel* store,
                           const std::function<bool(ChatMessage&)>& change) {
    KUIChatGlobalModel* target = storeOrKitLocalData(store);
    if (target == nullptr || message.msgID.isEmpty()) return false;
    return target->updateLocalMessageData(KUIChatGlobalModel::conversationKey(message),
                                          message.msgID, change);
}

// The writes of one message's device data: the text the next write sends, and the changes that
// wait for it (each made into that text already).
struct DeviceDataWritesLocalData {
    QString latest;
    bool running = false;
    std::vector<std::shared_ptr<Completion<ChatResult>>> waiting;
};

// One table for the whole process, made on first use. It has no lock, so its users have to stay on
// one thread.
QHash<QString, DeviceDataWritesLocalData>& deviceDataWritesLocalData() {
    static QHash<QString, DeviceDataWritesLocalData> writes;
    return writes;
}

// An empty function here means the kit's own storer; the write chain makes that choice anew for
// each write.
KIMUIKitMessageLocalData::LocalDataStorer& deviceDataStorerLocalData() {
    static KIMUIKitMessageLocalData::LocalDataStorer storer;
    return storer;
}

// Being logged out is answered as an ordinary failed result, so the waiting callers are released
// just as after a refused write. The strings are taken by value because the coroutine outlives the
// call.
QCoro::Task<ChatResult> storeThroughKitClientLocalData(QString msgID, QString data) {
    if (!hasKitChatClient()) co_return makeResult(ChatCode::kNotLoggedIn);
    co_return co_await kitChatClient().messageManager().setLocalCustomData(msgID, data);
}

// The one chain of writes of a message: sends the newest text while changes wait for it, and
// forgets the message when none is left. Started by the first change; a change made while a
// write is under way waits for the next one, which then holds it.
QCoro::Task<> runDeviceDataWritesLocalData(QString msgID) {
    // Three changes to one message need two writes: A starts the chain and is sent at once; B and
    // C arrive during that write and leave waiting = [B, C] with latest holding all three; the
    // next round sends this text once and answers both.
    while (true) {
        // Looked up again in each round, because other messages may have been added to the hash or
        // removed during the await, which invalidates an older iterator.
        auto it = deviceDataWritesLocalData().find(msgID);
        if (it == deviceDataWritesLocalData().end()) co_return;
        if (it->waiting.empty()) {
            // Dropping the entry also drops its running flag, so the next change to this message
            // starts a new chain.
            deviceDataWritesLocalData().erase(it);
            co_return;
        }
        std::vector<std::shared_ptr<Completion<ChatResult>>> sent = std::move(it->waiting);
        // Left empty, so the next round finds only the changes made while this write was under
        // way.
        it->waiting.clear();
        // Taken together with the waiting list, with no await in between, so the text holds every
        // change that is about to be answered.
        const QString text = it->latest;
        // Copied, so the function stays alive through the await even when the static one is
        // replaced meanwhile.
        const KIMUIKitMessageLocalData::LocalDataStorer storer =
            deviceDataStorerLocalData()
                ? deviceDataStorerLocalData()
                : KIMUIKitMessageLocalData::LocalDataStorer(&storeThroughKitClientLocalData);
        // GCC 12: named locals before co_await (see README, Contributing)
        QCoro::Task<ChatResult> storing = storer(msgID, text);
        const ChatResult result = co_await std::move(storing);
        // A failed write is reported to its own batch only, and the loop goes on with later
        // changes. The entry is still in the hash here, so a change made by a caller that wakes up
        // joins this chain instead of starting a second one.
        for (const auto& done : sent) done->complete(result);
    }
}

std::optional<ChatMessage> storedCopyLocalData(KUIChatGlobalModel* store, const QString& key,
                                               const QString& msgID) {
    // Found in the list's parts: the plain list would be made again after every write.
    return store != nullptr ? store->findStoredMessage(key, msgID) : std::nullopt;
}

// Empty means equal to a default-made value. With 0 stored and 12 online the field becomes 12 and
// the result is true; with 10 stored it stays 10 and the result is false.
template <typename T>
bool fillEmptyLocalData(T& field, const T& online) {
    if (field != T{} || online == T{}) return false;
    field = online;
    return true;
}

}  // namespace

std::optional<QString> KIMUIKitMessageLocalData::withImageRatio(const QString& localCustomData,
                                                                double ratio) {
    // The comparison is exact: text that holds 1.5 gives none for 1.5, but new text for 1.4.
    if (LocalCustomDataModel::imageAspectRatio(localCustomData) == std::optional<double>(ratio))
        return std::nullopt;
    return LocalCustomDataModel::withImageAspectRatio(localCustomData, ratio);
}

bool KIMUIKitMessageLocalData::mergeOnlineImage(SharedOptional<ImageContent>& stored,
                                                const ImageContent& online) {
    // Online content without variants has nothing to offer, even when its other fields are set.
    if (online.imageList.isEmpty()) return false;
    if (stored && !stored->imageList.isEmpty()) return false;
    // Saved first, since the assignment below replaces the whole content, path included. When
    // there was no own path, the online one stays.
    const QString ownPath = stored ? stored->path : QString();
    stored = online;
    if (!ownPath.isEmpty()) stored->path = ownPath;
    return true;
}

bool KIMUIKitMessageLocalData::mergeOnlineVideo(SharedOptional<VideoContent>& stored,
                                                const VideoContent& online) {
    if (online == VideoContent{}) return false;
    // With nothing stored there is nothing to protect, so the online content is taken whole.
    if (!stored) {
        stored = online;
        return true;
    }
    VideoContent& v = *stored;
    bool changed = false;
    // The |= matters: it runs each fill whatever came before, while || would stop at the first
    // field that changed.
    changed |= fillEmptyLocalData(v.videoUrl, online.videoUrl);
    changed |= fillEmptyLocalData(v.snapshotUrl, online.snapshotUrl);
    changed |= fillEmptyLocalData(v.uuid, online.uuid);
    changed |= fillEmptyLocalData(v.videoType, online.videoType);
    changed |= fillEmptyLocalData(v.videoSize, online.videoSize);
    changed |= fillEmptyLocalData(v.duration, online.duration);
    changed |= fillEmptyLocalData(v.snapshotSize, online.snapshotSize);
    // Width and height are replaced as a pair or not at all, so sizes of two sources never mix. A
    // stored 0 x 720 becomes 1920 x 1080 from a full online pair, but stays as it is when the
    // online side has 1280 x 0.
    if (v.snapshotWidth <= 0 || v.snapshotHeight <= 0) {
        if (online.snapshotWidth > 0 && online.snapshotHeight > 0) {
            v.snapshotWidth = online.snapshotWidth;
            v.snapshotHeight = online.snapshotHeight;
            changed = true;
        }
    }
    return changed;
}

// Works as the video merge does, field by field, without a pair of values that must stay together.
bool KIMUIKitMessageLocalData::mergeOnlineSound(SharedOptional<SoundContent>& stored,
                                                const SoundContent& online) {
    if (online == SoundContent{}) return false;
    if (!stored) {
        stored = online;
        return true;
    }
    SoundContent& s = *stored;
    bool changed = false;
    changed |= fillEmptyLocalData(s.url, online.url);
    changed |= fillEmptyLocalData(s.uuid, online.uuid);
    changed |= fillEmptyLocalData(s.dataSize, online.dataSize);
    changed |= fillEmptyLocalData(s.duration, online.duration);
    return changed;
}

bool KIMUIKitMessageLocalData::storeImageRatio(const ChatMessage& message, double ratio,
                                               KUIChatGlobalModel* store) {
    // A ratio of 0 stands for no known ratio and is not stored.
    if (ratio == 0) return false;
    // Stricter than withImageRatio, which replaces a different ratio: a stored 1.5 stays 1.5 here
    // when 1.33 is offered.
    return changeStoredLocalData(message, store, [ratio](ChatMessage& stored) {
        // A ratio the stored copy already has (from the send, or an earlier row) stays.
        if (LocalCustomDataModel::imageAspectRatio(stored.localCustomData)) return false;
        const auto text = withImageRatio(stored.localCustomData, ratio);
        if (!text) return false;
        stored.localCustomData = *text;
        return true;
    });
}

bool KIMUIKitMessageLocalData::storeOnlineImage(const ChatMessage& message,
                                                const ImageContent& online,
                                                KUIChatGlobalModel* store) {
    // The merge's own answer becomes the answer of the change, so a merge that filled nothing
    // counts as no change.
    return changeStoredLocalData(message, store, [&online](ChatMessage& stored) {
        return mergeOnlineImage(stored.imageElem, online);
    });
}

bool KIMUIKitMessageLocalData::storeOnlineVideo(const ChatMessage& message,
                                                const VideoContent& online,
                                                KUIChatGlobalModel* store) {
    return changeStoredLocalData(message, store, [&online](ChatMessage& stored) {
        return mergeOnlineVideo(stored.videoElem, online);
    });
}

bool KIMUIKitMessageLocalData::storeOnlineSound(const ChatMessage& message,
                                                const SoundContent& online,
                                                KUIChatGlobalModel* store) {
    return changeStoredLocalData(message, store, [&online](ChatMessage& stored) {
        return mergeOnlineSound(stored.soundElem, online);
    });
}

QString KIMUIKitMessageLocalData::newestLocalData(const ChatMessage& message,
                                                  const std::optional<QString>& key,
                                                  KUIChatGlobalModel* store) {
    // A pending write's text first: a copy of the message that replaced the store's meanwhile
    // (the chat client's, which does not have it yet) must not undo it.
    const auto pending = deviceDataWritesLocalData().constFind(message.msgID);
    if (pending != deviceDataWritesLocalData().constEnd()) return pending->latest;
    // A caller whose list is kept under another key passes that key; otherwise the key comes from
    // the message.
    const QString listKey = key.value_or(KUIChatGlobalModel::conversationKey(message));
    if (const auto stored = storedCopyLocalData(storeOrKitLocalData(store), listKey, message.msgID))
        return stored->localCustomData;
    // The message the caller holds may be older than the other two sources, so it is asked last.
    return message.localCustomData;
}

QCoro::Task<std::optional<ChatMessage>> KIMUIKitMessageLocalData::writeDeviceData(
    ChatMessage message, LocalDataChange change, std::optional<QString> key,
    KUIChatGlobalModel* store) {
    if (message.msgID.isEmpty() || !change) co_return std::nullopt;
    const QString msgID = message.msgID;
    const QString listKey = key.value_or(KUIChatGlobalModel::conversationKey(message));
    // Guarded, because the store may be destroyed while this coroutine waits for the write; the
    // pointer then turns null and the last lines do without it.
    const QPointer<KUIChatGlobalModel> target(storeOrKitLocalData(store));

    // Read, change and put into memory in one go: nothing else runs in between.
    const QString current = newestLocalData(message, listKey, target.data());
    const std::optional<QString> next = change(current);
    // Equal text ends here, before the queue, so a change without effect causes no write.
    if (!next || *next == current) co_return std::nullopt;
    const QString text = *next;
    if (target) {
        target->updateLocalMessageData(listKey, msgID, [&text](ChatMessage& stored) {
            if (stored.localCustomData == text) return false;
            stored.localCustomData = text;
            return true;
        });
    }
    auto done = Completion<ChatResult>::create();
    // The reference holds only until the hash changes. Text and waiting entry must be in place
    // before the chain starts, because the chain reads them at once.
    DeviceDataWritesLocalData& writes = deviceDataWritesLocalData()[msgID];
    writes.latest = text;
    writes.waiting.push_back(done);
    if (!writes.running) {
        writes.running = true;
        // May end at once (and forget `writes`) when the storer answers without waiting.
        runDeviceDataWritesLocalData(msgID);
    }

    const ChatResult result = co_await done->wait();
    if (!result.ok()) co_return std::nullopt;
    // The store's copy comes first, as it may already hold changes made after this one.
    if (auto stored = storedCopyLocalData(target.data(), listKey, msgID)) co_return stored;
    message.localCustomData = text;
    co_return message;
}

void KIMUIKitMessageLocalData::setStorerForTests(LocalDataStorer storer) {
    // Takes effect with the next write; one already under way keeps the copy it started with.
    deviceDataStorerLocalData() = std::move(storer);
}
