/*
 * Pins down the exact JSON text that CloudCustomData and LocalCustomDataModel write, and how they
 * treat stored text that is empty, malformed or wrongly typed. Most tests come in pairs: a slot
 * ending in _data fills a table, and Qt Test runs the slot of the same name once per row, which
 * pulls its columns out with QFETCH. Written results are compared as whole strings, so key order
 * and explicit nulls belong to the contract, not just the values. The tests share no mutable
 * state; the reply constant is spliced into several of the tables.
 */
#include "protocol/records_json.h"
#include "test_main.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <QtTest>

namespace {

// The abstract is itself JSON stored as a string, so its quotes carry one backslash in the JSON
// and three in this source. The value is a bare object, ready to be inserted through %1 without
// quotes. Its key order matters, because replyRecord compares freshly written text with it.
const QString kReply = QStringLiteral(
    "{\"messageID\":\"m-42\",\"messageAbstract\":\"{\\\"summary\\\":\\\"你好\\\",\\\"elemType\\\":"
    "1,\\\"msgID\\\":\\\"m-42\\\",\\\"timestamp\\\":1700000000,\\\"seq\\\":\\\"17\\\"}\","
    "\"messageSender\":\"Alice\",\"messageType\":1,\"version\":1}");

}  // namespace

class TestCloudCustomData : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Stored text, toggled emoji and user go in; the complete rewritten text comes out. Reactions
    // are keyed by the code point written in decimal, each holding a list of user names.
    void reactionToggle_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("codePoint");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("expected");
        // u3 is not yet in the list, so the toggle adds it at the front: [u2,u1] becomes
        // [u3,u2,u1].
        QTest::newRow("newest reactor goes first")
            << R"({"messageReaction":{"128077":["u2","u1"]}})" << 128077 << "u3"
            << R"({"messageReaction":{"128077":["u3","u2","u1"]}})";
        // This starts from the previous row's result, so two toggles by the same user lead back to
        // the original text.
        QTest::newRow("toggling again removes")
            << R"({"messageReaction":{"128077":["u3","u2","u1"]}})" << 128077 << "u3"
            << R"({"messageReaction":{"128077":["u2","u1"]}})";
        // Dropping the key instead would lose the emoji's position: the next reaction with it
        // would count as new and be appended after 128077.
        QTest::newRow("an emptied list stays as []")
            << R"({"messageReaction":{"10084":["u1"],"128077":["u2"]}})" << 10084 << "u1"
            << R"({"messageReaction":{"10084":[],"128077":["u2"]}})";
        // 10084 lands behind 128077 although it sorts lower both as a number and as text. A
        // container that sorts its keys would fail here.
        QTest::newRow("a new emoji is appended, keeping pill order")
            << R"({"messageReaction":{"128077":["u2"]}})" << 10084 << "u1"
            << R"({"messageReaction":{"128077":["u2"],"10084":["u1"]}})";
        // With [u1,u2,u1] only the entry at index 0 is removed. The user is still listed
        // afterwards, so a further toggle would remove again rather than add.
        QTest::newRow("only the first occurrence goes")
            << R"({"messageReaction":{"128077":["u1","u2","u1"]}})" << 128077 << "u1"
            << R"({"messageReaction":{"128077":["u2","u1"]}})";
        // The stored text has the reactions first, yet the result starts with the reply. The
        // writer therefore imposes its own order on these two keys instead of keeping the order it
        // found.
        QTest::newRow("reply stays first and unchanged")
            << QStringLiteral(R"({"messageReaction":{"128077":["u2"]},"messageReply":%1})")
                   .arg(kReply)
            << 128077 << "u3"
            << QStringLiteral(R"({"messageReply":%1,"messageReaction":{"128077":["u3","u2"]}})")
                   .arg(kReply);
        // Reactions never undo a recall by modification, nor the typing marker.
        QTest::newRow("recall marks are kept")
            << R"({"isRevoke":true,"revokeByAdmin":true})" << 128077 << "u1"
            << R"({"messageReaction":{"128077":["u1"]},"isRevoke":true,"revokeByAdmin":true})";
        // The untouched messageFeature object is carried over whole and ends up behind the new
        // reactions, although it was the first key before.
        QTest::newRow("typing marker is kept")
            << R"({"messageFeature":{"needTyping":1,"version":1}})" << 128077 << "u1"
            << R"({"messageReaction":{"128077":["u1"]},"messageFeature":{"needTyping":1,"version":1}})";
        // Here the toggle removes u2, the only reactor. The false in revokeByAdmin must survive as
        // an explicit value and not be dropped as if it were a default.
        QTest::newRow("recall marks next to reply and reactions")
            << QStringLiteral(
                   R"({"messageReply":%1,"messageReaction":{"128077":["u2"]},"isRevoke":true,"revokeByAdmin":false})")
                   .arg(kReply)
            << 128077 << "u2"
            << QStringLiteral(
                   R"({"messageReply":%1,"messageReaction":{"128077":[]},"isRevoke":true,"revokeByAdmin":false})")
                   .arg(kReply);
        // Empty text is the normal state of a message without custom data and counts as an empty
        // object.
        QTest::newRow("empty text") << "" << 128077 << "u1"
                                    << R"({"messageReaction":{"128077":["u1"]}})";
        QTest::newRow("unreadable text is replaced by a clean one")
            << "{not json" << 128077 << "u1"
            << R"({"messageReaction":{"128077":["u1"]}})";
        // Only the member with the wrong type is lost. The reply holds nothing but messageID and
        // comes back without added fields, so it is passed through and not rebuilt from a full
        // record.
        QTest::newRow("reactions of the wrong type are replaced, the rest kept")
            << R"({"messageReaction":[1,2],"messageReply":{"messageID":"m"}})" << 128077 << "u1"
            << R"({"messageReply":{"messageID":"m"},"messageReaction":{"128077":["u1"]}})";
        // "thumbs" is not a number, 7 and null are not texts, and the value of 10084 is not a
        // list. What remains is 128077 with [u2], and u1 is then put in front.
        QTest::newRow("bad keys and entries are skipped")
            << R"({"messageReaction":{"thumbs":["u9"],"128077":["u2",7,null],"10084":"u5"}})"
            << 128077 << "u1"
            << R"({"messageReaction":{"128077":["u1","u2"]}})";
    }
    void reactionToggle() {
        QFETCH(QString, stored);
        QFETCH(int, codePoint);
        QFETCH(QString, user);
        QFETCH(QString, expected);
        QCOMPARE(CloudCustomData::withToggledReaction(stored, codePoint, user), expected);
    }

    // Reading through fromJson is stricter than toggling: a reaction member of the wrong type
    // makes the whole record unreadable here, while withToggledReaction replaces it and carries
    // on.
    void reading_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("hasReply");
        QTest::addColumn<int>("reactionKinds");
        QTest::newRow("empty object") << "{}" << true << false << 0;
        // The second kind has an empty list but is still counted, in line with the emptied lists
        // that toggling leaves behind.
        QTest::newRow("reply and reactions")
            << QStringLiteral(R"({"messageReply":%1,"messageReaction":{"1":["a"],"2":[]}})")
                   .arg(kReply)
            << true << true << 2;
        QTest::newRow("nulls count as absent")
            << R"({"messageReply":null,"messageReaction":null})" << true << false << 0;
        // One known key of the wrong type is enough to refuse the record; it is not read as a
        // record without a reply.
        QTest::newRow("reply as text") << R"({"messageReply":"m-42"})" << false << false << 0;
        QTest::newRow("reactions as array") << R"({"messageReaction":[]})" << false << false << 0;
        QTest::newRow("not an object") << "[1]" << false << false << 0;
        // The recall mark is not part of what this reader reports, so the record is readable but
        // has neither reply nor reactions.
        QTest::newRow("unknown keys ignored")
            << R"({"isRevoke":true,"future":{"x":1}})" << true << false << 0;
    }
    void reading() {
        QFETCH(QString, json);
        QFETCH(bool, readable);
        QFETCH(bool, hasReply);
        QFETCH(int, reactionKinds);
        const auto parsed = parseJson(json.toUtf8());
        // Every row must be valid JSON, "[1]" included, so that a refusal further down comes from
        // the shape of the data and not from its syntax. The check also guards the dereference
        // that follows.
        QVERIFY(parsed);
        const auto data = CloudCustomData::fromJson(*parsed);
        QCOMPARE(data.has_value(), readable);
        // For unreadable rows the last two columns are fillers and are not compared.
        if (!data) return;
        QCOMPARE(data->messageReply.has_value(), hasReply);
        QCOMPARE(data->messageReaction.size(), reactionKinds);
    }

    // The keys must come back in the order of the text. Sorting would give 10084, 128076, 128077,
    // so the order used here tells the two apart. The kind with an empty list has to appear as
    // well.
    void reactionOrderReadBack() {
        const auto data = CloudCustomData::fromText(
            QStringLiteral(R"({"messageReaction":{"128077":["u3"],"10084":["u2"],"128076":[]}})"));
        QCOMPARE(data.messageReaction.keys(), (QList<QString>{"128077", "10084", "128076"}));
        QCOMPARE(data.messageReaction.value(QStringLiteral("128077")), QStringList{"u3"});
    }

    // Both texts are fixed and take no input. They are the same shapes that the toggle rows above
    // must preserve, and the second is what revokeMarks reads as true for both marks.
    void writtenTexts() {
        QCOMPARE(CloudCustomData::typingFeatureText(),
                 QStringLiteral(R"({"messageFeature":{"needTyping":1,"version":1}})"));
        QCOMPARE(CloudCustomData::adminRevokeText(),
                 QStringLiteral(R"({"isRevoke":true,"revokeByAdmin":true})"));
    }

    void replyRecord_data() {
        QTest::addColumn<QString>("msgID");
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("expected");
        QTest::newRow("with nick name")
            << "m-42"
            << "Alice" << QStringLiteral(R"({"messageReply":%1})").arg(kReply);
        // The sender is "alice" in lower case and the nick name "Alice", so the expected text
        // shows which of the two fields was used.
        QTest::newRow("sender when no nick name")
            << "m-42"
            << ""
            << QStringLiteral(
                   "{\"messageReply\":{\"messageID\":\"m-42\",\"messageAbstract\":\"{"
                   "\\\"summary\\\":\\\"你好\\\",\\\"elemType\\\":1,\\\"msgID\\\":\\\"m-42\\\","
                   "\\\"timestamp\\\":1700000000,\\\"seq\\\":\\\"17\\\"}\",\"messageSender\":"
                   "\"alice\",\"messageType\":1,\"version\":1}}");
        // An empty msgID is written as null, not as "". The abstract still names m-42 because it
        // is handed over as finished text and not derived from the message.
        QTest::newRow("no msgID written as null")
            << ""
            << "Alice"
            << QStringLiteral(
                   "{\"messageReply\":{\"messageID\":null,\"messageAbstract\":\"{\\\"summary\\\":"
                   "\\\"你好\\\",\\\"elemType\\\":1,\\\"msgID\\\":\\\"m-42\\\",\\\"timestamp\\\":"
                   "1700000000,\\\"seq\\\":\\\"17\\\"}\",\"messageSender\":\"Alice\","
                   "\"messageType\":1,\"version\":1}}");
    }
    void replyRecord() {
        QFETCH(QString, msgID);
        QFETCH(QString, nick);
        QFETCH(QString, expected);
        ChatMessage quoted;
        quoted.msgID = msgID;
        quoted.sender = QStringLiteral("alice");
        // In the row without a nick name the field is left at its default instead of being
        // assigned an empty string.
        if (!nick.isEmpty()) quoted.nickName = nick;
        quoted.elemType = 1;
        // The writer embeds this text as a JSON string, which is where the escaped quotes in the
        // expected values come from. The message's elemType of 1 shows up separately as
        // messageType.
        const QString abstract = QStringLiteral(
            R"({"summary":"你好","elemType":1,"msgID":"m-42","timestamp":1700000000,"seq":"17"})");
        QCOMPARE(CloudCustomData::replyText(quoted, abstract), expected);
    }

    // Only a JSON true counts as a mark. There is no error result: absent keys, other types, empty
    // text and text that is not JSON all read as false.
    void revokeMarks_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("isRevoke");
        QTest::addColumn<bool>("byAdmin");
        QTest::newRow("both") << R"({"isRevoke":true,"revokeByAdmin":true})" << true << true;
        QTest::newRow("texts are no booleans")
            << R"({"isRevoke":"true","revokeByAdmin":1})" << false << false;
        QTest::newRow("false") << R"({"isRevoke":false})" << false << false;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("not JSON") << "isRevoke" << false << false;
    }
    void revokeMarks() {
        QFETCH(QString, json);
        QFETCH(bool, isRevoke);
        QFETCH(bool, byAdmin);
        const auto marks = CloudCustomData::revokeMarks(json);
        QCOMPARE(marks.isRevoke, isRevoke);
        QCOMPARE(marks.revokeByAdmin, byAdmin);
    }

    void localModelWritesFiveKeys() {
        LocalCustomDataModel model;
        model.url = QStringLiteral("https://example.com/a");
        model.title = QStringLiteral("标题");
        model.translatedText = QStringLiteral("译文");
        QCOMPARE(model.toString(),
                 QStringLiteral("{\"url\":\"https://example.com/"
                                "a\",\"image\":null,\"title\":\"标题\",\"description\":null,"
                                "\"translatedText\":\"译文\"}"));
    }

    // Empty text is readable and stands for a model with nothing set, whereas broken JSON is
    // refused. Callers can thus tell a fresh message from damaged data.
    void localModelReading_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::newRow("empty text") << "" << true;
        QTest::newRow("all keys")
            << R"({"url":"u","image":"i","title":"t","description":"d","translatedText":"x"})"
            << true;
        // Null is accepted where a text belongs, and keys outside the five may have any type
        // without making the text unreadable.
        QTest::newRow("nulls and extras") << R"({"url":null,"imgAR":1.5,"other":[1]})" << true;
        QTest::newRow("number where a text belongs") << R"({"title":3})" << false;
        QTest::newRow("not an object") << R"("url")" << false;
        QTest::newRow("not JSON") << "{" << false;
    }
    void localModelReading() {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        QCOMPARE(LocalCustomDataModel::fromText(text).has_value(), readable);
    }

    // A url by itself is not a preview. Any one of title, image or description with content makes
    // it one, and empty strings count as missing.
    void linkPreviewEmptiness_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("empty");
        QTest::newRow("only url") << "{\"url\":\"https://example.com\"}" << true;
        QTest::newRow("empty strings") << R"({"image":"","title":"","description":""})" << true;
        QTest::newRow("title") << R"({"title":"T"})" << false;
        QTest::newRow("image") << "{\"image\":\"https://example.com/i.png\"}" << false;
        QTest::newRow("description") << R"({"description":"D"})" << false;
    }
    void linkPreviewEmptiness() {
        QFETCH(QString, text);
        QFETCH(bool, empty);
        const auto model = LocalCustomDataModel::fromText(text);
        // Ends the test before the dereference below if a row should turn out to be unreadable.
        QVERIFY(model);
        QCOMPARE(model->isLinkPreviewEmpty(), empty);
    }

    // This writer reads the stored text into the five-key model and writes the model out again.
    // Whatever the model does not hold, such as imgAR, is lost on the way, and missing fields come
    // out as null.
    void translationWriter_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");  // "" = refused
        QTest::newRow("imgAR dropped, five keys")
            << "{\"url\":\"https://example.com/a\",\"title\":\"标题\",\"imgAR\":1.5}"
            << "{\"url\":\"https://example.com/"
               "a\",\"image\":null,\"title\":\"标题\",\"description\":null,\"translatedText\":"
               "\"译文\"}";
        QTest::newRow("empty text")
            << ""
            << R"({"url":null,"image":null,"title":null,"description":null,"translatedText":"译文"})";
        QTest::newRow("replaces an earlier translation")
            << R"({"translatedText":"old"})"
            << R"({"url":null,"image":null,"title":null,"description":null,"translatedText":"译文"})";
        QTest::newRow("unreadable text is left alone") << "[1,2]"
                                                       << "";
        QTest::newRow("wrong type is left alone") << R"({"url":5})"
                                                  << "";
    }
    void translationWriter() {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        const auto written = LocalCustomDataModel::withTranslation(stored, QStringLiteral("译文"));
        // A refusal comes back as nullopt and is folded into an empty string, which matches the ""
        // used in the table.
        QCOMPARE(written.value_or(QString()), expected);
    }

    // Unlike the translation writer, this one edits the stored object in place. In the first row
    // url and title get new values where they stand, imgAR and translatedText stay untouched, and
    // the missing image and description are appended at the end.
    void linkPreviewWriter_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");  // "" = refused
        QTest::newRow("keeps imgAR and translation")
            << "{\"url\":\"https://"
               "old.example\",\"title\":\"old\",\"imgAR\":1.5,\"translatedText\":\"译文\"}"
            << "{\"url\":\"https://example.com/"
               "a\",\"title\":\"新标题\",\"imgAR\":1.5,\"translatedText\":\"译文\",\"image\":null,"
               "\"description\":\"说明\"}";
        // With nothing stored, the five keys are laid out in the model's order. The translation is
        // null although the preview carries one, because this writer does not take it over.
        QTest::newRow("empty text gives the five keys")
            << ""
            << "{\"url\":\"https://example.com/"
               "a\",\"image\":null,\"title\":\"新标题\",\"description\":\"说明\","
               "\"translatedText\":null}";
        QTest::newRow("not an object") << "3"
                                       << "";
    }
    void linkPreviewWriter() {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        LocalCustomDataModel preview;
        preview.url = QStringLiteral("https://example.com/a");
        preview.title = QStringLiteral("新标题");
        preview.description = QStringLiteral("说明");
        // A marker value: it occurs in no expected text, so the comparison fails if the writer
        // ever copies the translation from the preview.
        preview.translatedText = QStringLiteral("ignored by this writer");
        const auto written = LocalCustomDataModel::withLinkPreview(stored, preview);
        QCOMPARE(written.value_or(QString()), expected);
    }

    // Storing the ratio adds imgAR alone and does not fill in the five keys. Unreadable text is
    // replaced by a new object here, where the two writers above refuse it. The 2.0 must keep its
    // decimal part in the text.
    void aspectRatio() {
        const QString withRatio = LocalCustomDataModel::withImageAspectRatio(
            QStringLiteral(R"({"translatedText":"x"})"), 0.75);
        QCOMPARE(withRatio, QStringLiteral(R"({"translatedText":"x","imgAR":0.75})"));
        QCOMPARE(LocalCustomDataModel::imageAspectRatio(withRatio), std::optional<double>(0.75));
        QCOMPARE(LocalCustomDataModel::withImageAspectRatio(QStringLiteral("garbage"), 2.0),
                 QStringLiteral(R"({"imgAR":2.0})"));
        QCOMPARE(LocalCustomDataModel::imageAspectRatio(QStringLiteral(R"({"imgAR":"wide"})")),
                 std::nullopt);
    }

    // Unset strings are written as "" and not as null, in contrast to LocalCustomDataModel.
    // Reading the written object back must give an equal value, and a number in the list or a text
    // for isEmoji refuses the whole object.
    void emojiFaceData() {
        CustomEmojiFaceData face{QStringLiteral("4350"), QString(), {QString(), QString()}, true};
        const auto json = face.toJson();
        QCOMPARE(QString::fromUtf8(dumpCompact(json)),
                 QStringLiteral(R"({"name":"4350","icon":"","list":["",""],"isEmoji":true})"));
        QCOMPARE(CustomEmojiFaceData::fromJson(json), std::optional(face));
        QVERIFY(
            !CustomEmojiFaceData::fromJson(*parseJson(QByteArray(R"({"name":"a","list":[1]})"))));
        QVERIFY(!CustomEmojiFaceData::fromJson(*parseJson(QByteArray(R"({"isEmoji":"yes"})"))));
    }
};

// The generated .moc is included after the class because a Q_OBJECT class defined in a source file
// needs its meta-object code compiled in the same file.
LUMORA_TEST_GUILESS_MAIN(TestCloudCustomData)
#include "tst_cloud_custom_data.moc"
