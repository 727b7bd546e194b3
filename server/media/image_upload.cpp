/*
 * Handles picture uploads in two stages. The route handler checks the multipart form, the folder,
 * the signature and the size on the serving side and answers at once with a failure when one of
 * them is wrong. What passes is decoded on the media store's worker pool, and a continuation then
 * stores the original bytes and replies with their URL. The handler returns a future in either
 * case, so a refusal is wrapped as one that is already finished.
 */
#include "image_upload.h"

#include "http/multipart_form.h"
#include "http/rest_server.h"
#include "media/media_store.h"
#include "server_config.h"

#include <QtConcurrent>

namespace lumora::server {

namespace {

constexpr qint64 kMaxGifBytes = 3 * 1024 * 1024;
constexpr qint64 kMaxPictureBytes = 5 * 1024 * 1024;
const QString kAvatarFolder = QStringLiteral("avatars");

}  // namespace

void registerImageUpload(RestServer& server, MediaStore& media, const ServerConfig& config) {
    RouteOptions options;
    options.auth = RouteAuth::Required;
    options.body = RouteBody::Raw;
    options.maxBodyBytes = config.maxUploadRequestBytes;
    server.addDeferredRoute(
        QStringLiteral("/api/v1/oss/upload-image"), options,
        [&media, &server](const RestRequest& request) -> QFuture<RestReply> {
            const auto refuse = [](int status, const QString& message) {
                return QtFuture::makeReadyFuture(RestReply::failure(status, message));
            };
            const auto parts = MultipartForm::parse(request.contentType, request.rawBody);
            if (!parts) return refuse(400, QStringLiteral("上传内容格式错误"));
            const MultipartPart* image = nullptr;
            QString folder = kAvatarFolder;
            // The first "image" part is taken and later ones are ignored, while a repeated
            // "folder" overrides the earlier one. A form without a folder keeps the default and
            // passes the check below.
            for (const MultipartPart& part : *parts) {
                if (part.name == QLatin1String("image") && !image) image = &part;
                if (part.name == QLatin1String("folder"))
                    folder = QString::fromUtf8(part.data).trimmed();
            }
            if (folder != kAvatarFolder) return refuse(400, QStringLiteral("上传目录不允许"));
            if (!image || !image->fileName || image->data.isEmpty())
                return refuse(400, QStringLiteral("请选择要上传的图片"));

            // The bytes decide what the file is; the name and type the client sent do not.
            const QByteArray type = MediaStore::imageTypeFromSignature(image->data);
            if (type != "image/jpeg" && type != "image/png" && type != "image/gif" &&
                type != "image/webp") {
                return refuse(400, QStringLiteral("仅支持JPEG、PNG、GIF或WebP图片"));
            }
            // The tighter GIF limit goes first so that it gets its own message: a 4 MB GIF stops
            // here, while a 4 MB PNG passes both checks. A file of exactly the limit is accepted.
            if (type == "image/gif" && image->data.size() > kMaxGifBytes)
                return refuse(413, QStringLiteral("GIF图片不能超过3MB"));
            if (image->data.size() > kMaxPictureBytes)
                return refuse(413, QStringLiteral("图片不能超过5MB"));

            // Decoded away from the serving thread, after its size was read from its header;
            // the stored name is random, the client's name only lends its readable stem.
            const QByteArray data = image->data;
            const QString fileName = *image->fileName;
            const QString owner = request.user->chatID;
            const qint64 maxPixels = media.maxPicturePixels();
            return QtConcurrent::run(media.workers(),
                                     [data, maxPixels] {
                                         return MediaStore::preparePicture(data, maxPixels, false);
                                     })
                .then(&server, [&media, data, fileName,
                                owner](const std::optional<PreparedPicture>& picture) {
                    // No prepared picture means that decoding was refused, and then nothing is
                    // written.
                    const auto stored =
                        picture ? media.storePreparedImage(owner, data, fileName, *picture)
                                : std::nullopt;
                    if (!stored)
                        return RestReply::failure(400, QStringLiteral("图片已损坏，无法识别"));
                    nlohmann::ordered_json reply;
                    reply["image_url"] = stored->url.toStdString();
                    return RestReply::ok(QStringLiteral("上传成功"), std::move(reply));
                });
        });
}

}  // namespace lumora::server
