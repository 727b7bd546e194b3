// Messages arriving on a long chat, and changes to one message, reach the history rows without
// rebuilding them: new rows are inserted at the newest end only (no reset, nothing removed), a
// changed message changes its own row only, the old rows keep sharing the stored messages, and
// the result equals a list built afresh from the same store. The view keeps its anchor while
// the user reads history.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_chat_stored_list.h"
#include "business_logic/kui_theme_view_model.h"
#include "data_services/service_locator.h"
#include "fake_http_server.h"
#include "manual_clock.h"
#include "message_listener.h"
#include "painted_region.h"
#include "picture_bytes.h"
#include "test_main.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_history_message_list.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_history_message_list_item.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_history_message_list_model.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_message_hover_bar.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_image_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_message_elements_setup.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"
#include "ui/widgets/image_cache.h"
#include "ui/widgets/kui_scroll_bar.h"

#include <QAbstractItemModelTester>
#include <QBackingStore>
#include <QLabel>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTest>

#include <cstring>
#include <functional>
#include <memory>
#include <utility>

namespace {

const QString kPeerArrivals = QStringLiteral("peer");
constexpr int kHeldArrivals = 3000;
constexpr qint64 kStartArrivals = 1767225600;

ChatMessage arrivalMessage(int i, qint64 timestamp, bool own) {
    ChatMessage m;
    m.msgID = QStringLiteral("msg-%1").arg(i);
    m.seq = QString::number(i + 1);
    m.timestamp = timestamp;
    m.status = static_cast<int>(MessageStatus::kSendSuccess);
    m.isSelf = own;
    m.isPeerRead = true;
    m.sender = own ? QStringLiteral("me") : kPeerArrivals;
    m.userID = kPeerArrivals;
    m.elemType = static_cast<int>(ElemType::kText);
    m.textElem = TextContent{QStringLiteral("message %1").arg(i)};
    return m;
}

// Messages 0..count-1, 20 s apart, newest first.
QList<ChatMessage> arrivalHistory(int count) {
    QList<ChatMessage> list;
    for (int i = count - 1; i >= 0; --i)
        list.append(arrivalMessage(i, kStartArrivals + qint64(i) * 20, i % 3 == 0));
    return list;
}

qint64 newestTimestamp() {
    return kStartArrivals + qint64(kHeldArrivals - 1) * 20;
}

// A message from the peer `secs` after the newest held one.
ChatMessage fromPeer(int i, qint64 secs, const QString& text = QString()) {
    ChatMessage m = arrivalMessage(i, newestTimestamp() + secs, false);
    m.isPeerRead.reset();
    if (!text.isEmpty()) m.textElem->text = text;
    return m;
}

// Where the peer's pictures are served from: held until the test lets them go.
const QString kHeldThumbnailPath = QStringLiteral("/thumbnails/held.png");

// A picture from the peer `secs` after the newest held one, its thumbnail at `url`.
ChatMessage pictureFromPeer(int i, qint64 secs, const QUrl& url) {
    ChatMessage m = fromPeer(i, secs);
    m.elemType = static_cast<int>(ElemType::kImage);
    m.textElem.reset();
    ImageVariant thumbnail;
    thumbnail.type = static_cast<int>(ImageVariantType::kSmall);
    thumbnail.uuid = QStringLiteral("thumbnail-%1").arg(i);
    thumbnail.url = url.toString();
    thumbnail.width = 300;
    thumbnail.height = 200;
    m.imageElem = ImageContent{QString(), {thumbnail}};
    return m;
}

// An own message as the send path shows it before the result: no msgID yet, sending.
ChatMessage pendingOwn(int random, qint64 secs) {
    ChatMessage m = arrivalMessage(0, newestTimestamp() + secs, true);
    m.msgID.clear();
    m.id = QStringLiteral("created-%1").arg(random);
    m.random = random;
    m.status.reset();
    m.uiStatus = KUIChatGlobalModel::kSendingStatus;
    m.isPeerRead = false;
    m.textElem->text = QStringLiteral("own %1").arg(random);
    return m;
}

// The per-message filter of the tests: texts starting "hidden" are left out, "secret" shows as
// "shown".
MessageFilterResult arrivalFilter(const ChatMessage& m) {
    if (!m.textElem) return MessageFilterResult::shown();
    if (m.textElem->text.startsWith(QStringLiteral("hidden"))) return MessageFilterResult::drop();
    if (m.textElem->text == QStringLiteral("secret")) {
        ChatMessage shown = m;
        shown.textElem->text = QStringLiteral("shown");
        return MessageFilterResult::replace(std::move(shown));
    }
    return MessageFilterResult::shown();
}

struct ArrivalEnv {
    KUIChatGlobalModel* store = nullptr;
    ManualClock* clock = nullptr;
};

using ArrivalStep = std::function<void(const ArrivalEnv&)>;

void receive(const ArrivalEnv& env, const ChatMessage& message) {
    env.store->messageListener()->onNewMessage(message);
}

void putOwnOnTop(const ArrivalEnv& env, const ChatMessage& message) {
    KUIChatStoredList(env.store, kPeerArrivals).putOnTop(message);
}

// A history as the open chat of the global store with the rows of a list on it; the store
// forgets it again at the end.
struct OpenArrivalChat {
    KUIChatGlobalModel& store = *serviceLocator.get<KUIChatGlobalModel>();
    std::unique_ptr<KUIChatSeparateViewModel> chat = std::make_unique<KUIChatSeparateViewModel>();
    std::unique_ptr<KIMUIKitHistoryMessageListModel> rows;

    explicit OpenArrivalChat(QList<ChatMessage> history) {
        store.setCurrentConversation(CurrentConversation{kPeerArrivals});
        store.setMessageList(kPeerArrivals, std::move(history));
        chat->initForEachConversation(ConvType::c2c, kPeerArrivals);
        rows = std::make_unique<KIMUIKitHistoryMessageListModel>(&store, chat.get());
    }
    ~OpenArrivalChat() {
        rows.reset();
        chat.reset();
        store.clearCurrentConversation();
        store.removeMessageList(kPeerArrivals);
    }
    OpenArrivalChat(const OpenArrivalChat&) = delete;
    OpenArrivalChat& operator=(const OpenArrivalChat&) = delete;
};

// What a change in the middle of an arrival's animation works on.
struct FrameEnv {
    KUIChatGlobalModel* store = nullptr;
    KUIChatSeparateViewModel* chat = nullptr;
    KIMUIKitHistoryMessageListModel* rows = nullptr;
    KIMUIKitHistoryMessageList* view = nullptr;
    FakeHttpServer* pictures = nullptr;
};

using FrameStep = std::function<void(const FrameEnv&)>;

// The row `above` rows over the newest one.
const ChatMessage& rowAbove(const FrameEnv& env, int above) {
    return env.rows->messageAt(above);
}

// A widget's pixels as last put on the screen: its part of the window's backing store, in
// device pixels.
QImage shownOnScreen(const QWidget& view) {
    QBackingStore* store = view.window()->backingStore();
    const auto* image = store ? dynamic_cast<const QImage*>(store->paintDevice()) : nullptr;
    if (!image) return {};
    const qreal dpr = image->devicePixelRatio();
    const QRectF part(QPointF(view.mapTo(view.window(), QPoint(0, 0))) * dpr,
                      QSizeF(view.size()) * dpr);
    QImage shown = image->copy(part.toAlignedRect());
    shown.setDevicePixelRatio(1);
    return shown;
}

// The last pictures pictureFault() found different (in device pixels), kept for a failing test
// to save.
std::pair<QImage, QImage>& lastFault() {
    static std::pair<QImage, QImage> pictures;
    return pictures;
}

// Where the list's pixels as last put on the screen differ from a whole repaint of it now;
// empty when they do not.
QString pictureFault(KIMUIKitHistoryMessageList& view) {
    const QImage screen = shownOnScreen(view);
    if (screen.isNull()) return QStringLiteral("no backing store");
    // Painted at the screen's pixel ratio into an image like the screen's: faded rows blend
    // alike.
    const qreal dpr = view.devicePixelRatioF();
    QImage whole(screen.size(), screen.format());
    whole.setDevicePixelRatio(dpr);
    whole.fill(Qt::black);
    view.render(&whole);
    whole = whole.convertToFormat(QImage::Format_RGB32);
    whole.setDevicePixelRatio(1);
    const QImage shown = screen.convertToFormat(QImage::Format_RGB32);
    if (shown.size() != whole.size())
        return QStringLiteral("shown %1x%2, whole %3x%4")
            .arg(shown.width())
            .arg(shown.height())
            .arg(whole.width())
            .arg(whole.height());
    QRect differ;
    QString first;
    for (int y = 0; y < whole.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(whole.constScanLine(y));
        // Most lines are the same to the bit: only the others are looked at pixel by pixel.
        if (std::memcmp(a, b, std::size_t(whole.width()) * sizeof(QRgb)) == 0) continue;
        for (int x = 0; x < whole.width(); ++x) {
            // A fading row blends a few levels apart on the screen and in a rendering; a row
            // out of place or a frame behind is far more.
            if (std::abs(qRed(a[x]) - qRed(b[x])) <= 16 &&
                std::abs(qGreen(a[x]) - qGreen(b[x])) <= 16 &&
                std::abs(qBlue(a[x]) - qBlue(b[x])) <= 16)
                continue;
            differ |= QRect(x, y, 1, 1);
            if (first.isEmpty())
                first = QStringLiteral("(%1, %2): shown %3, whole repaint %4")
                            .arg(x)
                            .arg(y)
                            .arg(QColor(a[x]).name(), QColor(b[x]).name());
        }
    }
    if (first.isEmpty()) return {};
    lastFault() = {shown, whole};
    return first + QStringLiteral(" within %1,%2 %3x%4")
                       .arg(differ.x())
                       .arg(differ.y())
                       .arg(differ.width())
                       .arg(differ.height());
}

}  // namespace

Q_DECLARE_METATYPE(ArrivalStep)
Q_DECLARE_METATYPE(FrameStep)

class TestHistoryArrivals : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        setupServiceLocator();
        // Pictures are drawn by the kit's own renderer, which fetches their thumbnails.
        registerKitMessageElements();
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(FakeHttpServer::testCaCertificates());
        ImageCache::instance().setTlsConfiguration(tls);
    }
    void cleanupTestCase() {
        // Closes the cache's TLS connections while the TLS backend is still there.
        ImageCache::instance().setTlsConfiguration(QSslConfiguration::defaultConfiguration());
        resetServiceLocator();
    }
    void init() { m_clock = std::make_unique<ManualClock>(kStartArrivals * 1000 + 60'000'000); }
    void cleanup() {
        m_window.reset();
        m_clock.reset();
    }

    void changesReachOnlyTheirRows_data();
    void changesReachOnlyTheirRows();
    void eachMessageStandsOnceAsItIsNow_data();
    void eachMessageStandsOnceAsItIsNow();
    void anchorKeptWhileReadingHistory();
    void framesShowWhatAWholeRepaintShows_data();
    void framesShowWhatAWholeRepaintShows();
    void arrivalsLeaveTheRowsAbovePainted();
    void restOfTheWindowPaintsWhileRowsGrowIn();
    void listStoredAnewAtTheNewestEndKeepsFollowing();

private:
    // The list of the held history at its newest end, shown, past its opening second.
    std::unique_ptr<KIMUIKitHistoryMessageList> openList(KIMUIKitHistoryMessageListModel* rows,
                                                         bool entryAnimation);
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<QWidget> m_window;  // holds the list of openList()
};

void TestHistoryArrivals::changesReachOnlyTheirRows_data() {
    QTest::addColumn<bool>("perMessageFilter");
    QTest::addColumn<double>("offset");  // where the user reads, px above the newest row
    QTest::addColumn<ArrivalStep>("step");
    QTest::addColumn<int>("inserted");            // rows inserted at the newest end
    QTest::addColumn<QList<int>>("changedRows");  // rows reported changed, after the inserts
    QTest::addColumn<int>("heldBack");

    const QList<int> none;
    for (const bool filter : {false, true}) {
        const char* f = filter ? " (per-message filter)" : "";
        QTest::addRow("peer message%s", f) << filter << 0.0 << ArrivalStep([](const ArrivalEnv& e) {
            receive(e, fromPeer(5000, 20));
        }) << 1 << none << 0;
        // More than 300 s after the newest: the divider above the old newest joins with it.
        QTest::addRow("peer message after a pause%s", f)
            << filter << 0.0
            << ArrivalStep([](const ArrivalEnv& e) { receive(e, fromPeer(5000, 1000)); }) << 2
            << none << 0;
        QTest::addRow("burst shown at once, then flushed%s", f)
            << filter << 0.0 << ArrivalStep([](const ArrivalEnv& e) {
                   for (int i = 0; i < 3; ++i) receive(e, fromPeer(5000 + i, 20 + i));
                   e.clock->advance(KUIChatGlobalModel::kFlushDelayMs);
               })
            << 3 << none << 0;
        QTest::addRow("own message shown%s", f)
            << filter << 0.0
            << ArrivalStep([](const ArrivalEnv& e) { putOwnOnTop(e, pendingOwn(77, 20)); }) << 1
            << none << 0;
        QTest::addRow("send result replaces its pending row%s", f)
            << filter << 0.0 << ArrivalStep([](const ArrivalEnv& e) {
                   const ChatMessage pending = pendingOwn(77, 20);
                   putOwnOnTop(e, pending);
                   ChatMessage sent = pending;
                   sent.msgID = QStringLiteral("sent-77");
                   sent.status = static_cast<int>(MessageStatus::kSendSuccess);
                   sent.uiStatus.reset();
                   sent.timestamp = *pending.timestamp + 1;
                   e.store->updateMessage(ChatValueResult<ChatMessage>::success(sent),
                                          kPeerArrivals, *pending.id);
               })
            << 1 << QList<int>{0} << 0;
        // Row of msg-1500: 1,499 newer messages above it, no dividers in between.
        QTest::addRow("recall deep in history%s", f)
            << filter << 0.0 << ArrivalStep([](const ArrivalEnv& e) {
                   e.store->onMessageRevoked(QStringLiteral("msg-1500"), kPeerArrivals);
               })
            << 0 << QList<int>{kHeldArrivals - 1 - 1500} << 0;
        QTest::addRow("edit of the newest%s", f)
            << filter << 0.0 << ArrivalStep([](const ArrivalEnv& e) {
                   ChatMessage edited = arrivalMessage(kHeldArrivals - 1, newestTimestamp(),
                                                       (kHeldArrivals - 1) % 3 == 0);
                   edited.textElem->text = QStringLiteral("edited");
                   e.store->updateAsyncMessage(edited, kPeerArrivals);
               })
            << 0 << QList<int>{0} << 0;
        QTest::addRow("peer read the two newest%s", f)
            << filter << 0.0 << ArrivalStep([](const ArrivalEnv& e) {
                   putOwnOnTop(e, pendingOwn(1, 20));
                   putOwnOnTop(e, pendingOwn(2, 21));
                   MessageReceipt receipt;
                   receipt.userID = kPeerArrivals;
                   e.store->messageListener()->onC2CReadReceipts({receipt});
               })
            << 2 << QList<int>{0, 1} << 0;
        QTest::addRow("peer message while reading history%s", f)
            << filter << 300.0
            << ArrivalStep([](const ArrivalEnv& e) { receive(e, fromPeer(5000, 20)); }) << 0 << none
            << 1;
        // The own message lets in the held-back one with it.
        QTest::addRow("own message releases the held-back%s", f)
            << filter << 300.0 << ArrivalStep([](const ArrivalEnv& e) {
                   receive(e, fromPeer(5000, 20));
                   e.clock->advance(KUIChatGlobalModel::kFlushDelayMs);
                   putOwnOnTop(e, pendingOwn(9, 30));
               })
            << 2 << none << 0;
    }
    QTest::newRow("arrival the filter leaves out")
        << true << 0.0
        << ArrivalStep([](const ArrivalEnv& e) { receive(e, fromPeer(5000, 20, "hidden call")); })
        << 0 << QList<int>{} << 0;
    QTest::newRow("arrival the filter shows in another form")
        << true << 0.0
        << ArrivalStep([](const ArrivalEnv& e) { receive(e, fromPeer(5000, 20, "secret")); }) << 1
        << QList<int>{} << 0;
}

void TestHistoryArrivals::changesReachOnlyTheirRows() {
    QFETCH(bool, perMessageFilter);
    QFETCH(double, offset);
    QFETCH(ArrivalStep, step);
    QFETCH(int, inserted);
    QFETCH(QList<int>, changedRows);
    QFETCH(int, heldBack);

    KUIChatGlobalModel store;
    if (perMessageFilter) {
        ChatLifeCycle lifeCycle;
        lifeCycle.messageFilter = &arrivalFilter;
        store.setLifeCycle(lifeCycle);
    }
    store.setCurrentConversation(CurrentConversation{kPeerArrivals});
    store.setMessageList(kPeerArrivals, arrivalHistory(kHeldArrivals));
    KUIChatSeparateViewModel chat;
    chat.initForEachConversation(ConvType::c2c, kPeerArrivals);
    KIMUIKitHistoryMessageListModel rows(&store, &chat);
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    rows.setViewState(offset, false);
    const KUIChatDisplayList before = store.displayList(kPeerArrivals);
    const int rowsBefore = rows.rowCount();

    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&rows, &QAbstractItemModel::rowsMoved);
    int insertedRows = 0;
    QSet<int> changed;
    connect(&rows, &QAbstractItemModel::rowsInserted, this,
            [&](const QModelIndex&, int first, int last) {
                QCOMPARE(first, 0);
                insertedRows += last - first + 1;
                // Rows reported changed before move down with the insert.
                QSet<int> shifted;
                for (const int r : std::as_const(changed)) shifted.insert(r + last - first + 1);
                changed = shifted;
            });
    connect(&rows, &QAbstractItemModel::dataChanged, this,
            [&](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                for (int r = topLeft.row(); r <= bottomRight.row(); ++r) changed.insert(r);
            });

    const ArrivalEnv env{&store, m_clock.get()};
    step(env);

    QCOMPARE(resets.size(), 0);
    QCOMPARE(removed.size(), 0);
    QCOMPARE(moved.size(), 0);
    QCOMPARE(insertedRows, inserted);
    QCOMPARE(rows.rowCount(), rowsBefore + inserted);
    QCOMPARE(changed, QSet<int>(changedRows.cbegin(), changedRows.cend()));
    QCOMPARE(rows.heldBackCount(), heldBack);

    // The display list equals one built afresh from the stored list, and its old rows still
    // share the stored messages (nothing was copied).
    const KUIChatDisplayList after = store.displayList(kPeerArrivals);
    const ChatLifeCycle* lifeCycle = store.lifeCycle().has_value() ? &*store.lifeCycle() : nullptr;
    QVERIFY(after ==
            KUIChatGlobalModel::buildDisplay(*store.storedMessageList(kPeerArrivals), lifeCycle));
    const qsizetype added = after.size() - before.size();
    for (const qsizetype row : {qsizetype(100), before.size() / 2, before.size() - 2}) {
        if (changedRows.contains(int(row + added))) continue;
        QVERIFY2(after.sharesRow(row + added, before, row), qPrintable(QString::number(row)));
    }

    // The rows equal those of a list made afresh (which holds nothing back).
    KIMUIKitHistoryMessageListModel fresh(&store, &chat);
    QCOMPARE(rows.rowCount() + heldBack, fresh.rowCount());
    for (int r = 0; r < rows.rowCount(); ++r) {
        QCOMPARE(rows.keyAt(r), fresh.keyAt(r + heldBack));
        QVERIFY2(rows.messageAt(r) == fresh.messageAt(r + heldBack), qPrintable(rows.keyAt(r)));
        QCOMPARE(rows.rowOfKey(rows.keyAt(r)), r);
    }
}

void TestHistoryArrivals::eachMessageStandsOnceAsItIsNow_data() {
    QTest::addColumn<ArrivalStep>("step");
    QTest::addColumn<QStringList>("newest");    // the newest rows' msgIDs afterwards
    QTest::addColumn<QStringList>("recalled");  // of them, those shown recalled

    // The peer writes 5000, then 5001 50 ms later: 5001 waits for the flush.
    const auto burst = [](const ArrivalEnv& e) {
        receive(e, fromPeer(5000, 20));
        e.clock->advance(50);
        receive(e, fromPeer(5001, 21));
    };
    const QString newestHeld = QStringLiteral("msg-%1").arg(kHeldArrivals - 1);
    QTest::newRow("recall 100 ms after its message") << ArrivalStep([burst](const ArrivalEnv& e) {
        burst(e);
        e.clock->advance(100);
        e.store->messageListener()->onMessageRecalled(QStringLiteral("msg-5001"));
        e.clock->advance(KUIChatGlobalModel::kFlushDelayMs);
    }) << QStringList{"msg-5001", "msg-5000", newestHeld}
                                                     << QStringList{"msg-5001"};
    QTest::newRow("administrator's recall mark 150 ms after its message")
        << ArrivalStep([burst](const ArrivalEnv& e) {
               burst(e);
               e.clock->advance(150);
               ChatMessage marked = fromPeer(5001, 21);
               marked.cloudCustomData = CloudCustomData::adminRevokeText();
               e.store->messageListener()->onMessageModified(marked);
               e.clock->advance(KUIChatGlobalModel::kFlushDelayMs);
           })
        << QStringList{"msg-5001", "msg-5000", newestHeld} << QStringList{"msg-5001"};
    QTest::newRow("recall of a shown message") << ArrivalStep([burst](const ArrivalEnv& e) {
        burst(e);
        e.store->messageListener()->onMessageRecalled(QStringLiteral("msg-5000"));
        e.clock->advance(KUIChatGlobalModel::kFlushDelayMs);
    }) << QStringList{"msg-5001", "msg-5000", newestHeld}
                                               << QStringList{"msg-5000"};
    // The chat opened while the peer writes: the first history page comes with messages that
    // also wait for the flush.
    QTest::newRow("history page over waiting arrivals")
        << ArrivalStep([burst](const ArrivalEnv& e) {
               burst(e);
               receive(e, fromPeer(5002, 22));
               QList<ChatMessage> page = arrivalHistory(kHeldArrivals);
               page.prepend(fromPeer(5000, 20));
               page.prepend(fromPeer(5001, 21));
               e.store->setMessageList(kPeerArrivals, page, false, false);
               e.clock->advance(KUIChatGlobalModel::kFlushDelayMs);
           })
        << QStringList{"msg-5002", "msg-5001", "msg-5000", newestHeld} << QStringList{};
    // After a reconnect the client delivers again what the list holds.
    QTest::newRow("pushes again after a reconnect") << ArrivalStep([burst](const ArrivalEnv& e) {
        burst(e);
        e.clock->advance(KUIChatGlobalModel::kFlushDelayMs);
        receive(e, fromPeer(5000, 20));
        receive(e, fromPeer(5001, 21));
        receive(e, fromPeer(5002, 22));
        receive(e, fromPeer(5001, 21));
        e.clock->advance(KUIChatGlobalModel::kFlushDelayMs);
        receive(e, fromPeer(5002, 22));
        e.clock->advance(KUIChatGlobalModel::kFlushDelayMs);
    }) << QStringList{"msg-5002", "msg-5001", "msg-5000", newestHeld}
                                                    << QStringList{};
}

void TestHistoryArrivals::eachMessageStandsOnceAsItIsNow() {
    QFETCH(ArrivalStep, step);
    QFETCH(QStringList, newest);
    QFETCH(QStringList, recalled);

    KUIChatGlobalModel store;
    KIMUIKitChatConfig config;
    config.adminRecallByModify = true;
    store.setChatConfig(config);
    store.setCurrentConversation(CurrentConversation{kPeerArrivals});
    store.setMessageList(kPeerArrivals, arrivalHistory(kHeldArrivals));
    KUIChatSeparateViewModel chat;
    chat.initForEachConversation(ConvType::c2c, kPeerArrivals);
    KIMUIKitHistoryMessageListModel rows(&store, &chat);
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);

    step(ArrivalEnv{&store, m_clock.get()});

    QVERIFY(store.bufferedMessages(kPeerArrivals).isEmpty());
    QStringList shown;
    QSet<QString> seen;
    for (int r = 0; r < rows.rowCount(); ++r) {
        const ChatMessage& m = rows.messageAt(r);
        if (m.elemType == KUIChatGlobalModel::kTimeDividerElemType) continue;
        QVERIFY2(!seen.contains(m.msgID), qPrintable(m.msgID + QStringLiteral(" twice")));
        seen.insert(m.msgID);
        if (shown.size() < newest.size()) {
            shown.append(m.msgID);
            const bool isRecalled = KIMUIKitHistoryMessageListItem::isRecalled(m, config);
            QVERIFY2(isRecalled == recalled.contains(m.msgID), qPrintable(m.msgID));
        }
    }
    QCOMPARE(shown, newest);
    QCOMPARE(seen.size(), kHeldArrivals + newest.size() - 1);
    QCOMPARE(store.storedMessageList(kPeerArrivals)->size(), seen.size());
    QCOMPARE(store.unreadCountForTongue(), 0);
}

void TestHistoryArrivals::anchorKeptWhileReadingHistory() {
    KUIChatGlobalModel& store = *serviceLocator.get<KUIChatGlobalModel>();
    store.setCurrentConversation(CurrentConversation{kPeerArrivals});
    store.setMessageList(kPeerArrivals, arrivalHistory(kHeldArrivals));
    KUIChatSeparateViewModel chat;
    chat.initForEachConversation(ConvType::c2c, kPeerArrivals);
    KIMUIKitHistoryMessageListModel rows(&store, &chat);
    KIMUIKitHistoryMessageListParams params;
    params.conversation.type = 1;
    params.conversation.userID = kPeerArrivals;
    KIMUIKitHistoryMessageList view(&rows, params);
    view.resize(900, 700);
    view.show();
    view.setOffsetFromBottom(300);
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);

    const QString anchor = view.anchorKey();
    const QRect read = view.rowRect(rows.rowOfKey(anchor));
    // A message of the peer is held back; the user's own one shows (with the held one), and
    // neither moves the row being read.
    receive(ArrivalEnv{&store, m_clock.get()}, fromPeer(5000, 20));
    QCOMPARE(rows.heldBackCount(), 1);
    QCOMPARE(view.anchorKey(), anchor);
    QCOMPARE(view.rowRect(rows.rowOfKey(anchor)), read);
    m_clock->advance(KUIChatGlobalModel::kFlushDelayMs);
    putOwnOnTop(ArrivalEnv{&store, m_clock.get()}, pendingOwn(5, 40));
    QCOMPARE(rows.heldBackCount(), 0);
    QCOMPARE(rows.messageAt(0).random, 5);
    QCOMPARE(view.anchorKey(), anchor);
    QCOMPARE(view.rowRect(rows.rowOfKey(anchor)), read);
    QVERIFY(view.offsetFromBottom() > 300);
    // A recall above the read row changes that row only.
    store.onMessageRevoked(QStringLiteral("msg-%1").arg(kHeldArrivals - 1), kPeerArrivals);
    QCOMPARE(view.anchorKey(), anchor);
    QCOMPARE(view.rowRect(rows.rowOfKey(anchor)), read);
    QCOMPARE(resets.size(), 0);

    store.clearCurrentConversation();
    store.removeMessageList(kPeerArrivals);
}

std::unique_ptr<KIMUIKitHistoryMessageList> TestHistoryArrivals::openList(
    KIMUIKitHistoryMessageListModel* rows, bool entryAnimation) {
    KIMUIKitHistoryMessageListParams params;
    params.conversation.type = 1;
    params.conversation.userID = kPeerArrivals;
    if (entryAnimation)
        params.messageItemBuilder.shouldAnimateEntry = [](const ChatMessage& m) {
            return m.isSelf != std::optional<bool>(true);
        };
    // In a window, as on the chat screen.
    m_window = std::make_unique<QWidget>();
    m_window->resize(920, 720);
    auto view = std::make_unique<KIMUIKitHistoryMessageList>(rows, params, m_window.get());
    view->setGeometry(10, 10, 900, 700);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get())) return {};
    m_clock->advance(KIMUIKitHistoryMessageList::kInitialPeriodMs);
    return view;
}

void TestHistoryArrivals::framesShowWhatAWholeRepaintShows_data() {
    QTest::addColumn<bool>("entryAnimation");
    QTest::addColumn<int>("arrivals");
    QTest::addColumn<bool>("picture");  // the newest arrival is a picture with a held thumbnail
    QTest::addColumn<FrameStep>("change");
    const FrameStep nothing = [](const FrameEnv&) {};
    QTest::newRow("one arrival") << false << 1 << false << nothing;
    QTest::newRow("one arrival, with the entry animation") << true << 1 << false << nothing;
    QTest::newRow("three at once, with the entry animation") << true << 3 << false << nothing;
    QTest::newRow("a receipt for the own rows")
        << false << 2 << false << FrameStep([](const FrameEnv& e) {
               MessageReceipt receipt;
               receipt.userID = kPeerArrivals;
               receipt.isPeerRead = true;
               e.store->messageListener()->onC2CReadReceipts({receipt});
           });
    // The growing picture's thumbnail comes while it grows: the row shows it from then on.
    const auto thumbnailLoads = FrameStep([](const FrameEnv& e) {
        QTRY_VERIFY(e.pictures->hits(kHeldThumbnailPath) > 0);
        e.pictures->release(kHeldThumbnailPath);
        QTRY_VERIFY(
            ImageCache::instance()
                .cached(e.pictures->url(kHeldThumbnailPath), KIMUIKitImageElem::kDecodeLimit)
                .has_value());
    });
    QTest::newRow("the new picture's thumbnail loads") << false << 1 << true << thumbnailLoads;
    QTest::newRow("the new picture's thumbnail loads, with the entry animation")
        << true << 2 << true << thumbnailLoads;
    // A change to the row `above` rows over the newest one.
    const auto recall = [](int above) {
        return FrameStep([above](const FrameEnv& e) {
            e.store->onMessageRevoked(rowAbove(e, above).msgID, kPeerArrivals);
        });
    };
    const auto check = [](int above) {
        return FrameStep([above](const FrameEnv& e) {
            e.chat->updateMultiSelectStatus(true);
            e.chat->setMessageItemChecked(rowAbove(e, above), true);
        });
    };
    const auto blink = [](int above) {
        return FrameStep(
            [above](const FrameEnv& e) { e.chat->setJumpMsgID(rowAbove(e, above).msgID); });
    };
    QTest::newRow("a row above recalled") << true << 1 << false << recall(3);
    QTest::newRow("multi-select with a row checked") << false << 1 << false << check(4);
    QTest::newRow("a row above blinks") << false << 1 << false << blink(2);
    // The growing row itself changing its look: what it shows through its fade is drawn again.
    QTest::newRow("the new row checked in multi-select") << true << 1 << false << check(0);
    QTest::newRow("the new row blinks") << true << 1 << false << blink(0);
    QTest::newRow("the new row recalled") << true << 2 << false << recall(0);
    QTest::newRow("a row hovered") << false << 1 << false << FrameStep([](const FrameEnv& e) {
        const QRect row = e.view->rowRect(3);
        QTest::mouseMove(e.view, QPoint(row.center().x() / 2, row.center().y()));
    });
    QTest::newRow("a larger text")
        << true << 1 << false << FrameStep([](const FrameEnv&) { KUITextScale::setScale(1.25); });
    QTest::newRow("a dark theme") << false << 1 << false << FrameStep([](const FrameEnv&) {
        KUITheme theme = KUITheme::defaultTheme();
        theme.chatBgColor = QColor(0x36, 0x39, 0x3F);
        theme.chatMessageItemFromOthersBgColor = QColor(0x2B, 0x2D, 0x31);
        theme.chatMessageItemFromSelfBgColor = QColor(0x2F, 0x4A, 0x6E);
        theme.chatMessageItemTextColor = QColor(0xE8, 0xE8, 0xE8);
        serviceLocator.get<KUIThemeViewModel>()->setTheme(theme);
    });
}

// Every frame of an arrival's animation shows what painting the whole list then shows, also
// when a row changes its look in the middle of it.
void TestHistoryArrivals::framesShowWhatAWholeRepaintShows() {
    QFETCH(bool, entryAnimation);
    QFETCH(int, arrivals);
    QFETCH(bool, picture);
    QFETCH(FrameStep, change);
    FakeHttpServer pictures;
    QVERIFY(pictures.listenTestTls());
    FakeHttpServer::PathReply thumbnail;
    thumbnail.contentType = "image/png";
    thumbnail.body = encodedPicture(QSize(300, 200), "PNG", QColor(0x20, 0x90, 0x40));
    thumbnail.hold = true;
    pictures.setReply(kHeldThumbnailPath, thumbnail);
    auto* themes = serviceLocator.get<KUIThemeViewModel>();
    QVERIFY(themes != nullptr);
    const KUITheme themeBefore = themes->theme();
    const double scaleBefore = KUITextScale::scale();
    const auto restore = qScopeGuard([&]() {
        themes->setTheme(themeBefore);
        KUITextScale::setScale(scaleBefore);
    });
    // The user's own rows not read yet, for a receipt to change them.
    QList<ChatMessage> history = arrivalHistory(kHeldArrivals);
    for (ChatMessage& m : history)
        if (m.isSelf == std::optional<bool>(true)) m.isPeerRead = false;
    OpenArrivalChat open(history);
    KUIChatGlobalModel& store = open.store;
    KIMUIKitHistoryMessageListModel& rows = *open.rows;
    auto view = openList(&rows, entryAnimation);
    QVERIFY(view);
    const FrameEnv env{&store, open.chat.get(), &rows, view.get(), &pictures};
    QString fault;
    QTRY_VERIFY2((fault = pictureFault(*view)).isEmpty(), qPrintable(fault));
    // A failing frame and the whole repaint it was compared with, as pictures.
    lastFault() = {};
    const auto saveFault = qScopeGuard([]() {
        const QString shots = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR");
        if (!QTest::currentTestFailed() || shots.isEmpty() || lastFault().first.isNull()) return;
        const QString name =
            shots + QStringLiteral("/arrival_fault_%1_%2.png")
                        .arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
        lastFault().first.save(name.arg(QStringLiteral("shown")));
        lastFault().second.save(name.arg(QStringLiteral("whole")));
    });

    for (int i = 0; i < arrivals; ++i) {
        const bool last = i == arrivals - 1;
        receive(ArrivalEnv{&store, m_clock.get()},
                picture && last ? pictureFromPeer(6000 + i, 20, pictures.url(kHeldThumbnailPath))
                                : fromPeer(6000 + i, 20, QStringLiteral("new %1").arg(i)));
    }
    // Shown at once or with the next flush of the store.
    const QString newest = QStringLiteral("msg-%1").arg(6000 + arrivals - 1);
    for (int tick = 0; rows.messageAt(0).msgID != newest && tick < 100; ++tick)
        m_clock->advance(KIMUIKitHistoryMessageList::kEntryTickMs);
    QCOMPARE(rows.messageAt(0).msgID, newest);
    QVERIFY(view->arrivalProgress(0).has_value());
    const int frames = (entryAnimation ? MessageItemBuilder::kEntryAnimationMs
                                       : KIMUIKitHistoryMessageList::kArrivalAnimationMs) /
                           KIMUIKitHistoryMessageList::kEntryTickMs +
                       2;
    for (int frame = 0; frame <= frames; ++frame) {
        if (frame == 3) change(env);
        QTRY_VERIFY2((fault = pictureFault(*view)).isEmpty(),
                     qPrintable(QStringLiteral("frame %1: %2").arg(frame).arg(fault)));
        if (frame == 4) {
            const QString shots = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR");
            if (!shots.isEmpty())
                shownOnScreen(*m_window).save(shots + QStringLiteral("/arrival_frame_%1.png")
                                                          .arg(QTest::currentDataTag())
                                                          .replace(' ', '_'));
        }
        m_clock->advance(KIMUIKitHistoryMessageList::kEntryTickMs);
    }
    QVERIFY(!view->arrivalProgress(0));
    QVERIFY(!view->entryProgress(0));
}

// Messages coming in at the bottom grow in there and push the rows above up: those rows are
// moved as they are, never painted again, from the arrival to the animation's end.
void TestHistoryArrivals::arrivalsLeaveTheRowsAbovePainted() {
    OpenArrivalChat open(arrivalHistory(kHeldArrivals));
    KUIChatGlobalModel& store = open.store;
    KIMUIKitHistoryMessageListModel& rows = *open.rows;
    auto view = openList(&rows, true);
    QVERIFY(view);
    QString fault;
    QTRY_VERIFY2((fault = pictureFault(*view)).isEmpty(), qPrintable(fault));
    PaintedRegion painted(view.get());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::processEvents();
    painted.take();
    // The rows in the upper half before anything comes in (beside the scroll bar, which moves
    // as the rows come in).
    const auto* bar = view->findChild<KUIScrollBar*>();
    QVERIFY(bar && bar->isVisible() && !bar->isOverlay());
    const QRect above(0, 0, bar->x(), view->height() / 2);

    // One at once, then two with the store's flush, the second batch while the first grows.
    receive(ArrivalEnv{&store, m_clock.get()}, fromPeer(7000, 20, QStringLiteral("first")));
    const int frames =
        MessageItemBuilder::kEntryAnimationMs / KIMUIKitHistoryMessageList::kEntryTickMs;
    for (int frame = 0; frame <= 3 * frames; ++frame) {
        if (frame == 2) {
            receive(ArrivalEnv{&store, m_clock.get()},
                    fromPeer(7001, 21, QStringLiteral("second")));
            receive(ArrivalEnv{&store, m_clock.get()}, fromPeer(7002, 21, QStringLiteral("third")));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QCoreApplication::processEvents();
        const QRegion region = painted.take();
        QVERIFY2(!region.intersects(above),
                 qPrintable(QStringLiteral("frame %1 painted %2 rects up to y %3")
                                .arg(frame)
                                .arg(region.rectCount())
                                .arg(region.boundingRect().top())));
        m_clock->advance(KIMUIKitHistoryMessageList::kEntryTickMs);
    }
    QCOMPARE(rows.messageAt(0).msgID, QStringLiteral("msg-7002"));
    QTRY_VERIFY2((fault = pictureFault(*view)).isEmpty(), qPrintable(fault));
}

// While rows grow in, the window paints with the list's frames; whatever else changes in it is
// still painted when no frame comes (a stopped clock), and after the list is gone.
void TestHistoryArrivals::restOfTheWindowPaintsWhileRowsGrowIn() {
    OpenArrivalChat open(arrivalHistory(kHeldArrivals));
    KUIChatGlobalModel& store = open.store;
    KIMUIKitHistoryMessageListModel& rows = *open.rows;
    auto view = openList(&rows, true);
    QVERIFY(view);
    auto* label = new QLabel(QStringLiteral("before"), m_window.get());
    label->setGeometry(10, 712, 300, 8);
    label->show();
    PaintedRegion painted(label);
    QTRY_VERIFY(!painted.isEmpty());

    receive(ArrivalEnv{&store, m_clock.get()}, fromPeer(7100, 20, QStringLiteral("growing")));
    m_clock->advance(KIMUIKitHistoryMessageList::kEntryTickMs);
    QVERIFY(view->entryProgress(0).has_value());
    painted.take();
    label->setText(QStringLiteral("while it grows"));
    QTRY_VERIFY(!painted.isEmpty());
    // The list goes while the window's paint waits for its frame.
    painted.take();
    label->setText(QStringLiteral("list gone"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QVERIFY(painted.isEmpty());
    view.reset();
    QTRY_VERIFY(!painted.isEmpty());
}

// A list stored anew while the view stands at the newest end, with texts on top the rows did not
// show yet and a gap below them (a chat's first page coming in during a stream), leaves the view
// at the newest end: what arrives next shows and is not counted.
void TestHistoryArrivals::listStoredAnewAtTheNewestEndKeepsFollowing() {
    const QList<ChatMessage> history = arrivalHistory(200);
    OpenArrivalChat open(history.mid(0, 10));
    KUIChatGlobalModel& store = open.store;
    KIMUIKitHistoryMessageListModel& rows = *open.rows;
    auto view = openList(&rows, false);
    QVERIFY(view);
    QCOMPARE(view->offsetFromBottom(), 0.0);
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);

    QList<ChatMessage> page = history.mid(0, 40);
    page.removeAt(4);
    page.prepend(fromPeer(5000, 20, QStringLiteral("came meanwhile")));
    page.prepend(fromPeer(5001, 21, QStringLiteral("came last")));
    store.setMessageList(kPeerArrivals, page, false, false);
    QCOMPARE(resets.size(), 1);
    QCOMPARE(view->offsetFromBottom(), 0.0);
    QCOMPARE(view->visibleRows().last().row, 0);
    QCOMPARE(rows.messageAt(0).msgID, QStringLiteral("msg-5001"));
    QCOMPARE(store.getMessageListPosition(kPeerArrivals), HistoryMessagePosition::bottom);

    receive(ArrivalEnv{&store, m_clock.get()}, fromPeer(5002, 22, QStringLiteral("next")));
    QCOMPARE(rows.messageAt(0).msgID, QStringLiteral("msg-5002"));
    QVERIFY(!rows.isHoldingBack());
    QCOMPARE(store.unreadCountForTongue(), 0);
    QCOMPARE(view->offsetFromBottom(), 0.0);
    m_clock->advance(KUIChatGlobalModel::kFlushDelayMs);
}

LUMORA_TEST_MAIN(TestHistoryArrivals)
#include "tst_history_arrivals.moc"
