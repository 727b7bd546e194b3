// The record decoders behind every frame: a JSON value read as each record kind, strictly
// typed. A record that reads writes back to a value that reads as the same record.
#include "protocol/records_json.h"

#include <cstdint>
#include <cstdlib>

namespace {

template <class T>
void decode(const ordered_json& json) {
    const std::optional<T> value = decodeJson<T>(json);
    if (!value) return;
    ordered_json written;
    jsonWrite(written, *value);
    const std::optional<T> again = decodeJson<T>(parseJson(dumpCompact(written)).value());
    if (!again || !(*again == *value)) std::abort();
}

template <class... T>
void decodeAll(const ordered_json& json) {
    (decode<T>(json), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<ordered_json> json =
        parseJson(std::string_view(reinterpret_cast<const char*>(data), size), JsonLimits{});
    if (!json) return 0;
    decodeAll<ChatMessage, ChatConversation, ConversationPage, GroupAtInfo, PushInfo, UserInfo,
              UserStatus, FriendInfo, FriendInfoResult, FriendOperationResult, FriendCheckResult,
              FriendApplication, FriendApplicationList, GroupInfo, GroupInfoResult, GroupMemberInfo,
              GroupMemberPage, GroupApplication, GroupApplicationList, GroupSearchResult,
              GroupMemberSearchResult, QList<ChatMessage>>(*json);
    // Elements on their own, as the message list reads them.
    decodeAll<TextContent, CustomContent, FaceContent, ImageContent, SoundContent, VideoContent,
              FileContent, LocationContent, MergerContent, GroupTipsContent>(*json);
    return 0;
}
