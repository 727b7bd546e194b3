#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

struct ServerReply;

// The avatar picture flow of the own account page and the two group pages: pick a picture, keep a
// GIF as it is, turn any other picture into a centred 130 x 130 JPEG in a background worker, and
// upload it to the application server's image store, which answers with the picture's address.
class AvatarUpload {
public:
    static constexpr qint64 kMaxGifBytes = 3 * 1024 * 1024;
    static constexpr qint64 kMaxOriginalBytes = 5 * 1024 * 1024;
    static constexpr int kSide = 130;
    static constexpr int kJpegQuality = 90;
    static inline const QString kUploadPath = QStringLiteral("/api/v1/oss/upload-image");
    static inline const QString kProcessFailedText = QStringLiteral("图片处理失败");
    static inline const QString kExpiredText = QStringLiteral("登录已过期,请重新登录");

    // What differs between the pages.
    struct Settings {
        QString fileNamePrefix = QStringLiteral("avatar_");
        // The own account page falls back to the uncropped picture when the crop gave nothing.
        bool fallBackToOriginal = false;
        // An address without "http" at its start gets "https://" in front.
        bool addScheme = true;
        QString workerLogLine = QStringLiteral("Isolate 图片处理异常: ");
        QString uploadNothingText = QStringLiteral("图片上传失败");
    };

    struct Prepared {
        QByteArray bytes;
        bool isGif = false;
    };

    // How the flow ended, for the page to say so.
    enum class Outcome { Cancelled, Refused, UploadFailed, Expired, Uploaded };
    struct Result {
        Outcome outcome = Outcome::Cancelled;
        QString address;  // Uploaded only
    };

    // The picker the pages open (the system's file dialog); tests put their own in.
    using Picker = std::function<QString(QWidget* parent)>;
    static void setPickerForTests(Picker picker);
    static QString pick(QWidget* parent);

    // A name ending in ".gif", in any case (the part after the last backslash or slash).
    static bool hasGifName(const QString& path);
    // The bytes start with a GIF signature.
    static bool hasGifSignature(const QByteArray& bytes);
    // The worker body: the centred square of the decoded picture at 130 x 130, as JPEG of quality
    // 90; nothing when the bytes are no picture.
    static std::optional<QByteArray> cropToAvatar(const QByteArray& bytes,
                                                  const QString& workerLogLine = {});
    // The same on a background thread.
    static QCoro::Task<std::optional<QByteArray>> cropInWorker(QByteArray bytes,
                                                               QString workerLogLine);
    // The upload file name: prefix, milliseconds since the epoch, ".gif" or ".jpg".
    static QString fileName(const QString& prefix, bool isGif, qint64 nowMs);
    // The address an upload reply gives (code 200 or 0 and a non-empty data.image_url).
    static std::optional<QString> addressOf(const ServerReply& reply, bool addScheme);
    static bool isExpired(const ServerReply& reply);

    // Reads and prepares the picked file; shows the notices of a refused picture. Nothing when the
    // picture is refused (the page then ends its flow).
    static QCoro::Task<std::optional<Prepared>> prepare(QString path, Settings settings);
    // Uploads the prepared bytes; the address, or nothing (with `expired` set on a 401).
    static QCoro::Task<std::optional<QString>> upload(Prepared prepared, Settings settings,
                                                      bool* expired = nullptr);

    // The whole flow for `page`: pick, prepare, the loading overlay with "上传中...", upload.
    // Stops silently when the page goes; the page shows the outcome's notice itself, and the
    // overlay is dismissed before this returns.
    static QCoro::Task<Result> run(QPointer<QWidget> page, Settings settings);
    // A page's flow broke unexpectedly: its console line, the overlay closed, its error notice.
    static void endBroken(const QString& logLine, const QString& notice);
    // The console line of an unexpected failure: `prefix`, the error, a line break and where it
    // came from. C++ keeps no stack with an exception: its type stands in for it.
    static QString failureLine(const QString& prefix, const std::exception& error);
};
