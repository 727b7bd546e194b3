// The link preview card inside text and reply bubbles: when a stored preview gives a card, how
// the card is laid out, when a text message fetches its preview, clicks on the card, and the
// renderers' picture resources.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "data_services/service_locator.h"
#include "element_test_support.h"
#include "test_await.h"
#include "test_main.h"
#include "theme/kui_theme.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_file_icon.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_reply_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_text_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_link_preview_card.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"
#include "ui/widgets/link_preview/common/link_utils.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>
#include <qcoro/qcorotask.h>

// Drives the preview card, its fetcher, the text renderer and the reply element directly, without
// a chat window. A preview travels as JSON in a message's localCustomData, and the config's
// urlPreviewType decides whether it becomes a card. Each test gets a new ElementTestKit, and a
// replaced URL opener records addresses in m_opened. Fetches are replaced too, so the tests count
// requests. Slots ending in _data fill the rows for the slot of the same name, and UrlPreviewType
// is declared as a metatype because it is one of their columns.
Q_DECLARE_METATYPE(UrlPreviewType)

namespace {

// The picture's address is on the loopback host, so no outside server is involved. The click tests
// expect exactly this url, so a change here has to be made there too.
const QString kFullPreview = QStringLiteral(
    R"({"url":"https://example.com/a","image":"https://127.0.0.1:1/p.png","title":"Example",)"
    R"("description":"A page about examples","translatedText":null})");

// Everything but urlPreviewType stays at its default, so two configs made here differ in the
// preview type alone.
KIMUIKitChatConfig configWith(UrlPreviewType type) {
    KIMUIKitChatConfig config = KIMUIKitChatConfig::defaultConfig();
    config.urlPreviewType = type;
    return config;
}

// A reply to a text message, with the reply's own text.
ChatMessage replyMessage(const QString& msgID, const QString& text) {
    // The prefix keeps the two messages apart: reply "r1" quotes "q-r1".
    ChatMessage quoted = textMessage(QStringLiteral("q-") + msgID, QStringLiteral("quoted"));
    quoted.nickName = QStringLiteral("ann");
    ChatMessage reply = textMessage(msgID, text);
    // The quote lives in cloudCustomData, which leaves localCustomData free for the preview a test
    // puts there.
    reply.cloudCustomData =
        CloudCustomData::replyText(quoted, QStringLiteral(R"({"summary":"quoted","elemType":1})"));
    return reply;
}

// Holds what a renderer call needs. The context points into this same object, so a copied or moved
// row would still point at the old one, and the row has to outlive each use of its context.
struct TextRow {
    ChatMessage message;
    KUITheme theme = KUITheme::defaultTheme();
    KIMUIKitChatConfig config;
    KIMUIKitMessageElementContext context;
    TextRow(ChatMessage m, UrlPreviewType type) : message(std::move(m)), config(configWith(type)) {
        context.message = &message;
        context.theme = &theme;
        context.chatConfig = &config;
        // Without reactions, a difference in bubble height can come from the card alone.
        context.showReactions = false;
    }
};

}  // namespace

class TestLinkPreviewCard : public QObject {
    Q_OBJECT

    std::unique_ptr<ElementTestKit> m_kit;
    // Tests compare the whole list, so an address opened twice fails as surely as a wrong one.
    QList<QUrl> m_opened;

private slots:
    // Qt Test runs this before each test and before each data row, so no opened address carries
    // over from one row to the next.
    void init() {
        m_kit = std::make_unique<ElementTestKit>();
        m_opened.clear();
        // The opener captures this fixture and returns true to report the address as opened, so no
        // browser starts.
        LinkUtils::setUrlOpener([this](const QUrl& url) {
            m_opened.append(url);
            return true;
        });
    }
    void cleanup() {
        // Replaces the opener that captured this fixture, so later code cannot call into it.
        LinkUtils::setUrlOpener({});
        m_kit.reset();
    }

    void cardOnlyForStoredPreviews_data() {
        QTest::addColumn<UrlPreviewType>("type");
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("card");
        const auto card = UrlPreviewType::previewCardAndHyperlink;
        QTest::newRow("stored preview") << card << kFullPreview << true;
        // The url "u" is no full address, so this row shows that a title alone is enough for a
        // card.
        QTest::newRow("title only") << card << R"({"url":"u","title":"T"})" << true;
        QTest::newRow("url only counts as empty") << card << R"({"url":"https://a.b"})" << false;
        QTest::newRow("translation only") << card << R"({"translatedText":"x"})" << false;
        QTest::newRow("nothing stored") << card << "" << false;
        QTest::newRow("not json") << card << "{broken" << false;
        QTest::newRow("not an object") << card << "[1,2]" << false;
        // The number 5 is not turned into the text "5"; the title counts as missing.
        QTest::newRow("title of the wrong type") << card << R"({"title":5})" << false;
        // This row and the next reuse the data of the first row, which gave a card, so the type
        // alone makes the difference.
        QTest::newRow("links only") << UrlPreviewType::onlyHyperlink << kFullPreview << false;
        QTest::newRow("no links") << UrlPreviewType::none << kFullPreview << false;
    }
    void cardOnlyForStoredPreviews() {
        QFETCH(UrlPreviewType, type);
        QFETCH(QString, data);
        QFETCH(bool, card);
        ChatMessage m = textMessage("m1", "see https://example.com/a");
        m.localCustomData = data;
        const KIMUIKitChatConfig config = configWith(type);
        QCOMPARE(KIMUIKitLinkPreviewCard::cardFor(m, &config).has_value(), card);
        // Checked in every row, so a missing config gives no card even for a full preview.
        QVERIFY(!KIMUIKitLinkPreviewCard::cardFor(m, nullptr).has_value());
    }

    void cardLayout() {
        LocalCustomDataModel preview;
        preview.url = QStringLiteral("https://example.com");
        preview.title = QStringLiteral("Only a title");
        // Only url and title are set here. The image and description come later, so the same model
        // covers both shapes of the card.
        auto card = KIMUIKitLinkPreviewCard::layout(preview, 300);
        // The card takes the full width offered, even when its title is short.
        QCOMPARE(card.size.width(), 300);
        // A title without description shows twice: as heading and in the description's place.
        QCOMPARE(card.title, preview.title.value());
        QCOMPARE(card.description, preview.title.value());
        QVERIFY(card.imageRect.isEmpty());
        QCOMPARE(card.descriptionRect.left(), KIMUIKitLinkPreviewCard::kPadding);

        preview.image = QStringLiteral("https://127.0.0.1:1/p.png");
        // Six characters repeated 40 times make 240, far too many for one line of a 300 pixel
        // card.
        preview.description = QStringLiteral("words ").repeated(40);
        card = KIMUIKitLinkPreviewCard::layout(preview, 300);
        // The picture's place is reserved from the address alone; layout does not wait for a
        // loaded image.
        QCOMPARE(card.imageRect.size(), QSize(40, 40));
        // QRect::right() is the last column inside the rectangle, so 1 gives the first free column
        // and 8 is the gap.
        QCOMPARE(card.descriptionRect.left(), card.imageRect.right() + 1 + 8);
        // The last column of a 300 pixel card is 299, and the right padding is taken off that.
        QCOMPARE(card.descriptionRect.right(), 300 - 1 - KIMUIKitLinkPreviewCard::kPadding);
        QVERIFY(card.descriptionRect.top() >= card.titleRect.bottom());
        QVERIFY(card.descriptionRect.height() > 40);  // a long description wraps below the picture
        // The same inclusive edge applies downwards: 1 steps past the last text row and 8 is the
        // space under it.
        QCOMPARE(card.size.height(), card.descriptionRect.bottom() + 1 + 8);
        QCOMPARE(card.urlAt(QPointF(5, 5)), preview.url.value());
        // At x 301 the point lies outside the 300 pixel card, so there is no address to open.
        QCOMPARE(card.urlAt(QPointF(301, 5)), QString());

        // A title wider than the card ends in an ellipsis.
        preview.title = QStringLiteral("A very long title ").repeated(10);
        // The title is now 180 characters in a card of 200 pixels. The layout's title is the text
        // as drawn, shortened, and not the stored one.
        card = KIMUIKitLinkPreviewCard::layout(preview, 200);
        QVERIFY(card.title.endsWith(QChar(0x2026)));
    }

    // These rows complement the card rows. An object without usable preview content gives no card
    // but is fetched, while text that is no JSON object gives neither: "{broken" is false in both
    // tables.
    void fetchOnlyWhenNothingIsStored_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("fetch");
        QTest::newRow("nothing stored") << "" << true;
        QTest::newRow("empty preview") << R"({"url":"https://a.b","title":""})" << true;
        QTest::newRow("translation only") << R"({"translatedText":"x"})" << true;
        QTest::newRow("stored preview") << kFullPreview << false;
        QTest::newRow("not json") << "{broken" << false;
        QTest::newRow("not an object") << "\"text\"" << false;
    }
    void fetchOnlyWhenNothingIsStored() {
        QFETCH(QString, data);
        QFETCH(bool, fetch);
        QCOMPARE(KIMUIKitLinkPreviewFetcher::needsFetch(data), fetch);
    }

    void fetchOncePerMessageAndAgainWithItsMsgID() {
        KIMUIKitLinkPreviewFetcher fetcher;
        QList<ChatMessage> fetched;
        // The replacement ignores its second argument and stores nothing, so a refused repeat
        // comes from what the fetcher itself remembers.
        fetcher.setFetchForTests([&](const ChatMessage& m, auto) { fetched.append(m); });
        const KIMUIKitChatConfig cards = configWith(UrlPreviewType::previewCardAndHyperlink);
        const KIMUIKitChatConfig links = configWith(UrlPreviewType::onlyHyperlink);

        // An unsent message has an empty msgID, and only its id tells it apart. The address has no
        // scheme and is followed by a full stop, yet it still counts as a link.
        ChatMessage sending = textMessage("", "look www.example.com.");
        sending.id = QStringLiteral("created-1");
        // A refusal because of the config must not mark the message as asked, or the same message
        // would be refused under the card config just below.
        QVERIFY(!fetcher.maybeFetch(sending, &links, nullptr));
        QVERIFY(fetched.isEmpty());
        QVERIFY(fetcher.maybeFetch(sending, &cards, nullptr));
        QVERIFY(!fetcher.maybeFetch(sending, &cards, nullptr));
        // Sent: the message now has its msgID, so the preview can be stored; it is asked again.
        ChatMessage sent = sending;
        // The id stays "created-1", so it must be the new msgID that allows the second fetch.
        sent.msgID = QStringLiteral("server-1");
        QVERIFY(fetcher.maybeFetch(sent, &cards, nullptr));
        QVERIFY(!fetcher.maybeFetch(sent, &cards, nullptr));
        // Five calls so far gave two fetches: one under the id and one under the msgID.
        QCOMPARE(fetched.size(), 2);
        QCOMPARE(fetched.last().msgID, QStringLiteral("server-1"));

        ChatMessage stored = textMessage("m2", "https://example.com/a");
        stored.localCustomData = kFullPreview;
        QVERIFY(!fetcher.maybeFetch(stored, &cards, nullptr));
        // A text without an address gives nothing to fetch, though nothing is stored either.
        ChatMessage empty = textMessage("m3", "");
        QVERIFY(!fetcher.maybeFetch(empty, &cards, nullptr));
        QCOMPARE(fetched.size(), 2);
    }

    // A page that gave nothing is stored as an empty preview; it is asked for again only in a
    // later opening of the chat (another chat view model), never again while the chat is open.
    void emptyPreviewAskedAgainInALaterChat() {
        KIMUIKitLinkPreviewFetcher fetcher;
        int fetches = 0;
        fetcher.setFetchForTests([&](const ChatMessage&, auto) { ++fetches; });
        const KIMUIKitChatConfig cards = configWith(UrlPreviewType::previewCardAndHyperlink);
        ChatMessage message = textMessage("m1", "see https://example.com/down");
        // Held by pointer so that this view model can be destroyed halfway through, while the
        // fetcher lives on.
        auto first = std::make_unique<KUIChatSeparateViewModel>();
        QVERIFY(fetcher.maybeFetch(message, &cards, first.get()));
        // The empty result as the link writer stores it: the address and nothing else.
        message.localCustomData =
            QStringLiteral(R"({"url":"https://example.com/down","image":"","title":"",)"
                           R"("description":"","translatedText":null})");
        // An empty preview still passes needsFetch, so these three refusals rest on the fetcher
        // remembering the message for this view model.
        for (int i = 0; i < 3; ++i) QVERIFY(!fetcher.maybeFetch(message, &cards, first.get()));
        QCOMPARE(fetches, 1);
        first.reset();
        KUIChatSeparateViewModel second;
        QVERIFY(fetcher.maybeFetch(message, &cards, &second));
        QVERIFY(!fetcher.maybeFetch(message, &cards, &second));
        QCOMPARE(fetches, 2);
        // Another chat open beside it asks once too; a stored card is never asked for again.
        KUIChatSeparateViewModel third;
        // The second view model is still alive here, so the memory is kept per view model and not
        // just for the latest one. The count goes from 2 to 3.
        QVERIFY(fetcher.maybeFetch(message, &cards, &third));
        message.localCustomData = kFullPreview;
        // A new view model would be allowed to ask, so this refusal can only come from the stored
        // card.
        KUIChatSeparateViewModel fourth;
        QVERIFY(!fetcher.maybeFetch(message, &cards, &fourth));
        QCOMPARE(fetches, 3);
    }

    // The preview reaches the store's copy in memory at once, also when the chat client cannot
    // store it (here there is none): the card shows and onUpdated is not called. A translation
    // that is already there stays.
    void previewShowsBeforeAndWithoutStoring() {
        auto* store = serviceLocator.get<KUIChatGlobalModel>();
        QVERIFY(store != nullptr);
        ChatMessage message = textMessage("m9", "see https://example.com/a");
        message.userID = QStringLiteral("peer");
        // The translation is there before the preview, so a save that replaced the whole text
        // instead of merging would lose it.
        message.localCustomData = QStringLiteral(R"({"translatedText":"看"})");
        store->setMessageList(QStringLiteral("peer"), {message});
        LocalCustomDataModel preview;
        preview.url = QStringLiteral("https://example.com/a");
        preview.title = QStringLiteral("A page");
        int updated = 0;
        // A separate copy, standing in for a renderer's own. The call updates it as well as the
        // store, which the last comparison checks.
        ChatMessage record = message;
        await(LinkUtils::saveToLocalAndUpdate(record, preview,
                                              [&](const ChatMessage&) { ++updated; }));
        // Lets queued work run first, so that a late onUpdated call would still be counted.
        QCoreApplication::processEvents();
        QCOMPARE(updated, 0);
        ChatMessage stored;
        for (const ChatMessage& m : store->getMessageList(QStringLiteral("peer")))
            if (m.msgID == "m9") stored = m;
        const KIMUIKitChatConfig cards = configWith(UrlPreviewType::previewCardAndHyperlink);
        const auto card = KIMUIKitLinkPreviewCard::cardFor(stored, &cards);
        QVERIFY(card.has_value());
        QCOMPARE(card->title, std::optional<QString>(QStringLiteral("A page")));
        QCOMPARE(card->translatedText, std::optional<QString>(QStringLiteral("看")));
        QCOMPARE(stored.localCustomData, record.localCustomData);
    }

    void textBubbleShowsTheCard_data() {
        QTest::addColumn<UrlPreviewType>("type");
        QTest::addColumn<bool>("card");
        QTest::newRow("cards") << UrlPreviewType::previewCardAndHyperlink << true;
        QTest::newRow("links only") << UrlPreviewType::onlyHyperlink << false;
        QTest::newRow("no links") << UrlPreviewType::none << false;
    }
    void textBubbleShowsTheCard() {
        QFETCH(UrlPreviewType, type);
        QFETCH(bool, card);
        KIMUIKitTextElemRenderer renderer;
        int fetches = 0;
        renderer.previewFetcher().setFetchForTests([&](const ChatMessage&, auto) { ++fetches; });
        ChatMessage plain = textMessage("m1", "see https://example.com/a");
        // A translation without a preview gives no card but does call for a fetch, so this one
        // message serves both the height and the fetch check.
        plain.localCustomData = QStringLiteral(R"({"translatedText":"x"})");
        ChatMessage withPreview = plain;
        // A msgID of its own keeps the fetcher from taking the two messages for one.
        withPreview.msgID = QStringLiteral("m2");
        withPreview.localCustomData = kFullPreview;
        TextRow plainRow(plain, type);
        TextRow previewRow(withPreview, type);
        // Layout is what starts the fetch, so the count below is complete once both messages are
        // laid out.
        const auto plainLayout = renderer.layout(plainRow.context, 400);
        const auto previewLayout = renderer.layout(previewRow.context, 400);
        QCOMPARE(previewLayout.size.height() > plainLayout.size.height(), card);
        // Only the message without a stored preview is fetched, and only where cards are shown.
        QCOMPARE(fetches, card ? 1 : 0);
        if (!card) return;
        // The card spans the bubble; a click on it (below the text) opens the preview's address.
        QCOMPARE(previewLayout.size.width(), 400);
        KIMUIKitElementPointerEvent click;
        click.type = KIMUIKitElementPointerEvent::Type::click;
        click.button = Qt::LeftButton;
        // Fourteen pixels above the bottom edge lies inside the card, whatever height the text
        // above takes.
        click.pos = QPointF(30, previewLayout.size.height() - 14);
        QVERIFY(renderer.pointerEvent(click, previewLayout, previewRow.context));
        QCOMPARE(m_opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/a"))});
        QCOMPARE(renderer.cursorAt(click.pos, previewLayout, previewRow.context),
                 std::optional<Qt::CursorShape>(Qt::PointingHandCursor));
        QImage image(previewLayout.size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        renderer.paint(&painter, QRect(QPoint(0, 0), previewLayout.size), previewLayout,
                       previewRow.context);
        // Painting has to be finished before the pixels are read.
        painter.end();
        // The card's grey fill over the bubble's own colour.
        const int y = previewLayout.size.height() - 14;
        // Both points are on the same row: x 12 is inside the card and x 5 is in the bubble's
        // margin beside it. Equal colours would mean that no fill was drawn.
        QVERIFY(image.pixelColor(12, y) != image.pixelColor(5, y));
    }

    void replyBubbleShowsTheCard() {
        KUIChatSeparateViewModel model;
        KIMUIKitReplyElem reply;
        KIMUIKitElementContext context;
        context.model = &model;
        context.showReactions = false;
        ChatMessage m = replyMessage("r1", "https://example.com/a");
        m.localCustomData = kFullPreview;
        // The reply element reads the config through the context's model. Switching it between two
        // sizeFor calls on the same message leaves the card as the only cause of extra height.
        model.setChatConfig(configWith(UrlPreviewType::onlyHyperlink));
        const QSize without = reply.sizeFor(m, 400, context);
        model.setChatConfig(configWith(UrlPreviewType::previewCardAndHyperlink));
        const QSize with = reply.sizeFor(m, 400, context);
        QVERIFY(with.height() > without.height());
        const QRect rect(QPoint(0, 0), with);
        // Measured up from the bottom padding, because the card is the lowest part of the bubble.
        const QPoint onCard(40, with.height() - KIMUIKitReplyElem::kPadding - 10);
        // hitTest names the part under the point and onClick acts on that name, so the two have to
        // agree on the strings.
        const QString part = reply.hitTest(m, rect, onCard, context);
        QCOMPARE(part, QStringLiteral("linkPreview"));
        reply.onClick(m, part, nullptr, context);
        QCOMPARE(m_opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/a"))});
        // The quote still jumps (here: nothing to locate yet, so the hint).
        QCOMPARE(reply.hitTest(m, rect, QPoint(20, 14), context), QStringLiteral("reply"));
    }

    // The reply's own text shows its addresses as links unless the chat shows none.
    void replyTextLinks_data() {
        QTest::addColumn<UrlPreviewType>("type");
        QTest::addColumn<bool>("link");
        QTest::newRow("links only") << UrlPreviewType::onlyHyperlink << true;
        QTest::newRow("cards") << UrlPreviewType::previewCardAndHyperlink << true;
        QTest::newRow("no links") << UrlPreviewType::none << false;
    }
    void replyTextLinks() {
        QFETCH(UrlPreviewType, type);
        QFETCH(bool, link);
        KUIChatSeparateViewModel model;
        model.setChatConfig(configWith(type));
        KIMUIKitReplyElem reply;
        KIMUIKitElementContext context;
        context.model = &model;
        context.showReactions = false;
        const ChatMessage m = replyMessage("r2", "www.example.com/doc.");
        const QRect rect(QPoint(0, 0), reply.sizeFor(m, 400, context));
        QString found;
        // The quote above the text has no height known here, so the scan goes down one row at a
        // time in a column just inside the padding. It stops at the first link; with links off it
        // runs the full height and finds nothing.
        for (int y = 0; y < rect.height() && found.isEmpty(); ++y) {
            const QString part =
                reply.hitTest(m, rect, QPoint(KIMUIKitReplyElem::kPadding + 8, y), context);
            if (part.startsWith(QLatin1String("link:"))) found = part;
        }
        QCOMPARE(!found.isEmpty(), link);
        if (!link) return;
        // The full stop after the address is not part of it.
        QCOMPARE(found, QStringLiteral("link:www.example.com/doc"));
        reply.onClick(m, found, nullptr, context);
        // The part carries the address as written. The http scheme is added only when it is
        // opened.
        QCOMPARE(m_opened, QList<QUrl>{QUrl(QStringLiteral("http://www.example.com/doc"))});
    }

    void picturesArePackaged_data() {
        QTest::addColumn<QString>("resource");
        for (const char* ext : {"docx", "pptx", "xlsx", "pdf", "7z", "txt", "jpeg", "flv", "exe"}) {
            // Goes from extension to asset to resource path, so a mapping that names a picture
            // missing from the resources fails in its own row.
            const QString asset = KIMUIKitFileIcon::assetFor(QString::fromLatin1(ext));
            QTest::newRow(ext) << KIMUIKitFileIcon::resourceFor(asset);
        }
        for (const char* name :
             {"play", "voice_send", "voice_receive", "play_voice_send", "play_voice_receive"})
            QTest::newRow(name) << QStringLiteral(":/images/message_item/%1.svg").arg(name);
    }
    void picturesArePackaged() {
        QFETCH(QString, resource);
        QVERIFY2(QSvgRenderer(resource).isValid(), qPrintable(resource));
        const QPixmap picture = KIMUIKitElementStyle::svgPicture(resource, QSize(42, 42));
        QCOMPARE(picture.size(), QSize(42, 42));
        const QImage image = picture.toImage();
        // A valid SVG can still draw nothing, so some colour must show at the centre or nine
        // pixels below it. Two points are tried because a picture may be clear in the middle.
        QVERIFY(image.pixelColor(21, 21).alpha() > 0 || image.pixelColor(21, 30).alpha() > 0);
    }

    void fileIconsDifferByKind() {
        // Only the base name of the asset is kept: "pdf" moves to the message item folder and the
        // ending becomes svg.
        QCOMPARE(KIMUIKitFileIcon::resourceFor(QStringLiteral("images/pdf.png")),
                 QStringLiteral(":/images/message_item/pdf.svg"));
        // Size and white background are the same for each call, so images can differ only through
        // the extension.
        auto render = [](const QString& ext) {
            QImage image(50, 50, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            KIMUIKitFileIcon::paint(&painter, QRectF(0, 0, 50, 50), ext);
            return image;
        };
        QVERIFY(render("pdf") != render("docx"));
        // An unknown extension must not pass for a PDF. Which icon it gets instead is left open
        // here.
        QVERIFY(render("unknownext") != render("pdf"));
    }
};

// The test class is declared in this source file, so its moc output has to be included below it.
LUMORA_TEST_MAIN(TestLinkPreviewCard)
#include "tst_link_preview_card.moc"
