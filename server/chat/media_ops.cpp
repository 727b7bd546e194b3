/*
 * Takes in media uploads in two stages. The static prepare checks and decodes the request using
 * only its arguments and a pixel limit, and leaves either a refusal or the decoded bytes in a
 * PreparedUpload. finish then answers with that refusal, or stores the bytes through the context's
 * media store and builds the reply. upload runs both in a row, while a caller may also run prepare
 * elsewhere and hand its result to finish.
 */
#include "chat/media_ops.h"

#include "chat/chat_context.h"
#include "chat/chat_texts.h"
#include "media/media_store.h"
#include "protocol/chat_protocol.h"

#include <QByteArray>

namespace lumora::server {

MediaOps::MediaOps(ChatContext& context) : m_ctx(context) {}

void MediaOps::registerOps(OpTable& table) {
    // The handler keeps a pointer to this object, which must therefore live as long as the table
    // can call it.
    table.insert(ChatProtocol::Op::kMediaUpload,
                 [this](const OpCall& call) { return upload(call); });
}

// Looks at the type before reading the value, so a missing or non-text kind gives false here
// instead of throwing; prepare deals with such a request.
bool MediaOps::isPictureUpload(const ordered_json& args) {
    const auto kind = args.find(ChatProtocol::Field::kKind);
    return kind != args.end() && kind->is_string() &&
           kind->get<std::string>() == ChatProtocol::MediaKind::kImage;
}

PreparedUpload MediaOps::prepare(const ordered_json& args, qint64 maxPicturePixels) {
    using namespace ChatProtocol;
    // The server's own Field (request_fields.h) would hide the protocol's in a batch with it.
    namespace Field = ChatProtocol::Field;
    PreparedUpload out;
    out.kind = readKeyOr<QString>(args, Field::kKind, {});
    out.fileName = readKeyOr<QString>(args, Field::kFileName, {});
    const auto base64 = readKeyOr<QString>(args, Field::kUploadData, {});
    const QString& kind = out.kind;
    const bool known =
        kind == QLatin1String(MediaKind::kImage) || kind == QLatin1String(MediaKind::kSound) ||
        kind == QLatin1String(MediaKind::kVideo) || kind == QLatin1String(MediaKind::kSnapshot) ||
        kind == QLatin1String(MediaKind::kFile);
    if (!known) {
        out.refusal = OpReply::fail(ChatCode::kInvalidArgument);
        return out;
    }
    // Base64 carries 3 bytes in 4 characters: refuse what cannot fit before decoding it.
    if (base64.size() / 4 * 3 > kMaxUploadBytes + 3) {
        // The 3 spare bytes allow for padding: with a limit of 4 bytes, a 4-byte file arrives as 8
        // characters, which estimate to 6, and 6 is not above 4 + 3. The exact size is checked
        // after decoding.
        out.refusal = OpReply::fail(ChatCode::kTooLarge);
        return out;
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The strict option yields no value at the first bad character, so damaged text is refused
    // rather than stored as shortened bytes.
    if (!decoded) {
        out.refusal = OpReply::fail(ChatCode::kInvalidArgument);
        return out;
    }
    out.bytes = *decoded;
    if (out.bytes.size() > kMaxUploadBytes) {
        out.refusal = OpReply::fail(ChatCode::kTooLarge);
        return out;
    }
    // Empty data decodes without error, so it needs a refusal of its own.
    if (out.bytes.isEmpty()) {
        out.refusal = OpReply::fail(ChatCode::kFileFailed);
        return out;
    }
    // Only this kind gets a picture prepared; a snapshot goes on as plain bytes, and finish tells
    // the two apart by whether picture is set.
    if (kind == QLatin1String(MediaKind::kImage)) {
        // The size is read from the header first: a picture too large is never decoded.
        out.picture = MediaStore::preparePicture(out.bytes, maxPicturePixels, true);
        if (!out.picture)
            out.refusal = OpReply::fail(ChatCode::kFileFailed, ChatText::kUploadNotPicture);
    }
    return out;
}

OpReply MediaOps::finish(const OpCall& call, const PreparedUpload& upload) {
    using namespace ChatProtocol;
    namespace Field = ChatProtocol::Field;
    // Must come first: after a refusal the bytes may be missing or too large, and picture may be
    // unset for an image, which would then be stored as a plain file.
    if (upload.refusal) return *upload.refusal;
    if (upload.picture) {
        const QList<ImageVariant> variants = m_ctx.media().storePreparedWithVariants(
            call.userID, upload.bytes, upload.fileName, *upload.picture);
        if (variants.isEmpty())
            return OpReply::fail(ChatCode::kFileFailed, ChatText::kUploadNotPicture);
        ordered_json data = ordered_json::object();
        data[Field::kImageList] = encodeJson(variants);
        return OpReply::ok(std::move(data));
    }
    const auto stored = m_ctx.media().store(call.userID, upload.bytes, upload.fileName);
    if (!stored) return OpReply::fail(ChatCode::kFileFailed);
    ordered_json data = ordered_json::object();
    data[Field::kUuid] = stored->uuid.toStdString();
    data[Field::kUrl] = stored->url.toStdString();
    data[Field::kSize] = stored->size;
    data[Field::kWidth] = stored->width;
    data[Field::kHeight] = stored->height;
    return OpReply::ok(std::move(data));
}

OpReply MediaOps::upload(const OpCall& call) {
    return finish(call, prepare(call.args, m_ctx.media().maxPicturePixels()));
}

}  // namespace lumora::server
