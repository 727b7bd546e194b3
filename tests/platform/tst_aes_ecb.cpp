/*
 * Runs AesEcb through its static calls, which take the key every time, and through the object that
 * create returns, which keeps one key for many texts. Each _data function feeds rows to the test
 * of the same name. Results are optionals: good input has to come back with a value, a refused key
 * or text with none, and known answers are compared in both directions.
 */
#include "aes_ecb.h"
#include "test_main.h"

#include <QTest>

// The AES-ECB block cipher under the request bodies and message texts: NIST SP 800-38A vectors
// (PKCS#7 adds one whole block of padding to whole-block input), the padding of other lengths,
// and what it refuses.
class TestAesEcb : public QObject {
    Q_OBJECT

    static QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

private Q_SLOTS:
    void knownAnswers_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("cipher");
        const QByteArray block = hex("6bc1bee22e409f96e93d7e117393172a");
        QTest::newRow("AES-128, F.1.1")
            << hex("2b7e151628aed2a6abf7158809cf4f3c") << block
            << hex("3ad77bb40d7a3660a89ecaf32466ef97a254be88e037ddd9d79fb6411c3f9df8");
        QTest::newRow("AES-192, F.1.3")
            << hex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b") << block
            << hex("bd334f1d6e45f25ff712a214571fa5ccdaa0af074bd8083c8a32d4fc563c55cc");
        QTest::newRow("AES-256, F.1.5")
            << hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4") << block
            << hex("f3eed1bdb5d2a03c064b5a7e3db181f84c45dfb3b3b484ec35b0512dc8c1c4d6");
        // Five blocks come out, four of text and one of padding. The last equals that of the
        // one-block AES-128 row and the whole result for the empty text, since ECB turns equal
        // blocks under one key into equal output.
        QTest::newRow("AES-128, four blocks")
            << hex("2b7e151628aed2a6abf7158809cf4f3c")
            << hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                   "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710")
            << hex("3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
                   "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"
                   "a254be88e037ddd9d79fb6411c3f9df8");
        QTest::newRow("empty text: one block of padding")
            << hex("2b7e151628aed2a6abf7158809cf4f3c") << QByteArray()
            << hex("a254be88e037ddd9d79fb6411c3f9df8");
    }
    void knownAnswers() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipher);
        // Comparing whole optionals tells a refusal from an empty text: for the empty row decrypt
        // has to return a value that holds no bytes.
        QCOMPARE(AesEcb::encrypt(key, plain), std::optional<QByteArray>(cipher));
        QCOMPARE(AesEcb::decrypt(key, cipher), std::optional<QByteArray>(plain));
    }

    void partialBlocksArePaddedAndComeBack_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("cipherLength");
        // The length goes up to the next multiple of 16 above it: 100 bytes get 12 of padding and
        // make 112.
        QTest::newRow("1 byte") << 1 << 16;
        QTest::newRow("15 bytes") << 15 << 16;
        QTest::newRow("17 bytes") << 17 << 32;
        QTest::newRow("100 bytes") << 100 << 112;
    }
    void partialBlocksArePaddedAndComeBack() {
        QFETCH(int, length);
        QFETCH(int, cipherLength);
        const QByteArray key(32, '\x5a');
        const QByteArray plain(length, 'x');
        const auto cipher = AesEcb::encrypt(key, plain);
        QVERIFY(cipher);
        QCOMPARE(cipher->size(), cipherLength);
        QCOMPARE(AesEcb::decrypt(key, *cipher), std::optional<QByteArray>(plain));
    }

    // Three rounds on one object, so that cipher state left over from decrypting would spoil the
    // next encryption and be noticed.
    void oneCipherServesManyTextsBothWays() {
        const auto aes = AesEcb::create(hex("2b7e151628aed2a6abf7158809cf4f3c"));
        QVERIFY(aes);
        const QByteArray vector =
            hex("3ad77bb40d7a3660a89ecaf32466ef97a254be88e037ddd9d79fb6411c3f9df8");
        for (int round = 0; round < 3; ++round) {
            QCOMPARE(aes->encrypt(hex("6bc1bee22e409f96e93d7e117393172a")),
                     std::optional<QByteArray>(vector));
            QCOMPARE(aes->decrypt(vector),
                     std::optional<QByteArray>(hex("6bc1bee22e409f96e93d7e117393172a")));
            // A refused text in between leaves the context usable.
            QVERIFY(!aes->decrypt(vector.left(16)));
        }
    }

    // An empty text is refused because even empty input encrypts to one block. The bad padding row
    // decrypts to a block ending in 0x2a, which is 42 and more than the 16 that padding allows.
    void refusesWhatIsNoCipherText_data() {
        QTest::addColumn<QByteArray>("cipher");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("short of a block") << QByteArray(15, 'a');
        QTest::newRow("a block and a byte") << QByteArray(17, 'a');
        // Decrypts to a last byte that is no valid padding length.
        QTest::newRow("bad padding") << hex("3ad77bb40d7a3660a89ecaf32466ef97");
    }
    void refusesWhatIsNoCipherText() {
        QFETCH(QByteArray, cipher);
        QVERIFY(!AesEcb::decrypt(hex("2b7e151628aed2a6abf7158809cf4f3c"), cipher));
    }

    // AES takes 16, 24 or 32 bytes; these lengths lie just beside 16 and 32, and 0 stands for no
    // key.
    void keysOfNoAesLengthAreRefused_data() {
        QTest::addColumn<int>("length");
        QTest::newRow("none") << 0;
        QTest::newRow("15") << 15;
        QTest::newRow("17") << 17;
        QTest::newRow("33") << 33;
    }
    void keysOfNoAesLengthAreRefused() {
        QFETCH(int, length);
        const QByteArray key(length, 'k');
        QVERIFY(!AesEcb::create(key));
        QVERIFY(!AesEcb::encrypt(key, QByteArray("text")));
        // A whole block, so its length is not what gets it refused.
        QVERIFY(!AesEcb::decrypt(key, QByteArray(16, 'c')));
    }
};

LUMORA_TEST_GUILESS_MAIN(TestAesEcb)
#include "tst_aes_ecb.moc"
