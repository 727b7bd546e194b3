// The renderers of the message kinds: picture and video sizes and sources, the image popup on a
// failed picture, the video opener, group tips answers, custom and merged cards, the reply's
// quote, the translation strip, the jump blink and the registry's hookup.

#include "business_logic/kui_chat_separate_view_model.h"
#include "element_test_support.h"
#include "manual_clock.h"
#include "records/chat_enums.h"
#include "test_await.h"
#include "test_main.h"
#include "test_screenshot.h"
#include "ui/utils/message_tips.h"
#include "ui/utils/replied_message_abstract.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_custom_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_face_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_group_tips_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_image_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_merger_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_reply_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_text_translate_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_video_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_jump_blink.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_media_files.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_message_element.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_message_elements_setup.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"
#include "ui/widgets/kui_kit_wide_popup.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Checks each message renderer by handing it a hand-built ChatMessage and comparing the size,
// text, source or colour it returns, mostly without a window. The helpers above the class build
// the image message and the reply data that several tests start from. A new ElementTestKit per
// test stands behind the renderers: its service records download requests and its notices list
// holds what the user was told, so tests can compare both exactly. Answers that arrive later are
// polled with the QTRY macros, while the blink runs on a clock moved by hand.
ChatMessage imageMessage(const QString& msgID, int w, int h, bool isSelf = false) {
    ChatMessage m;
    m.msgID = msgID;
    // The kind is a bare number throughout: 3 goes with imageElem here, and the tests below pair 5
    // with videoElem, 9 with groupTipsElem and 10 with mergerElem.
    m.elemType = 3;
    m.isSelf = isSelf;
    m.imageElem = ImageContent{};
    ImageVariant preview;
    // The preview is appended first, so tests reach it as imageList[0] and the origin as
    // imageList[1]. Swapping the two would break every test that edits a variant by index.
    preview.type = 2;
    preview.width = w;
    preview.height = h;
    preview.uuid = msgID + "-small";
    // Points at the local machine, so drawing the picture does not depend on an outside server.
    preview.url = QStringLiteral("https://127.0.0.1:1/") + msgID + ".png";
    m.imageElem->imageList.append(preview);
    // The origin starts as a copy of the preview, so it shares its size and address and differs
    // just in type and uuid. A test that needs the two to differ must change one of them
    // afterwards.
    ImageVariant origin = preview;
    origin.type = 0;
    origin.uuid = msgID + "-origin";
    m.imageElem->imageList.append(origin);
    return m;
}

// The cloud custom data of a reply to a message that only the abstract knows.
QString replyData(const QString& msgID, qint64 timestamp, const QString& seq) {
    RepliedMessageAbstract abstract;
    abstract.summary = QStringLiteral("s");
    abstract.elemType = 1;
    abstract.msgID = msgID;
    abstract.timestamp = timestamp;
    abstract.seq = seq;
    ChatMessage quoted;
    quoted.msgID = msgID;
    quoted.nickName = QStringLiteral("ann");
    quoted.elemType = 1;
    // The abstract travels as JSON text inside the reply's own JSON, so whoever reads the quote
    // back has to parse twice: first the cloud data, then the abstract within it.
    return CloudCustomData::replyText(quoted, abstract.toJsonText());
}

}  // namespace

// Qt Test runs each private slot as a test of its own, with init() before and cleanup() after it.
// For a table test this happens once per row, and the rows come from the slot of the same name
// ending in _data.
class TestElements : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Building the kit anew empties the recorded downloads and notices. Tests compare those lists
    // as a whole, so a kit kept from the test before would make them fail.
    void init() { m_kit = std::make_unique<ElementTestKit>(); }
    void cleanup() {
        // A popup opened by a tap is closed through a static call, so a test need not keep track
        // of it. This happens while the kit is still alive, and the kit goes last.
        KUIKitWidePopup::closeWidePopup();
        m_kit.reset();
    }

    // The width stays 225 and the height is 225 divided by the ratio, which is held between 0.3
    // and 3. For example 1000x100 has ratio 10, clamped to 3, giving 75; 100x1000 has 0.1, raised
    // to 0.3, giving 750. A size of 0x0 yields a square instead of a division by zero, and 400x200
    // gives 112.5, rounded up to 113.
    void imageBoxFromTheRatio_data() {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<QSize>("box");
        QTest::newRow("wide, clamped to 3") << 1000 << 100 << QSize(225, 75);
        QTest::newRow("tall, clamped to 0.3") << 100 << 1000 << QSize(225, 750);
        QTest::newRow("unknown") << 0 << 0 << QSize(225, 225);
        QTest::newRow("2:1") << 400 << 200 << QSize(225, 113);
    }
    void imageBoxFromTheRatio() {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QSize, box);
        const ChatMessage m = imageMessage("i1", w, h);
        QCOMPARE(KIMUIKitImageElem::boxSize(KIMUIKitImageElem::variantRatio(m)), box);
    }

    // A preview of 0x0 must not end in the square meant for unknown sizes while the origin has a
    // size. Here the origin's 300x100 gives ratio 3, so the height is 225 / 3 = 75.
    void previewWithoutWidthUsesTheOrigin() {
        ChatMessage m = imageMessage("i1", 0, 0);
        m.imageElem->imageList[1].width = 300;
        m.imageElem->imageList[1].height = 100;
        QCOMPARE(KIMUIKitImageElem::boxSize(KIMUIKitImageElem::variantRatio(m)), QSize(225, 75));
    }

    // The ratio is accepted both as a JSON string and as a JSON number, so "0.5" and 2 are both
    // read.
    void storedAspectRatio_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<double>("ratio");
        QTest::newRow("text") << R"({"imgAR":"0.5"})" << 0.5;
        QTest::newRow("number") << R"({"imgAR":2})" << 2.0;
        QTest::newRow("zero") << R"({"imgAR":0})" << 0.0;
        QTest::newRow("not json") << "x" << 0.0;
    }
    void storedAspectRatio() {
        QFETCH(QString, data);
        QFETCH(double, ratio);
        // value_or(0.0) folds a missing ratio and a stored zero into one value. The "zero" and
        // "not json" rows therefore prove that no usable ratio comes out, not which of the two
        // forms was returned.
        QCOMPARE(KIMUIKitImageElem::storedAspectRatio(data).value_or(0.0), ratio);
    }

    // Walks one received and one own message through the choice of source. A local file is
    // preferred once there is one; without it a received picture falls back to its address and an
    // own picture to the placeholder.
    void imageSources() {
        QTemporaryDir dir;
        ChatMessage received = imageMessage("i1", 100, 100);
        // Received, nothing downloaded: the preview from the network.
        auto source = KIMUIKitImageElem::chooseSource(received);
        QCOMPARE(source.kind, KIMUIKitImageElem::SourceKind::network);
        QCOMPARE(source.url, received.imageElem->imageList[0].url);
        // The cache key is the variant's uuid rather than its address. The helper gives preview
        // and origin the same address, so the address could not tell the two apart.
        QCOMPARE(source.cacheKey, QStringLiteral("i1-small"));
        // Downloaded: the local file, also without a network.
        received.imageElem->imageList[0].localUrl = writePicture(dir.path(), "s.png", QSize(8, 8));
        QCOMPARE(KIMUIKitImageElem::chooseSource(received).kind,
                 KIMUIKitImageElem::SourceKind::localFile);
        // Own message from another device: waits for its download.
        ChatMessage own = imageMessage("i2", 100, 100, true);
        QCOMPARE(KIMUIKitImageElem::chooseSource(own).kind,
                 KIMUIKitImageElem::SourceKind::placeholder);
        // The path sits on the image content itself, not on a variant, and it is enough to move an
        // own message from the placeholder to the file.
        own.imageElem->path = writePicture(dir.path(), "own.png", QSize(8, 8));
        source = KIMUIKitImageElem::chooseSource(own);
        QCOMPARE(source.kind, KIMUIKitImageElem::SourceKind::localFile);
        QCOMPARE(source.previewPath, own.imageElem->path);
    }

    void imageDownloadsStartOnce() {
        KIMUIKitImageElem elem;
        const ChatMessage m = imageMessage("i1", 100, 100);
        elem.onShown(m, {});
        // Showing the same message again must not ask again, since a row can be shown many times
        // while the user scrolls. The count stays at three, one request per image type, in the
        // order 1, 2, 0.
        elem.onShown(m, {});
        QCOMPARE(m_kit->service->downloads.size(), 3);
        QCOMPARE(m_kit->service->downloads[0].imageType, 1);
        QCOMPARE(m_kit->service->downloads[1].imageType, 2);
        QCOMPARE(m_kit->service->downloads[2].imageType, 0);
        // An unsent message has an empty msgID and just a local id, so there is nothing to ask the
        // service for. The count of three from the first message must not grow, and no online
        // address may be requested either.
        ChatMessage unsent = imageMessage(QString(), 100, 100);
        unsent.id = QStringLiteral("local-1");
        elem.onShown(unsent, {});
        QCOMPARE(m_kit->service->downloads.size(), 3);
        QVERIFY(m_kit->service->onlineUrlRequests.isEmpty());
    }

    void tapOnAFailedPictureOpensThePopup() {
        QWidget window;
        window.resize(1200, 800);
        window.show();
        KIMUIKitImageElem elem;
        ChatMessage m = imageMessage("i1", 100, 100);
        // Both variants get the ftp address. If the origin kept its web address, the picture would
        // still have a source to fall back on.
        m.imageElem->imageList[0].url = QStringLiteral("ftp://example.com/x.png");
        m.imageElem->imageList[1].url = QStringLiteral("ftp://example.com/x.png");
        KIMUIKitElementContext context;
        renderElement(elem, m, context);
        // The failure is recorded while the message is drawn, so renderElement has to come before
        // this check and before the tap.
        QVERIFY(elem.hasFailed(m));
        const QRect box(QPoint(0, 0), elem.sizeFor(m, 600, context));
        // The click takes the name of the part that was hit, so the test goes through hitTest
        // first, as a real tap would. The box has to be the size the renderer itself reports, or
        // the centre could miss the picture.
        const QString part = elem.hitTest(m, box, box.center(), context);
        QCOMPARE(part, QStringLiteral("image"));
        elem.onClick(m, part, &window, context);
        // The page stays; a non-web address never loads, so the user is told to wait.
        QVERIFY(window.isVisible());
        QCOMPARE(m_kit->notices, QStringList{"正在下载中"});
    }

    // The longer side is brought to 300 and the other follows: 720 * 300 / 1280 = 168.75, with the
    // fraction dropped to 168. A 1x1000 snapshot would shrink to a width of 0.3, so a lower limit
    // keeps it at least 20 wide and possible to tap.
    void videoBox() {
        VideoContent video;
        video.snapshotWidth = 1280;
        video.snapshotHeight = 720;
        video.snapshotUrl = QStringLiteral("https://x/s.jpg");
        const QSize box = KIMUIKitVideoElem::boxSize(video, 600, 900);
        QVERIFY(box.width() <= 300);
        QVERIFY(box.height() <= 300);
        QCOMPARE(box, QSize(300, 168));
        VideoContent tiny;
        tiny.snapshotWidth = 1;
        tiny.snapshotHeight = 1000;
        tiny.snapshotUrl = QStringLiteral("https://x/s.jpg");
        QVERIFY(KIMUIKitVideoElem::boxSize(tiny, 600, 900).width() >= 20);
    }

    void videoOpensOnlyAnExistingDownload() {
        QTemporaryDir dir;
        QStringList opened;
        // The folder and the opener are static settings shared by the whole process. cleanup()
        // leaves them alone, so this test puts them back itself at its end.
        KIMUIKitMediaFiles::setDownloadFolderForTests(dir.path());
        KIMUIKitMediaFiles::setOpenerForTests([&](const QUrl& url) {
            opened.append(url.toLocalFile());
            return true;
        });
        ChatMessage m;
        m.msgID = QStringLiteral("v1");
        m.elemType = 5;
        m.videoElem = VideoContent{};
        m.videoElem->videoUrl = QStringLiteral("https://x/v.mp4");
        m.videoElem->localVideoUrl = dir.path() + "/v1/v.mp4";
        // A local address alone is not enough: the file has to exist. Until it does, the call
        // returns false and tells the user that the download is still running.
        QVERIFY(!KIMUIKitVideoElem::openVideo(m));
        QCOMPARE(m_kit->notices, QStringList{"正在下载中"});
        // The content is a small picture under the video's name. That is enough, because the test
        // opener only notes the path and nothing plays the file.
        writePicture(dir.path() + "/v1", "v.mp4", QSize(2, 2));
        QVERIFY(KIMUIKitVideoElem::openVideo(m));
        QCOMPARE(opened.size(), 1);
        KIMUIKitMediaFiles::setDownloadFolderForTests(std::nullopt);
        // The opener holds a reference to the local list opened, so it must be taken out before
        // this function returns.
        KIMUIKitMediaFiles::setOpenerForTests({});
    }

    void videoPlayMarkAndSnapshot() {
        ChatMessage m;
        m.status = 1;
        // The timestamp is in seconds while the time passed to chooseSnapshot is in milliseconds.
        // Both name the same moment, so the message is exactly zero seconds old.
        m.timestamp = 1767225600;
        VideoContent v;
        QCOMPARE(KIMUIKitVideoElem::chooseSnapshot(m, v, 1767225600000LL).kind,
                 KIMUIKitVideoElem::SnapshotKind::loading);
        v.snapshotUrl = QStringLiteral("https://x/s.jpg");
        m.status = 2;
        QCOMPARE(KIMUIKitVideoElem::chooseSnapshot(m, v, 1767225600000LL).kind,
                 KIMUIKitVideoElem::SnapshotKind::network);
        // At this point the video has a snapshot but no address to play from, so the mark is held
        // back. Adding videoUrl alone, with the status unchanged, makes it appear.
        QVERIFY(!KIMUIKitVideoElem::showsPlayMark(m, v));
        v.videoUrl = QStringLiteral("https://x/v.mp4");
        QVERIFY(KIMUIKitVideoElem::showsPlayMark(m, v));
    }

    void groupTipsNewerAnswerWins() {
        KIMUIKitGroupTipsElem elem;
        ChatMessage m;
        m.msgID = QStringLiteral("t1");
        m.elemType = 9;
        m.groupTipsElem = GroupTipsContent{};
        m.groupTipsElem->type = 3;
        m.groupTipsElem->opMember.userID = QStringLiteral("u1");
        m.groupTipsElem->opMember.nickName = QStringLiteral("老王");
        GroupMemberInfo first;
        first.userID = QStringLiteral("a");
        GroupMemberInfo second;
        second.userID = QStringLiteral("b");
        // The two calls differ just in the member list, so the second asks while the first may
        // still be unanswered. The text arrives later; each further call returns what is known by
        // then, which is why the final check polls with the newer list.
        elem.textFor(m, {first});
        elem.textFor(m, {second});
        QTRY_COMPARE(elem.textFor(m, {second}), QStringLiteral("老王退出群聊"));
    }

    // A notice changed to several lines draws as one line ending in "…" inside its bubble,
    // nothing of a second line above or below it.
    void groupTipsNoticeIsOneLine() {
        KIMUIKitGroupTipsElem elem;
        ChatMessage m;
        m.msgID = QStringLiteral("t2");
        m.elemType = 9;
        m.groupTipsElem = GroupTipsContent{};
        m.groupTipsElem->type = 7;
        m.groupTipsElem->opMember.userID = QStringLiteral("u1");
        m.groupTipsElem->opMember.nickName = QStringLiteral("老王");
        GroupChangeInfo notice;
        notice.type = int(GroupChangeFlag::kNotification);
        // Three lines of notice go in, and textFor keeps the breaks. The cut to one line belongs
        // to the drawing, so the wait below looks for a line break to know that the full text has
        // arrived.
        notice.value = QStringLiteral("第一行通知\n第二行通知\n第三行通知");
        m.groupTipsElem->groupChangeInfoList = {notice};
        QTRY_VERIFY(elem.textFor(m, {}).contains(QLatin1Char('\n')));
        KIMUIKitElementContext context;
        // The size is asked for only after the text has arrived, since it is measured from that
        // text. An earlier size would belong to a different bubble.
        const QSize size = elem.sizeFor(m, 420, context);
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            elem.paint(&painter, QRect(QPoint(0, 0), size), m, context);
        }
        // An empty path means no screenshot was asked for, and the test goes on without saving
        // one.
        if (const QString path = testScreenshotPath(QStringLiteral("group_tips_notice_420"));
            !path.isEmpty())
            QVERIFY(image.save(path));
        // The grey text's rows: one run of them, a single line, not the cut parts of three.
        auto rowHasInk = [&image](int y) {
            // A pixel counts as ink when its grey value is below 200. The white fill has 255 and
            // stays out, while the strokes of the text fall under the limit.
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 200) return true;
            return false;
        };
        int runs = 0;
        // A run begins at a row with ink whose upper neighbour has none, so rows 5 to 15 count
        // once and a second line from row 20 would make two. The test for y == 0 keeps the lookup
        // from reading row -1.
        for (int y = 0; y < image.height(); ++y)
            if (rowHasInk(y) && (y == 0 || !rowHasInk(y - 1))) ++runs;
        QCOMPARE(runs, 1);
    }

    void groupTipsOneLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short") << "老王退出群聊" << 300 << "老王退出群聊";
        QTest::newRow("two lines") << "群公告为 第一行\n第二行" << 300 << "群公告为 第一行…";
        QTest::newRow("windows breaks") << "第一行\r\n第二行" << 300 << "第一行…";
        QTest::newRow("paragraph separator")
            << QString("第一行") + QChar(0x2029) + "第二行" << 300 << "第一行…";
        // Where sixty wide characters are cut depends on the installed font, so no exact text is
        // given. The empty string tells the test to skip the comparison and check the general
        // rules alone.
        QTest::newRow("long first line")
            << QString(60, QChar(0x5B57)) + "\n第二行" << 200 << QString();
    }
    void groupTipsOneLine() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, shown);
        const QFontMetrics metrics(KIMUIKitElementStyle::font(12, 400));
        const QString line = KIMUIKitGroupTipsElem::oneLine(text, metrics, width);
        if (!shown.isEmpty()) QCOMPARE(line, shown);
        // These rules hold for each row: the line fits the width with its "…" included, no kind of
        // line break survives, and a text that was changed at all ends in "…". An unchanged text,
        // as in the "short" row, gets no mark.
        QVERIFY(metrics.horizontalAdvance(line) <= width);
        QVERIFY(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')) &&
                !line.contains(QChar(0x2029)));
        if (line != text) QVERIFY(line.endsWith(QChar(0x2026)));
    }

    void customCardText() {
        KIMUIKitCustomElem elem;
        KIMUIKitElementContext context;
        // An empty message is enough here, because the card shows a fixed text whatever the
        // message holds.
        const QSize size = elem.sizeFor(ChatMessage{}, 600, context);
        QVERIFY(size.width() <= 240);
        QCOMPARE(KIMUIKitCustomElem::kText, QStringLiteral("自定义消息"));
        QCOMPARE(KIMUIKitCustomElem::bubbleColor(context.theme, false),
                 *context.theme.weakBackgroundColor);
    }

    // The card lists at most four lines: six become four, while two stay two and are not padded.
    // Without a msgID there is no record to open, so the tap reports false, and the null window
    // passed here is not needed.
    void mergerShowsFourLinesAndNeedsAMsgID() {
        MergerContent merger;
        merger.abstractList = {"1", "2", "3", "4", "5", "6"};
        QCOMPARE(KIMUIKitMergerElem::abstractList(merger).size(), 4);
        merger.abstractList = {"1", "2"};
        QCOMPARE(KIMUIKitMergerElem::abstractList(merger).size(), 2);
        ChatMessage unsent;
        unsent.elemType = 10;
        unsent.mergerElem = merger;
        QVERIFY(!KIMUIKitMergerElem::handleTap(unsent, nullptr, {}));
    }

    // A recall outranks the kind of message. It is recognised by status 6 or by the isRevoke mark
    // in the cloud data, where revokeByAdmin picks the other wording. Group tips have no label of
    // their own and fall back to the summary stored in the reply, while a text shows its own
    // words.
    void replyQuotedContent_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("cloud");
        QTest::addColumn<int>("elemType");
        QTest::addColumn<QString>("text");
        QTest::newRow("recalled") << 6 << "" << 1 << "[消息被撤回]";
        QTest::newRow("recalled by admin")
            << 2 << R"({"isRevoke":true,"revokeByAdmin":true})" << 1 << "[消息被管理员撤回]";
        QTest::newRow("voice") << 2 << "" << 4 << "[语音消息]";
        QTest::newRow("location") << 2 << "" << 7 << "[位置]";
        QTest::newRow("custom") << 2 << "" << 2 << "[自定义]";
        QTest::newRow("group tips: summary") << 2 << "" << 9 << "hello there";
        QTest::newRow("text") << 2 << "" << 1 << "quoted words";
    }
    void replyQuotedContent() {
        QFETCH(int, status);
        QFETCH(QString, cloud);
        QFETCH(int, elemType);
        QFETCH(QString, text);
        MessageRepliedData reference;
        reference.messageID = QStringLiteral("q1");
        reference.messageSender = QStringLiteral("ann");
        // The stored summary differs from the quoted message's words on purpose, so the result
        // shows which of the two was used.
        reference.messageAbstract = QStringLiteral(
            R"({"summary":"hello there","elemType":1,"msgID":"q1","timestamp":5,"seq":"9"})");
        ChatMessage quoted = textMessage("q1", "quoted words");
        quoted.status = status;
        quoted.cloudCustomData = cloud;
        quoted.elemType = elemType;
        QCOMPARE(KIMUIKitReplyElem::quotedText(reference, quoted), text);
    }

    // The fallbacks run in order: an empty summary gives back the whole raw abstract, an abstract
    // that is not JSON is shown as it stands, and an empty abstract ends in the fixed label for an
    // unknown message.
    void replySummaryFallbacks() {
        MessageRepliedData reference;
        reference.messageAbstract = QStringLiteral(R"({"summary":""})");
        QCOMPARE(KIMUIKitReplyElem::summaryOf(reference), reference.messageAbstract);
        reference.messageAbstract = QStringLiteral("plain words");
        QCOMPARE(KIMUIKitReplyElem::summaryOf(reference), QStringLiteral("plain words"));
        reference.messageAbstract.clear();
        QCOMPARE(KIMUIKitReplyElem::summaryOf(reference), QStringLiteral("[未知消息]"));
    }

    void replyFindsTheSubstituteAndJumps() {
        KUIChatSeparateViewModel model;
        KIMUIKitReplyElem elem;
        ChatMessage reply = textMessage("r1", "my answer");
        reply.cloudCustomData = replyData(QStringLiteral("gone"), 7, QStringLiteral("3"));
        QList<ChatMessage> jumps;
        KIMUIKitElementContext context;
        context.model = &model;
        context.jumpToMessage = [&](const ChatMessage& m) { jumps.append(m); };
        // Before loadQuote has run there is no target, so the jump fails with a notice and the
        // callback is not called.
        QVERIFY(!elem.jumpToRawMsg(reply, context));
        QCOMPARE(m_kit->notices, QStringList{"无法定位到原消息"});
        elem.loadQuote(reply, context);
        // The quote is loaded in the background, so the test polls. When the original cannot be
        // found, a substitute built from the abstract takes its place.
        QTRY_VERIFY(elem.quotedMessage(reply).has_value());
        QVERIFY(elem.jumpToRawMsg(reply, context));
        QCOMPARE(jumps.size(), 1);
        // The substitute must carry msgID, seq and timestamp from the abstract, here "gone", "3"
        // and 7, since the jump has nothing else to locate the place by.
        QCOMPARE(jumps.first().msgID, QStringLiteral("gone"));
        QCOMPARE(jumps.first().seq, QStringLiteral("3"));
        QCOMPARE(jumps.first().timestamp, std::optional<qint64>(7));
    }

    // Missing data and data that is not JSON both give a size of 0x0, so the strip takes no room
    // under the text. It gains a size once translatedText is there.
    void translationStrip() {
        KIMUIKitTextTranslationElem elem;
        KIMUIKitElementContext context;
        ChatMessage m = textMessage("m1", "hello");
        QCOMPARE(elem.sizeFor(m, 600, context), QSize(0, 0));
        m.localCustomData = QStringLiteral("not json");
        QCOMPARE(elem.sizeFor(m, 600, context), QSize(0, 0));
        m.localCustomData = QStringLiteral(R"({"translatedText":"你好"})");
        QVERIFY(!elem.sizeFor(m, 600, context).isEmpty());
        QCOMPARE(KIMUIKitTextTranslationElem::kDone, QStringLiteral("翻译完成"));
    }

    // A plain http address is raised to https before loading. The largest side depends on the
    // device: 128 on a desktop and 384 otherwise.
    void facePaths() {
        KIMUIKitElementContext context;
        QCOMPARE(KIMUIKitFaceElem::networkSource(QStringLiteral("http://cdn.example.com/f.gif")),
                 QStringLiteral("https://cdn.example.com/f.gif"));
        QVERIFY(KIMUIKitFaceElem::isFromNetwork(QStringLiteral("https://x/f.gif")));
        // A sticker name is a packaged asset, never a file chosen by the sender.
        QCOMPARE(KIMUIKitFaceElem::assetPath(QStringLiteral("../../etc/x.png"), context).left(2),
                 QStringLiteral(":/"));
        QCOMPARE(KIMUIKitFaceElem::assetPath(QStringLiteral("smile"), context),
                 QStringLiteral(":/smile"));
        context.isDesktop = true;
        QCOMPARE(KIMUIKitFaceElem::maxSide(context), 128);
        context.isDesktop = false;
        QCOMPARE(KIMUIKitFaceElem::maxSide(context), 384);
    }

    void jumpBlinkFlashesFourTimes() {
        ManualClock clock;
        KIMUIKitJumpBlink blink;
        int cleared = 0;
        QVERIFY(blink.start([&] { ++cleared; }, 100));
        // A second start while the blink is running is refused, so it can neither restart the
        // flashes nor replace the first callback.
        QVERIFY(!blink.start());
        // The first entry is taken before the clock moves, because the highlight is on from the
        // start. Seven steps of 300 ms add the rest: on at 0, 600, 1200 and 1800, off in between
        // and at 2100, which makes four flashes.
        QList<bool> phases{blink.isHighlighted()};
        for (int i = 0; i < 7; ++i) {
            clock.advance(300);
            phases.append(blink.isHighlighted());
        }
        QCOMPARE(phases, (QList<bool>{true, false, true, false, true, false, true, false}));
        QVERIFY(!blink.isBlinking());
        // The callback runs once for the whole blink, not once per flash.
        QCOMPARE(cleared, 1);
    }

    void registryHoldsTheKitsRenderers() {
        // The registry is a single shared instance, so what is registered here stays after the
        // test.
        registerKitMessageElements();
        auto& registry = KIMUIKitMessageElementRegistry::instance();
        // Checks that the kit replaced the placeholder for each listed type. Types 1 and 7 are not
        // in the list, so this loop says nothing about them.
        for (int type : {2, 3, 4, 5, 6, 8, 9, 10})
            QVERIFY(dynamic_cast<KIMUIKitPlaceholderElementRenderer*>(
                        registry.rendererForType(type)) == nullptr);
        QVERIFY(registry.hooks().createMessageTooltip);
        QVERIFY(registry.hooks().clickOnSticker);
        QCOMPARE(registry.belowBubbleRenderers().size(), 1);
        QVERIFY(!registry.inBubbleFooterRenderers().isEmpty());
        KIMUIKitMessageElementContext context;
        ChatMessage tips;
        tips.elemType = 9;
        context.message = &tips;
        // Group tips stand as a notice of their own, so their renderer must decline the usual
        // bubble row.
        QVERIFY(!registry.rendererForType(9)->isBubbleRow(context));
    }

private:
    // Held by pointer so that init() and cleanup() can build and drop the kit around each test.
    std::unique_ptr<ElementTestKit> m_kit;
};

LUMORA_TEST_MAIN(TestElements)
#include "tst_elements.moc"
