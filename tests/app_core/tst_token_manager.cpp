/*
 * Checks how TokenManager takes token, phone and e-mail from a login reply and how it forgets
 * them. The manager is one shared instance, so init() empties it before each test and each data
 * row. The reply test first stores known old values and then applies the JSON, which shows whether
 * a field was replaced or kept.
 */
#include "test_main.h"
#include "utils/token_manager.h"

#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

class TestTokenManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { TokenManager::instance().clearAll(); }

    void takesOnlyNonEmptyTextsFromALoginReply_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("email");
        // Every row starts from token "old-t", phone "old-p", e-mail "old-e"; "-" means unchanged.
        QTest::newRow("all three")
            << QByteArray(R"({"token":"t1","user":{"phone":"13800000000","email":"a@b.cn"}})")
            << "t1"
            << "13800000000"
            << "a@b.cn";
        QTest::newRow("empty texts keep the old values")
            << QByteArray(R"({"token":"","user":{"phone":"","email":""}})") << "-"
            << "-"
            << "-";
        QTest::newRow("missing members keep the old values")
            << QByteArray(R"({"userSig":"s"})") << "-"
            << "-"
            << "-";
        // A number is not converted to text: 12 does not become the token "12", and null does not
        // clear the e-mail.
        QTest::newRow("wrong types keep the old values")
            << QByteArray(R"({"token":12,"user":{"phone":13800000000,"email":null}})") << "-"
            << "-"
            << "-";
        // Fields are judged one by one: an unusable user does not stop the token from being taken.
        QTest::newRow("user not an object") << QByteArray(R"({"token":"t2","user":"x"})") << "t2"
                                            << "-"
                                            << "-";
        // Looking up a member by name in a JSON array throws in nlohmann::json, so the manager has
        // to check the type of the root first.
        QTest::newRow("data not an object") << QByteArray(R"(["t3"])") << "-"
                                            << "-"
                                            << "-";
    }
    void takesOnlyNonEmptyTextsFromALoginReply() {
        QFETCH(QByteArray, data);
        QFETCH(QString, token);
        QFETCH(QString, phone);
        QFETCH(QString, email);
        TokenManager& manager = TokenManager::instance();
        // Set anew for each row, since init() has just cleared them; without old values, "kept"
        // and "never set" would look alike.
        manager.setToken(QStringLiteral("old-t"));
        manager.setPhone(QStringLiteral("old-p"));
        manager.setEmail(QStringLiteral("old-e"));
        manager.updateFromLoginData(ordered_json::parse(data.toStdString()));
        // The "-" marker is translated to the old value here, so no row can expect a literal "-".
        QCOMPARE(manager.token(), token == "-" ? QStringLiteral("old-t") : token);
        QCOMPARE(manager.phone(), phone == "-" ? QStringLiteral("old-p") : phone);
        QCOMPARE(manager.email(), email == "-" ? QStringLiteral("old-e") : email);
    }

    void clearAllForgetsEverything() {
        TokenManager& manager = TokenManager::instance();
        manager.updateFromLoginData(
            ordered_json::parse(R"({"token":"t","user":{"phone":"1","email":"e"}})"));
        // Attached after the update, so the spy counts the signal of clearAll() alone: one for all
        // three fields together.
        QSignalSpy changed(&manager, &TokenManager::changed);
        manager.clearAll();
        QCOMPARE(changed.count(), 1);
        // Cleared means no value at all, which differs from an empty string.
        QCOMPARE(manager.token(), std::nullopt);
        QCOMPARE(manager.phone(), std::nullopt);
        QCOMPARE(manager.email(), std::nullopt);
    }
};

LUMORA_TEST_GUILESS_MAIN(TestTokenManager)
#include "tst_token_manager.moc"
