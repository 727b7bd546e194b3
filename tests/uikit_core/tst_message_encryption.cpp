/*
 * Checks MessageEncryption, which turns text into padded AES-128-ECB blocks written as Base64. The
 * key and the cache of decrypted texts are state shared by its calls, so init() sets kKey again
 * before each test, and tests that count cache entries first clear the cache or change the key.
 * Fixed vectors and round trips cover good input. The rest covers refused keys, undecryptable
 * texts, which come back unchanged, and the batch calls, which leave the cache alone.
 */
#include "test_await.h"
#include "test_main.h"
#include "ui/utils/message_encryption.h"

#include <QtTest>
#include <qcoro/qcorotask.h>

namespace {

// Key bytes 00 01 .. 0f. The expected cipher texts below were made with
//   printf '%s' "<text>" | openssl enc -aes-128-ecb -K 000102030405060708090a0b0c0d0e0f -base64 -A
const QString kKey = QStringLiteral("AAECAwQFBgcICQoLDA0ODw==");
// Key bytes 00 11 22 .. ff.
const QString kOtherKey = QStringLiteral("ABEiM0RVZneImaq7zN3u/w==");
// "x" under kOtherKey (openssl as above with that key); under kKey its padding is bad.
const QString kOtherKeyCipher = QStringLiteral("sCoVTP/Wrt1W4WdPZO3xUA==");
// "hello" under kKey: five bytes padded to one 16-byte block, 24 characters in Base64. Tests with
// another key or none use it as a text that would decrypt if kKey were still in force.
const QString kHelloCipher = QStringLiteral("XYdJ4q91MbK/ZmHp5drwEg==");

}  // namespace

class TestMessageEncryption : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs init() before each test function and data row, so a test may leave another key
    // or none behind.
    void init() { QVERIFY(MessageEncryption::configure(kKey)); }

    void knownVectors_data() {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("cipher");
        QTest::newRow("short ascii") << "hello" << kHelloCipher;
        // A whole block of input gets a full block of padding.
        QTest::newRow("exactly one block") << "0123456789abcdef"
                                           << "KBVnqy9M8Nc9MZgiW4uDk5VPZPLk6G6e7oLSAhZoSJk=";
        // Encrypted as UTF-8: 9 bytes for the three Chinese characters, 7 for "Lumora " and 4 for
        // the emoji make 20, so two blocks and 44 characters.
        QTest::newRow("chinese and emoji")
            << QStringLiteral("你好，Lumora 👋") << "WVn9gKTn6Emf+0ZRaq0h0WlM/MAfIr3nmkna9lb8UaA=";
        QTest::newRow("empty") << ""
                               << "lU9k8uTobp7ugtICFmhImQ==";
    }
    void knownVectors() {
        QFETCH(QString, plain);
        QFETCH(QString, cipher);
        const auto encrypted = MessageEncryption::encrypt(plain);
        QVERIFY(encrypted.has_value());
        // ECB has no initialisation vector, so one text and key give one cipher text, which a
        // fixed string can check.
        QCOMPARE(*encrypted, cipher);
        QCOMPARE(MessageEncryption::decrypt(cipher), plain);
        QVERIFY(MessageEncryption::isEncrypted(cipher));
    }

    void roundTrip_data() {
        QTest::addColumn<QString>("plain");
        QTest::newRow("line breaks") << "first\nsecond\r\nthird";
        QTest::newRow("supplementary planes") << QStringLiteral("😀👍🏽🇨🇳 𠀀");
        QTest::newRow("long") << QString(5000, QChar(u'长'));
        // Plain text that already has the form of a cipher text: one decrypt() must undo one
        // encrypt() and stop there.
        QTest::newRow("looks like base64") << "QUJDREVGR0hJSktMTU5PUA==";
    }
    void roundTrip() {
        QFETCH(QString, plain);
        const auto encrypted = MessageEncryption::encrypt(plain);
        QVERIFY(encrypted.has_value());
        QVERIFY(MessageEncryption::isEncrypted(*encrypted));
        QCOMPARE(encrypted->size() % 4, 0);
        // The smallest result is one 16-byte block, which Base64 writes as 24 characters.
        QVERIFY(encrypted->size() >= 24);
        QCOMPARE(MessageEncryption::decrypt(*encrypted), plain);
    }

    // A usable key is 24 characters of standard Base64 that decode to 16 bytes. The rows miss this
    // by length, by decoded size or by a foreign character.
    void malformedKeyIsRefused_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("empty") << "";
        QTest::newRow("23 characters") << "AAECAwQFBgcICQoLDA0ODw=";
        QTest::newRow("25 characters") << "AAECAwQFBgcICQoLDA0ODw===";
        // The length fits, but without padding 24 characters decode to 24 / 4 * 3 = 18 bytes.
        QTest::newRow("18 bytes") << "AAECAwQFBgcICQoLDA0ODw8P";
        QTest::newRow("not base64") << "AAECAwQFBgcICQoLDA0OD!==";
        // Still 24 characters long. QByteArray::fromBase64 skips foreign characters by default, so
        // a length check alone would not catch the blank.
        QTest::newRow("inner blank") << "AAECAwQFBgc ICQoLDA0ODw=";
        QTest::newRow("url alphabet") << "AAECAwQFBgcICQoLDA0OD_==";
    }
    void malformedKeyIsRefused() {
        QFETCH(QString, key);
        QVERIFY(!MessageEncryption::configure(key));
        // init() had just set a good key, so a refused key also puts the old one out of force.
        QVERIFY(!MessageEncryption::isConfigured());
    }

    // A text meant to be encrypted must never leave in the clear: without a usable key there is
    // no wire form at all.
    void encryptWithoutKeyFails() {
        QVERIFY(!MessageEncryption::configure(QStringLiteral("not a key")));
        QCOMPARE(MessageEncryption::encrypt(QStringLiteral("secret words")), std::nullopt);
        QCOMPARE(MessageEncryption::decrypt(kHelloCipher), kHelloCipher);
        QCOMPARE(MessageEncryption::batchDecrypt({kHelloCipher}), QStringList{kHelloCipher});
    }

    // The form is a length divisible by 4, standard Base64 characters and padding at the end only.
    // The block size plays no part: 16 A decode to 12 bytes and still pass.
    void isEncryptedTestsFormOnly_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("16 A") << QString(16, u'A') << true;
        QTest::newRow("15 A") << QString(15, u'A') << false;
        QTest::newRow("17 A") << QString(17, u'A') << false;
        QTest::newRow("20 A") << QString(20, u'A') << true;
        QTest::newRow("blank inside") << "AAAAAAA AAAAAAAA" << false;
        QTest::newRow("minus inside") << "AAAAAAA-AAAAAAAA" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("padded") << "AAAAAAAAAAAAAA==" << true;
        QTest::newRow("only padding") << QString(16, u'=') << false;
        QTest::newRow("padding inside") << "AAAAAAA=AAAAAAAA" << false;
        // Sixteen characters in all, so the length fits; a pattern ending in $ could match before
        // the final line break.
        QTest::newRow("trailing line break") << QString(15, u'A') + u'\n' << false;
        QTest::newRow("chinese") << QStringLiteral("这是一段普通的中文文本内容不是密文") << false;
    }
    void isEncryptedTestsFormOnly() {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(MessageEncryption::isEncrypted(text), expected);
    }

    void failedDecryptReturnsInputAndCachesNothing_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("16 A: twelve bytes, no whole block") << QString(16, u'A');
        QTest::newRow("plain text") << "hello world";
        QTest::newRow("other key") << kOtherKeyCipher;
        QTest::newRow("missing padding") << "XYdJ4q91MbK/ZmHp5drwEg";
        QTest::newRow("empty") << "";
    }
    void failedDecryptReturnsInputAndCachesNothing() {
        QFETCH(QString, text);
        // Entries left by an earlier test would spoil the count below.
        MessageEncryption::clearCache();
        QCOMPARE(MessageEncryption::decrypt(text), text);
        QCOMPARE(MessageEncryption::cachedCount(), 0);
    }

    void cacheIsClearedWhenFull() {
        MessageEncryption::clearCache();
        QStringList ciphers;
        for (int i = 0; i < 1000; ++i) {
            // The dereference relies on the key from init(), since encrypt() gives std::nullopt
            // without one.
            ciphers.append(*MessageEncryption::encrypt(QString::number(i)));
            QCOMPARE(MessageEncryption::decrypt(ciphers.last()), QString::number(i));
        }
        QCOMPARE(MessageEncryption::cachedCount(), 1000);
        // A hit is served from the cache: the full cache is not cleared by it.
        QCOMPARE(MessageEncryption::decrypt(ciphers.at(500)), QStringLiteral("500"));
        QCOMPARE(MessageEncryption::cachedCount(), 1000);
        // A new entry into a full cache empties it first.
        QCOMPARE(MessageEncryption::decrypt(kHelloCipher), QStringLiteral("hello"));
        QCOMPARE(MessageEncryption::cachedCount(), 1);
    }

    void newKeyDropsCachedTexts() {
        // Puts "hello" into the cache. If the entry outlived the key change, the later decrypt of
        // the same cipher text would still answer "hello".
        QCOMPARE(MessageEncryption::decrypt(kHelloCipher), QStringLiteral("hello"));
        QVERIFY(MessageEncryption::configure(kOtherKey));
        QCOMPARE(MessageEncryption::cachedCount(), 0);
        QCOMPARE(MessageEncryption::decrypt(kHelloCipher), kHelloCipher);
        QCOMPARE(MessageEncryption::decrypt(kOtherKeyCipher), QStringLiteral("x"));
    }

    void batchChangesOnlyCipherTexts() {
        // The output keeps the length and order of the input, and an entry that cannot be
        // decrypted stays in place without stopping the rest.
        const QStringList input = {kHelloCipher,
                                   QStringLiteral("plain words"),
                                   QString(),
                                   QString(16, u'A'),
                                   QStringLiteral("short"),
                                   kOtherKeyCipher,
                                   QStringLiteral("KBVnqy9M8Nc9MZgiW4uDk5VPZPLk6G6e7oLSAhZoSJk=")};
        const QStringList expected = {QStringLiteral("hello"),
                                      QStringLiteral("plain words"),
                                      QString(),
                                      QString(16, u'A'),
                                      QStringLiteral("short"),
                                      kOtherKeyCipher,
                                      QStringLiteral("0123456789abcdef")};
        QCOMPARE(MessageEncryption::batchDecrypt(input), expected);
        // The worker entry never touches the UI thread's cache.
        MessageEncryption::clearCache();
        MessageEncryption::batchDecrypt(input);
        QCOMPARE(MessageEncryption::cachedCount(), 0);
    }

    void batchWithUnusableKeyReturnsInput() {
        const QStringList input = {kHelloCipher, QStringLiteral("x")};
        // The key argument replaces the configured one. kKey would turn the first entry into
        // "hello", so the unchanged list shows there is no fallback to it.
        QCOMPARE(MessageEncryption::batchDecrypt(input, QStringLiteral("broken")), input);
        QCOMPARE(MessageEncryption::batchDecrypt(input, kOtherKey), input);
    }

    void batchAsyncRunsOnWorker() {
        QStringList page;
        QStringList expected;
        for (int i = 0; i < 20; ++i) {
            expected.append(QStringLiteral("第%1条").arg(i));
            page.append(*MessageEncryption::encrypt(expected.last()));
        }
        page.append(QStringLiteral("plain"));
        expected.append(QStringLiteral("plain"));
        QCOMPARE(await(MessageEncryption::batchDecryptAsync(page)), expected);
    }

    // A job started without a key hands its page back unchanged.
    void batchAsyncWithoutKeyReturnsInput() {
        // An empty key is refused, which drops the key set by init().
        MessageEncryption::configure(QString());
        const QStringList page = {kHelloCipher};
        QCOMPARE(await(MessageEncryption::batchDecryptAsync(page)), page);
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output must be included below it.
LUMORA_TEST_GUILESS_MAIN(TestMessageEncryption)
#include "tst_message_encryption.moc"
