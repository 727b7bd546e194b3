// Replies of the application server as the REST client reads them: JSON or not, encrypted or
// not, with a success or a failure status. The result is always an object.
#include "config.h"
#include "utils/aes_utils.h"
#include "utils/http_utils.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <cstdint>
#include <cstdlib>

// A body key for the encrypted replies (bytes 0..31), from a configuration of its own. The
// client logs every reply it cannot read, which at thousands of inputs a second is all the run
// would do.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QLoggingCategory::setFilterRules(QStringLiteral("lumora.app.http=false\nlumora.app.aes=false"));
    const QString path = QDir::temp().filePath(QStringLiteral("lumora-fuzz-rest-reply.env"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    file.write("SDK_APP_ID=1\nAPI_BODY_KEY=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n");
    file.close();
    if (!IMDemoConfig::loadFile(path) || !AesUtils::configuredKey()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the status and whether the body is marked encrypted.
    const int status = data[0] & 1 ? 200 : 500;
    const bool encrypted = data[0] & 2;
    const QByteArray body =
        QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    QList<std::pair<QByteArray, QByteArray>> headers;
    if (encrypted) headers.append({QByteArray("x-encrypted"), QByteArray("1")});
    const ServerReply reply = HttpUtils::readReply(status, QStringLiteral("OK"), headers, body);
    if (!reply.body.is_object()) std::abort();
    (void)reply.code();
    (void)reply.message();
    (void)reply.data();
    if (data[0] & 4) {
        // Also as the cipher text of an encrypted reply that decrypts.
        const QString cipher = AesUtils::encrypt(QString::fromUtf8(body));
        (void)HttpUtils::readReply(status, {}, {{"X-Encrypted", "1"}}, cipher.toUtf8());
    }
    return 0;
}
