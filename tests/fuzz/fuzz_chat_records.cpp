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
void decodeOne(size_t kind, const ordered_json& json) {
    // Decoding throws for each record kind the value is not, which is slow under the sanitizers:
    // one kind an input, picked by its first byte.
    size_t i = 0;
    ((i++ == kind % sizeof...(T) ? decode<T>(json) : void()), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::optional<ordered_json> json = parseJson(
        std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), JsonLimits{});
    if (!json) return 0;
    decodeOne<ChatMessage, ChatConversation, ConversationPage, GroupAtInfo, PushInfo, UserInfo,
              UserStatus, FriendInfo, FriendInfoResult, FriendOperationResult, FriendCheckResult,
              FriendApplication, FriendApplicationList, GroupInfo, GroupInfoResult, GroupMemberInfo,
              GroupMemberPage, GroupApplication, GroupApplicationList, GroupSearchResult,
              GroupMemberSearchResult, QList<ChatMessage>, TextContent, CustomContent, FaceContent,
              ImageContent, SoundContent, VideoContent, FileContent, LocationContent, MergerContent,
              GroupTipsContent>(data[0], *json);
    return 0;
}
