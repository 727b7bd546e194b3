// What the media renderers work out on this device (an own picture's ratio, online addresses)
// goes into the store's copy of the message, survives the copies that replace it, and is used
// when the row is drawn again instead of being worked out again.

#include "business_logic/kui_chat_global_model.h"
#include "data_services/service_locator.h"
#include "element_test_support.h"
#include "test_await.h"
#include "test_main.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_image_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_sound_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_video_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_message_local_data.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace {

// Serves both as the sender of received messages and as the conversation key under which the store
// keeps the list.
const QString kPeerLocalData = QStringLiteral("peer");

// Comparing parsed objects makes key order and number format irrelevant, so 2.0 equals 2. Text
// that is not a JSON object becomes an empty object, so such text must be compared as a string
// instead.
QJsonObject objectOf(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The userID is the peer in both directions, because it names the conversation; only sender and
// isSelf tell who wrote the message. The image content is present but empty, and tests fill or
// reset it.
ChatMessage imageMessage(const QString& msgID, bool isSelf) {
    ChatMessage m;
    m.msgID = msgID;
    m.elemType = 3;
    m.isSelf = isSelf;
    m.sender = isSelf ? QStringLiteral("me") : kPeerLocalData;
    m.userID = kPeerLocalData;
    m.status = 2;
    m.timestamp = 1767225600;
    m.imageElem = ImageContent{};
    return m;
}

// A uuid is set only along with an address, so a variant without a URL stays without either.
ImageVariant variant(int type, int width, int height, const QString& url = QString()) {
    ImageVariant v;
    v.type = type;
    v.width = width;
    v.height = height;
    v.url = url;
    v.uuid = url.isEmpty() ? QString() : QStringLiteral("uuid-") + QString::number(type);
    return v;
}

}  // namespace

// The first tests call the merge functions directly on plain values. The later ones put a message
// into the store, let a renderer measure or fetch something, and read the store's copy back
// through storedCopy. The kit's service supplies the prepared online answer and records which
// messages were asked for.
class TestMessageLocalData : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        // The kit is built before the store is looked up, and a new one is made for each row, so
        // requests and answers do not carry over.
        m_kit = std::make_unique<ElementTestKit>();
        m_store = serviceLocator.get<KUIChatGlobalModel>();
        QVERIFY(m_store != nullptr);
    }
    void cleanup() { m_kit.reset(); }

    void ratioIntoLocalData_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing stored") << QString() << 1.5 << true << R"({"imgAR":1.5})";
        QTest::newRow("preview and translation stay")
            << R"({"url":"https://a.example/x","title":"T","translatedText":"hi"})" << 2.0 << true
            << R"({"url":"https://a.example/x","title":"T","translatedText":"hi","imgAR":2.0})";
        // There is one ratio per message: a different value overwrites the old one instead of
        // being added beside it.
        QTest::newRow("another ratio is replaced")
            << R"({"imgAR":0.5})" << 2.0 << true << R"({"imgAR":2.0})";
        // An unchanged ratio gives no text at all, which tells the caller that there is nothing to
        // write.
        QTest::newRow("the same ratio writes nothing")
            << R"({"imgAR":1.5})" << 1.5 << false << QString();
        // Text that cannot be parsed has no keys worth keeping, so a new object with the ratio
        // alone replaces it.
        QTest::newRow("unreadable text starts over")
            << "not json" << 0.5 << true << R"({"imgAR":0.5})";
    }
    void ratioIntoLocalData() {
        QFETCH(QString, stored);
        QFETCH(double, ratio);
        QFETCH(bool, changes);
        QFETCH(QString, expected);
        const auto text = KIMUIKitMessageLocalData::withImageRatio(stored, ratio);
        // The optional itself is the signal: it holds a new text only when the stored one has to
        // change.
        QCOMPARE(text.has_value(), changes);
        if (changes) QCOMPARE(objectOf(*text), objectOf(expected));
    }

    void onlineImageFillsOnlyAnEmptyList_data() {
        QTest::addColumn<bool>("hasStored");
        QTest::addColumn<QString>("ownPath");
        QTest::addColumn<int>("storedVariants");
        QTest::addColumn<int>("onlineVariants");
        QTest::addColumn<bool>("changes");
        // With no image content stored, the online content is taken over, including its path.
        QTest::newRow("no image content") << false << QString() << 0 << 2 << true;
        QTest::newRow("empty list, own file kept") << true << "/own/p.png" << 0 << 2 << true;
        // A single stored variant is enough to block the merge; the lists are never mixed.
        QTest::newRow("variants already there") << true << QString() << 1 << 2 << false;
        // An answer without variants has nothing to add, so it must not count as a change.
        QTest::newRow("online answer without variants") << true << QString() << 0 << 0 << false;
    }
    void onlineImageFillsOnlyAnEmptyList() {
        QFETCH(bool, hasStored);
        QFETCH(QString, ownPath);
        QFETCH(int, storedVariants);
        QFETCH(int, onlineVariants);
        QFETCH(bool, changes);
        SharedOptional<ImageContent> stored;
        if (hasStored) {
            stored = ImageContent{};
            stored->path = ownPath;
            for (int i = 0; i < storedVariants; ++i)
                stored->imageList.append(variant(2, 10, 10, QStringLiteral("https://s/old")));
        }
        // Kept to compare with after a refused merge, which has to leave the content exactly as it
        // was.
        const SharedOptional<ImageContent> before = stored;
        ImageContent online;
        online.path = QStringLiteral("/not/ours.png");
        for (int i = 0; i < onlineVariants; ++i)
            online.imageList.append(
                variant(i == 0 ? 2 : 0, 300, 100, QStringLiteral("https://s/n")));
        QCOMPARE(KIMUIKitMessageLocalData::mergeOnlineImage(stored, online), changes);
        if (!changes) {
            QCOMPARE(stored, before);
            return;
        }
        QCOMPARE(stored->imageList, online.imageList);
        // The sender's own file is this device's; an answer never moves it.
        QCOMPARE(stored->path, ownPath.isEmpty() ? online.path : ownPath);
    }

    // Online addresses fill what is empty; local copies and own files never change.
    void onlineVideoKeepsLocalCopies() {
        // The stored content has local paths and a duration but no addresses or snapshot size, and
        // the online one has a value for every field. Each assertion below thus shows which side
        // wins: empty fields are filled, and 12 stays although the answer says 99.
        SharedOptional<VideoContent> stored = VideoContent{};
        stored->snapshotPath = QStringLiteral("/own/snap.png");
        stored->localSnapshotUrl = QStringLiteral("/downloads/snap.png");
        stored->duration = 12;
        VideoContent online;
        online.videoUrl = QStringLiteral("https://cdn.example/v.mp4");
        online.snapshotUrl = QStringLiteral("https://cdn.example/s.jpg");
        online.localSnapshotUrl = QStringLiteral("/elsewhere/s.jpg");
        online.snapshotPath = QStringLiteral("/elsewhere/own.png");
        online.snapshotWidth = 1280;
        online.snapshotHeight = 720;
        online.duration = 99;
        QVERIFY(KIMUIKitMessageLocalData::mergeOnlineVideo(stored, online));
        QCOMPARE(stored->videoUrl, online.videoUrl);
        QCOMPARE(stored->snapshotUrl, online.snapshotUrl);
        QCOMPARE(stored->snapshotWidth, 1280);
        QCOMPARE(stored->snapshotHeight, 720);
        QCOMPARE(stored->localSnapshotUrl,
                 std::optional<QString>(QStringLiteral("/downloads/snap.png")));
        QCOMPARE(stored->snapshotPath, QStringLiteral("/own/snap.png"));
        QCOMPARE(stored->duration, 12);
        // A second answer changes nothing.
        QVERIFY(!KIMUIKitMessageLocalData::mergeOnlineVideo(stored, online));

        // Sound follows the same rule. Its duration was not set, so the 7 is taken, while the
        // local copy stays.
        SharedOptional<SoundContent> sound = SoundContent{};
        sound->localUrl = QStringLiteral("/downloads/a.m4a");
        SoundContent onlineSound;
        onlineSound.url = QStringLiteral("https://cdn.example/a.m4a");
        onlineSound.localUrl = QStringLiteral("/elsewhere/a.m4a");
        onlineSound.duration = 7;
        QVERIFY(KIMUIKitMessageLocalData::mergeOnlineSound(sound, onlineSound));
        QCOMPARE(sound->url, onlineSound.url);
        QCOMPARE(sound->duration, std::optional<int>(7));
        QCOMPARE(sound->localUrl, std::optional<QString>(QStringLiteral("/downloads/a.m4a")));
        SharedOptional<SoundContent> none;
        // An empty answer must not create sound content where there was none, or the message would
        // seem to have some.
        QVERIFY(!KIMUIKitMessageLocalData::mergeOnlineSound(none, SoundContent{}));
        QVERIFY(!none.has_value());
    }

    // The ratio written into the store's copy stays when the chat client's copy replaces it (a
    // download finished, a reaction came): the client's copies never hold it.
    void storeKeepsTheRatio_data() {
        QTest::addColumn<int>("elemType");
        QTest::addColumn<bool>("modified");  // through onMessageModified, else updateAsyncMessage
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("expected");
        // The five keys of the stored preview, without a ratio. A copy with this text shows
        // whether the ratio is added next to other keys.
        const QString preview = R"({"url":"u","image":null,"title":"T","description":null,)"
                                R"("translatedText":null})";
        // With empty text on the incoming copy, updateAsyncMessage keeps the whole stored text, so
        // the title survives as well as the ratio.
        QTest::newRow("download, client copy without local data")
            << 3 << false << QString() << R"({"title":"kept","imgAR":1.5})";
        QTest::newRow("download, client copy with stored data")
            << 3 << false << preview
            << R"({"url":"u","image":null,"title":"T","description":null,"translatedText":null,)"
               R"("imgAR":1.5})";
        // A ratio that the incoming copy brings along wins: 3 stays and the stored 1.5 is dropped.
        QTest::newRow("client copy with its own ratio") << 3 << false << R"({"imgAR":3})"
                                                        << R"({"imgAR":3})";
        // An array has no keys to put a ratio into, so the text is passed through unchanged.
        QTest::newRow("unreadable client text is left") << 3 << false << "[1,2]"
                                                        << "[1,2]";
        // Here only the ratio is carried over. The stored title is gone, unlike in the download
        // row with the same empty text, because a modified message may have dropped it.
        QTest::newRow("modified image without local data")
            << 3 << true << QString() << R"({"imgAR":1.5})";
        QTest::newRow("modified image with stored data") << 3 << true << R"({"title":"T2"})"
                                                         << R"({"title":"T2","imgAR":1.5})";
        // A translation writes the five keys alone (a ratio is never part of a text message).
        QTest::newRow("translated text") << 1 << true << preview << preview;
    }
    void storeKeepsTheRatio() {
        QFETCH(int, elemType);
        QFETCH(bool, modified);
        QFETCH(QString, replacement);
        QFETCH(QString, expected);
        ChatMessage stored = imageMessage(QStringLiteral("m1"), true);
        stored.elemType = elemType;
        // Every row starts from this stored text. The title shows whether other keys are kept, and
        // 1.5 is the ratio that has to survive.
        stored.localCustomData = QStringLiteral(R"({"title":"kept","imgAR":1.5})");
        m_store->setMessageList(kPeerLocalData, {stored});
        ChatMessage copy = stored;
        copy.localCustomData = replacement;
        if (modified) {
            // This path is a coroutine and must finish before the store is read, whereas
            // updateAsyncMessage has done its work on return.
            await(m_store->onMessageModified(copy, kPeerLocalData));
        } else {
            m_store->updateAsyncMessage(copy, kPeerLocalData);
        }
        const ChatMessage after = storedCopy(QStringLiteral("m1"));
        QCOMPARE(after.msgID, QStringLiteral("m1"));
        // Only text that is an object can be compared by its keys. For "[1,2]" objectOf would give
        // an empty object and hide a difference, so the raw text is compared.
        if (expected.startsWith(QLatin1Char('{'))) {
            QCOMPARE(objectOf(after.localCustomData), objectOf(expected));
        } else {
            QCOMPARE(after.localCustomData, expected);
        }
    }

    void storeChangesOnlyItsOwnCopy() {
        ChatMessage a = imageMessage(QStringLiteral("a"), true);
        ChatMessage b = imageMessage(QStringLiteral("b"), true);
        m_store->setMessageList(kPeerLocalData, {a, b});
        // The local variable a gets no ratio from this. The refusal of the second call therefore
        // depends on what the store's copy holds, not on the message passed in.
        QVERIFY(KIMUIKitMessageLocalData::storeImageRatio(a, 0.75));
        // Known already: nothing changes, nothing is announced.
        QVERIFY(!KIMUIKitMessageLocalData::storeImageRatio(a, 0.5));
        ChatMessage elsewhere = imageMessage(QStringLiteral("c"), true);
        // A message that is not in the store's list has no copy to write to.
        QVERIFY(!KIMUIKitMessageLocalData::storeImageRatio(elsewhere, 0.75));
        ChatMessage unsent = imageMessage(QString(), true);
        // Without an ID no stored message can be matched, so nothing is written.
        QVERIFY(!KIMUIKitMessageLocalData::storeImageRatio(unsent, 0.75));
        for (const ChatMessage& m : m_store->getMessageList(kPeerLocalData)) {
            if (m.msgID == "a")
                QCOMPARE(LocalCustomDataModel::imageAspectRatio(m.localCustomData),
                         std::optional<double>(0.75));
            // The neighbour in the same list must stay untouched, which shows that the match goes
            // by ID.
            if (m.msgID == "b") QVERIFY(m.localCustomData.isEmpty());
        }
    }

    // The own file is decoded once; the ratio then travels with the message, so a row drawn
    // again (by another renderer, after the file is gone) keeps its size without decoding.
    void measuredRatioTravelsWithTheMessage() {
        QTemporaryDir dir;
        ChatMessage own = imageMessage(QStringLiteral("own-1"), true);
        // 400 x 200 pixels, so the ratio expected in the store is 400 / 200 = 2.0.
        own.imageElem->path = writePicture(dir.path(), QStringLiteral("wide.png"), QSize(400, 200));
        m_store->setMessageList(kPeerLocalData, {own});
        const KIMUIKitElementContext context;
        KIMUIKitImageElem first;
        const QSize measured = first.sizeFor(own, 600, context);
        // Lets queued work run before the store is read, so the test does not depend on the ratio
        // being written during sizeFor itself.
        QCoreApplication::processEvents();
        const ChatMessage stored = storedCopy(QStringLiteral("own-1"));
        QCOMPARE(LocalCustomDataModel::imageAspectRatio(stored.localCustomData),
                 std::optional<double>(2.0));
        // With the file gone, the second renderer cannot measure the picture again and has only
        // the stored ratio to go by.
        QVERIFY(QFile::remove(own.imageElem->path));
        // A new renderer, so that nothing remembered by the first one can supply the size.
        KIMUIKitImageElem again;
        QCOMPARE(again.sizeFor(stored, 600, context), measured);
        // Without the ratio and without the file the box is square: the size above is the
        // stored ratio's, not a default.
        ChatMessage unknown = own;
        // Another ID, so that nothing known about "own-1" can answer for this message.
        unknown.msgID = QStringLiteral("own-2");
        QVERIFY(again.sizeFor(unknown, 600, context) != measured);
    }

    void onlineImageGoesIntoTheStoredMessage() {
        ChatMessage received = imageMessage(QStringLiteral("r-1"), false);
        // No image content at all, so the renderer has to ask for the online addresses when the
        // row is shown.
        received.imageElem.reset();
        m_store->setMessageList(kPeerLocalData, {received});
        MessageOnlineUrl answer;
        answer.imageElem = ImageContent{};
        answer.imageElem->imageList = {
            variant(2, 300, 100, QStringLiteral("https://cdn.example/s")),
            variant(0, 3000, 1000, QStringLiteral("https://cdn.example/o"))};
        // Set before onShown, because the request is answered from it.
        m_kit->service->onlineAnswer = answer;
        KIMUIKitImageElem renderer;
        const KIMUIKitElementContext context;
        renderer.onShown(received, context);
        QCoreApplication::processEvents();
        // Showing the row asks once, and for this message only.
        QCOMPARE(m_kit->service->onlineUrlRequests, QStringList{"r-1"});
        const ChatMessage stored = storedCopy(QStringLiteral("r-1"));
        QVERIFY(stored.imageElem.has_value());
        QCOMPARE(stored.imageElem->imageList, answer.imageElem->imageList);
        // Another renderer (a quote, the row after a restart of the list) needs no request.
        KIMUIKitImageElem other;
        // The two sizes come from different places: the first renderer is given the message that
        // still has no content and uses what it fetched, while the other works from the store's
        // copy alone.
        QCOMPARE(other.sizeFor(stored, 600, context), renderer.sizeFor(received, 600, context));
        // The 3:1 preview's box (225 x 75) inside the media wrapper's padding.
        const QSize box = other.sizeFor(stored, 600, context);
        // The padding is not known here, but being equal in both directions it cancels out in the
        // difference, leaving 225 - 75 = 150.
        QCOMPARE(box.width() - box.height(), 225 - 75);
        // The preview (type 2) is the source for the row, not the larger type 0 variant from the
        // same answer.
        QCOMPARE(KIMUIKitImageElem::chooseSource(other.effectiveMessage(stored)).url,
                 QStringLiteral("https://cdn.example/s"));
    }

    // A later copy of the message (after its download) wins over what was fetched before.
    void laterCopiesWinOverFetchedAddresses() {
        QTemporaryDir dir;
        ChatMessage received = imageMessage(QStringLiteral("r-2"), false);
        received.imageElem.reset();
        MessageOnlineUrl answer;
        answer.imageElem = ImageContent{};
        answer.imageElem->imageList = {
            variant(2, 300, 100, QStringLiteral("https://cdn.example/s"))};
        answer.videoElem = VideoContent{};
        answer.videoElem->videoUrl = QStringLiteral("https://cdn.example/v.mp4");
        answer.videoElem->snapshotUrl = QStringLiteral("https://cdn.example/s.jpg");
        m_kit->service->onlineAnswer = answer;
        KIMUIKitImageElem image;
        // Fetches first, so the renderer already holds online addresses when the downloaded copy
        // arrives below.
        image.onShown(received, {});
        ChatMessage downloaded = received;
        downloaded.imageElem = answer.imageElem;
        // The later copy has the same variant as the answer plus a local file. Were the fetched
        // content preferred, the row would go on loading from the network.
        downloaded.imageElem->imageList[0].localUrl =
            writePicture(dir.path(), QStringLiteral("s.png"), QSize(300, 100));
        const auto source = KIMUIKitImageElem::chooseSource(image.effectiveMessage(downloaded));
        QCOMPARE(source.kind, KIMUIKitImageElem::SourceKind::localFile);

        ChatMessage video = received;
        video.msgID = QStringLiteral("v-1");
        video.elemType = 5;
        video.imageElem.reset();
        video.videoElem = VideoContent{};
        KIMUIKitVideoElem videoElem;
        videoElem.onShown(video, {});
        // As long as the message has no address of its own, the fetched one is used.
        QCOMPARE(videoElem.stateElement(video).videoUrl, answer.videoElem->videoUrl);
        ChatMessage videoLater = video;
        videoLater.videoElem = answer.videoElem;
        videoLater.videoElem->localSnapshotUrl =
            writePicture(dir.path(), QStringLiteral("snap.png"), QSize(64, 36));
        // Once the message brings its own content, that is returned whole, including the local
        // snapshot which the fetched answer lacks.
        QCOMPARE(videoElem.stateElement(videoLater), *videoLater.videoElem);
        QCOMPARE(KIMUIKitVideoElem::chooseSnapshot(videoLater, videoElem.stateElement(videoLater),
                                                   0x7fffffffffffLL)
                     .kind,
                 KIMUIKitVideoElem::SnapshotKind::file);
    }

    void onlineVideoAndVoiceGoIntoTheStoredMessage() {
        ChatMessage video = imageMessage(QStringLiteral("v-2"), false);
        video.elemType = 5;
        video.imageElem.reset();
        video.videoElem = VideoContent{};
        video.videoElem->localSnapshotUrl = QStringLiteral("/downloads/s.png");
        // Copied from the video message, so the video content has to be reset and the ID changed,
        // or the two would collide in the store.
        ChatMessage voice = video;
        voice.msgID = QStringLiteral("s-2");
        voice.elemType = 4;
        voice.videoElem.reset();
        voice.soundElem = SoundContent{};
        m_store->setMessageList(kPeerLocalData, {voice, video});
        MessageOnlineUrl answer;
        answer.videoElem = VideoContent{};
        answer.videoElem->videoUrl = QStringLiteral("https://cdn.example/v.mp4");
        answer.soundElem = SoundContent{};
        answer.soundElem->url = QStringLiteral("https://cdn.example/a.m4a");
        // One answer serves both requests and holds both kinds of content; each renderer has to
        // take only the part that belongs to its message.
        m_kit->service->onlineAnswer = answer;
        KIMUIKitVideoElem videoElem;
        KIMUIKitSoundElem soundElem;
        videoElem.onShown(video, {});
        soundElem.onShown(voice, {});
        // As with the image, pending work is run before the store's copies are read.
        QCoreApplication::processEvents();
        const ChatMessage storedVideo = storedCopy(QStringLiteral("v-2"));
        QVERIFY(storedVideo.videoElem.has_value());
        QCOMPARE(storedVideo.videoElem->videoUrl, answer.videoElem->videoUrl);
        // The local snapshot was there before the answer and must still be there after the address
        // is merged in.
        QCOMPARE(storedVideo.videoElem->localSnapshotUrl,
                 std::optional<QString>(QStringLiteral("/downloads/s.png")));
        const ChatMessage storedVoice = storedCopy(QStringLiteral("s-2"));
        QVERIFY(storedVoice.soundElem.has_value());
        QCOMPARE(storedVoice.soundElem->url, answer.soundElem->url);
    }

private:
    // The store's copy of a message (the list also holds time dividers).
    ChatMessage storedCopy(const QString& msgID) const {
        // Time dividers are skipped by comparing IDs, so callers must not rely on positions or on
        // the length of the list.
        for (const ChatMessage& m : m_store->getMessageList(kPeerLocalData))
            if (m.msgID == msgID) return m;
        // A message that is not found comes back as an empty one, which is why callers check its
        // ID, its content or its ratio before relying on the rest.
        return {};
    }

    // Owned here and rebuilt by init for every row.
    std::unique_ptr<ElementTestKit> m_kit;
    // Borrowed from the service locator and looked up again in init, never deleted here.
    KUIChatGlobalModel* m_store = nullptr;
};

LUMORA_TEST_MAIN(TestMessageLocalData)
#include "tst_message_local_data.moc"
