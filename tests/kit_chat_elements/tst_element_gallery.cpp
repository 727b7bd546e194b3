// Draws every kind of message the way the chat list lays it out (avatar, name, content, strip
// under the bubble) in a one-to-one and a group chat, own and others' side, at desktop size;
// checks that each row paints something on its side. With LUMORA_ELEMENT_PNG_DIR set the pages
// are also written there to be looked at.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "data_services/service_locator.h"
#include "element_test_support.h"
#include "test_main.h"
#include "ui/utils/replied_message_abstract.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_history_message_list.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_message_tooltip.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_history_message_list_model.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/KIMUIKitMessageReaction/kim_uikit_message_reaction_detail.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_custom_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_face_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_file_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_file_icon.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_group_tips_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_image_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_merger_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_reply_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_sound_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_text_translate_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_video_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_message_elements_setup.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Reaction ids as JSON keys, each with the users who chose it: five on the first, one on the
// second. menusAndDetail passes the same two ids as numbers, so change both places together.
const QString kReactions = QStringLiteral(
    R"({"messageReaction":{"128077":["me","peer","ann","bob","carol"],"10084":["peer"]}})");

// Goes into localCustomData as a preview that is already fetched. The url matches the link in the
// text that inTheHistoryList builds, and the picture address points to the local machine, so
// loading it reaches no outside host.
const QString kLinkPreview =
    QStringLiteral(R"({"url":"https://example.com/news/today","image":"https://127.0.0.1:1/p.png",)"
                   R"("title":"今日新闻 - Example News","description":"一段页面的描述文字，)"
                   R"(说明这个链接里有什么内容，长一点以便换行。","translatedText":null})");

// One line of the page. The painter is borrowed and has to outlive the page; `content` stays empty
// until layoutRows() fills it, and both paintEvent() and the checks of the test rely on it.
struct Row {
    ChatMessage message;
    KIMUIKitElementPainter* painter;
    QRect content;
};

// A stand-in for the history list: rows top to bottom, 8 px from the sides, avatar 40 px.
class GalleryPage : public QWidget {
public:
    // The width of 1200 is what the side check in everyKindOnBothSides builds on: its limit of 600
    // is the middle of the page. The height is a start value that layoutRows() replaces.
    GalleryPage(QList<Row> rows, bool group, KUIChatSeparateViewModel* model)
        : m_rows(std::move(rows)), m_group(group), m_model(model) {
        resize(1200, 800);
    }
    // Built anew for measuring and for painting, so both get the same kind of context. A message
    // without isSelf counts as own, the same default the side check uses. availableHeight is the
    // current page height, which layoutRows() changes at its end, so a second layout pass can
    // measure with a larger value than the first.
    KIMUIKitElementContext contextFor(const ChatMessage& m) const {
        KIMUIKitElementContext c;
        c.isSelf = m.isSelf.value_or(true);
        c.model = m_model;
        c.windowSize = size();
        c.availableHeight = height();
        return c;
    }
    // Stacks the rows from top to bottom and stores each content rectangle. It has to run before
    // the page is painted, since paintEvent() places avatar, name, content and strip from those
    // rectangles alone.
    void layoutRows() {
        int y = 12;
        for (Row& row : m_rows) {
            const auto c = contextFor(row.message);
            const bool tips = row.message.elemType == 9;
            // Both sides reserve margin, avatar and gap (58 px), and another 200 px stay free: at
            // a page width of 1200 a bubble gets at most 1200 - 116 - 200 = 884. Group tips have
            // no avatar and may use the full width.
            const int maxWidth = tips ? width() : width() - 2 * (8 + 40 + 10) - 200;
            const QSize size = row.painter->sizeFor(row.message, maxWidth, c);
            // Room for the sender's name, which paintEvent() draws above the content with its
            // baseline 5 px over the top edge. Own rows and tips show no name and need no extra
            // space.
            if (m_group && !c.isSelf && !tips) y += 18;
            // Own content is aligned to the right, so its left edge depends on its width: 400 px
            // wide on a 1200 px page gives x = 1200 - 58 - 400 = 742. Others' content starts at 58
            // whatever its width.
            int x = tips ? 0 : (c.isSelf ? width() - 8 - 40 - 10 - size.width() : 8 + 40 + 10);
            row.content = QRect(QPoint(x, y), size);
            y += size.height();
            // The strip under the bubble is measured here too, or the next row would cover it. The
            // 12 px are shared: painting starts the strip 3 px below the content, which leaves 9
            // px before the next row.
            y += m_translation.sizeFor(row.message, maxWidth, c).height() + 12;
        }
        // Grows the page to hold all rows, since grab() captures just the widget's own area and a
        // row beyond it would fail the test's area check. A short list keeps the height of 800.
        setFixedHeight(std::max(800, y));
    }
    const QList<Row>& rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setRenderHint(QPainter::Antialiasing);
        for (const Row& row : m_rows) {
            const auto c = contextFor(row.message);
            // Type 9 is the group tips line, centred on no side, so it gets neither avatar nor
            // name.
            if (row.message.elemType != 9) {
                const int ax = c.isSelf ? width() - 8 - 40 : 8;
                p.setPen(Qt::NoPen);
                p.setBrush(c.isSelf ? QColor(0x14, 0x7A, 0xFF) : QColor(0x9C, 0xA3, 0xAF));
                p.drawEllipse(QRect(ax, row.content.top(), 40, 40));
                if (m_group && !c.isSelf) {
                    p.setPen(QColor(0x99, 0x99, 0x99));
                    p.setFont(KIMUIKitElementStyle::font(12));
                    p.drawText(QPoint(row.content.left(), row.content.top() - 5),
                               row.message.sender);
                }
            }
            row.painter->paint(&p, row.content, row.message, c);
            // An empty size means there is nothing to show under this message, so the strip is
            // skipped. The extra 200 px let a strip be wider than a narrow bubble.
            const QSize strip = m_translation.sizeFor(row.message, row.content.width() + 200, c);
            if (!strip.isEmpty()) {
                // Lines the strip up with the outer edge of the bubble. QRect::right() is the last
                // pixel inside, hence the + 1: content from 742 to 1141 with a 300 px strip gives
                // 842, and the strip also ends at 1141.
                const int sx =
                    c.isSelf ? row.content.right() + 1 - strip.width() : row.content.left();
                m_translation.paint(&p, QRect(QPoint(sx, row.content.bottom() + 4), strip),
                                    row.message, c);
            }
        }
    }

private:
    QList<Row> m_rows;
    bool m_group;
    KUIChatSeparateViewModel* m_model;
    mutable KIMUIKitTextTranslationElem m_translation;
};

}  // namespace

// The first two tests draw the message kinds twice, once with the elements alone on a GalleryPage
// and once through the real history list, so a failure in just the second points to list or
// registration. The other two cover the small pictures, the menus and the reaction detail.
class TestElementGallery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each data row as well, so the "group" run starts
    // with a new service locator and keeps nothing from "one-to-one". Locals of a test are
    // destroyed before cleanup() runs, so models go away while the services still exist.
    void init() { m_kit = std::make_unique<ElementTestKit>(); }
    void cleanup() { m_kit.reset(); }

    void everyKindOnBothSides_data() {
        QTest::addColumn<bool>("group");
        QTest::newRow("one-to-one") << false;
        QTest::newRow("group") << true;
    }
    // Builds eight messages for each side plus one tips line, 17 rows in all, then lays them out,
    // grabs the page and looks for paint inside each content rectangle.
    void everyKindOnBothSides() {
        QFETCH(bool, group);
        QTemporaryDir dir;
        KUIChatSeparateViewModel model;
        KIMUIKitCustomElem custom;
        KIMUIKitGroupTipsElem tips;
        KIMUIKitFaceElem face;
        KIMUIKitImageElem image;
        KIMUIKitVideoElem video;
        KIMUIKitSoundElem sound;
        KIMUIKitFileElem file;
        KIMUIKitMergerElem merger;
        // Finds the element that draws a quoted message. It captures `image` by reference, so
        // `image` has to be declared before `reply`. The replies below quote type 1, for which it
        // returns nullptr.
        KIMUIKitReplyElem reply([&](int type) -> KIMUIKitElementPainter* {
            return type == 3 ? static_cast<KIMUIKitElementPainter*>(&image) : nullptr;
        });
        QList<Row> rows;
        // Stores a copy of the message, so the caller can't change a row afterwards; the rectangle
        // is left for layoutRows().
        const auto add = [&](ChatMessage m, KIMUIKitElementPainter* p) { rows.append({m, p, {}}); };
        for (bool self : {false, true}) {
            const QString side = self ? "own" : "other";
            ChatMessage base;
            base.isSelf = self;
            base.sender = self ? QStringLiteral("me") : QStringLiteral("peer");
            base.status = 2;
            base.timestamp = 1767225600;
            ChatMessage c = base;
            c.msgID = "c-" + side;
            c.elemType = 2;
            add(c, &custom);
            ChatMessage img = base;
            img.msgID = "i-" + side;
            img.elemType = 3;
            img.imageElem = ImageContent{};
            ImageVariant v;
            v.type = 2;
            v.width = 400;
            v.height = 260;
            // The file has the same 400 x 260 as the variant claims, and its name carries the side
            // so that the second picture does not overwrite the first. The temporary folder must
            // exist until the page has been grabbed.
            v.localUrl = writePicture(dir.path(), "img-" + side + ".png", QSize(400, 260),
                                      self ? QColor(0x4a, 0x90, 0xe2) : QColor(0x2e, 0xb8, 0x8a));
            img.imageElem->imageList.append(v);
            if (self) img.cloudCustomData = kReactions;
            add(img, &image);
            ChatMessage vid = base;
            vid.msgID = "v-" + side;
            vid.elemType = 5;
            vid.videoElem = VideoContent{};
            // The stated size is twice that of the 640 x 360 file written below, but both are
            // 16:9, so the picture fits its frame undistorted.
            vid.videoElem->snapshotWidth = 1280;
            vid.videoElem->snapshotHeight = 720;
            vid.videoElem->snapshotUrl = "https://cdn.invalid/s.jpg";
            vid.videoElem->localSnapshotUrl = writePicture(
                dir.path(), "snap-" + side + ".png", QSize(640, 360), QColor(0x33, 0x33, 0x44));
            vid.videoElem->videoUrl = "https://cdn.invalid/v.mp4";
            vid.videoElem->duration = 3725;
            add(vid, &video);
            ChatMessage snd = base;
            snd.msgID = "s-" + side;
            snd.elemType = 4;
            snd.soundElem = SoundContent{};
            snd.soundElem->duration = self ? 7 : 14;
            snd.soundElem->url = "https://cdn.invalid/a.m4a";
            snd.soundElem->localUrl = "x";
            add(snd, &sound);
            ChatMessage f = base;
            f.msgID = "f-" + side;
            f.elemType = 6;
            f.fileElem = FileContent{};
            // The sides differ on purpose in what the file row must cope with: a long name with
            // mixed scripts against a double extension, and 1.5 x 1024 against 5 x 1024 x 1024 for
            // the size.
            f.fileElem->fileName = self ? "季度报告-final-version-2026.pdf" : "archive.tar.gz";
            f.fileElem->fileSize = self ? 1536 : 5 * 1048576;
            add(f, &file);
            ChatMessage mg = base;
            mg.msgID = "mg-" + side;
            mg.elemType = 10;
            mg.mergerElem = MergerContent{};
            mg.mergerElem->title = "群聊的聊天记录";
            mg.mergerElem->abstractList = {"ann: 明天几点开会？", "bob: 十点，老地方",
                                           "ann: [图片]", "carol: 收到", "dave: 好的"};
            add(mg, &merger);
            ChatMessage r =
                textMessage("r-" + side, self ? "好的，我看一下这张图" : "这条是回复", self);
            r.sender = base.sender;
            // The abstract and the quoted message must carry the same msgID, as both describe one
            // message. No row on this page has that id, so what is known of the quoted message is
            // what the reply stores itself.
            RepliedMessageAbstract abstract;
            abstract.summary = QStringLiteral("明天几点开会？");
            abstract.elemType = 1;
            abstract.msgID = "q-" + side;
            abstract.timestamp = 1;
            abstract.seq = QStringLiteral("1");
            ChatMessage quoted;
            quoted.msgID = "q-" + side;
            quoted.nickName = QStringLiteral("ann");
            quoted.elemType = 1;
            r.cloudCustomData = CloudCustomData::replyText(quoted, abstract.toJsonText());
            // Only the others' reply stores a translation, so the page holds one reply with a
            // translation and one without.
            r.localCustomData =
                self ? QString() : QStringLiteral(R"({"translatedText":"This is a reply"})");
            add(r, &reply);
            ChatMessage fc = base;
            fc.msgID = "fc-" + side;
            fc.elemType = 8;
            fc.faceElem = FaceContent{};
            // The paint check applies to this row as well, so the face element has to draw
            // something for this name and report a size that isn't empty.
            fc.faceElem->data = "missing_sticker";
            add(fc, &face);
        }
        ChatMessage t;
        t.msgID = "t1";
        t.elemType = 9;
        t.groupTipsElem = GroupTipsContent{};
        t.groupTipsElem->type = 1;
        GroupMemberInfo joined;
        joined.userID = "ann";
        joined.nickName = "安娜";
        t.groupTipsElem->memberList = {joined};
        // Put on top although it is built last. It sets no isSelf, which contextFor() reads as
        // own, but layout, painting and side check all test for type 9 first.
        rows.insert(0, {t, &tips, {}});

        GalleryPage page(rows, group, &model);
        // The first pass measures each element, and the wait runs the event loop so that work
        // started by measuring, such as loading a picture, can finish. The second pass places the
        // rows with the sizes known by then; without it a changed size would leave rows
        // overlapping or apart. grab() paints the page without showing it.
        page.layoutRows();
        QTest::qWait(50);
        page.layoutRows();
        const QImage shot = page.grab().toImage();
        for (const Row& row : page.rows()) {
            // Every row leaves paint on its own side of the page.
            const QRect area = row.content.intersected(shot.rect());
            QVERIFY2(!area.isEmpty(), qPrintable(row.message.msgID));
            bool painted = false;
            // Tests every third pixel in both directions and stops at the first that isn't white.
            // For a 400 x 260 picture that is at most 134 x 87 reads.
            for (int y = area.top(); y <= area.bottom() && !painted; y += 3)
                for (int x = area.left(); x <= area.right() && !painted; x += 3)
                    painted = shot.pixelColor(x, y) != QColor(Qt::white);
            QVERIFY2(painted, qPrintable(row.message.msgID));
            if (row.message.elemType != 9) {
                // Holds only while bubbles stay narrow. Own content ends at 1142, so its left edge
                // is beyond 600 up to a width of 541; others' content starts at 58 and stays under
                // 600 up to a width of 542. A wider sample text or file name would fail here
                // without any fault in the element.
                const bool self = row.message.isSelf.value_or(true);
                QVERIFY2(self ? row.content.left() > 600 : row.content.right() < 600,
                         qPrintable(row.message.msgID));
            }
        }
        // A failed QVERIFY2 returns from the function, so the page is written only after all rows
        // have passed. The name depends on `group`, which keeps the second run from overwriting
        // the first.
        const QString out = qEnvironmentVariable("LUMORA_ELEMENT_PNG_DIR");
        if (!out.isEmpty()) {
            QDir().mkpath(out);
            shot.save(out + (group ? "/elements-group.png" : "/elements-c2c.png"));
        }
    }

    void inTheHistoryList_data() {
        QTest::addColumn<bool>("group");
        QTest::newRow("one-to-one") << false;
        QTest::newRow("group") << true;
    }
    // The same kinds through the chat's own painted list, with the kit's renderers registered.
    void inTheHistoryList() {
        QFETCH(bool, group);
        QTemporaryDir dir;
        registerKitMessageElements();
        // The model belongs to the locator that init() set up, so it lives until cleanup() and
        // must not be deleted here.
        auto* global = serviceLocator.get<KUIChatGlobalModel>();
        QVERIFY(global != nullptr);
        // The same key has to reach the view model, the stored list and the conversation, or the
        // list would look for messages under another name. The conversation id adds a prefix to
        // it: "c2c_peer" or "group_g1".
        const QString key = group ? QStringLiteral("g1") : QStringLiteral("peer");
        KUIChatSeparateViewModel model;
        model.initForEachConversation(group ? ConvType::group : ConvType::c2c, key, {},
                                      group ? std::optional<QString>(key) : std::nullopt);
        QList<ChatMessage> list;  // oldest first, reversed below
        // Each call of base() adds 5 seconds. The 18 messages thus run from 595 to 510 seconds
        // ago, all in the past and close together.
        qint64 ts = QDateTime::currentSecsSinceEpoch() - 600;
        int n = 0;
        // Counts up id, seq, random and timestamp together, so calls must follow the order of the
        // list, oldest first. The group or user id is set to the conversation's key, never both.
        const auto base = [&](bool self) {
            ChatMessage m;
            m.msgID = QStringLiteral("m%1").arg(++n);
            m.random = n;
            m.seq = QString::number(n);
            m.isSelf = self;
            m.sender = self ? QStringLiteral("me") : QStringLiteral("peer");
            m.nickName = self ? QStringLiteral("我") : QStringLiteral("Peer");
            m.status = 2;
            m.timestamp = ts += 5;
            if (group)
                m.groupID = key;
            else
                m.userID = key;
            return m;
        };
        for (bool self : {false, true}) {
            ChatMessage img = base(self);
            img.elemType = 3;
            img.imageElem = ImageContent{};
            ImageVariant v;
            v.type = 2;
            v.width = 400;
            v.height = 260;
            // `n` is still the number of the message just made, which gives each file its own
            // name: l1.png for the others' picture, l10.png for the own one.
            v.localUrl =
                writePicture(dir.path(), QStringLiteral("l%1.png").arg(n), QSize(400, 260));
            img.imageElem->imageList.append(v);
            // Reactions go on the own picture here and on the others' text further down, so both
            // sides show them, on different kinds of content.
            if (self) img.cloudCustomData = kReactions;
            list.append(img);
            ChatMessage snd = base(self);
            snd.elemType = 4;
            snd.soundElem = SoundContent{};
            snd.soundElem->duration = 9;
            snd.soundElem->url = QStringLiteral("https://cdn.invalid/a.m4a");
            snd.soundElem->localUrl = QStringLiteral("x");
            list.append(snd);
            ChatMessage f = base(self);
            f.elemType = 6;
            f.fileElem = FileContent{};
            f.fileElem->fileName = QStringLiteral("季度报告.pdf");
            f.fileElem->fileSize = 204800;
            list.append(f);
            ChatMessage mg = base(self);
            mg.elemType = 10;
            mg.mergerElem = MergerContent{};
            mg.mergerElem->title = QStringLiteral("群聊的聊天记录");
            mg.mergerElem->abstractList = {QStringLiteral("ann: 你好"),
                                           QStringLiteral("bob: 收到")};
            list.append(mg);
            ChatMessage t = base(self);
            t.elemType = 1;
            t.textElem =
                TextContent{self ? QStringLiteral("这条带翻译") : QStringLiteral("Hello there")};
            // The translation contains a link itself, so the strip has to deal with links as well
            // as the message text.
            t.localCustomData = QStringLiteral(
                "{\"translatedText\":\"translated words, see https://example.com/t\"}");
            t.cloudCustomData = self ? QString() : kReactions;
            list.append(t);
            ChatMessage c = base(self);
            c.elemType = 2;
            list.append(c);
            // A stored link preview under a text, and under a reply to that text.
            ChatMessage link = base(self);
            link.elemType = 1;
            link.textElem = TextContent{QStringLiteral("看看这个 https://example.com/news/today")};
            link.localCustomData = kLinkPreview;
            list.append(link);
            // The reply comes from the other side than the message it quotes, as in a real
            // exchange.
            ChatMessage answer = base(!self);
            answer.elemType = 1;
            answer.textElem = TextContent{QStringLiteral("读过了，还有 www.example.com/more 这篇")};
            // Filled from `link`, so unlike in the gallery test the quoted message really is in
            // the list, with matching id, seq and timestamp.
            RepliedMessageAbstract abstract;
            abstract.summary = link.textElem->text;
            abstract.elemType = 1;
            abstract.msgID = link.msgID;
            abstract.timestamp = link.timestamp;
            abstract.seq = link.seq;
            answer.cloudCustomData = CloudCustomData::replyText(link, abstract.toJsonText());
            answer.localCustomData = kLinkPreview;
            list.append(answer);
            ChatMessage vid = base(self);
            vid.elemType = 5;
            vid.videoElem = VideoContent{};
            vid.videoElem->snapshotWidth = 1280;
            vid.videoElem->snapshotHeight = 720;
            vid.videoElem->snapshotUrl = QStringLiteral("https://cdn.invalid/s.jpg");
            vid.videoElem->localSnapshotUrl =
                writePicture(dir.path(), QStringLiteral("s%1.png").arg(n), QSize(640, 360),
                             QColor(0x33, 0x33, 0x44));
            vid.videoElem->videoUrl = QStringLiteral("https://cdn.invalid/v.mp4");
            vid.videoElem->duration = 59;
            list.append(vid);
        }
        // The config is a copy, so it has to be set back on the model to count. This is done
        // before the view exists, so its first layout already uses preview cards.
        KIMUIKitChatConfig config = model.chatConfig();
        config.urlPreviewType = UrlPreviewType::previewCardAndHyperlink;
        model.setChatConfig(config);
        // The list is handed over newest first: m18 at index 0, m1 at the end.
        std::reverse(list.begin(), list.end());
        global->setMessageList(key, list);
        // The list model holds on to `global` and `model`, and the view to the list model.
        // Declared in this order, they are destroyed in reverse, the view first.
        KIMUIKitHistoryMessageListModel listModel(global, &model);
        KIMUIKitHistoryMessageListParams params;
        params.conversation.conversationID = (group ? "group_" : "c2c_") + key;
        params.conversation.type = group ? 2 : 1;
        if (group)
            params.conversation.groupID = key;
        else
            params.conversation.userID = key;
        KIMUIKitHistoryMessageList view(&listModel, params);
        view.resize(1200, 1600);
        // The view is shown because layout and painting need a visible widget and a running event
        // loop. After 400 ms for loading, update() asks for one more paint, so that the saved
        // picture includes what arrived meanwhile.
        view.show();
        QTest::qWait(400);
        view.update();
        QTest::qWait(100);
        QVERIFY(!view.visibleRows().isEmpty());
        // Painted rows, no widget per message.
        QVERIFY(view.findChildren<QWidget*>().size() < 20);
        const QString out = qEnvironmentVariable("LUMORA_ELEMENT_PNG_DIR");
        if (!out.isEmpty()) {
            QDir().mkpath(out);
            view.grab().save(out + (group ? "/list-group.png" : "/list-c2c.png"));
        }
        model.dispose();
    }

    // The renderers' pictures side by side at twice their size: file kinds, the play mark and
    // the voice marks; each one leaves paint in its square.
    void pictureSheet() {
        const QStringList kinds = {"doc", "ppt", "xls", "pdf", "zip", "txt", "png", "mp4", "bin"};
        // Sized in real pixels, while drawing uses half of them because of the scale below: nine
        // kinds at 110 and four voice marks' share at 70 make 1270 px.
        QImage sheet(kinds.size() * 110 + 4 * 70, 110, QImage::Format_ARGB32);
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        painter.scale(2, 2);
        for (int i = 0; i < kinds.size(); ++i)
            KIMUIKitFileIcon::paint(&painter, QRectF(i * 55, 2, 50, 50), kinds.at(i));
        // The marks start behind the last icon, at 9 x 55 = 495, which is pixel 990. The play mark
        // takes 50 units; the voice marks follow from 550 in steps of 22, and the last one ends at
        // 632, pixel 1264, just inside the sheet.
        const qreal x0 = kinds.size() * 55;
        painter.drawPixmap(QPointF(x0, 2), KIMUIKitElementStyle::svgPicture(
                                               ":/images/message_item/play.svg", QSize(50, 50), 2));
        int k = 0;
        for (const char* name :
             {"voice_receive", "play_voice_receive", "voice_send", "play_voice_send"})
            painter.drawPixmap(QPointF(x0 + 55 + 22 * k++, 18),
                               KIMUIKitElementStyle::tintedPicture(
                                   QStringLiteral(":/images/message_item/%1.svg").arg(name),
                                   QSize(16, 16), Qt::black, 2));
        // Ends painting before the pixels are read back.
        painter.end();
        for (int i = 0; i < kinds.size(); ++i) {
            bool painted = false;
            // Back in real pixels: icon 2 covers x from 220 to 319 and is sampled from 230 to 318.
            // Starting 10 px in keeps a neighbour's edge from counting as this icon's paint.
            for (int y = 10; y < 100 && !painted; y += 2)
                for (int x = i * 110 + 10; x < i * 110 + 100 && !painted; x += 2)
                    painted = sheet.pixelColor(x, y) != QColor(Qt::white);
            QVERIFY2(painted, qPrintable(kinds.at(i)));
        }
        const QString out = qEnvironmentVariable("LUMORA_ELEMENT_PNG_DIR");
        if (!out.isEmpty()) {
            QDir().mkpath(out);
            sheet.save(out + "/pictures.png");
        }
    }

    void menusAndDetail() {
        const QString out = qEnvironmentVariable("LUMORA_ELEMENT_PNG_DIR");
        ChatMessage m = textMessage("m1", "hi");
        // Replaces the fixed time that textMessage() sets. The item count below is checked for a
        // message ten seconds old, so keep it recent.
        m.timestamp = QDateTime::currentSecsSinceEpoch() - 10;
        KIMUIKitMessageTooltip::Options desktop;
        desktop.message = m;
        desktop.isDesktop = true;
        // Equals the sender textMessage() gives an own message, so the menu is built for its
        // author.
        desktop.selfUserID = QStringLiteral("me");
        KIMUIKitMessageTooltip menu(desktop);
        menu.resize(menu.sizeHint());
        QCOMPARE(menu.items().size(), 7);
        // The phone and hover variants copy the desktop options and change one field each, so any
        // difference between the menus comes from that field.
        KIMUIKitMessageTooltip::Options phone = desktop;
        phone.isDesktop = false;
        KIMUIKitMessageTooltip phoneMenu(phone);
        phoneMenu.resize(350, 200);
        phoneMenu.show();
        // The 200 was provisional; once shown, the menu takes the minimum height it has at this
        // width. The hover menu below does the same.
        phoneMenu.resize(350, phoneMenu.minimumHeight());
        KIMUIKitMessageTooltip::Options hover = desktop;
        hover.startExpanded = true;
        KIMUIKitMessageTooltip hoverMenu(hover);
        hoverMenu.resize(350, 300);
        hoverMenu.show();
        hoverMenu.resize(350, hoverMenu.minimumHeight());
        const auto data = CloudCustomData::fromText(kReactions);
        // Reads the reactions from the same JSON the messages carry, then lists the ids to show in
        // the order given here.
        KIMUIKitMessageReactionDetail detail(0, {}, data, {128077, 10084}, {});
        detail.resize(600, 360);
        if (!out.isEmpty()) {
            QDir().mkpath(out);
            menu.grab().save(out + "/menu-desktop.png");
            phoneMenu.grab().save(out + "/menu-phone.png");
            hoverMenu.grab().save(out + "/menu-hover-reactions.png");
            detail.grab().save(out + "/reaction-detail.png");
        }
        // Grabbed even when no folder is set, so the phone menu's painting runs in each test run.
        QVERIFY(!phoneMenu.grab().isNull());
    }

private:
    // A pointer, so that init() and cleanup() can build and tear down the kit for each run while
    // the test object itself lives on.
    std::unique_ptr<ElementTestKit> m_kit;
};

LUMORA_TEST_MAIN(TestElementGallery)
#include "tst_element_gallery.moc"
