#include "kim_uikit_message_local_data.h"

#include "business_logic/kui_chat_global_model.h"
#include "data_services/service_locator.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <functional>

namespace {

KUIChatGlobalModel* storeOrKitLocalData(KUIChatGlobalModel* store) {
    return store != nullptr ? store : serviceLocator.get<KUIChatGlobalModel>();
}

bool changeStoredLocalData(const ChatMessage& message, KUIChatGlobalModel* store,
                           const std::function<bool(ChatMessage&)>& change) {
    KUIChatGlobalModel* target = storeOrKitLocalData(store);
    if (target == nullptr || message.msgID.isEmpty()) return false;
    return target->updateLocalMessageData(KUIChatGlobalModel::conversationKey(message),
                                          message.msgID, change);
}

template <typename T>
bool fillEmptyLocalData(T& field, const T& online) {
    if (field != T{} || online == T{}) return false;
    field = online;
    return true;
}

}  // namespace

std::optional<QString> KIMUIKitMessageLocalData::withImageRatio(const QString& localCustomData,
                                                                double ratio) {
    if (LocalCustomDataModel::imageAspectRatio(localCustomData) == std::optional<double>(ratio))
        return std::nullopt;
    return LocalCustomDataModel::withImageAspectRatio(localCustomData, ratio);
}

bool KIMUIKitMessageLocalData::mergeOnlineImage(std::optional<ImageContent>& stored,
                                                const ImageContent& online) {
    if (online.imageList.isEmpty()) return false;
    if (stored && !stored->imageList.isEmpty()) return false;
    const QString ownPath = stored ? stored->path : QString();
    stored = online;
    if (!ownPath.isEmpty()) stored->path = ownPath;
    return true;
}

bool KIMUIKitMessageLocalData::mergeOnlineVideo(std::optional<VideoContent>& stored,
                                                const VideoContent& online) {
    if (online == VideoContent{}) return false;
    if (!stored) {
        stored = online;
        return true;
    }
    VideoContent& v = *stored;
    bool changed = false;
    changed |= fillEmptyLocalData(v.videoUrl, online.videoUrl);
    changed |= fillEmptyLocalData(v.snapshotUrl, online.snapshotUrl);
    changed |= fillEmptyLocalData(v.uuid, online.uuid);
    changed |= fillEmptyLocalData(v.videoType, online.videoType);
    changed |= fillEmptyLocalData(v.videoSize, online.videoSize);
    changed |= fillEmptyLocalData(v.duration, online.duration);
    changed |= fillEmptyLocalData(v.snapshotSize, online.snapshotSize);
    if (v.snapshotWidth <= 0 || v.snapshotHeight <= 0) {
        if (online.snapshotWidth > 0 && online.snapshotHeight > 0) {
            v.snapshotWidth = online.snapshotWidth;
            v.snapshotHeight = online.snapshotHeight;
            changed = true;
        }
    }
    return changed;
}

bool KIMUIKitMessageLocalData::mergeOnlineSound(std::optional<SoundContent>& stored,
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
    if (ratio == 0) return false;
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
