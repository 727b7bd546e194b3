// Media messages through the in-process server: upload at send, download with progress into the
// data folder, and the local file showing in later reads.
#include "service_test_support.h"
#include "test_main.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace {
// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int finishedEvents(const QList<MediaDownloadProgress>& events) {
    int count = 0;
    for (const auto& e : events) count += e.isFinish ? 1 : 0;
    return count;
}
}  // namespace

class TestChatMedia : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<TestClient> m_alice;
    std::unique_ptr<TestClient> m_bob;
    // Shared by the tests of this class, while init() builds the server and clients anew, so the
    // tests use different file names.
    QTemporaryDir m_files;

    // Varies the pixels so that the file does not compress to almost nothing: at x = 300, y = 2
    // the color is (44, 2, 88), since 600 % 256 is 88. imageTravelsAndDownloads() needs a file
    // that arrives in more than one step. The result is an empty path if saving fails.
    QString writePicture(const QString& name, int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
        }
        const QString path = m_files.path() + QLatin1Char('/') + name;
        return image.save(path) ? path : QString();
    }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        QFile file(m_files.path() + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write(bytes);
        // The QFile closes on return, which flushes the bytes before a caller uses the path.
        return file.fileName();
    }

    // Takes the result of a create call as it is, so a failed creation shows up as the code of the
    // send. The receiver is bob.
    ChatValueResult<ChatMessage> send(const ChatValueResult<MessageCreateResult>& created) {
        if (!created.ok()) return ChatValueResult<ChatMessage>::failure(created.code, created.desc);
        return await(m_alice->client->messageManager().sendMessage(
            created.data->id, QStringLiteral("bob"), QString(), MessagePriority::kNormal, false,
            false, false, std::nullopt, QString()));
    }

    // Waits for the one final event of a download and returns all its events.
    QList<MediaDownloadProgress> downloadEvents(const QString& msgID) {
        QList<MediaDownloadProgress> events;
        // Rebuilds the list at each poll, because events arrive while qWaitFor() runs the event
        // loop. The last event for msgID decides: a finish or an error ends the wait. After 10
        // seconds the events so far are returned with a warning.
        const bool ended = QTest::qWaitFor(
            [&] {
                events.clear();
                for (const auto& e : m_bob->messages.progress) {
                    if (e.msgID == msgID) events << e;
                }
                return !events.isEmpty() && (events.last().isFinish || events.last().isError);
            },
            10000);
        if (!ended) qWarning("download of %s did not end", qPrintable(msgID));
        return events;
    }

private Q_SLOTS:
    void init() {
        m_server = std::make_unique<TestServer>();
        m_alice = signedInClient(*m_server, QStringLiteral("alice"));
        m_bob = signedInClient(*m_server, QStringLiteral("bob"));
        // signedInClient() returns null on failure. A failed check in init() makes Qt Test pass
        // over the test function, which would otherwise dereference that null.
        QVERIFY(m_alice && m_bob);
    }

    void cleanup() {
        // The clients go before the server they are connected to.
        m_alice.reset();
        m_bob.reset();
        m_server.reset();
    }

    void imageTravelsAndDownloads() {
        const QString path = writePicture(QStringLiteral("photo.png"), 900, 600);
        const auto sent = send(await(m_alice->client->messageManager().createImageMessage(path)));
        QCOMPARE(sent.code, 0);
        const ImageContent& image = *sent.data->imageElem;
        QCOMPARE(image.path, path);  // the sender's copy keeps its own file
        QCOMPARE(image.imageList.size(), 3);
        for (const ImageVariant& v : image.imageList) {
            QVERIFY2(v.url.startsWith(QLatin1String("https://")), qPrintable(v.url));
            QVERIFY(!v.uuid.isEmpty());
            QVERIFY(v.width > 0 && v.height > 0);
        }
        QTRY_COMPARE(m_bob->messages.newMessages.size(), 1);
        const ChatMessage received = m_bob->messages.newMessages.first();
        // The path on alice's device must not travel to bob.
        QCOMPARE(received.imageElem->path, QString());

        auto& messages = m_bob->client->messageManager();
        // Code 0 says that the download was accepted. Progress and the end come later through the
        // listener, which is why a second call can still find it running.
        QCOMPARE(await(messages.downloadMessage(0, false, received.msgID)).code, 0);
        // The same download again while it runs is refused, silently by its text.
        const ChatResult twice = await(messages.downloadMessage(0, false, received.msgID));
        QVERIFY(twice.code != 0);
        QVERIFY(twice.desc.contains(QLatin1String("message is download")));
        const auto events = downloadEvents(received.msgID);
        QVERIFY(!events.isEmpty());
        QVERIFY(events.last().isFinish);
        QCOMPARE(finishedEvents(events), 1);
        // At least one event has to lie strictly between 0 and totalSize, which shows that
        // progress is told while data comes in and not just at the end.
        bool intermediate = false;
        for (const auto& e : events) {
            if (!e.isFinish && e.currentSize > 0 && e.currentSize < e.totalSize)
                intermediate = true;
            QVERIFY(!e.isError);
        }
        QVERIFY(intermediate);
        const QString local = events.last().path;
        // Downloads go into a folder of the signed-in user, here bob/media/ below the client's
        // data folder.
        QVERIFY(local.startsWith(m_bob->dataDir.path() + QStringLiteral("/bob/media/")));
        // Variant 0 has to match the sent file byte for byte, so a re-encoded picture would fail
        // here.
        QCOMPARE(fileBytes(local), fileBytes(path));

        // Later reads carry the local file.
        const auto found = await(messages.findMessages({received.msgID}));
        QCOMPARE(found.data->first().imageElem->imageList.at(0).localUrl,
                 std::optional<QString>(local));
        // The local file is noted per variant. Variant 2 was not downloaded, so it has none.
        QVERIFY(!found.data->first().imageElem->imageList.at(2).localUrl);
        const auto history = await(messages.getPeerHistoryMessages(QStringLiteral("alice")));
        QCOMPARE(history.data->first().imageElem->imageList.at(0).localUrl,
                 std::optional<QString>(local));

        // Already there: the finished event comes at once, and only that.
        m_bob->messages.progress.clear();
        QCOMPARE(await(messages.downloadMessage(0, false, received.msgID)).code, 0);
        QTRY_COMPARE(m_bob->messages.progress.size(), 1);
        // If the file were fetched again, the first event would be a progress event and not the
        // finished one.
        QVERIFY(m_bob->messages.progress.first().isFinish);
        QCOMPARE(m_bob->messages.progress.first().path, local);
    }

    void fileKeepsItsBytesAndStaysInTheDataFolder() {
        QByteArray bytes;
        // The values are cut to one byte: i = 37 gives 259, stored as 3. As 7 is odd, 256 steps in
        // a row yield every byte value, zeros and line breaks included, so handling the content as
        // text anywhere on the way would show.
        for (int i = 0; i < 300000; ++i) bytes.append(char(i * 7));
        const QString path = writeFile(QStringLiteral("data.bin"), bytes);
        // The display name given here climbs two folders up. The download still has to end inside
        // bob's media folder.
        const auto sent = send(await(m_alice->client->messageManager().createFileMessage(
            path, QStringLiteral("../../outside.bin"))));
        QCOMPARE(sent.code, 0);
        QCOMPARE(sent.data->fileElem->fileSize, std::optional<qint64>(bytes.size()));
        QTRY_COMPARE(m_bob->messages.newMessages.size(), 1);
        const QString msgID = m_bob->messages.newMessages.first().msgID;
        QCOMPARE(await(m_bob->client->messageManager().downloadMessage(0, false, msgID)).code, 0);
        const auto events = downloadEvents(msgID);
        QVERIFY(events.last().isFinish);
        const QString local = events.last().path;
        // cleanPath() resolves ".." parts before the comparison. Without it, a path such as
        // bob/media/../../outside.bin would pass the prefix check although the file lies
        // elsewhere.
        QVERIFY2(QDir::cleanPath(local).startsWith(m_bob->dataDir.path() +
                                                   QStringLiteral("/bob/media/")),
                 qPrintable(local));
        // A name made by merely replacing the slashes in "../../outside.bin" would still begin
        // with a dot.
        QVERIFY(!QFileInfo(local).fileName().startsWith(QLatin1Char('.')));
        QCOMPARE(fileBytes(local), bytes);
        const auto found = await(m_bob->client->messageManager().findMessages({msgID}));
        QCOMPARE(found.data->first().fileElem->localUrl, std::optional<QString>(local));
    }

    void videoSnapshotDownloadsOnItsOwn() {
        const QString snapshot = writePicture(QStringLiteral("shot.png"), 320, 180);
        const QString video = writeFile(QStringLiteral("clip.mp4"), QByteArray(50000, 'v'));
        const auto sent =
            send(await(m_alice->client->messageManager().createVideoMessage(3, snapshot, video)));
        QCOMPARE(sent.code, 0);
        QVERIFY(sent.data->videoElem->videoUrl.startsWith(QLatin1String("https://")));
        QVERIFY(sent.data->videoElem->snapshotUrl.startsWith(QLatin1String("https://")));
        // The create call is given no size, so 320 has to come from the snapshot file that
        // writePicture() made.
        QCOMPARE(sent.data->videoElem->snapshotWidth, 320);
        QTRY_COMPARE(m_bob->messages.newMessages.size(), 1);
        const QString msgID = m_bob->messages.newMessages.first().msgID;
        // The second argument selects the snapshot instead of the video.
        QCOMPARE(await(m_bob->client->messageManager().downloadMessage(0, true, msgID)).code, 0);
        const auto events = downloadEvents(msgID);
        QVERIFY(events.last().isFinish);
        QVERIFY(events.last().isSnapshot);
        const auto found = await(m_bob->client->messageManager().findMessages({msgID}));
        QCOMPARE(found.data->first().videoElem->localSnapshotUrl,
                 std::optional<QString>(events.last().path));
        // Snapshot and video are separate downloads, so fetching one leaves the other without a
        // local file.
        QVERIFY(!found.data->first().videoElem->localVideoUrl);
    }

    void nothingToDownloadIsRefusedWithoutEvents() {
        const auto sent = sendText(*m_alice, QStringLiteral("just text"), QStringLiteral("bob"));
        // Bob has to hold the message first. Otherwise the refusal could mean an unknown ID, which
        // is the next case, and not a message without media.
        QTRY_COMPARE(m_bob->messages.newMessages.size(), 1);
        auto& messages = m_bob->client->messageManager();
        QVERIFY(await(messages.downloadMessage(0, false, sent.data->msgID)).code != 0);
        QVERIFY(await(messages.downloadMessage(0, false, QStringLiteral("unknown"))).code != 0);
        // Leaves time for an unwanted event to arrive, as an immediate check could pass too early.
        QTest::qWait(100);
        QVERIFY(m_bob->messages.progress.isEmpty());
    }
};

LUMORA_TEST_MAIN(TestChatMedia)
#include "tst_chat_media.moc"
