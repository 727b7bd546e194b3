#pragma once

#include "chat/op_call.h"
#include "media/media_store.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumora::server {

class ChatContext;

// An upload's bytes checked and, for a picture, decoded and scaled: the work that needs no
// database, done away from the serving thread. `refusal` set: the answer, nothing to store.
struct PreparedUpload {
    std::optional<OpReply> refusal;
    QString kind;
    QString fileName;
    QByteArray bytes;
    std::optional<PreparedPicture> picture;
};

// "media.upload": the bytes of image, sound, video and file messages, stored before the send.
class MediaOps {
public:
    explicit MediaOps(ChatContext& context);

    void registerOps(OpTable& table);

    // A picture upload, whose preparation is worth running on another thread.
    static bool isPictureUpload(const ordered_json& args);
    // Thread-safe: reads only the arguments. A wrong argument type throws (invalid argument).
    static PreparedUpload prepare(const ordered_json& args, qint64 maxPicturePixels);
    OpReply finish(const OpCall& call, const PreparedUpload& upload);

private:
    OpReply upload(const OpCall& call);

    ChatContext& m_ctx;
};

}  // namespace lumora::server
