// The open chat's user actions that read the stored list (a reaction's stored copy, the input
// box's history, selection and forwarding, deleting, resending, an administrator's recall) act
// on what the plain list holds, however the list is held: one page, or several slices with
// arrivals and messages changed in place.

#include "answering_message_service.h"
#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "data_services/service_locator.h"
#include "kit_fixture.h"
#include "stored_shapes.h"
#include "test_await.h"
#include "test_main.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <QSet>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

using namespace StoredShapes;
using StoreTest::msgIDs;

namespace {

using Stored = std::optional<QList<ChatMessage>>;  // nullopt: no list stored
using ChatRead = std::function<QList<ChatMessage>(KUIChatSeparateViewModel&)>;
using ChatAction = std::function<void(KUIChatSeparateViewModel&, AnsweringMessageService&)>;
using PlainAction = std::function<Stored(const Stored&)>;

// The messages of `plain` whose msgID is in `ids`, oldest first.
QList<ChatMessage> plainSelected(const QList<ChatMessage>& plain, const QStringList& ids) {
    QList<ChatMessage> selected;
    for (auto it = plain.crbegin(); it != plain.crend(); ++it) {
        if (ids.contains(it->msgID) && !it->msgID.isEmpty()) selected.append(*it);
    }
    return selected;
}

Stored plainWithout(const Stored& plain, const QStringList& ids) {
    QList<ChatMessage> kept = plain.value_or(QList<ChatMessage>{});
    kept.removeIf([&](const ChatMessage& m) { return ids.contains(m.msgID); });
    return kept;
}

void check(KUIChatSeparateViewModel& chat, const QStringList& ids) {
    for (const QString& id : ids) {
        ChatMessage m;
        m.msgID = id;
        chat.setMessageItemChecked(m, true);
    }
}

}  // namespace

Q_DECLARE_METATYPE(ChatRead)
Q_DECLARE_METATYPE(ChatAction)
Q_DECLARE_METATYPE(PlainAction)

class TestStoredActions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void readsEqualThePlainList_data();
    void readsEqualThePlainList();
    void removalsEqualThePlainList_data();
    void removalsEqualThePlainList();
    void adminRecallMarksTheStoredCopy_data();
    void adminRecallMarksTheStoredCopy();
    void refusedSendFailsVisiblyAndCanFailAgain();

private:
    KUIChatGlobalModel& store() { return *serviceLocator.get<KUIChatGlobalModel>(); }
    Stored storedNow() {
        if (!store().hasStoredMessageList(kPeerShapes)) return std::nullopt;
        return plainStored(store());
    }

    AnsweringMessageService* m_service = nullptr;
    std::unique_ptr<KUIChatSeparateViewModel> m_chat;
};

void TestStoredActions::init() {
    m_service = installAnsweringMessageService();
    m_chat = std::make_unique<KUIChatSeparateViewModel>();
    m_chat->initForEachConversation(ConvType::c2c, kPeerShapes);
}

void TestStoredActions::cleanup() {
    m_chat.reset();
    resetServiceLocator();
    m_service = nullptr;
}

void TestStoredActions::readsEqualThePlainList_data() {
    QTest::addColumn<Shape>("shape");
    QTest::addColumn<ChatRead>("read");
    QTest::addColumn<PlainRead>("plainRead");

    struct Read {
        const char* name;
        ChatRead read;
        PlainRead plain;
    };
    const auto reactedCopy = [](const char* name, const QString& msgID) {
        return Read{name,
                    [msgID](KUIChatSeparateViewModel& chat) {
                        const std::optional<ChatMessage> m = chat.storedMessage(msgID);
                        return m ? QList<ChatMessage>{*m} : QList<ChatMessage>{};
                    },
                    [msgID](const QList<ChatMessage>& plain) { return plainFirst(plain, msgID); }};
    };
    const auto history = [](const char* name, qsizetype n) {
        return Read{name,
                    [n](KUIChatSeparateViewModel& chat) { return chat.newestStoredMessages(n); },
                    [n](const QList<ChatMessage>& plain) {
                        return plain.mid(0, std::min<qsizetype>(n, plain.size()));
                    }};
    };
    const auto selected = [](const char* name, const QStringList& ids) {
        return Read{name,
                    [ids](KUIChatSeparateViewModel& chat) {
                        chat.updateMultiSelectStatus(true);
                        check(chat, ids);
                        return chat.getSelectedMessageList();
                    },
                    [ids](const QList<ChatMessage>& plain) { return plainSelected(plain, ids); }};
    };
    const QList<Read> reads = {
        reactedCopy("reaction on a twice-stored message", QStringLiteral("m15")),
        reactedCopy("reaction on a message changed in place", QStringLiteral("m20")),
        reactedCopy("reaction on the oldest", QStringLiteral("m0")),
        reactedCopy("reaction on a message not stored", QStringLiteral("m999")),
        history("history, 100 newest", 100),
        history("history, 3 newest", 3),
        selected("nothing selected", {}),
        selected("selected across slices", {"m0", "m33", "n2", "m20", "m5", "m15", "m999"}),
        selected("selected, a message not stored", {"m999"}),
    };
    for (const Shape shape : commonShapes()) {
        for (const Read& read : reads) {
            QTest::addRow("%s, %s", shapeName(shape), read.name)
                << shape << read.read << read.plain;
        }
    }
}

void TestStoredActions::readsEqualThePlainList() {
    QFETCH(Shape, shape);
    QFETCH(ChatRead, read);
    QFETCH(PlainRead, plainRead);

    buildShape(store(), shape);
    const QList<ChatMessage> got = read(*m_chat);
    const QList<ChatMessage> want = plainRead(plainStored(store()));
    QCOMPARE(msgIDs(got), msgIDs(want));
    QVERIFY(got == want);
}

void TestStoredActions::removalsEqualThePlainList_data() {
    QTest::addColumn<Shape>("shape");
    QTest::addColumn<ChatAction>("act");
    QTest::addColumn<PlainAction>("expect");

    struct Action {
        const char* name;
        ChatAction act;
        PlainAction expect;
    };
    const auto deleteOne = [](const char* name, const QString& msgID, int code) {
        return Action{name,
                      [msgID, code](KUIChatSeparateViewModel& chat, AnsweringMessageService& s) {
                          s.deleteCode = code;
                          await(chat.deleteMsg(msgID));
                          QCOMPARE(s.deleted, QList<QList<QString>>{{msgID}});
                      },
                      [msgID, code](const Stored& plain) {
                          return plainWithout(plain,
                                              code == 0 ? QStringList{msgID} : QStringList{});
                      }};
    };
    const QStringList checked = {"n2", "m33", "m20", "m5", "m0", "m999"};
    const QList<Action> actions = {
        deleteOne("delete one", QStringLiteral("m12"), 0),
        deleteOne("delete a twice-stored one", QStringLiteral("m15"), 0),
        deleteOne("delete the newest page's last", QStringLiteral("m30"), 0),
        deleteOne("delete one not stored", QStringLiteral("m999"), 0),
        deleteOne("delete refused", QStringLiteral("m12"), kRefusedAnswering),
        {"delete the selected",
         [checked](KUIChatSeparateViewModel& chat, AnsweringMessageService& s) {
             chat.updateMultiSelectStatus(true);
             check(chat, checked);
             await(chat.deleteSelectedMsg());
             QCOMPARE(s.deleted.size(), 1);
         },
         [checked](const Stored& plain) { return plainWithout(plain, checked); }},
        {"delete the selected, refused",
         [checked](KUIChatSeparateViewModel& chat, AnsweringMessageService& s) {
             s.deleteCode = kRefusedAnswering;
             chat.updateMultiSelectStatus(true);
             check(chat, checked);
             await(chat.deleteSelectedMsg());
         },
         [](const Stored& plain) { return plain; }},
        {"resend a failed one",
         [](KUIChatSeparateViewModel& chat, AnsweringMessageService&) {
             ChatMessage failed = StoredShapes::shapeMessage(QStringLiteral("m33"), 33);
             failed.status = toInt(MessageStatus::kSendFail);
             await(chat.reSendFailMessage(kPeerShapes, failed));
         },
         [](const Stored& plain) -> Stored {
             if (!plain.has_value() || plain->isEmpty()) return plain;
             // Put on top as sending, then refused without a message: failed again.
             ChatMessage failedAgain = StoredShapes::shapeMessage(QStringLiteral("m33"), 33);
             failedAgain.status = toInt(MessageStatus::kSendFail);
             failedAgain.uiStatus.reset();
             QList<ChatMessage> list{failedAgain};
             list.append(*plainWithout(plain, {QStringLiteral("m33")}));
             return list;
         }},
    };
    for (const Shape shape : commonShapes()) {
        for (const Action& action : actions) {
            QTest::addRow("%s, %s", shapeName(shape), action.name)
                << shape << action.act << action.expect;
        }
    }
}

void TestStoredActions::removalsEqualThePlainList() {
    QFETCH(Shape, shape);
    QFETCH(ChatAction, act);
    QFETCH(PlainAction, expect);

    buildShape(store(), shape);
    const Stored want = expect(storedNow());
    act(*m_chat, *m_service);
    if (QTest::currentTestFailed()) return;

    const Stored got = storedNow();
    QCOMPARE(got.has_value(), want.has_value());
    if (!want.has_value()) return;
    QCOMPARE(msgIDs(*got), msgIDs(*want));
    QVERIFY(*got == *want);
    // What the chat shows is what a list built afresh from the stored one shows.
    const ChatLifeCycle* lifeCycle =
        store().lifeCycle().has_value() ? &*store().lifeCycle() : nullptr;
    QVERIFY(store().displayList(kPeerShapes) == KUIChatGlobalModel::buildDisplay(*got, lifeCycle));
}

void TestStoredActions::adminRecallMarksTheStoredCopy_data() {
    QTest::addColumn<Shape>("shape");
    QTest::addColumn<QString>("msgID");

    for (const Shape shape : commonShapes()) {
        for (const char* id : {"m15", "m20", "m5", "m0", "n2", "m999", ""}) {
            QTest::addRow("%s, '%s'", shapeName(shape), id) << shape << QString::fromLatin1(id);
        }
    }
}

void TestStoredActions::adminRecallMarksTheStoredCopy() {
    QFETCH(Shape, shape);
    QFETCH(QString, msgID);

    KIMUIKitChatConfig config;
    config.adminRecallByModify = true;
    m_chat->setChatConfig(config);
    buildShape(store(), shape);
    const QList<ChatMessage> plain = plainStored(store());
    const QList<ChatMessage> stored =
        msgID.isEmpty() ? QList<ChatMessage>{} : plainFirst(plain, msgID);

    const ChatResult result = await(m_chat->revokeMsg(msgID, true));

    if (stored.isEmpty()) {
        QCOMPARE(result.code, ChatCode::kNotFound);
        QVERIFY(m_service->modified.isEmpty());
        return;
    }
    ChatMessage marked = stored.first();
    marked.cloudCustomData = CloudCustomData::adminRevokeText();
    QCOMPARE(m_service->modified.size(), 1);
    QVERIFY(m_service->modified.first() == marked);
    // Refused: the stored list stays as it was.
    QCOMPARE(result.code, kRefusedAnswering);
    QVERIFY(plainStored(store()) == plain);
}

void TestStoredActions::refusedSendFailsVisiblyAndCanFailAgain() {
    KitFixture::useMessageKey();
    const auto newest = [this]() {
        const QList<ChatMessage> list = m_chat->getOriginMessageList();
        return list.isEmpty() ? ChatMessage{} : list.first();
    };
    const auto sent = await(m_chat->sendTextMessage(kPeerShapes, ConvType::c2c, "hello"));
    QVERIFY(sent.has_value());
    QCOMPARE(sent->code, kRefusedAnswering);
    QCOMPARE(m_service->sent, QStringList{QStringLiteral("created-1")});
    QCOMPARE(newest().id, std::optional<QString>(QStringLiteral("created-1")));
    QCOMPARE(KUIChatGlobalModel::effectiveStatus(newest()),
             std::optional<int>(toInt(MessageStatus::kSendFail)));

    // The bubble has no msgID (the client never had the message): the resend is refused
    // again, and the bubble is failed again, not "sending" for ever.
    const auto resent = await(m_chat->reSendFailMessage(kPeerShapes, newest()));
    QVERIFY(resent.has_value());
    QCOMPARE(m_service->resent, QStringList{QString()});
    QCOMPARE(m_chat->getOriginMessageList().size(), 1);
    QCOMPARE(KUIChatGlobalModel::effectiveStatus(newest()),
             std::optional<int>(toInt(MessageStatus::kSendFail)));
}

LUMORA_TEST_MAIN(TestStoredActions)
#include "tst_stored_actions.moc"
