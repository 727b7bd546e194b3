/*
 * Checks AES text encryption against fixed vectors in both directions, then its behaviour with
 * damaged cipher text, a wrong key and unusable keys. Some tests load an env file into
 * IMDemoConfig, which supplies the key for encrypt, decryptOrNull and configuredKey; others pass
 * key() straight to the WithKey functions. The loaded configuration is shared state, so a test
 * that relies on the configured key has to load its own file first.
 */
#include "config.h"
#include "test_env.h"
#include "test_main.h"
#include "utils/aes_utils.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray kKeyBase64 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";  // bytes 0..31

// Gives the raw bytes that the WithKey functions take, while loadKey gets the Base64 text as an
// env line.
QByteArray key() {
    return QByteArray::fromBase64(kKeyBase64);
}

}  // namespace

// Cipher texts below were made with `openssl enc -aes-256-ecb -K 000102...1f`, so they pin the
// mode, padding and Base64 form the server shares.
class TestAesUtils : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The SDK_APP_ID line keeps the file loadable even when keyLine holds no usable key, so a test
    // can tell a bad key from a failed load.
    bool loadKey(const QByteArray& keyLine) {
        return IMDemoConfig::loadFile(writeEnvFile(m_dir.filePath(QStringLiteral("aes.env")),
                                                   "SDK_APP_ID=1\n" + keyLine + "\n"));
    }

private Q_SLOTS:
    void matchesOpensslVectors_data() {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("cipher");
        // Empty text still yields one block of 16 padding bytes, or 24 Base64 characters, so it
        // differs from the empty string that encrypt returns on failure.
        QTest::newRow("empty") << ""
                               << "nzt1BJJvi9NuMRjpA6TNSg==";
        QTest::newRow("short") << "hello"
                               << "kWhEh8NMNFbrTpAc74hKHg==";
        QTest::newRow("full block adds a padding block")
            << "0123456789abcdef"
            << "2MlXWOM1PlMPpSvRDnO5hp87dQSSb4vTbjEY6QOkzUo=";
        // Five characters of three UTF-8 bytes make 15 bytes, and one padding byte completes the
        // block.
        QTest::newRow("chinese") << "你好，世界"
                                 << "OkCowCdqmQ5xeb/fDjBilg==";
        QTest::newRow("json envelope")
            << R"({"code":200,"message":"登录成功"})"
            << "/D5k5vgVQipkJTd8L1W5vE1Kbz9WrSmMKKRoht5GmH47NYY88zMpaFY/cLcnXSQF";
    }
    void matchesOpensslVectors() {
        QFETCH(QString, plain);
        QFETCH(QString, cipher);
        QVERIFY(loadKey("API_BODY_KEY=" + kKeyBase64));
        QCOMPARE(AesUtils::encrypt(plain), cipher);
        QCOMPARE(AesUtils::decryptOrNull(cipher), plain);
    }

    void decryptRefusesBrokenInput_data() {
        QTest::addColumn<QString>("cipher");
        QTest::newRow("empty") << "";
        QTest::newRow("not base64") << "%%%%";
        // Sixteen characters with two pad signs stand for 10 bytes, less than one 16-byte block.
        QTest::newRow("not whole blocks") << "AAECAwQFBgcICQ==";
        QTest::newRow("bad padding") << "2MlXWOM1PlMPpSvRDnO5hg==";
    }
    void decryptRefusesBrokenInput() {
        QFETCH(QString, cipher);
        QCOMPARE(AesUtils::decryptWithKey(cipher, key()), std::nullopt);
    }

    void decryptWithWrongKeyFails() {
        const QString cipher = AesUtils::encryptWithKey(QStringLiteral("{\"a\":1}"), key()).value();
        // A wrong key almost always breaks the padding; when it happens to pass, the text differs.
        const std::optional<QString> plain = AesUtils::decryptWithKey(cipher, QByteArray(32, 'x'));
        QVERIFY(!plain || *plain != QStringLiteral("{\"a\":1}"));
    }

    // Bytes that are not UTF-8 do not count as a failed decryption: the call still returns text,
    // not nullopt.
    void malformedUtf8BecomesReplacementCharacters() {
        // The plain bytes FF FE 61 62.
        QCOMPARE(AesUtils::decryptWithKey(QStringLiteral("3+/nuAPsBzmqMTnLko2lGg=="), key()),
                 QStringLiteral("\uFFFD\uFFFDab"));
    }

    void unusableKeyFailsBothWays_data() {
        QTest::addColumn<QByteArray>("keyLine");
        QTest::newRow("missing") << QByteArray("OTHER=1");
        QTest::newRow("empty") << QByteArray("API_BODY_KEY=");
        QTest::newRow("16 bytes") << QByteArray("API_BODY_KEY=AAECAwQFBgcICQoLDA0ODw==");
        QTest::newRow("not base64") << QByteArray("API_BODY_KEY=this is no key at all");
    }
    void unusableKeyFailsBothWays() {
        QFETCH(QByteArray, keyLine);
        QVERIFY(loadKey(keyLine));
        QVERIFY(!AesUtils::configuredKey());
        // Failure shows as an empty string from encrypt and as nullopt from decryptOrNull. The
        // cipher text is the "short" vector from above, so the key is what makes it fail.
        QCOMPARE(AesUtils::encrypt(QStringLiteral("x")), QString());
        QCOMPARE(AesUtils::decryptOrNull(QStringLiteral("kWhEh8NMNFbrTpAc74hKHg==")), std::nullopt);
    }

    void packagedKeysHaveTheRightSizes() {
        QVERIFY(IMDemoConfig::loadFile(IMDemoConfig::kPackagedFile));
        // In Base64, 32 bytes take 44 characters and 16 bytes take 24.
        QCOMPARE(IMDemoConfig::apiBodyKey().size(), 44);
        QVERIFY(AesUtils::configuredKey());
        QCOMPARE(IMDemoConfig::messageTextKey().size(), 24);
        QCOMPARE(QByteArray::fromBase64(IMDemoConfig::messageTextKey().toLatin1()).size(), 16);
        const QString text = QStringLiteral("{\"account\":\"13800000000\"}");
        QCOMPARE(AesUtils::decryptOrNull(AesUtils::encrypt(text)), text);
    }
};

LUMORA_TEST_GUILESS_MAIN(TestAesUtils)
#include "tst_aes_utils.moc"
