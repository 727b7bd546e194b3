#pragma once

#include "records/chat_message.h"
#include "records/chat_result.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class KUIChatGlobalModel;

// What the media renderers work out about a message on this device (a picture's ratio decoded
// from the sender's own file, online addresses fetched for a message that came without them)
// goes into the message itself, in the store's copy, so that the row drawn again, a quote of it
// and the media popup all see it without working it out again. Only memory changes: nothing is
// stored through the chat client. The merges never drop what the stored copy already has.
namespace KIMUIKitMessageLocalData {

// The local custom data with "imgAR" set (other keys kept; text that is not a JSON object starts
// over as an empty object); none when it already holds that ratio.
std::optional<QString> withImageRatio(const QString& localCustomData, double ratio);

// Fills what the stored content lacks from fetched online content; true when something changed.
// An image takes the online variant list only when it has none (its own file path stays); a
// video and a voice take online addresses, sizes and durations only where theirs are empty, and
// their local copies and own files are never replaced.
bool mergeOnlineImage(SharedOptional<ImageContent>& stored, const ImageContent& online);
bool mergeOnlineVideo(SharedOptional<VideoContent>& stored, const VideoContent& online);
bool mergeOnlineSound(SharedOptional<SoundContent>& stored, const SoundContent& online);

// The same changes made to the store's copies of `message` (under its conversation); false when
// the store holds no such message or nothing changed. `store` null: the kit's store.
bool storeImageRatio(const ChatMessage& message, double ratio, KUIChatGlobalModel* store = nullptr);
bool storeOnlineImage(const ChatMessage& message, const ImageContent& online,
                      KUIChatGlobalModel* store = nullptr);
bool storeOnlineVideo(const ChatMessage& message, const VideoContent& online,
                      KUIChatGlobalModel* store = nullptr);
bool storeOnlineSound(const ChatMessage& message, const SoundContent& online,
                      KUIChatGlobalModel* store = nullptr);

// ---- the data this device stores with a message (link preview, translation) ------------------
//
// One writer per message: every change is made to the NEWEST local data of the message (while a
// write of this message is pending, the text it will store; else the store's copy when the store
// holds the message; else the given message's own), so a preview and a translation that come
// close together never drop one another, whatever their order. The new text goes into the store's
// copies at once (listeners notified) and is stored through the chat client one write at a time
// per message; a write whose turn comes sends the newest text, which holds every change made
// before it.

// Gets the newest text and gives the new one; none (the text is not a JSON object) leaves the
// message alone.
using LocalDataChange = std::function<std::optional<QString>(const QString& current)>;

// Makes `change` and stores the result. `key` is the store's conversation key (none: the
// message's own). The result: once the chat client stored it, the message as it now is (the
// store's copy, else `message` with the new text); none when the message has no msgID, nothing
// changed, or the chat client refused (the change then stays in memory only).
QCoro::Task<std::optional<ChatMessage>> writeDeviceData(ChatMessage message, LocalDataChange change,
                                                        std::optional<QString> key = std::nullopt,
                                                        KUIChatGlobalModel* store = nullptr);

// The newest local data of `message` as writeDeviceData reads it.
QString newestLocalData(const ChatMessage& message, const std::optional<QString>& key = {},
                        KUIChatGlobalModel* store = nullptr);

// Stores a message's local data; the kit's is the chat client's setLocalCustomData. Tests put a
// fake in (an empty function restores the kit's).
using LocalDataStorer = std::function<QCoro::Task<ChatResult>(QString msgID, QString data)>;
void setStorerForTests(LocalDataStorer storer);

}  // namespace KIMUIKitMessageLocalData
