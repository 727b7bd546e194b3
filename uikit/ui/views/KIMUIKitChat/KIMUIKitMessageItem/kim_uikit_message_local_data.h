#pragma once

#include "records/chat_message.h"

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
bool mergeOnlineImage(std::optional<ImageContent>& stored, const ImageContent& online);
bool mergeOnlineVideo(std::optional<VideoContent>& stored, const VideoContent& online);
bool mergeOnlineSound(std::optional<SoundContent>& stored, const SoundContent& online);

// The same changes made to the store's copies of `message` (under its conversation); false when
// the store holds no such message or nothing changed. `store` null: the kit's store.
bool storeImageRatio(const ChatMessage& message, double ratio, KUIChatGlobalModel* store = nullptr);
bool storeOnlineImage(const ChatMessage& message, const ImageContent& online,
                      KUIChatGlobalModel* store = nullptr);
bool storeOnlineVideo(const ChatMessage& message, const VideoContent& online,
                      KUIChatGlobalModel* store = nullptr);
bool storeOnlineSound(const ChatMessage& message, const SoundContent& online,
                      KUIChatGlobalModel* store = nullptr);

}  // namespace KIMUIKitMessageLocalData
