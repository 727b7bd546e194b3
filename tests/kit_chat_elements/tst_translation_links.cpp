// Addresses in a translation are links as in the text bubble: drawn in the link colour, opened on
// a click (http/https only), plain text where the chat shows no links.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "data_services/service_locator.h"
#include "element_test_support.h"
#include "test_main.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_history_message_list.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_history_message_list_model.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_chat_text_translate_elem.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_message_elements_setup.h"
#include "ui/widgets/link_preview/common/link_utils.h"

#include <QDateTime>
#include <QTest>
#include <QUrl>
#include <QWidget>

namespace {

// Stores the translation in the message's local custom data, starting from an empty string, which
// is where the strip reads it from. The original text holds no address, so any link found comes
// from the translation.
ChatMessage translatedMessage(const QString& translation) {
    ChatMessage m = textMessage(QStringLiteral("t1"), QStringLiteral("原文"), false);
    m.localCustomData = LocalCustomDataModel::withTranslation(QString(), translation).value();
    return m;
}

// Every part the strip names over its area, in order of first appearance.
QStringList partsOver(KIMUIKitTextTranslationElem& strip, const ChatMessage& message,
                      const KIMUIKitElementContext& context, const QSize& size) {
    QStringList parts;
    // Samples every second pixel, row by row from the top, which finds anything at least 2 px wide
    // and high and lists links on one line from left to right.
    for (int y = 0; y < size.height(); y += 2)
        for (int x = 0; x < size.width(); x += 2) {
            const QString part =
                strip.hitTest(message, QRect(QPoint(0, 0), size), QPoint(x, y), context);
            // An empty name means nothing clickable at that point. Repeats are dropped, so a
            // wrapped address counts once, and so would the same address written twice.
            if (!part.isEmpty() && !parts.contains(part)) parts.append(part);
        }
    return parts;
}

bool hasLinkColour(const QImage& image) {
    // Called without an argument, this yields the default colour that the strip's links are
    // compared with.
    const QColor link = LinkUtils::hexToColor();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel may be off by up to 39, which leaves room for smoothed glyph edges. One
            // matching pixel is enough.
            if (std::abs(c.red() - link.red()) < 40 && std::abs(c.green() - link.green()) < 40 &&
                std::abs(c.blue() - link.blue()) < 40)
                return true;
        }
    return false;
}

}  // namespace

class TestTranslationLinks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_kit = std::make_unique<ElementTestKit>();
        m_opened.clear();
        // Records addresses instead of opening them, and reports success by returning true. It
        // captures this, so cleanup() replaces it with an empty opener.
        LinkUtils::setUrlOpener([this](const QUrl& url) {
            m_opened.append(url.toString());
            return true;
        });
    }
    void cleanup() {
        LinkUtils::setUrlOpener({});
        m_kit.reset();
    }

    void linksFollowTheChatsLinkType_data() {
        QTest::addColumn<QString>("translation");
        QTest::addColumn<bool>("withModel");
        QTest::addColumn<UrlPreviewType>("type");
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QStringList>("opened");
        const QString two = QStringLiteral("Read https://example.com/a and www.example.org/b.");
        const QStringList twoParts{"link:https://example.com/a", "link:www.example.org/b"};
        QTest::newRow("links only")
            << two << true << UrlPreviewType::onlyHyperlink << twoParts
            << QStringList{"https://example.com/a", "http://www.example.org/b"};
        QTest::newRow("cards and links")
            << two << true << UrlPreviewType::previewCardAndHyperlink << twoParts
            << QStringList{"https://example.com/a", "http://www.example.org/b"};
        // The type is set to none on a model the strip never receives, so without a chat links are
        // on.
        QTest::newRow("no chat: links")
            << two << false << UrlPreviewType::none << twoParts
            << QStringList{"https://example.com/a", "http://www.example.org/b"};
        QTest::newRow("chat without links")
            << two << true << UrlPreviewType::none << QStringList{} << QStringList{};
        QTest::newRow("no address")
            << QStringLiteral("Nothing to open here.") << true << UrlPreviewType::onlyHyperlink
            << QStringList{} << QStringList{};
        // Matched by the pattern, but never handed to the system.
        QTest::newRow("file address refused")
            << QStringLiteral("See file:///etc/passwd now") << true << UrlPreviewType::onlyHyperlink
            << QStringList{"link:file:///etc/passwd"} << QStringList{};
    }
    void linksFollowTheChatsLinkType() {
        QFETCH(QString, translation);
        QFETCH(bool, withModel);
        QFETCH(UrlPreviewType, type);
        QFETCH(QStringList, parts);
        QFETCH(QStringList, opened);
        KUIChatSeparateViewModel model;
        // Changes a copy and sets it back, so the other settings keep the model's defaults.
        KIMUIKitChatConfig config = model.chatConfig();
        config.urlPreviewType = type;
        model.setChatConfig(config);
        KIMUIKitElementContext context;
        context.isSelf = false;
        if (withModel) context.model = &model;
        const ChatMessage message = translatedMessage(translation);
        KIMUIKitTextTranslationElem strip;
        const QSize size = strip.sizeFor(message, 900, context);
        // Needed before the scan: over an empty size partsOver() would visit no point, and the
        // rows that expect no parts would pass without testing anything.
        QVERIFY(!size.isEmpty());
        QCOMPARE(partsOver(strip, message, context, size), parts);
        // Colour and clickability must go together: link colour appears exactly in the rows where
        // some part can be hit.
        QCOMPARE(hasLinkColour(renderElement(strip, message, context, 900)), !parts.isEmpty());
        QWidget host;
        // Clicks the expected parts, already proven equal to the found ones. For the file address
        // the click takes place, yet m_opened must stay empty.
        for (const QString& part : parts) strip.onClick(message, part, &host, context);
        QCOMPARE(m_opened, opened);
    }

    // A narrow strip wraps the address; every line of it still opens the whole address.
    void wrappedAddressOpensWhole() {
        const QString url = QStringLiteral("https://example.com/a/very/long/path/that/wraps");
        const ChatMessage message = translatedMessage(QStringLiteral("Go ") + url);
        // Left without a model, which means links are on, as in the "no chat: links" row.
        KIMUIKitElementContext context;
        KIMUIKitTextTranslationElem strip;
        const QSize size = strip.sizeFor(message, 140, context);
        // If a line of the wrapped address named just its own fragment, the list would hold
        // several entries instead of this one.
        QCOMPARE(partsOver(strip, message, context, size), QStringList{"link:" + url});
        const QSize wide = strip.sizeFor(message, 900, context);
        // Proves that the address really wrapped at 140 px; otherwise the check above would say
        // nothing about several lines.
        QVERIFY(size.height() > wide.height());
    }

    // In the chat's painted list the strip under the bubble takes the click on its link, and the
    // pointer turns into a hand over it.
    void clickInTheHistoryListOpensTheLink() {
        // Comes before the list view is built, so that the view can find the elements that draw
        // the bubble and its strip.
        registerKitMessageElements();
        auto* store = serviceLocator.get<KUIChatGlobalModel>();
        QVERIFY(store != nullptr);
        // This key ties the pieces together: the model's conversation, the message's userID, the
        // store's list and the view's parameters must all use it for the message to appear.
        const QString key = QStringLiteral("peer");
        KUIChatSeparateViewModel model;
        model.initForEachConversation(ConvType::c2c, key, {}, std::nullopt);
        ChatMessage message =
            translatedMessage(QStringLiteral("Look at https://example.com/in-list now"));
        message.userID = key;
        message.random = 1;
        message.timestamp = QDateTime::currentSecsSinceEpoch() - 60;
        store->setMessageList(key, {message});
        KIMUIKitHistoryMessageListModel listModel(store, &model);
        KIMUIKitHistoryMessageListParams params;
        params.conversation.conversationID = QStringLiteral("c2c_") + key;
        params.conversation.type = 1;
        params.conversation.userID = key;
        KIMUIKitHistoryMessageList view(&listModel, params);
        view.resize(900, 600);
        view.show();
        // Row geometry and mouse events need a window that is really shown, so the test waits for
        // it before asking for rows.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        std::optional<QPoint> linkPoint;
        std::optional<QPoint> plainPoint;
        for (const auto& visible : view.visibleRows()) {
            const auto& g = view.geometryOf(visible.row);
            // Rows with nothing under their bubble have no strip to search.
            if (g.below.isEmpty()) continue;
            const QRect strip = g.below.first().rect;
            // The same strip drawn alone names the points over its link.
            KIMUIKitTextTranslationElem alone;
            KIMUIKitElementContext context;
            context.model = &model;
            const QRect local(QPoint(0, 0), strip.size());
            // Both loops also test linkPoint, so the search ends at the first hit. The point adds
            // up three origins: the row in the view, the strip in the row and the hit in the
            // strip.
            for (int y = 0; y < local.height() && !linkPoint; y += 2)
                for (int x = 0; x < local.width() && !linkPoint; x += 2)
                    if (!alone.hitTest(message, local, QPoint(x, y), context).isEmpty())
                        linkPoint =
                            view.rowRect(visible.row).topLeft() + strip.topLeft() + QPoint(x, y);
            // Lies near the strip's top left corner, over the opening words and before the
            // address.
            plainPoint = view.rowRect(visible.row).topLeft() + strip.topLeft() + QPoint(12, 12);
        }
        // Covers plainPoint too: a pass that finds a link point goes on to set the plain one, so
        // both can be dereferenced below.
        QVERIFY(linkPoint.has_value());
        // The plain point goes first, while nothing has been opened, so the link click afterwards
        // must account for the single recorded address.
        QTest::mouseMove(&view, *plainPoint);
        QVERIFY(view.cursor().shape() != Qt::PointingHandCursor);
        QTest::mouseClick(&view, Qt::LeftButton, {}, *plainPoint);
        QVERIFY(m_opened.isEmpty());
        QTest::mouseMove(&view, *linkPoint);
        QCOMPARE(view.cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(&view, Qt::LeftButton, {}, *linkPoint);
        QCOMPARE(m_opened, QStringList{"https://example.com/in-list"});
        // Ends the conversation started by initForEachConversation(). The view and list model
        // still refer to the model here; declared after it, they are destroyed before it.
        model.dispose();
    }

private:
    std::unique_ptr<ElementTestKit> m_kit;
    // One fixture object serves all rows, so init() clears this list each time.
    QStringList m_opened;
};

LUMORA_TEST_MAIN(TestTranslationLinks)
#include "tst_translation_links.moc"
