// What the device keeps per user: local fields, created and failed messages, the message cache
// and local search over it.
#include "device_store.h"
#include "records/chat_enums.h"
#include "test_main.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Builds a message without content; the helpers below add an element and its type. The
// conversation ID decides the kind: "group_team" gives groupID "team" with bob as sender, and
// "c2c_amy" gives amy as both userID and sender. The seq is filled in, which marks the message as
// stored by the service and so fit for the cache.
ChatMessage message(const QString& msgID, const QString& conversation, qint64 time, int seq) {
    ChatMessage m;
    m.msgID = msgID;
    m.seq = QString::number(seq);
    m.timestamp = time;
    m.status = 2;
    m.random = seq + 1;
    if (conversation.startsWith(QLatin1String("group_"))) {
        m.groupID = conversation.mid(6);
        m.sender = QStringLiteral("bob");
        m.isSelf = false;
    } else {
        // Anything without the group prefix is taken to start with "c2c_", so exactly four
        // characters are cut off.
        m.userID = conversation.mid(4);
        m.sender = m.userID.value();
        m.isSelf = false;
    }
    return m;
}

// elemType and the filled element have to go together; type 1 is text, and the type filters in the
// tests below depend on these numbers.
ChatMessage text(const QString& msgID, const QString& conversation, qint64 time, int seq,
                 const QString& body) {
    ChatMessage m = message(msgID, conversation, time, seq);
    m.elemType = 1;
    m.textElem = TextContent{body};
    return m;
}

// Leaves path and localUrl unset, as in a message from the service, so whatever appears there
// later was filled in by the store.
ChatMessage file(const QString& msgID, const QString& conversation, qint64 time, int seq,
                 const QString& name) {
    ChatMessage m = message(msgID, conversation, time, seq);
    m.elemType = 6;
    FileContent f;
    f.fileName = name;
    f.url = QStringLiteral("https://example.com/") + msgID;
    m.fileElem = f;
    return m;
}

// Search reads the desc of a custom message, so that is the part a test chooses; the payload is a
// fixed "{}".
ChatMessage custom(const QString& msgID, const QString& conversation, qint64 time, int seq,
                   const QString& desc) {
    ChatMessage m = message(msgID, conversation, time, seq);
    m.elemType = 2;
    m.customElem = CustomContent{QStringLiteral("{}"), desc, QString()};
    return m;
}

// Page `page` of a history with amy as it arrives, `size` texts "page P message I".
QList<ChatMessage> historyPage(int page, int size = 50) {
    QList<ChatMessage> messages;
    for (int i = 0; i < size; ++i) {
        // Numbers run on from page to page, provided the pages have the same size: page 19,
        // message 49 of 50 gives 19 * 50 + 49 + 1 = 1000. The same number serves as time, so later
        // pages are newer.
        const int seq = page * size + i + 1;
        messages << text(QStringLiteral("p%1-%2").arg(page).arg(i), QStringLiteral("c2c_amy"), seq,
                         seq, QStringLiteral("page %1 message %2").arg(page).arg(i));
    }
    return messages;
}

// A match type of 0 asks for any of the words and 1 for all of them. The page size of 10 is larger
// than the number of hits in the search corpus, so tests that do not set their own see everything
// on the first page.
MessageSearchParam keywords(const QStringList& words, int matchType = 0) {
    MessageSearchParam p;
    p.keywordList = words;
    p.keywordListMatchType = matchType;
    p.pageSize = 10;
    return p;
}

// Keeps the order of the list, so comparisons with its result check the sorting too.
QStringList idsOf(const QList<ChatMessage>& messages) {
    QStringList ids;
    for (const ChatMessage& m : messages) ids << m.msgID;
    return ids;
}

// How many texts a store holds of its conversation with amy.
int amyTextCount(const DeviceStore& store) {
    MessageSearchParam param;
    param.conversationID = QStringLiteral("c2c_amy");
    // A type filter is enough for a search without keywords, which is how the texts can be counted
    // whatever they say.
    param.messageTypeList = QList<int>{1};
    const auto result = store.search(param, 1000);
    // A failed search and a conversation without texts both count as 0.
    if (!result.ok() || result.data->messageSearchResultItems.isEmpty()) return 0;
    // messageCount is the number of hits in the conversation, not of those on the page, so it can
    // be 2000 as in closingKeepsPendingPages().
    return result.data->messageSearchResultItems.first().messageCount;
}

// Lists the conversations in the order of the result, which the tests compare with the newest hit
// first.
QStringList conversationsOf(const MessageSearchResult& result) {
    QStringList ids;
    for (const auto& item : result.messageSearchResultItems) ids << item.conversationID;
    return ids;
}

}  // namespace

// One store object serves the whole run: init() opens it on a fresh directory or in memory and
// cleanup() closes it, so the tests also exercise reopening. On a file, writes may still be
// pending when the next line reads; most tests here therefore read straight after writing, without
// flushWrites(), because reads must see earlier writes by themselves. Tests about files, reopening
// or refused writes create stores of their own.
class TestDeviceStore : public QObject {
    Q_OBJECT

private:
    // Replaced for each test row; the store has to be closed before the directory is removed.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Outlives the single test, so anything set on it that close() may not undo has to be reset in
    // cleanup().
    DeviceStore m_store;

    // Three conversations with hits at known times (seconds) for the search tests.
    void seedSearchCorpus() {
        // The word "hello" is in a1 and a3 (newest at 300), in the file name of g1 (250) and in b2
        // (150), which gives the order amy, team, ben. The text b1 is the newest of all at 400 but
        // says "héllo": if accents were ignored, ben would move to the front and the expected
        // orders would break.
        m_store.cacheMessages({
            text(QStringLiteral("a1"), QStringLiteral("c2c_amy"), 100, 1,
                 QStringLiteral("Hello World")),
            text(QStringLiteral("a2"), QStringLiteral("c2c_amy"), 200, 2,
                 QStringLiteral("nothing here")),
            text(QStringLiteral("a3"), QStringLiteral("c2c_amy"), 300, 3,
                 QStringLiteral("hello again")),
            file(QStringLiteral("g1"), QStringLiteral("group_team"), 250, 1,
                 QStringLiteral("HELLO.pdf")),
            custom(QStringLiteral("g2"), QStringLiteral("group_team"), 260, 2,
                   QStringLiteral("world card")),
            text(QStringLiteral("b1"), QStringLiteral("c2c_ben"), 400, 1,
                 QStringLiteral("héllo wörld")),
            text(QStringLiteral("b2"), QStringLiteral("c2c_ben"), 150, 2,
                 QStringLiteral("world hello")),
        });
    }

private Q_SLOTS:
    // Every test runs on a store in memory, which writes on the calling thread, and on one in a
    // file, which writes pages on its worker.
    void initTestCase_data() {
        // Rows of initTestCase_data() are global: QTest runs each test function, with each of its
        // own rows, once per global row.
        QTest::addColumn<bool>("onFile");
        QTest::newRow("memory") << false;
        QTest::newRow("file") << true;
    }
    void init() {
        QFETCH_GLOBAL(bool, onFile);
        m_dir = std::make_unique<QTemporaryDir>();
        // An empty path opens the store in memory.
        QVERIFY(m_store.open(onFile ? m_dir->filePath(QStringLiteral("chat.sqlite")) : QString()));
    }
    void cleanup() {
        // The transform belongs to the store object, and a leftover one would change the searched
        // text in the next test.
        m_store.setSearchTextTransform({});
        // Closing before the directory goes away lets pending pages be written while the file's
        // folder still exists.
        m_store.close();
        m_dir.reset();
    }

    // Open from a successful open() until close() or a later open() that fails.
    void openFromOpenUntilClose_data() {
        // A comma-separated list of steps to run after init() has opened the store; an empty list
        // tests the state init() leaves.
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("open");
        QTest::newRow("opened") << QString() << true;
        QTest::newRow("closed") << QStringLiteral("close") << false;
        QTest::newRow("opened again after a close") << QStringLiteral("close,memory") << true;
        QTest::newRow("an open that failed") << QStringLiteral("unreachable") << false;
        QTest::newRow("closed twice") << QStringLiteral("close,close") << false;
    }

    void openFromOpenUntilClose() {
        QFETCH(QString, then);
        QFETCH(bool, open);
        // Skipping empty parts makes the first row run no step at all; otherwise an empty string
        // would yield one empty step, which falls into the last branch.
        for (const QString& step : then.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (step == QLatin1String("close")) {
                m_store.close();
            } else if (step == QLatin1String("memory")) {
                QVERIFY(m_store.open(QString()));
            } else {
                // The folder "missing" does not exist and SQLite creates no folders, so the file
                // cannot be opened. The store open until then must not stay in use after such a
                // failure, or later writes would go to the wrong place.
                QVERIFY(!m_store.open(m_dir->filePath(QStringLiteral("missing/chat.sqlite"))));
            }
        }
        QCOMPARE(m_store.isOpen(), open);
    }

    // A created message is identified by its local id, since it has no msgID yet. Taking it
    // removes it, so the same message cannot be sent twice from one creation.
    void createdMessageIsTakenOnce() {
        ChatMessage m;
        m.id = QStringLiteral("c-1");
        m.elemType = 1;
        m.textElem = TextContent{QStringLiteral("x")};
        // Data that is not part of the message itself but has to come back with it; it must return
        // exactly as it was put.
        ordered_json extras = {{"mergerMsgIDList", {"m1", "m2"}}};
        QVERIFY(m_store.putCreated(m, extras));
        const auto taken = m_store.takeCreated(QStringLiteral("c-1"));
        QVERIFY(taken);
        QCOMPARE(taken->message, m);
        QVERIFY(taken->extras == extras);
        QVERIFY(!m_store.takeCreated(QStringLiteral("c-1")));
        QVERIFY(!m_store.takeCreated(QStringLiteral("unknown")));
    }

    // Follows a message that could not be sent: it is kept under its local ID with its send
    // arguments, dropped once it is sent again, and its local ID then leads to the msgID given by
    // the service.
    void failedMessagesAndAliases() {
        ChatMessage m =
            text(QStringLiteral("local-1"), QStringLiteral("c2c_bob"), 10, 1, QStringLiteral("x"));
        // Without a seq, as the service has not stored the message; status 3 is the failed state.
        m.seq.clear();
        m.status = 3;
        QVERIFY(m_store.putFailed(m, {{"receiver", "bob"}}));
        QVERIFY(m_store.failed(QStringLiteral("local-1"))->sendArgs.at("receiver") == "bob");
        // knownMessage() must find the message although it is only among the failed ones and not
        // in the cache.
        QCOMPARE(m_store.knownMessage(QStringLiteral("local-1"))->status, std::optional<int>(3));
        m_store.removeFailed(QStringLiteral("local-1"));
        QVERIFY(!m_store.failed(QStringLiteral("local-1")));
        m_store.addAlias(QStringLiteral("local-1"), QStringLiteral("m-9"));
        QCOMPARE(m_store.resolveMsgID(QStringLiteral("local-1")), QStringLiteral("m-9"));
        // An ID without an alias resolves to itself, so callers can pass any ID through without
        // asking first.
        QCOMPARE(m_store.resolveMsgID(QStringLiteral("m-9")), QStringLiteral("m-9"));
    }

    void onlyStoredMessagesAreCached() {
        ChatMessage typing =
            custom(QStringLiteral("t1"), QStringLiteral("c2c_bob"), 10, 1, QString());
        typing.seq.clear();  // online-only: the service never stored it
        // The counterpart of the message above: it has a seq but no msgID, so there is no key to
        // store it under.
        ChatMessage unsent = text(QString(), QStringLiteral("c2c_bob"), 10, 1, QStringLiteral("x"));
        m_store.cacheMessages({typing, unsent});
        QVERIFY(!m_store.cachedMessage(QStringLiteral("t1")));
        MessageSearchParam all;
        // Types 1 and 2 cover both messages, so a total of 0 means that neither was written.
        all.messageTypeList = QList<int>{1, 2};
        QCOMPARE(m_store.search(all, 1000).data->totalCount, 0);
    }

    void decorationFillsLocalFieldsOnly() {
        QTemporaryDir dir;
        // This file really exists on disk, unlike the one named for the small image below; that
        // difference is what the test is about.
        const QString downloaded = dir.path() + QStringLiteral("/got.png");
        QFile f(downloaded);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("png");
        f.close();

        ChatMessage m = message(QStringLiteral("img"), QStringLiteral("c2c_bob"), 10, 1);
        m.elemType = 3;
        ImageContent image;
        // Gives each variant its type as its position in the list, so index 1 can be checked for
        // the big image and index 2 for the small one.
        for (int type = 0; type < 3; ++type) {
            ImageVariant v;
            v.type = type;
            v.url = QStringLiteral("https://example.com/%1").arg(type);
            image.imageList << v;
        }
        m.imageElem = image;
        m_store.cacheMessage(m);
        // The text looks like JSON but is only stored: it must come back character by character.
        m_store.setLocalCustomData(QStringLiteral("img"), QStringLiteral("{\"url\":null}"));
        m_store.setLocalCustomInt(QStringLiteral("img"), 1);
        // The slot decides which variant gets the path: kImageBig ends up in the entry of type 1
        // and kImageSmall would go to type 2. Type 0, for which nothing is set, must stay without
        // a local file.
        m_store.setLocalFile(QStringLiteral("img"), DeviceStore::FileSlot::kImageBig, downloaded);
        m_store.setLocalFile(QStringLiteral("img"), DeviceStore::FileSlot::kImageSmall,
                             dir.path() + QStringLiteral("/deleted-meanwhile.png"));

        // A copy straight from the cache, before decorate() has added what belongs to the device.
        ChatMessage read = *m_store.cachedMessage(QStringLiteral("img"));
        QCOMPARE(read, m);  // the cache holds what the service said
        m_store.decorate(read);
        QCOMPARE(read.localCustomData, QStringLiteral("{\"url\":null}"));
        QCOMPARE(read.localCustomInt, 1);
        QVERIFY(!read.imageElem->imageList[0].localUrl);
        QCOMPARE(read.imageElem->imageList[1].localUrl, std::optional<QString>(downloaded));
        // A download whose file has gone is no download any more.
        QVERIFY(!read.imageElem->imageList[2].localUrl);
        // Setting one local field keeps the other.
        m_store.setLocalCustomData(QStringLiteral("img"), QStringLiteral("second"));
        // Starts again from the undecorated message, so a value seen below can only come from the
        // store.
        ChatMessage again = m;
        m_store.decorate(again);
        QCOMPARE(again.localCustomInt, 1);
        QCOMPARE(again.localCustomData, QStringLiteral("second"));
    }

    // A page takes its local fields in look-ups over chunks of its msgIDs: each message gets its
    // own, whatever chunk it falls in, and a message without any keeps what it came with.
    void pageDecorationFillsEachMessage_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("every");  // every n-th message has local fields; 0: none has
        QTest::newRow("one message") << 1 << 1;
        QTest::newRow("a history page") << 20 << 3;
        // With every seventh message, 172 of the 1203 have local fields, spread over the chunks
        // with gaps between them.
        QTest::newRow("larger than one chunk") << 1203 << 7;
        // Here 602 messages have local fields, so the rows found also exceed what one chunk holds.
        QTest::newRow("more with local fields than one chunk") << 1203 << 2;
        QTest::newRow("no local fields") << 40 << 0;
    }

    void pageDecorationFillsEachMessage() {
        QFETCH(int, size);
        QFETCH(int, every);
        QTemporaryDir dir;
        const QString downloaded = dir.path() + QStringLiteral("/got.bin");
        QFile f(downloaded);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Nothing is written to the file; it is enough that it exists for the store to report it
        // as downloaded.
        f.close();

        const auto idOf = [](int i) { return QStringLiteral("d%1").arg(i); };
        // The test for zero comes first, because the row "no local fields" passes 0 and i % 0 is
        // undefined.
        const auto hasFields = [every](int i) { return every > 0 && i % every == 0; };
        QList<ChatMessage> page;
        for (int i = 0; i < size; ++i) {
            page << file(idOf(i), QStringLiteral("c2c_amy"), i, i, QStringLiteral("f%1").arg(i));
            if (!hasFields(i)) continue;
            m_store.setLocalCustomData(idOf(i), QStringLiteral("data %1").arg(i));
            m_store.setLocalCustomInt(idOf(i), i);
            // Two slots for one message: kFile is the downloaded copy and shows up as localUrl,
            // kFilePath is the sender's own file and shows up as path. Only the download is
            // checked for existence, as the path set below names no real file.
            m_store.setLocalFile(idOf(i), DeviceStore::FileSlot::kFile, downloaded);
            m_store.setLocalFile(idOf(i), DeviceStore::FileSlot::kFilePath,
                                 QStringLiteral("/home/me/f%1").arg(i));
        }
        page << page.first();  // a second copy of a message gets the same fields
        ChatMessage sending = page.first();
        sending.msgID.clear();  // not stored yet: nothing to look up
        // Appended last, so the page now has size + 2 entries: the messages, the copy at index
        // size and this one.
        page << sending;
        m_store.decorate(page);

        for (int i = 0; i < size; ++i) {
            const ChatMessage& m = page.at(i);
            if (hasFields(i)) {
                // The index is part of each value, so fields mixed up between two messages would
                // be noticed, not only missing ones. For message 0 the number equals the default,
                // and the text is what proves the match.
                QCOMPARE(m.localCustomData, QStringLiteral("data %1").arg(i));
                QCOMPARE(m.localCustomInt, i);
                QCOMPARE(m.fileElem->localUrl, std::optional<QString>(downloaded));
                QCOMPARE(m.fileElem->path, QStringLiteral("/home/me/f%1").arg(i));
            } else {
                QCOMPARE(m.localCustomData, QString());
                QCOMPARE(m.localCustomInt, 0);
                QVERIFY(!m.fileElem->localUrl);
                QCOMPARE(m.fileElem->path, QString());
            }
        }
        // The duplicate msgID must not use up the fields found for the first copy.
        QCOMPARE(page.at(size), page.first());
        // With an empty msgID the message keeps its empty fields, although the message it was
        // copied from has some.
        QCOMPARE(page.last().localCustomData, QString());
        QVERIFY(!page.last().fileElem->localUrl);
    }

    // Local fields are kept apart from the cache and added by decorate(). If they were cached
    // along with the message, an old local path or custom text would come back after it had been
    // changed or removed.
    void cachedMessagesAreStrippedOfDeviceFields() {
        ChatMessage m =
            file(QStringLiteral("f1"), QStringLiteral("c2c_bob"), 10, 1, QStringLiteral("a"));
        m.fileElem->path = QStringLiteral("/home/x/a");
        m.fileElem->localUrl = QStringLiteral("/tmp/a");
        m.localCustomData = QStringLiteral("leak");
        m_store.cacheMessage(m);
        const ChatMessage read = *m_store.cachedMessage(QStringLiteral("f1"));
        QCOMPARE(read.fileElem->path, QString());
        QVERIFY(!read.fileElem->localUrl);
        QCOMPARE(read.localCustomData, QString());
    }

    void recallIsKept() {
        m_store.cacheMessage(
            text(QStringLiteral("r1"), QStringLiteral("c2c_bob"), 10, 1, QStringLiteral("oops")));
        // The result tells whether there was such a message, so an unknown msgID gives false and
        // is no error.
        QVERIFY(m_store.markRecalled(QStringLiteral("r1")));
        // The message itself stays in the cache with status 6, so it can still be shown as
        // recalled.
        QCOMPARE(m_store.cachedMessage(QStringLiteral("r1"))->status, std::optional<int>(6));
        QVERIFY(!m_store.markRecalled(QStringLiteral("never-seen")));
        // A recalled message is no search hit.
        QCOMPARE(m_store.search(keywords({QStringLiteral("oops")}), 1000).data->totalCount, 0);
    }

    void searchAcrossConversations_data() {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<int>("matchType");
        // One entry per conversation with a hit, in the order the result must have.
        QTest::addColumn<QStringList>("conversations");  // ordered by newest hit
        QTest::addColumn<QList<int>>("counts");
        // Hits are a1 and a3 in amy, the file name of g1 in team and b2 in ben, with newest times
        // 300, 250 and 150.
        QTest::newRow("any, case-insensitive over text, file name and custom desc")
            << QStringList{QStringLiteral("HELLO")} << 0
            << QStringList{QStringLiteral("c2c_amy"), QStringLiteral("group_team"),
                           QStringLiteral("c2c_ben")}
            << QList<int>{2, 1, 1};
        // "world" is in a1, g2 and b2, and "again" in a3. Amy therefore has two hits with the
        // newest at 300, team one at 260 and ben one at 150; "wörld" in b1 does not count.
        QTest::newRow("any of two words")
            << QStringList{QStringLiteral("world"), QStringLiteral("again")} << 0
            << QStringList{QStringLiteral("c2c_amy"), QStringLiteral("group_team"),
                           QStringLiteral("c2c_ben")}
            << QList<int>{2, 1, 1};
        // Only a1, "Hello World", and b2, "world hello", hold both words, so their order within
        // the text does not matter. Ben's hit at 150 is newer than amy's at 100 and comes first.
        QTest::newRow("all of two words")
            << QStringList{QStringLiteral("hello"), QStringLiteral("world")} << 1
            << QStringList{QStringLiteral("c2c_ben"), QStringLiteral("c2c_amy")}
            << QList<int>{1, 1};
        // É and é are the same letter in another case, so b1 is found, but e and é stay different,
        // so the plain "hello" texts are not.
        QTest::newRow("non-ASCII letters fold too")
            << QStringList{QStringLiteral("HÉLLO")} << 0 << QStringList{QStringLiteral("c2c_ben")}
            << QList<int>{1};
        QTest::newRow("no hit") << QStringList{QStringLiteral("zebra")} << 0 << QStringList{}
                                << QList<int>{};
    }

    void searchAcrossConversations() {
        QFETCH(QStringList, words);
        QFETCH(int, matchType);
        QFETCH(QStringList, conversations);
        QFETCH(QList<int>, counts);
        seedSearchCorpus();
        const auto result = m_store.search(keywords(words, matchType), 1000);
        QCOMPARE(result.code, 0);
        QCOMPARE(conversationsOf(*result.data), conversations);
        // totalCount counts conversations, not messages: the first row has four hits but a total
        // of 3.
        QCOMPARE(result.data->totalCount, int(conversations.size()));
        QList<int> got;
        for (const auto& item : result.data->messageSearchResultItems) {
            got << item.messageCount;
            // These small results are listed in full, so the number of messages has to agree with
            // the count.
            QCOMPARE(item.messageList.size(), qsizetype(item.messageCount));
        }
        QCOMPARE(got, counts);
    }

    // Within one conversation a3 at 300 comes before a1 at 100, against the order in which they
    // were cached.
    void itemsListTheirNewestHitsFirst() {
        seedSearchCorpus();
        const auto result = m_store.search(keywords({QStringLiteral("hello")}), 1000);
        QCOMPARE(idsOf(result.data->messageSearchResultItems.first().messageList),
                 QStringList({QStringLiteral("a3"), QStringLiteral("a1")}));
    }

    // Without a conversation in the query, a page is made of conversations. Three of them have a
    // hit, so pages of two hold amy and team, then ben, then nothing.
    void pagesCountItems_data() {
        QTest::addColumn<int>("pageIndex");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<QStringList>("conversations");
        QTest::newRow("first page")
            << 0 << 2 << QStringList{QStringLiteral("c2c_amy"), QStringLiteral("group_team")};
        QTest::newRow("second page") << 1 << 2 << QStringList{QStringLiteral("c2c_ben")};
        QTest::newRow("past the end") << 5 << 2 << QStringList{};
    }

    void pagesCountItems() {
        QFETCH(int, pageIndex);
        QFETCH(int, pageSize);
        QFETCH(QStringList, conversations);
        seedSearchCorpus();
        MessageSearchParam p = keywords({QStringLiteral("hello")});
        p.pageIndex = pageIndex;
        p.pageSize = pageSize;
        const auto result = m_store.search(p, 1000);
        QCOMPARE(conversationsOf(*result.data), conversations);
        QCOMPARE(result.data->totalCount, 3);  // items overall, whatever the page
    }

    // With a conversation in the query, the same two page numbers count messages inside it instead
    // of conversations. Amy has two hits, a3 and a1.
    void searchInOneConversation_data() {
        QTest::addColumn<int>("pageIndex");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<QStringList>("page");
        QTest::newRow("whole") << 0 << 30
                               << QStringList{QStringLiteral("a3"), QStringLiteral("a1")};
        QTest::newRow("first of one") << 0 << 1 << QStringList{QStringLiteral("a3")};
        QTest::newRow("second of one") << 1 << 1 << QStringList{QStringLiteral("a1")};
        // Page 2 of size 1 would start at the third hit of two, so the list is empty although the
        // conversation does have hits.
        QTest::newRow("beyond") << 2 << 1 << QStringList{};
    }

    void searchInOneConversation() {
        QFETCH(int, pageIndex);
        QFETCH(int, pageSize);
        QFETCH(QStringList, page);
        seedSearchCorpus();
        MessageSearchParam p = keywords({QStringLiteral("hello")});
        p.conversationID = QStringLiteral("c2c_amy");
        p.pageIndex = pageIndex;
        p.pageSize = pageSize;
        const auto result = m_store.search(p, 1000);
        // The totals do not depend on the page: one conversation with two hits is reported even
        // when the page itself is empty, so a caller can still work out the number of pages.
        QCOMPARE(result.data->totalCount, 1);
        QCOMPARE(result.data->messageSearchResultItems.size(), 1);
        const auto& item = result.data->messageSearchResultItems.first();
        QCOMPARE(item.conversationID, QStringLiteral("c2c_amy"));
        QCOMPARE(item.messageCount, 2);
        QCOMPARE(idsOf(item.messageList), page);
    }

    void searchInAConversationWithoutHits() {
        seedSearchCorpus();
        // "again" occurs only in a3, which belongs to amy, so asking in ben must find nothing.
        MessageSearchParam p = keywords({QStringLiteral("again")});
        p.conversationID = QStringLiteral("c2c_ben");
        const auto result = m_store.search(p, 1000);
        QCOMPARE(result.code, 0);
        QCOMPARE(result.data->totalCount, 0);
        // No hit at all gives no item, unlike a page beyond the last one, which still gives an
        // item with an empty list.
        QVERIFY(result.data->messageSearchResultItems.isEmpty());
    }

    void searchFilters_data() {
        QTest::addColumn<QStringList>("senders");
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("period");
        QTest::addColumn<QStringList>("hits");  // newest first, across conversations
        // Both of ben's messages pass the sender filter, but only b2 contains the plain word;
        // filters narrow the keyword search and do not replace it.
        QTest::newRow("sender") << QStringList{QStringLiteral("ben")} << QList<int>{} << qint64(0)
                                << qint64(0) << QStringList{QStringLiteral("b2")};
        QTest::newRow("file messages only") << QStringList{} << QList<int>{6} << qint64(0)
                                            << qint64(0) << QStringList{QStringLiteral("g1")};
        // Everything up to 260 counts, so a3 at 300 falls out while g1 at 250, b2 at 150 and a1 at
        // 100 stay.
        QTest::newRow("up to a time")
            << QStringList{} << QList<int>{} << qint64(260) << qint64(0)
            << QStringList{QStringLiteral("g1"), QStringLiteral("a1"), QStringLiteral("b2")};
        // The window runs from 300 - 60 = 240 to 300. It keeps g1 at 250 and a3, which lies
        // exactly on the upper end.
        QTest::newRow("a window before a time")
            << QStringList{} << QList<int>{} << qint64(300) << qint64(60)
            << QStringList{QStringLiteral("a3"), QStringLiteral("g1")};
        // A position of 0 stands for now, which the test sets to 1000. The window then starts at
        // 1000 - 750 = 250, and g1 at exactly 250 is still in it, so the lower end is included
        // too.
        QTest::newRow("the last seconds until now")
            << QStringList{} << QList<int>{} << qint64(0) << qint64(750)
            << QStringList{QStringLiteral("a3"), QStringLiteral("g1")};
    }

    void searchFilters() {
        QFETCH(QStringList, senders);
        QFETCH(QList<int>, types);
        QFETCH(qint64, position);
        QFETCH(qint64, period);
        QFETCH(QStringList, hits);
        seedSearchCorpus();
        MessageSearchParam p = keywords({QStringLiteral("hello")});
        // Empty lists and zeros are left out of the query, so these rows search with the fields at
        // their defaults and not with an explicit empty filter.
        if (!senders.isEmpty()) p.senderUserIDList = senders;
        if (!types.isEmpty()) p.messageTypeList = types;
        if (position) p.searchTimePosition = position;
        if (period) p.searchTimePeriod = period;
        // The current time is passed in, which makes the window of the last row independent of the
        // real clock.
        const auto result = m_store.search(p, /*now*/ 1000);
        QCOMPARE(result.code, 0);
        QStringList got;
        for (const auto& item : result.data->messageSearchResultItems)
            got << idsOf(item.messageList);
        // Both sides are sorted, so this test is about which messages are found and not about
        // their order.
        std::sort(got.begin(), got.end());
        std::sort(hits.begin(), hits.end());
        QCOMPARE(got, hits);
    }

    void unusableKeywordListIsRefused_data() {
        QTest::addColumn<QStringList>("words");
        QTest::newRow("none") << QStringList{};
        // A list of empty strings has entries but nothing to search for. An empty word is part of
        // any text, so accepting it would match everything.
        QTest::newRow("only empty ones") << QStringList{QString(), QString()};
    }

    void unusableKeywordListIsRefused() {
        QFETCH(QStringList, words);
        const auto result = m_store.search(keywords(words), 1000);
        QCOMPARE(result.code, ChatCode::kInvalidArgument);
        // The description has to name the argument and say that it is invalid, not just carry the
        // code.
        QVERIFY(result.desc.contains(QLatin1String("keyword_list")));
        QVERIFY(result.desc.contains(QLatin1String("invalid")));
        // A type filter alone is a search of its own.
        MessageSearchParam byType = keywords(words);
        // The same unusable words are accepted as soon as there is a type to filter by.
        byType.messageTypeList = QList<int>{1};
        QCOMPARE(m_store.search(byType, 1000).code, 0);
    }

    void transformedTextsAreSearched() {
        // Stored texts are what was sent (reversed here stands for the cipher text).
        const auto reversed = [](const QString& s) {
            // Reversing twice gives the original back, so this one function both produces the
            // stored text and, as the hook, makes it readable for the search.
            QString r = s;
            std::reverse(r.begin(), r.end());
            return r;
        };
        m_store.cacheMessage(text(QStringLiteral("e1"), QStringLiteral("c2c_amy"), 10, 1,
                                  reversed(QStringLiteral("secret plan"))));
        // Without the hook the store only knows "nalp terces", in which "plan" does not occur.
        QCOMPARE(m_store.search(keywords({QStringLiteral("plan")}), 1000).data->totalCount, 0);
        // Installing the hook re-reads what is already cached...
        m_store.setSearchTextTransform(reversed);
        // The message was cached before the hook was set and is not written again, so finding it
        // shows that existing rows are converted as well.
        QCOMPARE(m_store.search(keywords({QStringLiteral("plan")}), 1000).data->totalCount, 1);
        // ...and applies to what comes later; the stored text itself is untouched.
        m_store.cacheMessage(text(QStringLiteral("e2"), QStringLiteral("c2c_amy"), 20, 2,
                                  reversed(QStringLiteral("plan B"))));
        const auto result = m_store.search(keywords({QStringLiteral("plan")}), 1000);
        QCOMPARE(result.data->messageSearchResultItems.first().messageCount, 2);
        // The newest hit, e2, comes first, and its text is still the reversed one: the hook feeds
        // the search and leaves the message as it was sent.
        QCOMPARE(result.data->messageSearchResultItems.first().messageList.first().textElem->text,
                 reversed(QStringLiteral("plan B")));
    }

    // Checks the three things that have to be in the file and not only in memory: the cached
    // message, its local field and the text used by the search.
    void fileStoreSurvivesReopening() {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/chat.sqlite");
        {
            // Ends with the block, so the destructor finishes the writing before the second store
            // opens the same file.
            DeviceStore store;
            QVERIFY(store.open(path));
            store.cacheMessage(text(QStringLiteral("p1"), QStringLiteral("c2c_amy"), 10, 1,
                                    QStringLiteral("kept")));
            store.setLocalCustomInt(QStringLiteral("p1"), 1);
        }
        DeviceStore store;
        QVERIFY(store.open(path));
        ChatMessage read = *store.cachedMessage(QStringLiteral("p1"));
        store.decorate(read);
        QCOMPARE(read.localCustomInt, 1);
        QCOMPARE(store.search(keywords({QStringLiteral("kept")}), 1000).data->totalCount, 1);
    }

    void readsSeeThePagesWrittenBeforeThem() {
        // Hands over 20 pages of 50 without waiting. On a file they are written by the worker, so
        // the reads below have to wait for them or take them into account.
        for (int page = 0; page < 20; ++page) m_store.cacheMessages(historyPage(page));
        QVERIFY(m_store.cachedMessage(QStringLiteral("p19-49")));
        // A keyword may contain spaces and is looked for as a whole, so only this one text
        // matches.
        const auto found = m_store.search(keywords({QStringLiteral("page 19 message 49")}), 1000);
        // value(0) gives an empty item if nothing was found, so a failure shows up as a failed
        // comparison and not as a crash.
        QCOMPARE(idsOf(found.data->messageSearchResultItems.value(0).messageList),
                 QStringList({QStringLiteral("p19-49")}));
        QCOMPARE(amyTextCount(m_store), 1000);
        QVERIFY(m_store.knownMessage(QStringLiteral("p19-0")));
    }

    // A recall, a deletion or a cleared history right after a page applies to that page, and a
    // page after them is kept.
    void changesFollowThePagesWrittenBeforeThem() {
        m_store.cacheMessages(historyPage(0));
        // Returns true only for a message the store knows, so the page handed over just before
        // must have been taken in by now.
        QVERIFY(m_store.markRecalled(QStringLiteral("p0-1")));
        m_store.removeMessages({QStringLiteral("p0-2")});
        QCOMPARE(m_store.cachedMessage(QStringLiteral("p0-1"))->status,
                 toInt(MessageStatus::kRecalled));
        QVERIFY(!m_store.cachedMessage(QStringLiteral("p0-2")));
        QCOMPARE(m_store.search(keywords({QStringLiteral("page 0 message 1")}), 1000)
                     .data->messageSearchResultItems.value(0)
                     .messageCount,
                 10);  // message 10 to 19; message 1 is recalled
        // 50 texts less the recalled one and the removed one.
        QCOMPARE(amyTextCount(m_store), 48);

        m_store.cacheMessages(historyPage(1));
        m_store.removeConversationMessages(QStringLiteral("c2c_amy"));
        // If the page were written only after the removal, its 50 texts would turn up here.
        QCOMPARE(amyTextCount(m_store), 0);
        m_store.cacheMessages(historyPage(2));
        // The opposite case: a removal that took effect too late would also delete the page that
        // follows it.
        QCOMPARE(amyTextCount(m_store), 50);
    }

    // Pages still queued when a store closes are written before its file does.
    void closingKeepsPendingPages_data() {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("closed") << false;
        QTest::newRow("destroyed") << true;
    }
    void closingKeepsPendingPages() {
        QFETCH(bool, destroy);
        // A file of its own in both global rows, since pending pages only have a meaning for a
        // store on a file.
        const QString path = m_dir->filePath(QStringLiteral("pending.sqlite"));
        auto store = std::make_unique<DeviceStore>();
        QVERIFY(store->open(path));
        // 40 pages of 50 make 2000 messages, enough for some to be still waiting when the store is
        // closed right afterwards.
        for (int page = 0; page < 40; ++page) store->cacheMessages(historyPage(page));
        if (destroy) {
            // Destroying the store without close() must write the pending pages just as well.
            store.reset();
            store = std::make_unique<DeviceStore>();
        } else {
            store->close();
        }
        QVERIFY(store->open(path));
        // Counted through a newly opened store, so only what reached the file is seen.
        QCOMPARE(amyTextCount(*store), 2000);
    }

    void aFailingPageWriteIsLogged() {
        const QString path = m_dir->filePath(QStringLiteral("refusing.sqlite"));
        DeviceStore store;
        // The store opens the file first, because the trigger below needs the message_cache table
        // to exist.
        QVERIFY(store.open(path));
        {
            // The file refuses new messages from now on, as a full disk would.
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refusing"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(
                QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON message_cache "
                               "BEGIN SELECT RAISE(ABORT, 'disk is full'); END")));
        }
        // Comes after the block because the connection may only be removed once no QSqlDatabase
        // object uses it any more; otherwise Qt warns that it is still in use.
        QSqlDatabase::removeDatabase(QStringLiteral("refusing"));
        // Has to be announced before the write. It also works as a check: QTest fails the test if
        // the expected warning does not come.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("caching a message failed:.*disk "
                                                               "is full")));
        store.cacheMessages(historyPage(0, 1));
        // The warning arises when the page is written, possibly on the worker, so the test waits
        // for that before it goes on.
        store.flushWrites();
        QVERIFY(!store.cachedMessage(QStringLiteral("p0-0")));
    }

    // A write the file refused is not taken for written: the same message handed over again,
    // unchanged, is written then. A refused row loses itself; a batch rolled back loses all of
    // its rows.
    void aRefusedWriteIsWrittenWithTheNextCopy_data() {
        // The kind of RAISE decides how much SQLite undoes: ABORT only the refused statement,
        // ROLLBACK the whole open transaction.
        QTest::addColumn<QString>("raise");
        QTest::addColumn<QStringList>("lost");
        QTest::addColumn<QStringList>("warnings");
        // The insert of p0-1 is undone by itself; its neighbours p0-0 and p0-2 are written as
        // usual.
        QTest::newRow("one row refused")
            << QStringLiteral("ABORT") << QStringList{QStringLiteral("p0-1")}
            << QStringList{QStringLiteral("caching a message failed:.*disk is full")};
        // p0-0 was inserted before the refusal and goes with the transaction. p0-2 comes after it
        // and is kept, so it is not among the lost ones. The second warning is about the batch,
        // the first about the row.
        QTest::newRow("the batch rolled back")
            << QStringLiteral("ROLLBACK")
            << QStringList{QStringLiteral("p0-0"), QStringLiteral("p0-1")}
            << QStringList{QStringLiteral("caching a message failed:.*disk is full"),
                           QStringLiteral("device store writes failed:")};
    }
    void aRefusedWriteIsWrittenWithTheNextCopy() {
        QFETCH(QString, raise);
        QFETCH(QStringList, lost);
        QFETCH(QStringList, warnings);
        const QString path = m_dir->filePath(QStringLiteral("refusing-once.sqlite"));
        const QString connection = QStringLiteral("refusing-once");
        DeviceStore store;
        QVERIFY(store.open(path));
        // Runs one statement on the file through a connection of its own, beside the store's, and
        // tells whether it worked.
        const auto onTheFile = [&](const QString& sql) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(path);
            const bool done = db.open() && QSqlQuery(db).exec(sql);
            db.close();
            // Lets go of the last handle on the connection, which removeDatabase() requires; the
            // name is then free for the next call.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connection);
            return done;
        };
        // The file refuses the second message of the page once, as a full disk would.
        QVERIFY(onTheFile(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON message_cache "
                                         "WHEN NEW.msg_id = 'p0-1' "
                                         "BEGIN SELECT RAISE(%1, 'disk is full'); END")
                              .arg(raise)));
        // Each expected warning has to be announced separately, as one announcement covers one
        // message.
        for (const QString& warning : warnings)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        // Three messages, so the refused one in the middle has a neighbour written before it and
        // one written after it.
        const QList<ChatMessage> page = historyPage(0, 3);
        store.cacheMessages(page);
        store.flushWrites();
        for (const ChatMessage& m : page) {
            // True when exactly one of the two holds: a message is either cached or listed as
            // lost. A lost message that is there, or a kept one that is missing, both fail.
            QVERIFY2(bool(store.cachedMessage(m.msgID)) != lost.contains(m.msgID),
                     qPrintable(m.msgID));
        }
        // The file accepts p0-1 from now on, so whether it gets written depends only on the store
        // trying again.
        QVERIFY(onTheFile(QStringLiteral("DROP TRIGGER refuse")));
        // The copies that come next, one by one as a received message comes again.
        for (const ChatMessage& m : page) store.cacheMessage(m);
        store.flushWrites();
        // A store that remembered the refused messages as already written would skip the identical
        // copies and leave them missing here.
        for (const ChatMessage& m : page)
            QVERIFY2(store.cachedMessage(m.msgID), qPrintable(m.msgID));
    }

    // Messages coming in one by one, each cached, shown (its local fields and its read receipt's
    // msgID looked up) and read back: every read sees what was handed over before it, whatever
    // the look-ups before it read.
    void aStreamIsReadBackAsItComes() {
        // Set once and looked up again in each round, so the answer has to stay right while other
        // writes go on in between.
        m_store.addAlias(QStringLiteral("local-1"), QStringLiteral("sent-1"));
        for (int i = 0; i < 30; ++i) {
            const QString id = QStringLiteral("s%1").arg(i);
            QCOMPARE(m_store.resolveMsgID(QStringLiteral("local-1")), QStringLiteral("sent-1"));
            const ChatMessage incoming =
                text(id, QStringLiteral("c2c_amy"), i, i + 1, QStringLiteral("stream %1").arg(i));
            m_store.cacheMessage(incoming);
            // Even rounds set a number that is not 0, odd rounds set nothing, so a value carried
            // over from the message before would show in the odd rounds.
            if (i % 2 == 0) m_store.setLocalCustomInt(id, i + 1);
            ChatMessage shown = incoming;
            m_store.decorate(shown);
            // Round 4 must give 5 and round 5 must give 0.
            QCOMPARE(shown.localCustomInt, i % 2 == 0 ? i + 1 : 0);
            const auto cached = m_store.cachedMessage(id);
            QVERIFY2(cached, qPrintable(id));
            QCOMPARE(*cached, incoming);
            // Searches right after the write, so message i itself has to be among the i + 1 texts.
            QCOMPARE(amyTextCount(m_store), i + 1);
        }
    }

    // Pages of many sizes, one after another on one store, each with fields changed since the
    // page before: every message gets its own fields of the moment.
    void pagesOfChangingSizesGetTheirOwnFields() {
        const auto idOf = [](int i) { return QStringLiteral("v%1").arg(i); };
        // Records the latest text set for each msgID and is the model the store is compared with.
        QHash<QString, QString> expected;
        // Small sizes come back after larger ones, so a look-up prepared for one size must not be
        // reused wrongly for another; 501 is far larger than the rest.
        const QList<int> sizes = {1,  2,  3,  1,  5,  8,  13, 21, 34, 2, 4, 6,   9,  10,
                                  11, 12, 14, 15, 16, 17, 18, 19, 20, 1, 3, 501, 22, 1};
        for (int round = 0; round < sizes.size(); ++round) {
            const int size = sizes.at(round);
            QList<ChatMessage> page;
            for (int i = 0; i < size; ++i) {
                // Each round starts seven IDs further on, so neighbouring pages overlap and meet
                // messages changed in earlier rounds. The remainder wraps the numbers: round 25
                // covers v175 to v599 and goes on with v0 to v75. As 501 is less than 600, no ID
                // appears twice in a page.
                const QString id = idOf((round * 7 + i) % 600);
                page << message(id, QStringLiteral("c2c_amy"), i, i + 1);
                // About a third of the page is changed just before it is decorated, and the third
                // shifts with the round.
                if ((round + i) % 3 == 0) {
                    const QString data = QStringLiteral("round %1").arg(round);
                    m_store.setLocalCustomData(id, data);
                    expected.insert(id, data);
                }
            }
            m_store.decorate(page);
            // For a message that never had a text, value() gives an empty string, which is what an
            // undecorated message holds as well.
            for (const ChatMessage& m : page) QCOMPARE(m.localCustomData, expected.value(m.msgID));
            // The look-up for a single message has to agree with the one for a page, even when
            // both ask for the same message in turn.
            ChatMessage one = message(page.first().msgID, QStringLiteral("c2c_amy"), 0, 1);
            m_store.decorate(one);
            QCOMPARE(one.localCustomData, expected.value(one.msgID));
        }
    }

    // A store opened again on another file (or in memory) reads that one, not the one before;
    // each is left with a write of its own just handed over.
    void reopeningReadsTheNewFile() {
        const QString other = m_dir->filePath(QStringLiteral("other.sqlite"));
        {
            // Writes the second file and is destroyed at the end of the block, so its content is
            // complete before m_store opens that file.
            DeviceStore store;
            QVERIFY(store.open(other));
            store.cacheMessage(
                text(QStringLiteral("o1"), QStringLiteral("c2c_amy"), 1, 1, QStringLiteral("o")));
            // Local fields are kept by msgID alone: x1 is not cached in this file and still gets
            // its text.
            store.setLocalCustomData(QStringLiteral("x1"), QStringLiteral("other"));
            store.addAlias(QStringLiteral("local-x"), QStringLiteral("other-x"));
        }
        const ChatMessage x =
            text(QStringLiteral("x1"), QStringLiteral("c2c_amy"), 2, 2, QStringLiteral("first"));
        m_store.cacheMessage(x);
        m_store.setLocalCustomData(QStringLiteral("x1"), QStringLiteral("first"));
        m_store.addAlias(QStringLiteral("local-x"), QStringLiteral("first-x"));
        // Collects what a store knows in four ways: the local text through a single look-up and
        // through a page, the alias, and whether o1 is cached. Anything remembered from the
        // previous file would show in one of them.
        const auto readBack = [&x](const DeviceStore& store) {
            ChatMessage shown = x;
            store.decorate(shown);
            QList<ChatMessage> page{x};
            store.decorate(page);
            const bool cached = bool(store.cachedMessage(QStringLiteral("o1")));
            return QStringList{shown.localCustomData, page.first().localCustomData,
                               store.resolveMsgID(QStringLiteral("local-x")),
                               cached ? QStringLiteral("o1") : QString()};
        };
        QCOMPARE(readBack(m_store), QStringList({QStringLiteral("first"), QStringLiteral("first"),
                                                 QStringLiteral("first-x"), QString()}));
        // Leaves a write pending at the moment of switching files; it belongs to the old file and
        // must not disturb the new one.
        m_store.cacheMessage(x);
        QVERIFY(m_store.open(other));
        QCOMPARE(readBack(m_store), QStringList({QStringLiteral("other"), QStringLiteral("other"),
                                                 QStringLiteral("other-x"), QStringLiteral("o1")}));
        m_store.cacheMessage(x);
        QVERIFY(m_store.open(QString()));
        // A new store in memory is empty, so there are no local texts and no o1, and the alias
        // resolves to itself.
        QCOMPARE(readBack(m_store),
                 QStringList({QString(), QString(), QStringLiteral("local-x"), QString()}));
        m_store.cacheMessage(x);
        // Closes with a write just handed over as well, the one way out not yet covered above.
        m_store.close();
    }

    // A received message is cached and decorated twice (as itself, and as its conversation's
    // last message); what the store remembers of the first time must not outlive a change.
    void repeatsFollowTheWritesBetweenThem() {
        const ChatMessage m =
            text(QStringLiteral("r1"), QStringLiteral("c2c_amy"), 10, 1, QStringLiteral("hello"));
        // Decorates a fresh copy each time, so the text returned comes from the store and not from
        // an earlier call.
        const auto decorated = [&]() {
            ChatMessage copy = m;
            m_store.decorate(copy);
            return copy.localCustomData;
        };
        m_store.cacheMessage(m);
        // This look-up finds nothing. If the store remembers that, the memory has to be dropped
        // when the text is set on the next line.
        QCOMPARE(decorated(), QString());
        m_store.setLocalCustomData(m.msgID, QStringLiteral("pinned"));
        QCOMPARE(decorated(), QStringLiteral("pinned"));

        // The message cached next is identical to the one removed. A store that skips known
        // messages must have forgotten this one, or it would stay missing.
        m_store.removeMessages({m.msgID});
        m_store.cacheMessage(m);
        QVERIFY(m_store.cachedMessage(m.msgID).has_value());
        // The same for a whole conversation, where the removal does not name the msgID.
        m_store.removeConversationMessages(QStringLiteral("c2c_amy"));
        m_store.cacheMessage(m);
        QVERIFY(m_store.cachedMessage(m.msgID).has_value());

        // After another search transform, the message written again is found by its new text.
        m_store.setSearchTextTransform([](const QString& t) { return t + QStringLiteral("-x"); });
        m_store.cacheMessage(m);
        QCOMPARE(m_store.search(keywords({QStringLiteral("hello-x")}), 1000).data->totalCount, 1);

        // Each kind of local field, set after a look-up that found none, is found by the next.
        struct LocalWrite {
            // Writes one kind of local field for the given msgID.
            std::function<void(const QString&)> set;
            // Tells whether a decorated message shows the value that set() wrote.
            std::function<bool(const ChatMessage&)> found;
        };
        // One pair for each of custom text, custom number and file path. The path needs no file on
        // disk to be shown.
        const QList<LocalWrite> writes{
            {[this](const QString& id) { m_store.setLocalCustomData(id, QStringLiteral("d")); },
             [](const ChatMessage& c) { return c.localCustomData == QStringLiteral("d"); }},
            {[this](const QString& id) { m_store.setLocalCustomInt(id, 5); },
             [](const ChatMessage& c) { return c.localCustomInt == 5; }},
            {[this](const QString& id) {
                 m_store.setLocalFile(id, DeviceStore::FileSlot::kFilePath, QStringLiteral("/f"));
             },
             [](const ChatMessage& c) { return c.fileElem->path == QStringLiteral("/f"); }},
        };
        for (qsizetype i = 0; i < writes.size(); ++i) {
            // A new msgID for each kind, because a field found earlier for the same message could
            // hide that the next kind was missed.
            const ChatMessage fresh = file(QStringLiteral("w%1").arg(i), QStringLiteral("c2c_amy"),
                                           20 + i, 2 + int(i), QStringLiteral("f.txt"));
            ChatMessage first = fresh;
            m_store.decorate(first);
            // Needed as a step and not only as a check: it makes the store look up a message
            // without local fields before the field is set.
            QVERIFY(!writes.at(i).found(first));
            writes.at(i).set(fresh.msgID);
            ChatMessage second = fresh;
            m_store.decorate(second);
            QVERIFY2(writes.at(i).found(second), qPrintable(QString::number(i)));
        }

        // Another file holds none of it.
        m_store.cacheMessage(m);
        QVERIFY(m_store.open(m_dir->filePath(QStringLiteral("other.sqlite"))));
        m_store.cacheMessage(m);
        // The message is the same as the one written to the file before, and yet it has to be
        // written to this one.
        QVERIFY(m_store.cachedMessage(m.msgID).has_value());
    }

    // Each kind of local field is found for a message that comes in with none: set in this run,
    // or in an earlier run on the same file; cleared, it is gone, and set again, found again.
    void localFieldsOfArrivingMessages_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("earlierRun");
        // The position in this list is the number the test's switch uses, so the two must be kept
        // in the same order.
        const char* kinds[] = {"data", "int", "sender path", "download"};
        for (int kind = 0; kind < 4; ++kind) {
            QTest::addRow("%s, this run", kinds[kind]) << kind << false;
            QTest::addRow("%s, earlier run", kinds[kind]) << kind << true;
        }
    }

    void localFieldsOfArrivingMessages() {
        QFETCH_GLOBAL(bool, onFile);
        QFETCH(int, kind);
        QFETCH(bool, earlierRun);
        // Only a file can carry fields over a close; in memory the reopened store would be empty
        // and the test pointless.
        if (earlierRun && !onFile) QSKIP("a store in memory ends with its run");
        const QString downloaded = m_dir->filePath(QStringLiteral("got.bin"));
        QFile f(downloaded);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The download has to exist on disk, or the store would not report it; it may be empty.
        f.close();

        const ChatMessage arriving =
            file(QStringLiteral("l1"), QStringLiteral("c2c_amy"), 10, 1, QStringLiteral("a.txt"));
        // Sets the field of the current kind, or clears it: an empty string or 0 stands for no
        // value. The casts to void give the branches one common return type, which a lambda with a
        // deduced type requires.
        const auto set = [&](bool on) {
            switch (kind) {
                case 0:
                    return void(m_store.setLocalCustomData(arriving.msgID,
                                                           on ? QStringLiteral("d") : QString()));
                case 1:
                    return void(m_store.setLocalCustomInt(arriving.msgID, on ? 7 : 0));
                case 2:
                    return m_store.setLocalFile(arriving.msgID, DeviceStore::FileSlot::kFilePath,
                                                on ? QStringLiteral("/home/me/a.txt") : QString());
                default:
                    return m_store.setLocalFile(arriving.msgID, DeviceStore::FileSlot::kFile,
                                                on ? downloaded : QString());
            }
        };
        // Decorated alone, as a message pushed, and in a page: the field each way (or none).
        const auto found = [&]() {
            ChatMessage one = arriving;
            m_store.decorate(one);
            // The message comes second, after one without local fields, so a result assigned to
            // the wrong entry of the page would be noticed.
            QList<ChatMessage> page{
                file(QStringLiteral("l0"), QStringLiteral("c2c_amy"), 9, 0, QStringLiteral("b")),
                arriving};
            m_store.decorate(page);
            QStringList shown;
            // Four strings for each of the two copies: custom text, number, path and download. The
            // result has eight entries, the single look-up in the first four and the page in the
            // last four.
            for (const ChatMessage& m : {one, page.at(1)}) {
                shown << m.localCustomData << QString::number(m.localCustomInt) << m.fileElem->path
                      << m.fileElem->localUrl.value_or(QString());
            }
            return shown;
        };
        // Serves as the expected value after clearing, and also makes the store look the message
        // up once before anything is set.
        const QStringList none = found();
        QCOMPARE(none, QStringList({QString(), QStringLiteral("0"), QString(), QString(), QString(),
                                    QStringLiteral("0"), QString(), QString()}));
        set(true);
        if (earlierRun) {
            m_store.close();
            // The same path as in init(), so the field has to be read back from the file and not
            // from memory.
            QVERIFY(m_store.open(m_dir->filePath(QStringLiteral("chat.sqlite"))));
        }
        const QStringList shown = found();
        // Whatever the kind, at least one of the eight entries must have changed.
        QVERIFY2(shown != none, qPrintable(shown.join(QLatin1Char('|'))));
        // The single look-up and the page must show the same fields.
        QCOMPARE(shown.mid(0, 4), shown.mid(4));
        set(false);
        // Clearing has to lead back to exactly the initial state, with no empty leftover that
        // looks like a value.
        QCOMPARE(found(), none);
        set(true);
        // A store that remembers the message as having no local fields after the clearing would
        // fail here.
        QCOMPARE(found(), shown);
    }

    // Removing one local file of a message keeps what else it has.
    void removingALocalFileKeepsTheOthers() {
        // A file message, so of the paths set below only the one in the file slot can be shown.
        const ChatMessage arriving =
            file(QStringLiteral("k1"), QStringLiteral("c2c_amy"), 10, 1, QStringLiteral("a.txt"));
        const auto decorated = [&]() {
            ChatMessage copy = arriving;
            m_store.decorate(copy);
            return QStringList{copy.localCustomData, copy.fileElem->path};
        };
        m_store.setLocalFile(arriving.msgID, DeviceStore::FileSlot::kFilePath,
                             QStringLiteral("/a"));
        // The slot does not fit a file message, but it is stored for the msgID all the same and
        // gives the message a second local file to remove.
        m_store.setLocalFile(arriving.msgID, DeviceStore::FileSlot::kImagePath,
                             QStringLiteral("/i"));
        // An empty path removes the entry of this slot only; the path in kFilePath has to stay.
        m_store.setLocalFile(arriving.msgID, DeviceStore::FileSlot::kImagePath, QString());
        QCOMPARE(decorated(), QStringList({QString(), QStringLiteral("/a")}));
        m_store.setLocalCustomData(arriving.msgID, QStringLiteral("kept"));
        // This takes away the last local file, and the custom text must still survive it.
        m_store.setLocalFile(arriving.msgID, DeviceStore::FileSlot::kFilePath, QString());
        QCOMPARE(decorated(), QStringList({QStringLiteral("kept"), QString()}));
    }

    // One hit of amy's is removed by msgID and ben's messages by conversation. What is left for
    // "hello" is a3 in amy and g1 in team, so ben is gone from the result and amy's count falls
    // from 2 to 1.
    void removalsForgetMessages() {
        seedSearchCorpus();
        m_store.removeMessages({QStringLiteral("a1")});
        m_store.removeConversationMessages(QStringLiteral("c2c_ben"));
        const auto result = m_store.search(keywords({QStringLiteral("hello")}), 1000);
        QCOMPARE(conversationsOf(*result.data),
                 QStringList({QStringLiteral("c2c_amy"), QStringLiteral("group_team")}));
        QCOMPARE(result.data->messageSearchResultItems.first().messageCount, 1);
    }
};

// As the test class is defined in this .cpp file, its generated meta-object code has to be
// included below; QTest finds the test functions through it.
LUMORA_TEST_GUILESS_MAIN(TestDeviceStore)
#include "tst_device_store.moc"
