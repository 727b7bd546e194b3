// The application's copy of the message-text cipher: same results as the kit's, its own cache.
#include "services_test_support.h"
#include "test_main.h"
#include "ui/utils/message_encryption.h"
#include "utils/message_encryption.h"

#include <QTemporaryDir>
#include <QTest>

namespace {
// Keys for these tests only.
const QString kKey = QStringLiteral("AAECAwQFBgcICQoLDA0ODw==");       // bytes 0..15
// A valid key that differs from the first, used to make cipher texts which the first key cannot
// decrypt.
const QString kOtherKey = QStringLiteral("EBESExQVFhcYGRobHB0eHw==");  // bytes 16..31

QString configWithKey(const QString& key) {
    return QStringLiteral("MESSAGE_TEXT_KEY=") + key + QStringLiteral("\n");
}
}  // namespace

// The two copies get their key separately: app::MessageEncryption from the loaded configuration,
// the kit's MessageEncryption through configure(). A test can therefore change one and leave the
// other alone.
class AppCipherTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test and every data row. It restores both keys, which some tests change,
    // and empties both caches, so that the counts checked below start at zero.
    void init();
    void bothCopiesDecryptTheSameOnceEach();
    void fullCacheIsEmptiedOnlyInItsOwnCopy();
    void notCipherTextComesBackUnchanged_data();
    void notCipherTextComesBackUnchanged();
    void withoutKeyTextComesBackUnchanged();
    void changedKeySettingIsPickedUp();
    void isEncrypted_data();
    void isEncrypted();

private:
    QTemporaryDir m_dir;
};

void AppCipherTest::init() {
    QVERIFY(services_test::loadConfig(m_dir, configWithKey(kKey)));
    QVERIFY(MessageEncryption::configure(kKey));
    MessageEncryption::clearCache();
    app::MessageEncryption::clearCache();
}

void AppCipherTest::bothCopiesDecryptTheSameOnceEach() {
    const QString cipher = MessageEncryption::encrypt(QStringLiteral("你好, Lumora")).value();
    QCOMPARE(app::MessageEncryption::decrypt(cipher), QStringLiteral("你好, Lumora"));
    // Neither encrypting with the kit's copy nor decrypting with the application's has added
    // anything to the kit's cache.
    QCOMPARE(MessageEncryption::cachedCount(), 0);
    QCOMPARE(app::MessageEncryption::cachedCount(), 1);
    QCOMPARE(MessageEncryption::decrypt(cipher), QStringLiteral("你好, Lumora"));
    QCOMPARE(MessageEncryption::cachedCount(), 1);
    QCOMPARE(app::MessageEncryption::cachedCount(), 1);
}

void AppCipherTest::fullCacheIsEmptiedOnlyInItsOwnCopy() {
    QStringList ciphers;
    // Runs up to and including the limit, which makes one text more than the cache holds. The last
    // one is thus new to a full cache.
    for (int i = 0; i <= app::MessageEncryption::kCacheLimit; ++i)
        ciphers << MessageEncryption::encrypt(QStringLiteral("text %1").arg(i)).value();

    // Gives the kit's cache a single entry, which must survive when the application's cache is
    // emptied.
    MessageEncryption::decrypt(ciphers.first());
    for (int i = 0; i < app::MessageEncryption::kCacheLimit; ++i)
        app::MessageEncryption::decrypt(ciphers[i]);
    QCOMPARE(app::MessageEncryption::cachedCount(), app::MessageEncryption::kCacheLimit);
    // The next result empties the full application cache first; the kit's keeps its entry.
    QCOMPARE(app::MessageEncryption::decrypt(ciphers.last()),
             QStringLiteral("text %1").arg(app::MessageEncryption::kCacheLimit));
    QCOMPARE(app::MessageEncryption::cachedCount(), 1);
    QCOMPARE(MessageEncryption::cachedCount(), 1);

    // And the other way round.
    for (int i = 0; i < app::MessageEncryption::kCacheLimit; ++i)
        MessageEncryption::decrypt(ciphers[i]);
    // The kit's cache already held the first text, so the loop filled it to the limit without
    // exceeding it. This extra text empties it and stays as the only entry.
    MessageEncryption::decrypt(ciphers.last());
    QCOMPARE(MessageEncryption::cachedCount(), 1);
    QCOMPARE(app::MessageEncryption::cachedCount(), 1);
}

void AppCipherTest::notCipherTextComesBackUnchanged_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("plain text") << QStringLiteral("hello there");
    QTest::newRow("empty") << QString();
    QTest::newRow("not Base64") << QStringLiteral("not base64 at all!!");
    // These 16 characters with one "=" stand for 11 bytes, so the form is right but the length
    // cannot be whole cipher blocks.
    QTest::newRow("Base64, not whole blocks") << QStringLiteral("aGVsbG8gd29ybGQ=");
    QTest::newRow("three padding characters") << QStringLiteral("AAAAAAAAAAAAAAAAAAAAA===");
    // This name and the next are only markers. The data function runs before init() has restored
    // the keys for this test, so the real texts are made in the test body.
    QTest::newRow("other key") << QStringLiteral("other-key");  // filled in below
    QTest::newRow("line break at the end") << QStringLiteral("line-break");
}

void AppCipherTest::notCipherTextComesBackUnchanged() {
    QFETCH(QString, text);
    if (text == QLatin1String("other-key")) {
        // Only the kit's copy changes its key, for this one encryption. The application's copy
        // keeps the first key and so meets a well-formed text that it cannot decrypt.
        QVERIFY(MessageEncryption::configure(kOtherKey));
        text = MessageEncryption::encrypt(QStringLiteral("secret")).value();
        QVERIFY(MessageEncryption::configure(kKey));
    } else if (text == QLatin1String("line-break")) {
        // A tolerant Base64 decoder would skip the line break and decrypt the rest; here the text
        // must be refused as a whole.
        text = MessageEncryption::encrypt(QStringLiteral("secret")).value() + QLatin1Char('\n');
    }
    QCOMPARE(app::MessageEncryption::decrypt(text), text);
    // A text handed back unchanged must not take up room in the cache.
    QCOMPARE(app::MessageEncryption::cachedCount(), 0);
}

void AppCipherTest::withoutKeyTextComesBackUnchanged() {
    const QString cipher = MessageEncryption::encrypt(QStringLiteral("secret")).value();
    // Tried first with an empty key, then with one of the wrong length. The kit's copy keeps its
    // valid key, so the cipher text itself is sound in both cases.
    QVERIFY(services_test::loadConfig(m_dir, QStringLiteral("MESSAGE_TEXT_KEY=\n")));
    QCOMPARE(app::MessageEncryption::decrypt(cipher), cipher);
    QVERIFY(services_test::loadConfig(m_dir, configWithKey(QStringLiteral("short"))));
    QCOMPARE(app::MessageEncryption::decrypt(cipher), cipher);
}

void AppCipherTest::changedKeySettingIsPickedUp() {
    const QString cipher = MessageEncryption::encrypt(QStringLiteral("first")).value();
    // Puts a result of the old key into the cache. Without it, the last check could not show that
    // a key change also discards cached results.
    QCOMPARE(app::MessageEncryption::decrypt(cipher), QStringLiteral("first"));

    // Loading the configuration is all the application's copy gets; it has to notice the new key
    // on its next call. The kit's copy must be told separately.
    QVERIFY(services_test::loadConfig(m_dir, configWithKey(kOtherKey)));
    QVERIFY(MessageEncryption::configure(kOtherKey));
    const QString second = MessageEncryption::encrypt(QStringLiteral("second")).value();
    QCOMPARE(app::MessageEncryption::decrypt(second), QStringLiteral("second"));
    // Results of the old key are gone with it.
    QCOMPARE(app::MessageEncryption::decrypt(cipher), cipher);
}

void AppCipherTest::isEncrypted_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("12 characters") << QStringLiteral("AAAAAAAAAAAA") << false;
    QTest::newRow("17 characters") << QStringLiteral("AAAAAAAAAAAAAAAAA") << false;
    QTest::newRow("16 characters") << QStringLiteral("AAAAAAAAAAAAAAAA") << true;
    QTest::newRow("padded") << QStringLiteral("AAAAAAAAAAAAAA==") << true;
    QTest::newRow("plus and slash") << QStringLiteral("ab+/cd+/ef+/gh+/") << true;
    QTest::newRow("padding in the middle") << QStringLiteral("AAAA==AAAAAAAAAA") << false;
    QTest::newRow("only padding") << QStringLiteral("================") << false;
    QTest::newRow("space") << QStringLiteral("AAAAAAAA AAAAAAA") << false;
    // The line break counts towards the length, so the character check has to catch it. A pattern
    // ending in "$" could let it through, since that also matches before a final line break.
    QTest::newRow("line break at the end") << QStringLiteral("AAAAAAAAAAAAAAAAAAA\n") << false;
    QTest::newRow("URL-safe alphabet") << QStringLiteral("AAAAAAAA-_AAAAAA") << false;
}

// Both copies must agree on every row, so a change to the rule in one has to be made in the other
// too.
void AppCipherTest::isEncrypted() {
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(app::MessageEncryption::isEncrypted(text), expected);
    QCOMPARE(MessageEncryption::isEncrypted(text), expected);
}

LUMORA_TEST_GUILESS_MAIN(AppCipherTest)
#include "tst_app_cipher.moc"
