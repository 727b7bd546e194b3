/*
 * Turns a picked picture file into the address of an uploaded avatar. The run coroutine drives the
 * flow: pick yields a path, prepare turns that file into bytes plus a GIF flag, and upload posts
 * them and reads the address from the reply. Each of the last two steps reports failure as an
 * empty optional, so run needs the separate expired flag to tell a lost login from other upload
 * failures. The page is held through a QPointer and tested again after picking and after
 * uploading, because a widget can be deleted while the coroutine is suspended.
 */
#include "src/contact/avatar_upload.h"

#include "config.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_file_picker.h"
#include "utils/http_utils.h"
#include "utils/loading_overlay.h"
#include "utils/toast_utils.h"

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace {

// A default-constructed std::function tests as false, which is how pick knows that no replacement
// was set and opens the real dialog.
AvatarUpload::Picker& pickerAvatarUpload() {
    static AvatarUpload::Picker picker;
    return picker;
}

// Nothing means the file could not be opened. An empty file still gives a value, an empty array,
// and prepare depends on that difference.
std::optional<QByteArray> readAllAvatarUpload(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

}  // namespace

// The replacement stays for the rest of the process; passing an empty Picker brings the dialog
// back.
void AvatarUpload::setPickerForTests(Picker picker) {
    pickerAvatarUpload() = std::move(picker);
}

// Blocks until the dialog closes. A cancelled dialog gives an empty string, which run leaves as
// Outcome::Cancelled.
QString AvatarUpload::pick(QWidget* parent) {
    if (pickerAvatarUpload()) return pickerAvatarUpload()(parent);
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QFileDialog dialog(parent, QStringLiteral("选择图片"), pictures,
                       QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"));
    KIMUIKitFilePicker::useSystemFont(&dialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    KIMUIKitFilePicker::fitScreen(&dialog, parent);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

// Cutting at both separators makes the result independent of the platform: "C:\pics\Cat.GIF" is
// reduced to "Cat.GIF" and matches, while "my.gif/photo" is reduced to "photo" and does not.
bool AvatarUpload::hasGifName(const QString& path) {
    QString name = path.section(QLatin1Char('\\'), -1);
    name = name.section(QLatin1Char('/'), -1);
    return name.toLower().endsWith(QLatin1String(".gif"));
}

bool AvatarUpload::hasGifSignature(const QByteArray& bytes) {
    return bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a");
}

// Runs on a pool thread when called through cropInWorker, so it must stay with QImage and never
// touch widgets. Standard exceptions end here as an empty result, the same answer as for bytes
// that do not decode.
std::optional<QByteArray> AvatarUpload::cropToAvatar(const QByteArray& bytes,
                                                     const QString& workerLogLine) {
    try {
        // The format is recognised from the bytes, so a PNG saved under a ".gif" name still
        // decodes.
        QImage image = QImage::fromData(bytes);
        if (image.isNull()) return std::nullopt;
        // The shorter edge sets the square: 400 x 300 gives side 300, left 50, top 0. With 401 x
        // 300 the integer division still gives left 50, and the spare column is cut on the right.
        const int side = std::min(image.width(), image.height());
        const int left = (image.width() - side) / 2;
        const int top = (image.height() - side) / 2;
        const QImage square = image.copy(left, top, side, side);
        // The input is already square, so ignoring the aspect ratio distorts nothing. Smaller
        // pictures are enlarged: 50 x 50 also comes out at kSide.
        const QImage scaled =
            square.scaled(kSide, kSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        // JPEG stores no transparency, so the alpha channel is dropped before encoding.
        if (!scaled.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", kJpegQuality)) {
            qDebug().noquote() << workerLogLine + QStringLiteral("JPEG encoding failed");
            return std::nullopt;
        }
        return QByteArray(out.constData(), out.size());
    } catch (const std::exception& error) {
        qDebug().noquote() << workerLogLine + QString::fromUtf8(error.what());
        return std::nullopt;
    }
}

// Takes its arguments by value so they outlive the caller's temporaries. The awaiting thread's
// event loop keeps running while the crop is done on the global thread pool.
QCoro::Task<std::optional<QByteArray>> AvatarUpload::cropInWorker(QByteArray bytes,
                                                                  QString workerLogLine) {
    // GCC 12: named locals before co_await (see README, Contributing)
    QFuture<std::optional<QByteArray>> work =
        QtConcurrent::run(&AvatarUpload::cropToAvatar, std::move(bytes), std::move(workerLogLine));
    std::optional<QByteArray> result = co_await work;
    co_return result;
}

// For example, "avatar_", false and 1700000000000 give "avatar_1700000000000.jpg".
QString AvatarUpload::fileName(const QString& prefix, bool isGif, qint64 nowMs) {
    return prefix + QString::number(nowMs) +
           (isGif ? QStringLiteral(".gif") : QStringLiteral(".jpg"));
}

// There are two kinds of failure: a refused or incomplete reply gives nothing, while an image_url
// of the wrong JSON type throws. The caller has to catch the latter, as upload does.
std::optional<QString> AvatarUpload::addressOf(const ServerReply& reply, bool addScheme) {
    const std::optional<qint64> code = reply.code();
    if (!code || (*code != 200 && *code != 0)) return std::nullopt;
    const auto data = reply.body.find("data");
    if (data == reply.body.end() || !data->is_object()) return std::nullopt;
    const auto url = data->find("image_url");
    if (url == data->end() || url->is_null()) return std::nullopt;
    if (!url->is_string()) throw std::runtime_error("image_url is not a text");
    QString address = QString::fromStdString(url->get<std::string>());
    if (address.isEmpty()) return std::nullopt;
    // The prefix "http" also covers "https", so complete addresses pass through unchanged and only
    // a bare host and path gains the scheme.
    if (addScheme && !address.startsWith(QLatin1String("http"))) {
        address = QStringLiteral("https://") + address;
    }
    return address;
}

// Either the code in the reply's body or the HTTP status is enough. A missing code compares
// unequal to 401, and a missing status counts as 0.
bool AvatarUpload::isExpired(const ServerReply& reply) {
    return reply.code() == 401 || reply.statusCode.value_or(0) == 401;
}

// A GIF skips the crop because the JPEG made there holds a single still picture and would lose the
// animation.
QCoro::Task<std::optional<AvatarUpload::Prepared>> AvatarUpload::prepare(QString path,
                                                                         Settings settings) {
    if (hasGifName(path)) {
        // Checked before reading, so an oversized file is never loaded. Exactly 3145728 bytes
        // still passes. The limit goes by the name alone, so it also applies to other pictures
        // called ".gif".
        const qint64 size = QFileInfo(path).size();
        if (size > kMaxGifBytes) {
            ToastUtils::toast(QStringLiteral("动图过大，请选择3MB以内的图片"),
                              ToastIcon::errorOutline);
            co_return std::nullopt;
        }
        const std::optional<QByteArray> bytes = readAllAvatarUpload(path);
        // Only a real GIF goes unchanged; any other picture under that name is cropped.
        if (bytes && hasGifSignature(*bytes)) co_return Prepared{*bytes, true};
    }
    // Also reached by a ".gif" name whose file could not be read or held something else; the
    // failure is then reported here.
    const std::optional<QByteArray> bytes = readAllAvatarUpload(path);
    if (!bytes) {
        qDebug().noquote() << QStringLiteral("图片裁剪异常: ") + QStringLiteral("cannot read ") +
                                  path;
        ToastUtils::toast(kProcessFailedText, ToastIcon::errorOutline);
        co_return std::nullopt;
    }
    // The worker gets its own copy, which leaves bytes available for the fallback below.
    std::optional<QByteArray> cropped = co_await cropInWorker(*bytes, settings.workerLogLine);
    if (cropped) co_return Prepared{*cropped, false};
    // The group pages end here, silently: the picture was read, it only could not be decoded.
    if (!settings.fallBackToOriginal) co_return std::nullopt;
    // The own account page sends the file as it is; the server judges what it holds.
    qDebug().noquote() << QStringLiteral("裁剪失败，尝试使用原图");
    // Here the limit itself is refused: 5242880 bytes is already too large, unlike the GIF check
    // above.
    if (bytes->size() >= kMaxOriginalBytes) {
        ToastUtils::toast(QStringLiteral("图片过大，请选择5MB以内的图片"), ToastIcon::errorOutline);
        co_return std::nullopt;
    }
    // An empty file fails to decode too and would otherwise reach the server as an empty upload.
    if (bytes->isEmpty()) {
        ToastUtils::toast(kProcessFailedText, ToastIcon::errorOutline);
        co_return std::nullopt;
    }
    co_return Prepared{*bytes, false};
}

// Standard exceptions from the request or from addressOf are logged and become an empty result, so
// the caller can always go on to close its overlay after one.
QCoro::Task<std::optional<QString>> AvatarUpload::upload(Prepared prepared, Settings settings,
                                                         bool* expired) {
    try {
        MultipartForm form;
        MultipartField image;
        image.name = QStringLiteral("image");
        image.value = prepared.bytes;
        image.fileName =
            fileName(settings.fileNamePrefix, prepared.isGif, QDateTime::currentMSecsSinceEpoch());
        image.contentType =
            prepared.isGif ? QStringLiteral("image/gif") : QStringLiteral("image/jpeg");
        MultipartField folder;
        folder.name = QStringLiteral("folder");
        folder.value = QByteArrayLiteral("avatars");
        form.fields = {image, folder};
        AppRequestOptions options;
        options.data = std::move(form);
        options.isEncrypt = false;
        options.isWithToken = true;
        const QString base = IMDemoConfig::appApiBase();
        const ServerReply reply =
            co_await appRequest(base, QStringLiteral("POST"), kUploadPath, std::move(options));
        qDebug().noquote() << QStringLiteral("OSS Response: ") +
                                  QString::fromStdString(reply.body.dump());
        // Tested before the address is read: addressOf would give nothing for a 401 body code as
        // well, and the reason would be lost.
        if (isExpired(reply)) {
            if (expired) *expired = true;
            co_return std::nullopt;
        }
        // This first parse, without the scheme, serves the log only; the one below gives the
        // result.
        if (const std::optional<QString> parsed = addressOf(reply, false))
            qDebug().noquote() << QStringLiteral("Parsed Image URL: ") + *parsed;
        const std::optional<QString> address = addressOf(reply, settings.addScheme);
        if (address) qDebug().noquote() << QStringLiteral("Final Avatar URL: ") + *address;
        co_return address;
    } catch (const std::exception& error) {
        qDebug().noquote() << failureLine(QStringLiteral("上传图片异常: "), error);
    }
    co_return std::nullopt;
}

// The outcome starts as Cancelled and stays so when the page disappears, even if the upload itself
// succeeded.
QCoro::Task<AvatarUpload::Result> AvatarUpload::run(QPointer<QWidget> page, Settings settings) {
    Result result;
    if (!page) co_return result;
    const QString path = pick(page);
    if (path.isEmpty() || !page) co_return result;
    const std::optional<Prepared> prepared = co_await prepare(path, settings);
    // The outcome is recorded without a notice, since prepare has already shown one where it wants
    // one.
    if (!prepared) {
        result.outcome = Outcome::Refused;
        co_return result;
    }
    if (!page) co_return result;
    LoadingOverlay::show(QStringLiteral("上传中..."));
    // Lives in this coroutine's frame, so the pointer given to upload stays valid while both are
    // suspended.
    bool expired = false;
    const std::optional<QString> address = co_await upload(*prepared, settings, &expired);
    // Must come before the page check; otherwise a page closed during the upload would leave the
    // overlay standing.
    LoadingOverlay::dismiss();
    if (!page) co_return result;
    if (address) {
        result.outcome = Outcome::Uploaded;
        result.address = *address;
    } else if (expired) {
        // The expiry notice stays: it is the reason the upload gave nothing.
        ToastUtils::toast(kExpiredText, ToastIcon::errorOutline);
        result.outcome = Outcome::Expired;
    } else {
        ToastUtils::toast(settings.uploadNothingText, ToastIcon::errorOutline);
        result.outcome = Outcome::UploadFailed;
    }
    co_return result;
}

// Through the reference to a polymorphic base, typeid yields the thrown type, such as
// std::runtime_error, rather than std::exception.
QString AvatarUpload::failureLine(const QString& prefix, const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = -1;
    // The demangler allocates its result with malloc, hence std::free as the deleter. If it fails,
    // the raw type name is printed.
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    const char* type = status == 0 && readable ? readable.get() : mangled;
    return prefix + QString::fromUtf8(error.what()) + QLatin1Char('\n') + QString::fromUtf8(type);
}

void AvatarUpload::endBroken(const QString& logLine, const QString& notice) {
    qDebug().noquote() << logLine;
    LoadingOverlay::dismiss();
    ToastUtils::toast(notice, ToastIcon::errorOutline);
}
