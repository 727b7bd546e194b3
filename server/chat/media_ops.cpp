#include "chat/media_ops.h"

#include "chat/chat_context.h"
#include "chat/chat_texts.h"
#include "media/media_store.h"
#include "protocol/chat_protocol.h"

#include <QByteArray>

namespace lumora::server {

MediaOps::MediaOps(ChatContext& context) : m_ctx(context) {}

void MediaOps::registerOps(OpTable& table) {
    table.insert(ChatProtocol::Op::kMediaUpload,
                 [this](const OpCall& call) { return upload(call); });
}

OpReply MediaOps::upload(const OpCall& call) {
    using namespace ChatProtocol;
    // The server's own Field (request_fields.h) would hide the protocol's in a batch with it.
    namespace Field = ChatProtocol::Field;
    const auto kind = call.arg<QString>(Field::kKind);
    const auto fileName = call.arg<QString>(Field::kFileName);
    const auto base64 = call.arg<QString>(Field::kUploadData);
    const bool known =
        kind == QLatin1String(MediaKind::kImage) || kind == QLatin1String(MediaKind::kSound) ||
        kind == QLatin1String(MediaKind::kVideo) || kind == QLatin1String(MediaKind::kSnapshot) ||
        kind == QLatin1String(MediaKind::kFile);
    if (!known) return OpReply::fail(ChatCode::kInvalidArgument);
    // Base64 carries 3 bytes in 4 characters: refuse what cannot fit before decoding it.
    if (base64.size() / 4 * 3 > kMaxUploadBytes + 3) return OpReply::fail(ChatCode::kTooLarge);
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return OpReply::fail(ChatCode::kInvalidArgument);
    const QByteArray& bytes = *decoded;
    if (bytes.size() > kMaxUploadBytes) return OpReply::fail(ChatCode::kTooLarge);
    if (bytes.isEmpty()) return OpReply::fail(ChatCode::kFileFailed);

    if (kind == QLatin1String(MediaKind::kImage)) {
        const QList<ImageVariant> variants =
            m_ctx.media().storeImageWithVariants(call.userID, bytes, fileName);
        if (variants.isEmpty())
            return OpReply::fail(ChatCode::kFileFailed, ChatText::kUploadNotPicture);
        ordered_json data = ordered_json::object();
        data[Field::kImageList] = encodeJson(variants);
        return OpReply::ok(std::move(data));
    }
    const auto stored = m_ctx.media().store(call.userID, bytes, fileName);
    if (!stored) return OpReply::fail(ChatCode::kFileFailed);
    ordered_json data = ordered_json::object();
    data[Field::kUuid] = stored->uuid.toStdString();
    data[Field::kUrl] = stored->url.toStdString();
    data[Field::kSize] = stored->size;
    data[Field::kWidth] = stored->width;
    data[Field::kHeight] = stored->height;
    return OpReply::ok(std::move(data));
}

}  // namespace lumora::server
