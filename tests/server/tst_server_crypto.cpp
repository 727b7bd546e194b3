/*
 * Checks the server's cryptographic helpers and its account normalisation against published test
 * vectors, round trips and tables of damaged input. Qt Test drives it: where a slot has a partner
 * ending in _data, the partner fills a table first and the slot then runs once per row, fetching
 * its columns by name. The slots share no state beyond the constants at the top and build their
 * own ciphers, secrets and records, so they can run alone or in another order. Refusal shows as an
 * empty optional, or as false from the password check.
 */
#include "auth/account_identity.h"
#include "auth/crypto_util.h"
#include "auth/password_hasher.h"
#include "auth/user_sig.h"
#include "http/body_cipher.h"
#include "test_main.h"

#include <QtTest>

using namespace lumora::server;

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so a mistyped vector comes out
// shorter or shifted instead of failing here; the comparison that uses it is what shows the slip.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// Base64 with - and _ in place of + and /, and no trailing =. The hand-made userSig tokens below
// encode both payload and MAC this way.
constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// Key 00 01 02 ... 1f, as the installation setting would carry it.
const QString kSequentialKey = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");

}  // namespace

class TestServerCrypto : public QObject {
    Q_OBJECT

private slots:
    void cipherMatchesAesKnownAnswers();
    void cipherBase64MatchesOpenSsl_data();
    void cipherBase64MatchesOpenSsl();
    void cipherRoundTrip_data();
    void cipherRoundTrip();
    void cipherRefusesBadInput_data();
    void cipherRefusesBadInput();
    void keySetting_data();
    void keySetting();

    void userSigRoundTrip();
    void userSigKeepsAnyExpiry_data();
    void userSigKeepsAnyExpiry();
    void userSigRefusesTampering_data();
    void userSigRefusesTampering();

    void pbkdf2KnownAnswers_data();
    void pbkdf2KnownAnswers();
    void passwordHashes();
    void passwordHashRefusesDamagedRecords_data();
    void passwordHashRefusesDamagedRecords();

    void accountNormalisation_data();
    void accountNormalisation();
};

// Uses raw key bytes and the binary interface, so a failure here points at the AES step or the
// padding and not at base64.
void TestServerCrypto::cipherMatchesAesKnownAnswers() {
    // NIST SP 800-38A, F.1.5 ECB-AES256.Encrypt: four blocks, then our PKCS#7 block.
    const BodyCipher cipher(
        hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"));
    const QByteArray plain =
        hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
            "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const QByteArray expected =
        hex("f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
            "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7");
    const QByteArray encrypted = cipher.encrypt(plain);
    QCOMPARE(encrypted.size(), plain.size() + 16);  // a whole padding block for aligned input
    // The published vector covers the four data blocks only. The encrypted text is 64 + 16 = 80
    // bytes, so the last block is left out of this comparison and is checked by the decryption
    // below.
    QCOMPARE(encrypted.left(64).toHex(), expected.toHex());
    // A failed decryption becomes an empty array, which cannot equal the 64-byte plain text.
    // Comparing hex keeps a failure message readable.
    QCOMPARE(cipher.decrypt(encrypted).value_or(QByteArray()).toHex(), plain.toHex());
}

void TestServerCrypto::cipherBase64MatchesOpenSsl_data() {
    QTest::addColumn<QByteArray>("plain");
    // The JSON row is 20 bytes in UTF-8, as the two Chinese characters take three bytes each.
    // Twelve bytes of padding make 32, which is 44 characters of base64.
    QTest::addColumn<QByteArray>("base64");
    // Made with: openssl enc -aes-256-ecb -K 000102...1f -base64 -A
    QTest::newRow("json with Chinese")
        << QByteArray("{\"a\":1,\"b\":\"中文\"}")
        << QByteArray("m/CoFNlNM6oSoUDVgZheLHwFjEu3kQxP821H40R9Kx8=");
    // Nothing to encrypt still gives one full block of padding: 16 bytes, or 24 characters of
    // base64.
    QTest::newRow("empty") << QByteArray() << QByteArray("nzt1BJJvi9NuMRjpA6TNSg==");
}

void TestServerCrypto::cipherBase64MatchesOpenSsl() {
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, base64);
    const auto cipher = BodyCipher::fromBase64Key(kSequentialKey);
    // QVERIFY returns from the slot on failure, so the dereferences below are reached only with a
    // cipher present.
    QVERIFY(cipher);
    QCOMPARE(cipher->encryptToBase64(plain), base64);
    // The fallback text keeps a failed decryption apart from an empty result; with an empty
    // fallback the "empty" row would pass even if decryption failed.
    QCOMPARE(cipher->decryptFromBase64(base64).value_or("<failed>"), plain);
}

// The lengths sit around the 16-byte block: 15 bytes are padded to 16, while 16 and 17 bytes both
// become 32.
void TestServerCrypto::cipherRoundTrip_data() {
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("one byte") << QByteArray("x");
    QTest::newRow("15 bytes") << QByteArray(15, 'a');
    QTest::newRow("16 bytes") << QByteArray(16, 'b');
    QTest::newRow("17 bytes") << QByteArray(17, 'c');
    // The explicit length is needed because the data begins with a zero byte, where a plain C
    // string would end. The tail of 0x10 bytes looks like padding itself: six bytes of data get
    // ten bytes of 0x0a, and removing more than those ten would damage the data.
    QTest::newRow("binary") << QByteArray("\x00\x01\xff\x10\x10\x10", 6);
    // Each repeat is 19 bytes of UTF-8 (five characters of three bytes and one of four), so the
    // text is 5700 bytes, long enough to show an encoder that wraps its lines.
    QTest::newRow("long utf-8") << QStringLiteral("验证码登录😀").repeated(300).toUtf8();
}

void TestServerCrypto::cipherRoundTrip() {
    QFETCH(QByteArray, plain);
    // A new key for every row, so the round trip does not depend on the fixed key used elsewhere.
    const BodyCipher cipher(crypto::randomBytes(32));
    const QByteArray base64 = cipher.encryptToBase64(plain);
    QVERIFY(!base64.contains('\n'));
    // Base64 that keeps its = padding comes in groups of four characters.
    QCOMPARE(base64.size() % 4, 0);
    QCOMPARE(cipher.decryptFromBase64(base64).value_or("<failed>"), plain);
}

void TestServerCrypto::cipherRefusesBadInput_data() {
    QTest::addColumn<QByteArray>("base64");
    // The same key as in the test itself, so a row made from good text is refused for its damage
    // and not for its key.
    const auto cipher = BodyCipher::fromBase64Key(kSequentialKey);
    const QByteArray good = cipher->encryptToBase64("{\"login_type\":\"password\"}");
    // A fixed second key rather than a random one. With the wrong key only the padding can give
    // the text away, and a random key would leave valid-looking padding about once in 256 runs.
    const BodyCipher other(QByteArray(32, '\x42'));

    // Even an empty plain text encrypts to one block, so no valid input is empty.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not base64") << QByteArray("!!!!not-base64!!");
    // Qt's base64 decoding skips foreign characters by default. This row and the next need strict
    // decoding, which refuses them instead.
    QTest::newRow("line break inside") << QByteArray(good.left(8) + "\n" + good.mid(8));
    QTest::newRow("url alphabet") << QByteArray("-_" + good.mid(2));
    // The valid text of the "empty" row above without its two = signs.
    QTest::newRow("missing padding") << QByteArray("nzt1BJJvi9NuMRjpA6TNSg");
    // Fifteen bytes make 20 characters of flawless base64, so it is the block length that has to
    // be refused.
    QTest::newRow("not whole blocks") << QByteArray(15, 'A').toBase64();
    QTest::newRow("other key") << other.encryptToBase64("{\"login_type\":\"password\"}");
    // Twenty bytes encrypt to two blocks and only the first is kept. It decrypts to text ending in
    // "f", byte 102, which is no padding length from 1 to 16.
    QTest::newRow("truncated by a block")
        << cipher->encrypt("0123456789abcdef0123").left(16).toBase64();
}

void TestServerCrypto::cipherRefusesBadInput() {
    QFETCH(QByteArray, base64);
    const auto cipher = BodyCipher::fromBase64Key(kSequentialKey);
    QVERIFY(!cipher->decryptFromBase64(base64).has_value());
}

void TestServerCrypto::keySetting_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("32 bytes") << kSequentialKey << true;
    // Cuts off the closing = sign, which the setting must carry: 32 bytes are written as 43
    // characters plus one =.
    QTest::newRow("43 characters") << kSequentialKey.left(43) << false;
    QTest::newRow("45 characters") << kSequentialKey + QLatin1Char('A') << false;
    // Here 33 bytes also fill exactly 44 characters, with no = at the end, so counting characters
    // is not enough and the decoded size has to be checked too.
    QTest::newRow("33 bytes in 44 characters")
        << QString::fromLatin1(QByteArray(33, '\x01').toBase64()) << false;
    // The right number of characters, but none from the base64 alphabet.
    QTest::newRow("not base64") << QStringLiteral("#").repeated(44) << false;
    QTest::newRow("empty") << QString() << false;
}

void TestServerCrypto::keySetting() {
    QFETCH(QString, setting);
    QFETCH(bool, accepted);
    QCOMPARE(BodyCipher::fromBase64Key(setting).has_value(), accepted);
}

void TestServerCrypto::userSigRoundTrip() {
    const QByteArray secret = crypto::randomBytes(32);
    // The user ID mixes Chinese with ASCII to show that it survives the JSON and base64 steps
    // unchanged.
    const QString sig = issueUserSig(secret, 1400000123, QStringLiteral("用户_42"), 1900000000);
    const auto parts = sig.split(QLatin1Char('.'));
    // A signature is two parts joined by one dot, the encoded payload and then its MAC; the
    // tampering rows below take it apart on that basis.
    QCOMPARE(parts.size(), 2);
    const auto claims = verifyUserSig(secret, sig);
    QVERIFY(claims);
    QCOMPARE(claims->userID, QStringLiteral("用户_42"));
    QCOMPARE(claims->sdkAppID, 1400000123);
    QCOMPARE(claims->expiresAt, qint64(1900000000));
    // Fresh signatures for different users never coincide.
    QVERIFY(issueUserSig(secret, 1400000123, QStringLiteral("u1"), 1900000000) !=
            issueUserSig(secret, 1400000123, QStringLiteral("u2"), 1900000000));
}

void TestServerCrypto::userSigKeepsAnyExpiry_data() {
    QTest::addColumn<qint64>("expiresAt");
    QTest::newRow("past") << qint64(1);
    QTest::newRow("now-ish") << QDateTime::currentSecsSinceEpoch();
    // Larger than 2147483647, so an expiry squeezed through a signed 32-bit integer would come
    // back changed.
    QTest::newRow("far future") << qint64(4102444800);
}

void TestServerCrypto::userSigKeepsAnyExpiry() {
    // Judging expiry is the chat service's job on its own clock; verify only reports it.
    QFETCH(qint64, expiresAt);
    const QByteArray secret("0123456789abcdef0123456789abcdef");
    const auto claims =
        verifyUserSig(secret, issueUserSig(secret, 7, QStringLiteral("a"), expiresAt));
    QVERIFY(claims);
    QCOMPARE(claims->expiresAt, expiresAt);
}

// Three groups of rows: genuine parts that no longer belong together, tokens of the wrong shape,
// and payloads that carry a correct MAC but unacceptable content.
void TestServerCrypto::userSigRefusesTampering_data() {
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QString>("sig");
    const QByteArray secret("0123456789abcdef0123456789abcdef");
    const QString good = issueUserSig(secret, 1400000001, QStringLiteral("alice"), 1900000000);
    const QString payload = good.section(QLatin1Char('.'), 0, 0);
    const QString mac = good.section(QLatin1Char('.'), 1, 1);
    auto encode = [](const QByteArray& json) {
        return QString::fromLatin1(json.toBase64(kBase64Url));
    };
    // Puts a different character at the given index, A turning into B and anything else into A, so
    // the text is certain to change. It works on its own copy; the index must lie inside the text.
    auto flip = [](QString text, int at) {
        text[at] = text[at] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        return text;
    };

    // Also 32 bytes long, like the real secret, so its length gives no ground for refusing it.
    QTest::newRow("other secret") << QByteArray("another secret of enough length!") << good;
    QTest::newRow("payload changed") << secret << flip(payload, 5) + QLatin1Char('.') + mac;
    // An early character is changed because all six of its bits count. The last character of an
    // unpadded 32-byte value has two spare bits, and a change there could decode to the same MAC.
    QTest::newRow("mac changed") << secret << payload + QLatin1Char('.') + flip(mac, 3);
    QTest::newRow("later expiry, old mac")
        << secret
        << encode(R"({"v":1,"app":1400000001,"uid":"alice","exp":2900000000})") + QLatin1Char('.') +
               mac;
    QTest::newRow("other user, old mac")
        << secret
        << encode(R"({"v":1,"app":1400000001,"uid":"mallory","exp":1900000000})") +
               QLatin1Char('.') + mac;
    QTest::newRow("no dot") << secret << payload + mac;
    QTest::newRow("two dots") << secret << good + QStringLiteral(".x");
    QTest::newRow("empty") << secret << QString();
    QTest::newRow("only dot") << secret << QStringLiteral(".");
    QTest::newRow("mac missing") << secret << payload + QLatin1Char('.');
    QTest::newRow("parts swapped") << secret << mac + QLatin1Char('.') + payload;
    // A lenient decoder would ignore the extra = here, and the foreign letter in the next row, and
    // arrive at the right MAC. Both rows require that one signature has one spelling.
    QTest::newRow("mac with padding") << secret << good + QStringLiteral("=");
    QTest::newRow("non-ascii") << secret << good + QStringLiteral("é");
    QTest::newRow("empty secret") << QByteArray() << good;
    // A correct MAC over a payload that is not what we issue.
    const QString notJson = encode("not json");
    // The MAC is taken over the encoded text of the payload, not over the bytes inside it. With
    // that part correct, the refusal has to come from reading the content.
    QTest::newRow("mac over garbage")
        << secret
        << notJson + QLatin1Char('.') +
               QString::fromLatin1(
                   crypto::hmacSha256(secret, notJson.toLatin1()).toBase64(kBase64Url));
    // The app number is a string here; the other fields are as issued.
    const QString wrongTypes =
        encode(R"({"v":1,"app":"1400000001","uid":"alice","exp":1900000000})");
    QTest::newRow("mac over wrong types")
        << secret
        << wrongTypes + QLatin1Char('.') +
               QString::fromLatin1(
                   crypto::hmacSha256(secret, wrongTypes.toLatin1()).toBase64(kBase64Url));
    // Only the user ID differs from a proper payload, so being empty must be enough to refuse it.
    const QString emptyUser = encode(R"({"v":1,"app":1400000001,"uid":"","exp":1900000000})");
    QTest::newRow("mac over empty user")
        << secret
        << emptyUser + QLatin1Char('.') +
               QString::fromLatin1(
                   crypto::hmacSha256(secret, emptyUser.toLatin1()).toBase64(kBase64Url));
}

void TestServerCrypto::userSigRefusesTampering() {
    QFETCH(QByteArray, secret);
    QFETCH(QString, sig);
    QVERIFY(!verifyUserSig(secret, sig).has_value());
}

void TestServerCrypto::pbkdf2KnownAnswers_data() {
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("iterations");
    // Holds hex text, not bytes: 128 digits for 64 bytes of derived key.
    QTest::addColumn<QByteArray>("expected");
    // RFC 7914, section 11.
    QTest::newRow("passwd/salt/1")
        << QByteArray("passwd") << QByteArray("salt") << 1
        << QByteArray(
               "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
               "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    // The first row shows a single round; this one shows that the rounds are chained correctly,
    // and takes noticeably longer to run.
    QTest::newRow("Password/NaCl/80000")
        << QByteArray("Password") << QByteArray("NaCl") << 80000
        << QByteArray(
               "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
               "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

void TestServerCrypto::pbkdf2KnownAnswers() {
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, iterations);
    QFETCH(QByteArray, expected);
    // Asks for 64 bytes, two SHA-256 outputs, so the numbering of output blocks is tested as well
    // as the first block.
    QCOMPARE(crypto::pbkdf2Sha256(password, salt, iterations, 64).toHex(), expected);
}

void TestServerCrypto::passwordHashes() {
    // A low count keeps the test quick, and it is looked for again in the stored record below.
    const PasswordHasher hasher(1000);
    const QString stored = hasher.hash(QStringLiteral("秘密password1"));
    QVERIFY(hasher.verify(QStringLiteral("秘密password1"), stored));
    QVERIFY(!hasher.verify(QStringLiteral("秘密password2"), stored));
    QVERIFY(!hasher.verify(QString(), stored));

    const QStringList parts = stored.split(QLatin1Char('$'));
    // The record is four parts joined by $: scheme, iteration count, salt and hash. Base64 has no
    // $ in its alphabet, so splitting is unambiguous.
    QCOMPARE(parts.size(), 4);
    QCOMPARE(parts[1], QStringLiteral("1000"));
    QVERIFY(QByteArray::fromBase64(parts[2].toLatin1()).size() >= 16);
    QVERIFY(!stored.contains(QStringLiteral("password1")));

    // A fresh salt each time: equal passwords do not give equal records.
    QVERIFY(hasher.hash(QStringLiteral("same")) != hasher.hash(QStringLiteral("same")));
    // The record's own iteration count decides, so raising the setting keeps old passwords.
    QVERIFY(PasswordHasher(5000).verify(QStringLiteral("秘密password1"), stored));
}

void TestServerCrypto::passwordHashRefusesDamagedRecords_data() {
    QTest::addColumn<QString>("stored");
    // Made from the same password that the test then tries, so without the damage these records
    // would be accepted.
    const QString good = PasswordHasher(1000).hash(QStringLiteral("secret1"));
    const QStringList parts = good.split(QLatin1Char('$'));
    // Rebuilds the good record with one part replaced. It changes a copy, so rows do not affect
    // one another.
    auto with = [&](int index, const QString& value) {
        QStringList copy = parts;
        copy[index] = value;
        return copy.join(QLatin1Char('$'));
    };
    QTest::newRow("empty") << QString();
    // The stored text equals the password itself, which must not count as a match.
    QTest::newRow("plain text") << QStringLiteral("secret1");
    QTest::newRow("other scheme") << with(0, QStringLiteral("md5"));
    QTest::newRow("zero iterations") << with(1, QStringLiteral("0"));
    QTest::newRow("iterations not a number") << with(1, QStringLiteral("many"));
    QTest::newRow("salt not base64") << with(2, QStringLiteral("***"));
    // Twenty characters are the first 15 bytes of the true hash, still valid base64. Comparing
    // only as many bytes as the record holds would accept it.
    QTest::newRow("hash cut short") << with(3, parts[3].left(20));
    // A well-formed record with a usable 16-byte salt; it fails only because the hash derived with
    // that salt is a different one.
    QTest::newRow("other salt") << with(2, QString::fromLatin1(QByteArray(16, 'x').toBase64()));
    QTest::newRow("extra part") << good + QStringLiteral("$x");
}

void TestServerCrypto::passwordHashRefusesDamagedRecords() {
    QFETCH(QString, stored);
    QVERIFY(!PasswordHasher(1000).verify(QStringLiteral("secret1"), stored));
}

void TestServerCrypto::accountNormalisation_data() {
    // Qt Test stores a plain string literal as a QString, which is why the rows can fill these
    // columns without QStringLiteral.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("normalised");  // "" = refused
    QTest::newRow("phone plain") << "phone"
                                 << "13800000001"
                                 << "13800000001";
    // Blanks and dashes go from inside the number too, not just from its ends.
    QTest::newRow("phone blanks and dashes") << "phone"
                                             << " 138-0000 0001 "
                                             << "13800000001";
    QTest::newRow("phone too short") << "phone"
                                     << "1380000001"
                                     << "";
    QTest::newRow("phone too long") << "phone"
                                    << "138000000011"
                                    << "";
    QTest::newRow("phone second digit 2") << "phone"
                                          << "12800000001"
                                          << "";
    QTest::newRow("phone not starting with 1") << "phone"
                                               << "23800000001"
                                               << "";
    // Unicode counts these as digits, so a general digit test would let them through; only 0 to 9
    // are wanted.
    QTest::newRow("phone full-width digits") << "phone"
                                             << "１３８００００００００１"
                                             << "";
    QTest::newRow("phone empty") << "phone"
                                 << ""
                                 << "";
    // Case and outer blanks are evened out, while the dot and the +x part stay as typed.
    QTest::newRow("email lower-cased and trimmed") << "email"
                                                   << "  Ann.Lee+x@Example.COM "
                                                   << "ann.lee+x@example.com";
    QTest::newRow("email no domain dot") << "email"
                                         << "ann@example"
                                         << "";
    QTest::newRow("email one-letter tld") << "email"
                                          << "ann@example.c"
                                          << "";
    QTest::newRow("email no at") << "email"
                                 << "ann.example.com"
                                 << "";
    // Unlike in a phone number, a blank in the middle is refused and not removed.
    QTest::newRow("email blank inside") << "email"
                                        << "ann lee@example.com"
                                        << "";
    QTest::newRow("email two ats") << "email"
                                   << "a@b@example.com"
                                   << "";
    // The type given decides which rules apply; it is not guessed from the text.
    QTest::newRow("email is a phone") << "email"
                                      << "13800000001"
                                      << "";
}

void TestServerCrypto::accountNormalisation() {
    QFETCH(QString, type);
    QFETCH(QString, typed);
    QFETCH(QString, normalised);
    const auto accountType = AccountIdentity::parseType(type);
    QVERIFY(accountType);
    const auto identity = AccountIdentity::fromTyped(*accountType, typed);
    // A refused account becomes a null QString, which compares equal to the "" in the table.
    QCOMPARE(identity ? identity->value : QString(), normalised);
}

// The .moc file is included below because a class with Q_OBJECT is defined in this .cpp and not in
// a header.
LUMORA_TEST_GUILESS_MAIN(TestServerCrypto)
#include "tst_server_crypto.moc"
