#pragma once

#include "chat/op_call.h"

namespace lumora::server {

class ChatContext;

// "media.upload": the bytes of image, sound, video and file messages, stored before the send.
class MediaOps {
public:
    explicit MediaOps(ChatContext& context);

    void registerOps(OpTable& table);

private:
    OpReply upload(const OpCall& call);

    ChatContext& m_ctx;
};

}  // namespace lumora::server
