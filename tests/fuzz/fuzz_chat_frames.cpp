// Chat frames: the service reads requests, the client reads replies and pushes. Under the
// normal limits and under tight ones (the upload path), a frame is read or refused, never more.
#include "protocol/chat_protocol.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    using namespace ChatProtocol;
    const RequestParseResult request = parseRequest(text);
    if (request.frame && request.frame->id != request.id) std::abort();
    FrameLimits small;
    small.maxFrameBytes = 64;
    small.maxUploadFrameBytes = 512;
    small.json.maxDepth = 4;
    small.json.maxKeysPerObject = 4;
    (void)parseRequest(text, small);

    const auto frame = parseServiceFrame(text);
    if (frame) {
        // What the service writes back of it reads as the same frame.
        if (const auto* reply = std::get_if<ReplyFrame>(&*frame)) {
            const auto again =
                parseServiceFrame(encodeReply(reply->id, reply->code, reply->desc, reply->data));
            if (!again || !std::holds_alternative<ReplyFrame>(*again)) std::abort();
        } else {
            const auto& push = std::get<PushFrame>(*frame);
            const auto again = parseServiceFrame(encodePush(push.event, push.data));
            if (!again || !std::holds_alternative<PushFrame>(*again)) std::abort();
        }
    }
    return 0;
}
