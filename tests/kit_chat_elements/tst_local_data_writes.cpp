// A link preview and a translation written close together into one message's device data: each
// goes into the newest local data, so neither is lost whatever comes first, also while the chat
// client has not answered the earlier write yet; the chat client's writes of one message go one
// at a time, the last holding everything.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "completion.h"
#include "data_services/service_locator.h"
#include "element_test_support.h"
#include "test_await.h"
#include "test_main.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_message_local_data.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"
#include "ui/widgets/link_preview/common/link_utils.h"

#include <QCoreApplication>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <memory>

namespace {

const QString kPeerWrites = QStringLiteral("peer");
const QString kUrlWrites = QStringLiteral("https://example.com/page");

QCoro::Task<ChatResult> heldStoreWrites(std::shared_ptr<Completion<ChatResult>> gate) {
    co_return co_await gate->wait();
}

QCoro::Task<ChatResult> answeredStoreWrites(ChatResult result) {
    co_return result;
}

LocalCustomDataModel pagePreviewWrites() {
    LocalCustomDataModel preview;
    preview.url = kUrlWrites;
    preview.title = QStringLiteral("A page");
    preview.description = QStringLiteral("About it");
    return preview;
}

// The preview and the translation in a stored text, as far as they are there.
struct SeenWrites {
    bool preview = false;
    bool translation = false;
    bool operator==(const SeenWrites&) const = default;
};

SeenWrites seenIn(const QString& text) {
    const std::optional<LocalCustomDataModel> model = LocalCustomDataModel::fromText(text);
    if (!model) return {};
    return {model->title == std::optional<QString>(QStringLiteral("A page")),
            model->translatedText == std::optional<QString>(QStringLiteral("译文"))};
}

}  // namespace

class TestLocalDataWrites : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_kit = std::make_unique<ElementTestKit>();
        m_store = serviceLocator.get<KUIChatGlobalModel>();
        QVERIFY(m_store != nullptr);
        m_writes.clear();
        m_gates.clear();
        m_outstanding = 0;
        m_overlapped = false;
        m_hold = false;
        m_codes.clear();
        KIMUIKitMessageLocalData::setStorerForTests(
            [this](QString msgID, QString data) -> QCoro::Task<ChatResult> {
                if (m_outstanding > 0) m_overlapped = true;
                m_writes.append({msgID, data});
                const int code = m_codes.isEmpty() ? 0 : m_codes.takeFirst();
                const ChatResult result = code == 0 ? ChatResult{} : makeResult(code);
                if (!m_hold) return answeredStoreWrites(result);
                ++m_outstanding;
                auto gate = Completion<ChatResult>::create();
                m_gates.append({gate, result});
                return heldStoreWrites(gate);
            });
    }
    void cleanup() {
        releaseAll();
        KIMUIKitMessageLocalData::setStorerForTests({});
        m_kit.reset();
    }

    // The translation is asked for from the message as the menu had it; the preview is saved
    // from the renderer's copy, which has neither. Whatever arrives first, and whether or not the
    // chat client has answered the first write when the second change comes, both stay: in the
    // store's copy, in what the chat client stores last, and in what the preview's caller gets.
    void previewAndTranslationBothStay_data() {
        QTest::addColumn<bool>("previewFirst");
        QTest::addColumn<bool>("held");
        QTest::addColumn<int>("firstCode");
        QTest::newRow("preview first") << true << false << 0;
        QTest::newRow("translation first") << false << false << 0;
        QTest::newRow("preview first, its write not answered yet") << true << true << 0;
        QTest::newRow("translation first, its write not answered yet") << false << true << 0;
        QTest::newRow("preview first, its write refused later") << true << true << 90001;
        QTest::newRow("translation first, its write refused") << false << false << 90001;
    }
    void previewAndTranslationBothStay() {
        QFETCH(bool, previewFirst);
        QFETCH(bool, held);
        QFETCH(int, firstCode);
        m_hold = held;
        if (firstCode != 0) m_codes = {firstCode};
        const ChatMessage original = storeTextMessage();
        KUIChatSeparateViewModel model;
        model.initForEachConversation(ConvType::c2c, kPeerWrites, {}, std::nullopt);
        m_kit->service->translationGate = Completion<bool>::create();
        QCoro::Task<> translating = model.translateText(original);

        QList<ChatMessage> updated;
        std::optional<QCoro::Task<>> previewing;
        ChatMessage record = original;  // the renderer's copy
        const auto savePreview = [&] {
            previewing = LinkUtils::saveToLocalAndUpdate(
                record, pagePreviewWrites(),
                [&updated](const ChatMessage& m) { updated.append(m); });
        };
        if (previewFirst) {
            savePreview();
            QTRY_COMPARE(m_writes.size(), 1);
            m_kit->service->translationGate->complete(true);
            await(std::move(translating));
        } else {
            m_kit->service->translationGate->complete(true);
            await(std::move(translating));
            QTRY_COMPARE(m_writes.size(), 1);
            savePreview();
            QTRY_COMPARE(seenIn(storedCopy().localCustomData), (SeenWrites{true, true}));
        }
        // In memory at once, whatever the chat client does.
        QCOMPARE(seenIn(storedCopy().localCustomData), (SeenWrites{true, true}));
        if (held) {
            // The second change waits for the first write: never two writes of one message.
            QCOMPARE(m_writes.size(), 1);
            releaseAll();
            QTRY_COMPARE(m_writes.size(), 2);
            releaseAll();
        }
        await(std::move(*previewing));
        QTRY_COMPARE(m_writes.size(), 2);
        QVERIFY(!m_overlapped);
        QCOMPARE(m_writes.last().first, original.msgID);
        QCOMPARE(seenIn(m_writes.last().second), (SeenWrites{true, true}));
        QCOMPARE(seenIn(storedCopy().localCustomData), (SeenWrites{true, true}));
        // The preview's caller hears of it when its write was stored, with the data as it was
        // then: the translation too when it had come by then.
        const bool previewStored = !(previewFirst && firstCode != 0);
        QCOMPARE(updated.size(), previewStored ? 1 : 0);
        if (previewStored) {
            const bool translatedBefore = !previewFirst || held;
            QCOMPARE(seenIn(updated.first().localCustomData), (SeenWrites{true, translatedBefore}));
        }
    }

    // While a write is under way the store's copy may be replaced by the chat client's, which
    // does not have the change yet; the next change still builds on it.
    void aClientCopyDoesNotUndoAPendingWrite() {
        m_hold = true;
        const ChatMessage original = storeTextMessage();
        ChatMessage record = original;
        QCoro::Task<> previewing = LinkUtils::saveToLocalAndUpdate(record, pagePreviewWrites(), {});
        QTRY_COMPARE(m_writes.size(), 1);
        // A modification (a reaction, say) brings the chat client's copy.
        await(m_store->onMessageModified(original, kPeerWrites));
        QCOMPARE(seenIn(storedCopy().localCustomData), (SeenWrites{false, false}));
        auto translated =
            KIMUIKitMessageLocalData::writeDeviceData(original, [](const QString& current) {
                return LocalCustomDataModel::withTranslation(current, QStringLiteral("译文"));
            });
        QCOMPARE(seenIn(storedCopy().localCustomData), (SeenWrites{true, true}));
        releaseAll();
        QTRY_COMPARE(m_writes.size(), 2);
        releaseAll();
        await(std::move(previewing));
        QVERIFY(await(std::move(translated)).has_value());
        QCOMPARE(seenIn(m_writes.last().second), (SeenWrites{true, true}));
    }

    // What leaves a message alone: no msgID, a text that is not a JSON object, the same text.
    void nothingToWrite_data() {
        QTest::addColumn<QString>("msgID");
        QTest::addColumn<QString>("stored");
        QTest::newRow("no msgID") << QString() << QString();
        QTest::newRow("a JSON list") << "m1"
                                     << "[1,2]";
        QTest::newRow("not JSON") << "m1"
                                  << "plain";
        QTest::newRow("already translated")
            << "m1"
            << R"({"url":null,"image":null,"title":null,"description":null,)"
               R"("translatedText":"译文"})";
    }
    void nothingToWrite() {
        QFETCH(QString, msgID);
        QFETCH(QString, stored);
        ChatMessage message = textMessage(msgID, QStringLiteral("see ") + kUrlWrites);
        message.userID = kPeerWrites;
        message.localCustomData = stored;
        m_store->setMessageList(kPeerWrites, {message});
        const std::optional<ChatMessage> written =
            await(KIMUIKitMessageLocalData::writeDeviceData(message, [](const QString& current) {
                return LocalCustomDataModel::withTranslation(current, QStringLiteral("译文"));
            }));
        QVERIFY(!written.has_value());
        QVERIFY(m_writes.isEmpty());
        for (const ChatMessage& m : m_store->getMessageList(kPeerWrites))
            if (m.msgID == msgID) QCOMPARE(m.localCustomData, stored);
    }

private:
    ChatMessage storeTextMessage() {
        ChatMessage message =
            textMessage(QStringLiteral("m1"), QStringLiteral("see ") + kUrlWrites);
        message.userID = kPeerWrites;
        m_store->setMessageList(kPeerWrites, {message});
        return message;
    }
    ChatMessage storedCopy() const {
        const QList<ChatMessage>* list = m_store->storedMessageList(kPeerWrites);
        if (list != nullptr)
            for (const ChatMessage& m : *list)
                if (m.msgID == QStringLiteral("m1")) return m;
        return {};
    }
    // Answers every held write, in order.
    void releaseAll() {
        const auto gates = std::move(m_gates);
        m_gates.clear();
        for (const auto& [gate, result] : gates) {
            --m_outstanding;
            gate->complete(result);
        }
        QCoreApplication::processEvents();
    }

    std::unique_ptr<ElementTestKit> m_kit;
    KUIChatGlobalModel* m_store = nullptr;
    QList<std::pair<QString, QString>> m_writes;
    QList<std::pair<std::shared_ptr<Completion<ChatResult>>, ChatResult>> m_gates;
    QList<int> m_codes;
    int m_outstanding = 0;
    bool m_overlapped = false;
    bool m_hold = false;
};

LUMORA_TEST_MAIN(TestLocalDataWrites)
#include "tst_local_data_writes.moc"
