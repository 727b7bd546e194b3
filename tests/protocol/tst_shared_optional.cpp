// The message elements held out of line: copies of a message share one element until one copy is
// written, every form of assignment behaves as std::optional's, and the codec keeps absent and
// present elements apart.
#include "protocol/records_json.h"
#include "records/chat_records.h"
#include "test_main.h"

#include <QTest>

#include <functional>
#include <optional>

using TextSlotStep = std::function<void(SharedOptional<TextContent>&, std::optional<TextContent>&)>;
Q_DECLARE_METATYPE(TextSlotStep)

namespace {

ChatMessage textMessage(const QString& text) {
    ChatMessage m;
    m.msgID = QStringLiteral("m1");
    m.elemType = static_cast<int>(ElemType::kText);
    m.textElem = TextContent{text};
    return m;
}

}  // namespace

class TestSharedOptional : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A copy reads the same element; writing one copy leaves the other as it was.
    void copiesShareUntilOneIsWritten() {
        ChatMessage stored = textMessage(QStringLiteral("hello"));
        const ChatMessage reader = stored;
        QVERIFY(reader.textElem.isSharedWith(stored.textElem));
        QCOMPARE(reader.textElem->text, QStringLiteral("hello"));
        QVERIFY(reader.textElem.isSharedWith(stored.textElem));  // reading did not copy

        ChatMessage edited = stored;
        edited.textElem->text = QStringLiteral("changed");
        QVERIFY(!edited.textElem.isSharedWith(stored.textElem));
        QCOMPARE(stored.textElem->text, QStringLiteral("hello"));
        QCOMPARE(reader.textElem->text, QStringLiteral("hello"));
        QCOMPARE(edited.textElem->text, QStringLiteral("changed"));
        QVERIFY(!(edited == stored));

        // Assigning a whole element to one copy does not reach the others either.
        ChatMessage replaced = stored;
        replaced.textElem = TextContent{QStringLiteral("other")};
        QCOMPARE(stored.textElem->text, QStringLiteral("hello"));
        replaced.textElem.reset();
        QVERIFY(stored.textElem.has_value());

        // A nested part written through one copy (an image variant's local file).
        ChatMessage image;
        image.imageElem = ImageContent{};
        image.imageElem->imageList.append(ImageVariant{});
        const ChatMessage before = image;
        image.imageElem->imageList[0].localUrl = QStringLiteral("/tmp/a.png");
        QVERIFY(!before.imageElem->imageList.at(0).localUrl.has_value());
    }

    // Each step is applied to the slot and to a std::optional alike; both must then agree.
    void behavesAsStdOptional_data() {
        QTest::addColumn<TextSlotStep>("step");
        const TextContent a{QStringLiteral("a")};
        QTest::newRow("value") << TextSlotStep([a](auto& s, auto& o) {
            s = a;
            o = a;
        });
        QTest::newRow("moved value") << TextSlotStep([a](auto& s, auto& o) {
            TextContent t1 = a;
            TextContent t2 = a;
            s = std::move(t1);
            o = std::move(t2);
        });
        QTest::newRow("nullopt after value") << TextSlotStep([a](auto& s, auto& o) {
            s = a;
            o = a;
            s = std::nullopt;
            o = std::nullopt;
        });
        QTest::newRow("empty std::optional") << TextSlotStep([a](auto& s, auto& o) {
            s = a;
            o = a;
            const std::optional<TextContent> none;
            s = none;
            o = none;
        });
        QTest::newRow("full std::optional") << TextSlotStep([a](auto& s, auto& o) {
            const std::optional<TextContent> some = a;
            s = some;
            o = some;
        });
        QTest::newRow("emplace") << TextSlotStep([](auto& s, auto& o) {
            s.emplace(QStringLiteral("e"));
            o.emplace(QStringLiteral("e"));
        });
        QTest::newRow("reset") << TextSlotStep([a](auto& s, auto& o) {
            s = a;
            o = a;
            s.reset();
            o.reset();
        });
        QTest::newRow("written through ->") << TextSlotStep([a](auto& s, auto& o) {
            s = a;
            o = a;
            s->text += QStringLiteral("!");
            o->text += QStringLiteral("!");
        });
        QTest::newRow("written through value()") << TextSlotStep([a](auto& s, auto& o) {
            s = a;
            o = a;
            s.value().text = QStringLiteral("v");
            o.value().text = QStringLiteral("v");
        });
    }
    void behavesAsStdOptional() {
        QFETCH(TextSlotStep, step);
        SharedOptional<TextContent> slot;
        std::optional<TextContent> plain;
        const SharedOptional<TextContent> untouchedCopy = slot;
        step(slot, plain);
        QCOMPARE(slot.has_value(), plain.has_value());
        QCOMPARE(bool(slot), bool(plain));
        QVERIFY(slot.toOptional() == plain);
        QCOMPARE(slot.value_or(TextContent{QStringLiteral("-")}).text,
                 plain.value_or(TextContent{QStringLiteral("-")}).text);
        QVERIFY(!untouchedCopy.has_value());
        if (!plain) {
            QVERIFY(slot == std::nullopt);
            QVERIFY_THROWS_EXCEPTION(std::bad_optional_access, std::as_const(slot).value());
        }
    }

    void equalityComparesValues() {
        const SharedOptional<TextContent> none;
        const SharedOptional<TextContent> a1 = TextContent{QStringLiteral("a")};
        const SharedOptional<TextContent> a2 = TextContent{QStringLiteral("a")};
        const SharedOptional<TextContent> b = TextContent{QStringLiteral("b")};
        QVERIFY(none == SharedOptional<TextContent>());
        QVERIFY(a1 == a2);  // equal values held apart
        QVERIFY(!a1.isSharedWith(a2));
        QVERIFY(!(a1 == b));
        QVERIFY(!(a1 == none));
        QVERIFY(!(none == a1));
        QVERIFY(a1 == TextContent{QStringLiteral("a")});
        QVERIFY(textMessage(QStringLiteral("x")) == textMessage(QStringLiteral("x")));
        QVERIFY(!(textMessage(QStringLiteral("x")) == textMessage(QStringLiteral("y"))));
    }

    // The thousands of copies the chat screen holds pay for the one element a message carries,
    // not for a slot of every kind.
    void aMessageHoldsItsElementsOutOfLine() {
        QVERIFY2(sizeof(ChatMessage) <= 640, QByteArray::number(qulonglong(sizeof(ChatMessage))));
        QCOMPARE(sizeof(SharedOptional<GroupTipsContent>), sizeof(void*));
    }

    // On the wire an absent element is left out and a present one written whole; decoding gives
    // the same message back.
    void codecKeepsAbsentAndPresentElements() {
        ChatMessage m = textMessage(QStringLiteral("hi"));
        m.offlinePushInfo = PushInfo{};
        m.offlinePushInfo->title = QStringLiteral("t");
        const ordered_json j = encodeJson(m);
        QVERIFY(j.contains("textElem"));
        QVERIFY(j.contains("offlinePushInfo"));
        QVERIFY(!j.contains("imageElem"));
        QVERIFY(!j.contains("groupTipsElem"));
        QString error;
        const std::optional<ChatMessage> back = decodeJson<ChatMessage>(j, &error);
        QVERIFY2(back.has_value(), qPrintable(error));
        QVERIFY(*back == m);
        QVERIFY(!back->imageElem.has_value());
        QCOMPARE(back->textElem->text, QStringLiteral("hi"));
        QCOMPARE(back->offlinePushInfo->title, QStringLiteral("t"));
    }
};

LUMORA_TEST_GUILESS_MAIN(TestSharedOptional)
#include "tst_shared_optional.moc"
