// Creating messages locally and handing them to sendMessage / resendMessage, against a scripted
// service that records what the client sends.
#include "chat_client_test_support.h"
#include "fake_chat_service.h"
#include "protocol/chat_protocol.h"
#include "test_main.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace Op = ChatProtocol::Op;

namespace {
constexpr int kAppIDMessageCreation = 1400000002;
// The fake service's handle, reply and requestsFor take operation names as QString, while the Op
// constants are plain char strings. Latin-1 conversion is enough because such names are ASCII.
QString opMessageCreation(const char* name) {
    return QString::fromLatin1(name);
}
}  // namespace

// Tests follow a message through its life: a create call gives it a local id, sendMessage uses
// that id, and the scripted service records the request whose args the test then reads back. A
// test scripts the service's answer before the call that needs it. Service, client and send
// counter start afresh for each test; the folder of files does not.
class TestMessageCreation : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeChatService> m_service;
    std::unique_ptr<TestClient> m_client;
    // Lives as long as the test object and is not emptied between tests or data rows. Names such
    // as missing.png must therefore not be written by any test, or the refusal rows that rely on
    // their absence stop testing it.
    QTemporaryDir m_files;
    // Counts the sends acceptSends has answered. A send refused through reply does not count, so
    // the first accepted one is srv-1 even after a failure.
    int m_sends = 0;

    // Looked up at each call instead of being kept, since init builds a new client for every test.
    MessageManager& messages() { return m_client->client->messageManager(); }

    // An existing file of that name is truncated. The bytes are sure to be on disk when the caller
    // gets the path, because the QFile is closed as it goes out of scope. An empty string means
    // the file could not be opened.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        QFile file(m_files.path() + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write(bytes);
        return file.fileName();
    }

    // QImage::save picks the format from the name's suffix, so the name needs one that Qt can
    // write, such as .png. An empty string means the save failed.
    QString writePicture(const QString& name, int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = m_files.path() + QLatin1Char('/') + name;
        return image.save(path) ? path : QString();
    }

    // The service stores a sent message the way the real one does: msgID, seq, its own time.
    void acceptSends() {
        // Registered after an earlier reply for the same operation, this takes its place;
        // failedSendIsKeptForResend relies on that to turn a refusal into acceptance.
        m_service->handle(
            opMessageCreation(Op::kSendMessage),
            [this](const ordered_json& args) -> std::optional<FakeChatService::Answer> {
                ordered_json message = args.at("message");
                // The counter is raised here first, so the lines below use the new value. The
                // first send gets srv-1, seq "1" and timestamp 1700000001. Everything else in the
                // message, random included, goes back as the client sent it.
                message["msgID"] = "srv-" + std::to_string(++m_sends);
                message["seq"] = std::to_string(m_sends);
                message["timestamp"] = 1700000000 + m_sends;
                message["status"] = 2;
                return FakeChatService::Answer{0, {}, message};
            });
    }

private Q_SLOTS:
    // The service must be listening before its url is handed to the client, and the profile is
    // scripted before the login so that it is ready whenever the client asks for it. A failed
    // QVERIFY or QCOMPARE here ends init at that line.
    void init() {
        m_service = std::make_unique<FakeChatService>();
        QVERIFY(m_service->listen());
        UserInfo self;
        self.userID = QStringLiteral("alice");
        self.nickName = QStringLiteral("爱丽丝");
        self.faceUrl = QStringLiteral("https://example.com/a.png");
        // The answer is a list even for one user. Its nickname and face are what
        // createdTextCarriesTheSenderAndNoSendState expects to find on a new message.
        m_service->reply(opMessageCreation(Op::kGetUsersInfo), 0, {},
                         encodeJson(QList<UserInfo>{self}));
        m_client = std::make_unique<TestClient>(m_service->url(), FakeChatService::caFile());
        QVERIFY(m_client->start(kAppIDMessageCreation));
        QCOMPARE(m_client->login(QStringLiteral("alice"), QStringLiteral("sig")).code, 0);
        m_sends = 0;
    }

    void cleanup() {
        // The client goes first, so that it shuts down while the service it is connected to still
        // exists.
        m_client.reset();
        m_service.reset();
    }

    void createdTextCarriesTheSenderAndNoSendState() {
        // Taken before the creation, in whole seconds like the message's own timestamp. Both ends
        // of the later range check are inclusive, so a creation within the same second passes.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const auto result = await(messages().createTextMessage(QStringLiteral("你好 \"x\" 😀")));
        QCOMPARE(result.code, 0);
        const ChatMessage& m = result.data->messageInfo;
        QVERIFY(!result.data->id.isEmpty());
        QCOMPARE(m.id, std::optional<QString>(result.data->id));
        QCOMPARE(m.elemType, 1);
        QCOMPARE(m.textElem->text, QStringLiteral("你好 \"x\" 😀"));
        QCOMPARE(m.sender, QStringLiteral("alice"));
        QCOMPARE(m.nickName, std::optional<QString>(QStringLiteral("爱丽丝")));
        QCOMPARE(m.faceUrl, std::optional<QString>(QStringLiteral("https://example.com/a.png")));
        QCOMPARE(m.isSelf, std::optional<bool>(true));
        // A message that has not been sent has no status at all, as opposed to 2 after an accepted
        // send and 3 after a failed one.
        QVERIFY(!m.status);
        // The random number has to be set at creation: it stays the same through sending, failing
        // and resending, and the tests below use it to tell that it is still the same message.
        QVERIFY(m.random != 0);
        // The service assigns msgID and seq, so both are empty until a send. A failed send fills
        // msgID with a provisional ID starting with "local-".
        QVERIFY(m.msgID.isEmpty());
        QVERIFY(m.seq.isEmpty());
        QVERIFY(*m.timestamp >= before && *m.timestamp <= QDateTime::currentSecsSinceEpoch());
        // Each creation is its own message.
        const auto other = await(messages().createTextMessage(QStringLiteral("b")));
        QVERIFY(other.data->id != result.data->id);
    }

    // The file column is a name inside m_files, or empty for no path. The kinds text, at, custom
    // and merger do not use it, as their refusal comes from an empty argument.
    void creationRefusals_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("code");
        QTest::newRow("empty text")
            << QStringLiteral("text") << QStringLiteral("") << ChatCode::kInvalidArgument;
        QTest::newRow("empty @ text")
            << QStringLiteral("at") << QStringLiteral("") << ChatCode::kInvalidArgument;
        QTest::newRow("missing image")
            << QStringLiteral("image") << QStringLiteral("missing.png") << ChatCode::kFileFailed;
        QTest::newRow("empty image")
            << QStringLiteral("image") << QStringLiteral("empty.png") << ChatCode::kFileFailed;
        // The path becomes the temporary folder followed by "/.", which is the folder itself: it
        // exists, yet is not a file to read.
        QTest::newRow("folder as image")
            << QStringLiteral("image") << QStringLiteral(".") << ChatCode::kFileFailed;
        QTest::newRow("missing sound")
            << QStringLiteral("sound") << QStringLiteral("missing.m4a") << ChatCode::kFileFailed;
        QTest::newRow("empty file")
            << QStringLiteral("file") << QStringLiteral("empty.png") << ChatCode::kFileFailed;
        QTest::newRow("no path at all")
            << QStringLiteral("file") << QStringLiteral("") << ChatCode::kFileFailed;
        // The snapshot is left out here, which videoMessageReadsItsSnapshot shows to be allowed,
        // so the refusal can come only from the video.
        QTest::newRow("missing video")
            << QStringLiteral("video") << QStringLiteral("missing.mp4") << ChatCode::kFileFailed;
        // The video is a real file of 64 bytes here, so the refusal can come only from the
        // snapshot.
        QTest::newRow("missing snapshot")
            << QStringLiteral("snapshot") << QStringLiteral("missing.png") << ChatCode::kFileFailed;
        QTest::newRow("empty custom")
            << QStringLiteral("custom") << QStringLiteral("") << ChatCode::kInvalidArgument;
        QTest::newRow("merger without messages")
            << QStringLiteral("merger") << QStringLiteral("") << ChatCode::kInvalidArgument;
    }

    void creationRefusals() {
        QFETCH(QString, kind);
        QFETCH(QString, file);
        QFETCH(int, code);
        // Written again for each row, with no bytes in it. The "empty image" and "empty file" rows
        // both point at it.
        writeFile(QStringLiteral("empty.png"), QByteArray());
        const QString video = writeFile(QStringLiteral("v.mp4"), QByteArray(64, 'v'));
        // An empty name must stay an empty path. Joined to the folder it would name the folder,
        // and the "no path at all" row would test something else.
        const QString path = file.isEmpty() ? QString() : m_files.path() + QLatin1Char('/') + file;
        // Filled by the one branch that matches the row's kind. A new kind in the data needs a
        // branch below, or the checks would look at this default value.
        ChatValueResult<MessageCreateResult> result;
        if (kind == QLatin1String("text")) {
            result = await(messages().createTextMessage(QString()));
        } else if (kind == QLatin1String("at")) {
            result = await(messages().createTextAtMessage({QStringLiteral("bob")}, QString()));
        } else if (kind == QLatin1String("image")) {
            result = await(messages().createImageMessage(path));
        } else if (kind == QLatin1String("sound")) {
            result = await(messages().createSoundMessage(3, path));
        } else if (kind == QLatin1String("file")) {
            result = await(messages().createFileMessage(path, QStringLiteral("a.bin")));
        } else if (kind == QLatin1String("video")) {
            result = await(messages().createVideoMessage(1, QString(), path));
        } else if (kind == QLatin1String("snapshot")) {
            result = await(messages().createVideoMessage(1, path, video));
        } else if (kind == QLatin1String("custom")) {
            result = await(messages().createCustomMessage(QString()));
        } else if (kind == QLatin1String("merger")) {
            result = await(messages().createMergerMessage({}, QStringLiteral("该版本不支持此消息"),
                                                          {}, QStringLiteral("t")));
        }
        QCOMPARE(result.code, code);
        // A refusal carries no message, hence no id that could be sent, but it does carry a text
        // saying why.
        QVERIFY(!result.data);
        QVERIFY(!result.desc.isEmpty());
    }

    // No size is passed in: 1234 has to come from the file on disk. The name shown to others is
    // the caller's and may differ from the name in the path, as 报告.pdf does from report.pdf.
    void fileMessageMeasuresItsFile() {
        const QString path = writeFile(QStringLiteral("report.pdf"), QByteArray(1234, 'p'));
        const auto result = await(messages().createFileMessage(path, QStringLiteral("报告.pdf")));
        QCOMPARE(result.code, 0);
        const FileContent& file = *result.data->messageInfo.fileElem;
        QCOMPARE(result.data->messageInfo.elemType, 6);
        QCOMPARE(file.path, path);
        QCOMPARE(file.fileName, QStringLiteral("报告.pdf"));
        QCOMPARE(file.fileSize, std::optional<qint64>(1234));
    }

    // The snapshot is a real picture, so 64 by 36 can be read from it. The video is 300 filler
    // bytes that no decoder could read: its duration is the 7 the caller gave, and its type is the
    // suffix in lower case, clip.MP4 giving "mp4".
    void videoMessageReadsItsSnapshot() {
        const QString snapshot = writePicture(QStringLiteral("shot.png"), 64, 36);
        const QString video = writeFile(QStringLiteral("clip.MP4"), QByteArray(300, 'v'));
        const auto result = await(messages().createVideoMessage(7, snapshot, video));
        QCOMPARE(result.code, 0);
        const VideoContent& v = *result.data->messageInfo.videoElem;
        QCOMPARE(v.videoPath, video);
        QCOMPARE(v.snapshotPath, snapshot);
        QCOMPARE(v.duration, 7);
        QCOMPARE(v.snapshotWidth, 64);
        QCOMPARE(v.snapshotHeight, 36);
        QCOMPARE(v.videoType, QStringLiteral("mp4"));
        // Without a snapshot there is nothing to measure.
        const auto bare = await(messages().createVideoMessage(1, QString(), video));
        QCOMPARE(bare.code, 0);
        QCOMPARE(bare.data->messageInfo.videoElem->snapshotWidth, 0);
    }

    // The texts are JSON themselves, and parsing and writing them again would show. The extension
    // has a space after its comma but none after its colons, and the data holds a backslash
    // followed by n, not a line break.
    void customAndFaceTextsStayByteExact() {
        const QString data = QStringLiteral("{\"businessID\":\"link_card\",\"text\":\"说明\\n\"}");
        const QString extension = QStringLiteral("{\"title\":\"t\", \"x\":1}");
        const auto custom =
            await(messages().createCustomMessage(data, QStringLiteral("d"), extension));
        QCOMPARE(custom.code, 0);
        QCOMPARE(custom.data->messageInfo.customElem->data, data);
        QCOMPARE(custom.data->messageInfo.customElem->desc, QStringLiteral("d"));
        QCOMPARE(custom.data->messageInfo.customElem->extension, extension);
        acceptSends();
        const auto sent = await(messages().sendMessage(custom.data->id, QStringLiteral("bob"), {},
                                                       MessagePriority::kNormal, false, false,
                                                       false, std::nullopt, QString()));
        QCOMPARE(sent.code, 0);
        // The data travels as a string inside the request's JSON. Reading it with get undoes that
        // one layer of escaping, so what is compared is the caller's text.
        const ordered_json wire =
            m_service->requestsFor(opMessageCreation(Op::kSendMessage)).last().args;
        QCOMPARE(QString::fromStdString(
                     wire.at("message").at("customElem").at("data").get<std::string>()),
                 data);
    }

    void sendTakesTheCreatedMessageOnce() {
        acceptSends();
        const auto created = await(messages().createTextMessage(QStringLiteral("once")));
        // A refused argument check leaves the created message to be sent properly.
        const auto nowhere =
            await(messages().sendMessage(created.data->id, {}, {}, MessagePriority::kNormal, false,
                                         false, false, std::nullopt, QString()));
        // Neither a receiver nor a group was named. The refusal happens in the client, as the
        // single request counted at the end of the test shows.
        QCOMPARE(nowhere.code, ChatCode::kInvalidArgument);
        PushInfo push;
        push.desc = QStringLiteral("once");
        push.ext = QStringLiteral("{\"conversationID\": \"c2c_alice\"}");
        const QString cloud =
            QStringLiteral("{\"messageFeature\":{\"needTyping\":1,\"version\":1}}");
        // Of the three flags, the second goes out as isExcludedFromUnreadCount and the third as
        // needReadReceipt, the one set here.
        const auto sent = await(messages().sendMessage(created.data->id, QStringLiteral("bob"), {},
                                                       MessagePriority::kNormal, false, false, true,
                                                       push, cloud));
        QCOMPARE(sent.code, 0);
        QCOMPARE(sent.data->msgID, QStringLiteral("srv-1"));
        QCOMPARE(sent.data->status, std::optional<int>(2));
        QCOMPARE(sent.data->random, created.data->messageInfo.random);
        // The service's time replaces the one set at creation: 1700000000 plus 1 for the first
        // accepted send.
        QCOMPARE(sent.data->timestamp, std::optional<qint64>(1700000001));
        const ordered_json args =
            m_service->requestsFor(opMessageCreation(Op::kSendMessage)).last().args;
        QCOMPARE(args.at("receiver").get<std::string>(), std::string("bob"));
        // The unused target is sent as an empty string, not left out; at would throw on a missing
        // key.
        QCOMPARE(args.at("groupID").get<std::string>(), std::string());
        QCOMPARE(args.at("needReadReceipt").get<bool>(), true);
        QCOMPARE(QString::fromStdString(args.at("cloudCustomData").get<std::string>()), cloud);
        QCOMPARE(QString::fromStdString(args.at("offlinePushInfo").at("ext").get<std::string>()),
                 push.ext);
        QCOMPARE(args.at("message").at("random").get<int>(), created.data->messageInfo.random);

        // The accepted send used up the created id, so a second try finds nothing. The count of
        // one request below shows that it was turned down before reaching the service.
        const auto again = await(messages().sendMessage(created.data->id, QStringLiteral("bob"), {},
                                                        MessagePriority::kNormal, false, false,
                                                        false, std::nullopt, QString()));
        QCOMPARE(again.code, ChatCode::kNotFound);
        QCOMPARE(m_service->requestsFor(opMessageCreation(Op::kSendMessage)).size(), 1);
    }

    // With both targets given, the group wins and the receiver goes out empty. The @ list keeps
    // its order, and kAtAllUserID appears in it as "@ALL".
    void groupSendIgnoresTheReceiver() {
        acceptSends();
        const auto created = await(messages().createTextAtMessage(
            {ChatClient::kAtAllUserID, QStringLiteral("bob")}, QStringLiteral("@all hi")));
        const auto sent = await(messages().sendMessage(
            created.data->id, QStringLiteral("bob"), QStringLiteral("g1"), MessagePriority::kNormal,
            false, false, false, std::nullopt, QString()));
        QCOMPARE(sent.code, 0);
        const ordered_json args =
            m_service->requestsFor(opMessageCreation(Op::kSendMessage)).last().args;
        QCOMPARE(args.at("groupID").get<std::string>(), std::string("g1"));
        QCOMPARE(args.at("receiver").get<std::string>(), std::string());
        QVERIFY(args.at("message").at("groupAtUserList") ==
                ordered_json::parse(R"(["@ALL","bob"])"));
    }

    // A refused send leaves a stored message with status 3 under a provisional ID. The test takes
    // that message through local data, lookup, resend and recall, each by the same provisional ID,
    // so the steps depend on their order.
    void failedSendIsKeptForResend() {
        m_service->reply(opMessageCreation(Op::kSendMessage), ChatCode::kBlockedByPeer,
                         QStringLiteral("发送单聊消息，被对方拉黑，禁止发送。"));
        const auto created = await(messages().createTextMessage(QStringLiteral("try")));
        const QString cloud = QStringLiteral("{\"k\":1}");
        const auto failed = await(messages().sendMessage(created.data->id, QStringLiteral("bob"),
                                                         {}, MessagePriority::kNormal, false, true,
                                                         false, std::nullopt, cloud));
        QCOMPARE(failed.code, ChatCode::kBlockedByPeer);
        QCOMPARE(failed.desc, QStringLiteral("发送单聊消息，被对方拉黑，禁止发送。"));
        // Unlike a refused creation, a failed send returns the message along with the error code.
        // The lines below read through it, so its presence is checked first.
        QVERIFY(failed.data);
        QCOMPARE(failed.data->status, std::optional<int>(3));
        QVERIFY(failed.data->msgID.startsWith(QLatin1String("local-")));
        QCOMPARE(failed.data->random, created.data->messageInfo.random);
        const QString provisional = failed.data->msgID;

        // The device keeps it: local data can be attached and it can be found.
        QCOMPARE(
            await(messages().setLocalCustomData(provisional, QStringLiteral("{\"a\":1}"))).code, 0);
        // The service claims to know no such message, so whatever findMessages returns must come
        // from the device.
        m_service->reply(opMessageCreation(Op::kFindMessages), 0, {}, ordered_json::array());
        const auto found = await(messages().findMessages({provisional}));
        QCOMPARE(found.code, 0);
        QCOMPARE(found.data->size(), 1);
        QCOMPARE(found.data->first().status, std::optional<int>(3));
        QCOMPARE(found.data->first().localCustomData, QStringLiteral("{\"a\":1}"));

        acceptSends();
        // Only the ID and one flag are passed. The receiver, the cloud data and the unread
        // exclusion checked below have to come from what was kept of the failed send.
        const auto resent = await(messages().resendMessage(provisional, false));
        QCOMPARE(resent.code, 0);
        // The caller goes on seeing the provisional ID, although the service has just named the
        // message srv-1. The recall below shows the translation: it is asked for by the
        // provisional ID and goes out with srv-1.
        QCOMPARE(resent.data->msgID, provisional);
        QCOMPARE(resent.data->status, std::optional<int>(2));
        QCOMPARE(resent.data->random, created.data->messageInfo.random);
        // The refused first attempt reached the service too, so it is the last request that
        // belongs to the resend.
        const ordered_json args =
            m_service->requestsFor(opMessageCreation(Op::kSendMessage)).last().args;
        QCOMPARE(args.at("receiver").get<std::string>(), std::string("bob"));
        QCOMPARE(QString::fromStdString(args.at("cloudCustomData").get<std::string>()), cloud);
        QCOMPARE(args.at("isExcludedFromUnreadCount").get<bool>(), true);
        // Later calls by the provisional ID reach the stored message.
        m_service->reply(opMessageCreation(Op::kRecallMessage), 0);
        QCOMPARE(await(messages().recallMessage(provisional)).code, 0);
        QCOMPARE(m_service->requestsFor(opMessageCreation(Op::kRecallMessage))
                     .last()
                     .args.at("msgID")
                     .get<std::string>(),
                 std::string("srv-1"));
        // It is no failed message any more.
        QCOMPARE(await(messages().resendMessage(provisional, false)).code, ChatCode::kNotFound);
    }

    void mediaIsUploadedBeforeTheSend() {
        acceptSends();
        m_service->handle(opMessageCreation(Op::kMediaUpload),
                          [](const ordered_json& args) -> std::optional<FakeChatService::Answer> {
                              // The upload carries the file as base64 text. The size in the answer
                              // is counted from the decoded bytes, not fixed in advance.
                              const QByteArray bytes = QByteArray::fromBase64(
                                  QByteArray::fromStdString(args.at("data").get<std::string>()));
                              return FakeChatService::Answer{
                                  0,
                                  {},
                                  {{"uuid", "u-file"},
                                   {"url", "https://127.0.0.1:1/media/u-file/a.bin"},
                                   {"size", bytes.size()},
                                   {"width", 0},
                                   {"height", 0}}};
                          });
        const QString path = writeFile(QStringLiteral("a.bin"), QByteArray(2048, 'a'));
        const auto created = await(messages().createFileMessage(path, QStringLiteral("a.bin")));
        const auto sent = await(messages().sendMessage(created.data->id, QStringLiteral("bob"), {},
                                                       MessagePriority::kNormal, false, false,
                                                       false, std::nullopt, QString()));
        QCOMPARE(sent.code, 0);
        // The url and uuid exist only in the upload's answer, so finding them here proves that an
        // upload took place and that its result was put into the message.
        QCOMPARE(sent.data->fileElem->url,
                 QStringLiteral("https://127.0.0.1:1/media/u-file/a.bin"));
        QCOMPARE(sent.data->fileElem->uuid, QStringLiteral("u-file"));
        QCOMPARE(sent.data->fileElem->fileSize, std::optional<qint64>(2048));
        // The sender's copy keeps its own file; the wire copy never carried it.
        QCOMPARE(sent.data->fileElem->path, path);
        // The requests of all operations together, the login's among them. Only the positions of
        // the upload and the send relative to each other matter.
        const auto requests = m_service->requests();
        QStringList ops;
        for (const auto& r : requests) ops << r.op;
        QVERIFY(ops.indexOf(opMessageCreation(Op::kMediaUpload)) <
                ops.indexOf(opMessageCreation(Op::kSendMessage)));
        const ordered_json wire =
            m_service->requestsFor(opMessageCreation(Op::kSendMessage)).last().args;
        // Either form is accepted, no path key or an empty one, as long as the sender's local path
        // stays off the wire.
        QVERIFY(!wire.at("message").at("fileElem").contains("path") ||
                wire.at("message").at("fileElem").at("path").get<std::string>().empty());
    }

    // The upload's code becomes the send's own result, and the message comes back as failed with
    // its local path still set. The send operation has no scripted answer, as no such request may
    // go out.
    void failedUploadFailsTheSend() {
        m_service->reply(opMessageCreation(Op::kMediaUpload), ChatCode::kTooLarge,
                         QStringLiteral("内容过长"));
        const QString path = writeFile(QStringLiteral("b.bin"), QByteArray(10, 'b'));
        const auto created = await(messages().createFileMessage(path, QStringLiteral("b.bin")));
        const auto sent = await(messages().sendMessage(created.data->id, QStringLiteral("bob"), {},
                                                       MessagePriority::kNormal, false, false,
                                                       false, std::nullopt, QString()));
        QCOMPARE(sent.code, ChatCode::kTooLarge);
        QCOMPARE(sent.data->status, std::optional<int>(3));
        QCOMPARE(sent.data->fileElem->path, path);
        QVERIFY(m_service->requestsFor(opMessageCreation(Op::kSendMessage)).isEmpty());
    }

    // The same user logs in again, yet the id from before the logout is unknown. The service would
    // accept the send, so kNotFound can come only from the client.
    void createdMessagesEndWithTheSession() {
        const auto created = await(messages().createTextMessage(QStringLiteral("later")));
        // Awaited so that the logout is complete before the next login begins.
        await(m_client->client->logout());
        QCOMPARE(m_client->login(QStringLiteral("alice"), QStringLiteral("sig")).code, 0);
        acceptSends();
        const auto sent = await(messages().sendMessage(created.data->id, QStringLiteral("bob"), {},
                                                       MessagePriority::kNormal, false, false,
                                                       false, std::nullopt, QString()));
        QCOMPARE(sent.code, ChatCode::kNotFound);
    }
};

LUMORA_TEST_MAIN(TestMessageCreation)
#include "tst_message_creation.moc"
