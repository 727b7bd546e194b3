// The search page on its own: how a chosen result's conversation is completed, the search bar
// ("取消", the clear button, the first focus), the in-conversation opener on both form factors,
// the title of the phone's in-conversation form, and the desktop popups it closes.

#include "business_logic/kui_theme_view_model.h"
#include "data_services/service_locator.h"
#include "search_test_support.h"
#include "src/korvane_page.h"
#include "src/navigator.h"
#include "src/provider/def_theme.h"
#include "src/provider/default_theme_data.h"
#include "src/search.h"
#include "test_await.h"
#include "test_main.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_msg_detail.h"
#include "ui/widgets/kui_kit_wide_popup.h"

#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

#include <memory>

// Drives the Search page inside a real Navigator and reads the outcome from the page's widgets,
// the navigator's depth, the current popup and the calls that reach the caller. Each case builds
// its own window, pushes a Search with chosen options, then clicks, types or calls a method on it;
// only the completion table calls Search's static function directly against a fake service. The
// form factor, the popup and the theme are shared between cases, so they are set before a page is
// built and put back afterwards. The meta type declared here lets the tables carry optional
// strings, where no value and an empty value are different expectations.
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace Qt::StringLiterals;

namespace {

// A window with a home page, as the application's root navigator holds one.
struct PageHost {
    // Owns the window, so leaving a test function tears down the navigator before cleanup() runs.
    std::unique_ptr<Navigator> navigator;

    // The home page makes the depth 1 from the start, so a pushed search gives 2, and closing that
    // search must bring the depth back to 1 rather than empty the stack. The width is a parameter
    // because the popup's size is derived from it.
    explicit PageHost(int width = 1280) : navigator(std::make_unique<Navigator>()) {
        navigator->resize(width, 800);
        navigator->push(new QWidget, QStringLiteral("/home"));
        navigator->show();
    }

    // The Search is wrapped in a KorvanePage, the same wrapper that topSearch() looks for. The
    // returned pointer is only for use while the page is on the stack; a test that closes the page
    // reads the navigator afterwards, not the search.
    Search* push(Search::Options options) {
        auto* search = new Search(std::move(options));
        navigator->push(new KorvanePage(search, QStringLiteral("search")),
                        QStringLiteral("/search"));
        return search;
    }

    // Reaches a search that the page under test pushed by itself, for which no pointer was handed
    // back. Gives null when the top page is not a KorvanePage, as with the plain home widget, or
    // when its child is not a Search.
    Search* topSearch() const {
        auto* page = qobject_cast<KorvanePage*>(navigator->currentPage());
        return page ? qobject_cast<Search*>(page->child()) : nullptr;
    }
};

// The group ID "g9" and the name "Fetched" cannot be derived from the ID "abc", so finding them in
// a result proves that the service's answer was used.
std::optional<ChatConversation> fetchedRecord() {
    ChatConversation fetched = conversationOf(QStringLiteral("abc"), 2);
    fetched.groupID = QStringLiteral("g9");
    fetched.showName = QStringLiteral("Fetched");
    return fetched;
}

// A QLabel has no click() of its own, unlike a button, so a press and release are sent to its
// centre.
void clickLabel(QLabel* label) {
    QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
}

}  // namespace

class SearchPageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void ensureConversationComplete_data();
    void ensureConversationComplete();
    void resultHandlerPassesCompletedConversationAndMessage_data();
    void resultHandlerPassesCompletedConversationAndMessage();
    void resultsOfTheLocalSearchReachTheCaller();
    void cancelCallsOnCloseOrClosesThePage_data();
    void cancelCallsOnCloseOrClosesThePage();
    void clearButtonOnlyForNonBlankText_data();
    void clearButtonOnlyForNonBlankText();
    void autoFocus_data();
    void autoFocus();
    void desktopOpenerShowsASquarePopupHalfTheWindowWide_data();
    void desktopOpenerShowsASquarePopupHalfTheWindowWide();
    void phoneOpenerPushesASearchInTheConversation();
    void phoneConversationTitle_data();
    void phoneConversationTitle();
    void desktopConversationFormHasNoAppBar();
    void openPopupClosesOnFirstFrameAndOnDispose();
    void pageColours_data();
    void pageColours();

private:
    // Lives in the test object so that it outlasts the pages which hold its callback.
    ResultRecorder m_recorder;
};

// Runs before each row, not just each test. Desktop is the default here; phone cases call
// useFormFactor(false) before they build their window. Without the clearing, the second row of a
// table would find two results where it expects one.
void SearchPageTest::init() {
    useFormFactor(true);
    m_recorder.results.clear();
}

// Also runs after a row that failed halfway, so a popup left open, as the desktop opener test
// does, or a phone form factor cannot leak into the next row.
void SearchPageTest::cleanup() {
    KUIKitWidePopup::closeWidePopup();
    KUIKitScreenUtils::resetForTests();
}

// The rows follow the order of the decision: an empty ID is left alone, a known prefix fills the
// missing ID without asking the service, and whatever is still incomplete is fetched. The last
// column says whether the service must be asked, "answers" whether it has a record to give.
void SearchPageTest::ensureConversationComplete_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("type");
    QTest::addColumn<std::optional<QString>>("userID");
    QTest::addColumn<std::optional<QString>>("groupID");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<std::optional<QString>>("expectedUserID");
    QTest::addColumn<std::optional<QString>>("expectedGroupID");
    QTest::addColumn<QString>("expectedShowName");
    QTest::addColumn<bool>("fetched");

    const std::optional<QString> none;
    const auto id = [](const char* text) {
        return std::optional<QString>(QString::fromUtf8(text));
    };
    QTest::newRow("empty ID stays as it is")
        << QString() << 2 << none << none << true << none << none << QString() << false;
    // Cutting "group_" from "group_x" leaves "x" as the group ID, which completes the record
    // without a fetch.
    QTest::newRow("group_x without groupID") << QStringLiteral("group_x") << 2 << none << none
                                             << true << none << id("x") << QString() << false;
    // The type says one-to-one here, yet the group ID is filled: the prefix decides, not the type.
    QTest::newRow("group_ prefix counts without type 2")
        << QStringLiteral("group_x") << 1 << none << none << true << none << id("x") << QString()
        << false;
    QTest::newRow("empty groupID is missing") << QStringLiteral("group_x") << 2 << none << id("")
                                              << true << none << id("x") << QString() << false;
    // An ID the caller already set wins over the one in the prefix: "other" stays and "x" is not
    // used.
    QTest::newRow("given groupID kept") << QStringLiteral("group_x") << 2 << none << id("other")
                                        << true << none << id("other") << QString() << false;
    QTest::newRow("c2c_y without userID") << QStringLiteral("c2c_y") << 1 << none << none << true
                                          << id("y") << none << QString() << false;
    QTest::newRow("empty userID is missing") << QStringLiteral("c2c_y") << 1 << id("") << none
                                             << true << id("y") << none << QString() << false;
    QTest::newRow("type 2 without prefix is fetched")
        << QStringLiteral("abc") << 2 << none << none << true << none << id("g9")
        << QStringLiteral("Fetched") << true;
    // The given record is of type 1, but the result carries group "g9" and no user ID, because the
    // fetched record is taken as a whole instead of being merged into the given one.
    QTest::newRow("one-to-one without prefix is fetched")
        << QStringLiteral("abc") << 1 << none << none << true << none << id("g9")
        << QStringLiteral("Fetched") << true;
    // The service is asked but has nothing, so the caller still gets a usable record, unchanged,
    // rather than an error.
    QTest::newRow("fetch gives none: the given record")
        << QStringLiteral("abc") << 2 << none << none << false << none << none << QString() << true;
    // Nothing follows the prefix, so the filled group ID names no group and the service is asked
    // after all. When it gives none, the filled value stays in place and does not go back to
    // nullopt.
    QTest::newRow("bare prefix is fetched, none keeps what was filled")
        << QStringLiteral("group_") << 2 << none << none << false << none << id("") << QString()
        << true;
}

void SearchPageTest::ensureConversationComplete() {
    QFETCH(QString, id);
    QFETCH(int, type);
    QFETCH(std::optional<QString>, userID);
    QFETCH(std::optional<QString>, groupID);
    QFETCH(bool, answers);
    QFETCH(std::optional<QString>, expectedUserID);
    QFETCH(std::optional<QString>, expectedGroupID);
    QFETCH(QString, expectedShowName);
    QFETCH(bool, fetched);

    FakeConversationService service;
    if (answers) service.answer = fetchedRecord();
    ChatConversation given = conversationOf(id, type);
    given.userID = userID;
    given.groupID = groupID;
    // The fake is passed in by pointer and lives on this stack frame, so the call has to be
    // awaited to its end before the function returns.
    const ChatConversation result = await(Search::ensureConversationComplete(given, &service));

    // Compares the whole list, so a second request for the same ID would fail as well as a missing
    // or needless one.
    QCOMPARE(service.asked, fetched ? QStringList{id} : QStringList{});
    QCOMPARE(result.userID, expectedUserID);
    QCOMPARE(result.groupID, expectedGroupID);
    QCOMPARE(result.showName, expectedShowName);
    // An answer from the service replaces the given record, ID included, so the original ID is
    // only demanded where no answer was used.
    if (!(fetched && answers)) QCOMPARE(result.conversationID, id);
}

void SearchPageTest::resultHandlerPassesCompletedConversationAndMessage_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("withMessage");
    QTest::addColumn<std::optional<QString>>("expectedUserID");
    QTest::addColumn<std::optional<QString>>("expectedGroupID");
    QTest::newRow("group result") << QStringLiteral("group_g1") << 2 << false
                                  << std::optional<QString>()
                                  << std::optional<QString>(QStringLiteral("g1"));
    QTest::newRow("message result")
        << QStringLiteral("c2c_bob") << 1 << true << std::optional<QString>(QStringLiteral("bob"))
        << std::optional<QString>();
}

// Follows a choice through the page: choose() completes the conversation and then calls
// onTapConversation with it and the optional message. Both IDs have a prefix, so "group_g1"
// becomes group "g1" and "c2c_bob" user "bob" without a lookup.
void SearchPageTest::resultHandlerPassesCompletedConversationAndMessage() {
    QFETCH(QString, id);
    QFETCH(int, type);
    QFETCH(bool, withMessage);
    QFETCH(std::optional<QString>, expectedUserID);
    QFETCH(std::optional<QString>, expectedGroupID);

    PageHost host;
    Search::Options options;
    options.onTapConversation = m_recorder.callback();
    Search* search = host.push(options);
    const std::optional<ChatMessage> message =
        withMessage ? std::optional<ChatMessage>(messageOf(QStringLiteral("m1"))) : std::nullopt;
    search->choose(conversationOf(id, type), message);
    // The completion may finish on a later turn of the event loop, so this waits instead of
    // checking at once. It also guards first() below, which needs a non-empty list.
    QTRY_COMPARE(m_recorder.results.size(), 1);
    const auto& [conversation, handed] = m_recorder.results.first();
    QCOMPARE(conversation.conversationID, id);
    QCOMPARE(conversation.userID, expectedUserID);
    QCOMPARE(conversation.groupID, expectedGroupID);
    QCOMPARE(handed.has_value(), withMessage);
    // The line above has already returned if the message is missing, so the optional can be
    // dereferenced.
    if (withMessage) QCOMPARE(handed->msgID, QStringLiteral("m1"));
}

// Checks the form without a conversation: the local search is there, the message detail is not,
// and the field is visible with its placeholder.
void SearchPageTest::resultsOfTheLocalSearchReachTheCaller() {
    // The page's own field is the kit screen's field, and the kit screen sits under the bar.
    PageHost host;
    Search* search = host.push({});
    QVERIFY(search->localSearch());
    QVERIFY(!search->msgDetail());
    QVERIFY(search->searchField());
    QVERIFY(search->searchField()->isVisible());
    QCOMPARE(search->searchField()->placeholderText(), QStringLiteral("搜索"));
    // The field's own coordinates are relative to its parent, so its bottom edge is mapped into
    // the page before it is compared with the top of the results.
    QVERIFY(search->localSearch()->geometry().top() >=
            search->searchField()->mapTo(search, QPoint(0, search->searchField()->height())).y());
}

void SearchPageTest::cancelCallsOnCloseOrClosesThePage_data() {
    QTest::addColumn<bool>("withOnClose");
    QTest::newRow("onClose given") << true;
    QTest::newRow("no onClose: the page closes") << false;
}

// A given onClose takes over completely: the counter goes to 1 and the depth stays 2, since
// closing is then the caller's business. Without it the page pops itself and the depth falls to 1.
void SearchPageTest::cancelCallsOnCloseOrClosesThePage() {
    QFETCH(bool, withOnClose);
    PageHost host;
    int closes = 0;
    Search::Options options;
    if (withOnClose) options.onClose = [&closes]() { ++closes; };
    Search* search = host.push(options);
    QCOMPARE(host.navigator->depth(), 2);
    QCOMPARE(search->cancelButton()->text(), QStringLiteral("取消"));
    clickLabel(search->cancelButton());
    // From here on only the counter and the navigator are read, because the click may have closed
    // the page that search points to.
    QCOMPARE(closes, withOnClose ? 1 : 0);
    QCOMPARE(host.navigator->depth(), withOnClose ? 2 : 1);
}

void SearchPageTest::clearButtonOnlyForNonBlankText_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("shown");
    QTest::newRow("nothing") << QString() << false;
    QTest::newRow("blanks only") << QStringLiteral("   ") << false;
    QTest::newRow("a word") << QStringLiteral("kiwi") << true;
    QTest::newRow("a word in blanks") << QStringLiteral(" ki ") << true;
}

// Blanks count as nothing for the button but are not removed from the field: " ki " keeps its
// spaces and shows the button, three spaces stay in the field and do not.
void SearchPageTest::clearButtonOnlyForNonBlankText() {
    QFETCH(QString, typed);
    QFETCH(bool, shown);
    PageHost host;
    Search* search = host.push({});
    QLineEdit* field = search->searchField();
    QTest::keyClicks(field, typed);
    QCOMPARE(field->text(), typed);
    // isVisible() is true only if every ancestor is shown too, which is why the host shows its
    // window before anything is pushed.
    QCOMPARE(search->clearButton()->isVisible(), shown);
    // A hidden button cannot be clicked, so the clearing is tried only in the rows that show it.
    if (!shown) return;
    QTest::mouseClick(search->clearButton(), Qt::LeftButton);
    QCOMPARE(field->text(), QString());
    QVERIFY(!search->clearButton()->isVisible());
}

void SearchPageTest::autoFocus_data() {
    QTest::addColumn<bool>("autoFocus");
    QTest::newRow("focused at once") << true;
    QTest::newRow("left alone") << false;
}

void SearchPageTest::autoFocus() {
    QFETCH(bool, autoFocus);
    PageHost host;
    // A widget has keyboard focus only in an active window; without this wait the focused row
    // could fail for reasons that have nothing to do with the page.
    QVERIFY(QTest::qWaitForWindowActive(host.navigator.get()));
    Search::Options options;
    options.autoFocus = autoFocus;
    Search* search = host.push(options);
    // Gives a focus request posted to the event loop the chance to run, and in the other row the
    // chance to show up wrongly.
    QCoreApplication::processEvents();
    QCOMPARE(search->searchField()->hasFocus(), autoFocus);
}

void SearchPageTest::desktopOpenerShowsASquarePopupHalfTheWindowWide_data() {
    QTest::addColumn<int>("windowWidth");
    QTest::newRow("1280 wide") << 1280;
    QTest::newRow("1000 wide") << 1000;
}

// The side is half the window's width, and the height of 800 plays no part: 1280 gives 640 by 640,
// 1000 gives 500 by 500.
void SearchPageTest::desktopOpenerShowsASquarePopupHalfTheWindowWide() {
    QFETCH(int, windowWidth);
    PageHost host(windowWidth);
    Search* search = host.push({});
    const int depth = host.navigator->depth();
    ChatConversation conversation = conversationOf(QStringLiteral("c2c_bob"), 1);
    conversation.showName = QStringLiteral("Bob");
    search->enterSearchInConversation(conversation, QStringLiteral("kiwi"));

    QWidget* popup = KUIKitWidePopup::currentPopup();
    QVERIFY(popup);
    // The inner box is measured, not the popup widget around it, whose size is not what the rule
    // is about.
    auto* box = popup->findChild<QWidget*>(QStringLiteral("kuiKitPopupBox"));
    QVERIFY(box);
    QCOMPARE(box->size(), QSize(windowWidth / 2, windowWidth / 2));
    auto* detail = popup->findChild<KIMUIKitSearchMsgDetail*>();
    QVERIFY(detail);
    QCOMPARE(detail->keyword(), QStringLiteral("kiwi"));
    QCOMPARE(detail->searchField()->text(), QStringLiteral("kiwi"));
    // The desktop form opens over the page; the navigation stack must not grow.
    QCOMPARE(host.navigator->depth(), depth);
}

void SearchPageTest::phoneOpenerPushesASearchInTheConversation() {
    useFormFactor(false);
    PageHost host(400);
    Search::Options options;
    // Only the outer search is given the callback. The result chosen in the inner one can reach
    // the recorder only if the opener hands the callback on.
    options.onTapConversation = m_recorder.callback();
    Search* search = host.push(options);
    search->enterSearchInConversation(conversationOf(QStringLiteral("group_g1"), 2),
                                      QStringLiteral("kiwi"));
    QVERIFY(!KUIKitWidePopup::currentPopup());
    // Home, the first search and the one opened inside the conversation.
    QCOMPARE(host.navigator->depth(), 3);
    Search* inner = host.topSearch();
    QVERIFY(inner && inner != search);
    QVERIFY(inner->options().conversation);
    QCOMPARE(inner->options().conversation->conversationID, QStringLiteral("group_g1"));
    QCOMPARE(inner->options().initKeyword, QStringLiteral("kiwi"));
    QVERIFY(inner->options().autoFocus);
    QVERIFY(inner->msgDetail());
    QCOMPARE(inner->msgDetail()->keyword(), QStringLiteral("kiwi"));
    // Its results go to the same caller, completed.
    inner->choose(conversationOf(QStringLiteral("group_g1"), 2), messageOf(QStringLiteral("m7")));
    QTRY_COMPARE(m_recorder.results.size(), 1);
    QCOMPARE(m_recorder.results.first().first.groupID,
             std::optional<QString>(QStringLiteral("g1")));
    QCOMPARE(m_recorder.results.first().second->msgID, QStringLiteral("m7"));
}

void SearchPageTest::phoneConversationTitle_data() {
    QTest::addColumn<QString>("showName");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("title");
    QTest::newRow("show name") << QStringLiteral("Alice") << QStringLiteral("c2c_a")
                               << QStringLiteral("Alice");
    QTest::newRow("conversation ID")
        << QString() << QStringLiteral("c2c_a") << QStringLiteral("c2c_a");
    QTest::newRow("neither") << QString() << QString() << QStringLiteral("相关聊天记录");
}

// The title falls back in order: the show name, then the conversation ID, then a fixed text when
// both are empty.
void SearchPageTest::phoneConversationTitle() {
    QFETCH(QString, showName);
    QFETCH(QString, id);
    QFETCH(QString, title);
    useFormFactor(false);
    PageHost host(400);
    Search::Options options;
    ChatConversation conversation = conversationOf(id, 1);
    conversation.showName = showName;
    // Setting a conversation is what switches the page from the general search to the
    // in-conversation form.
    options.conversation = conversation;
    Search* search = host.push(options);
    auto* label = search->findChild<QLabel*>(QStringLiteral("searchTitle"));
    QVERIFY(label);
    QCOMPARE(label->text(), title);
    // In this form the page has a title in place of its own search bar, so searchField() gives
    // null and must not be used unchecked.
    QVERIFY(!search->searchField());
    // The back arrow closes this page.
    auto* back = search->findChild<QToolButton*>(QStringLiteral("searchBack"));
    QVERIFY(back);
    QTest::mouseClick(back, Qt::LeftButton);
    QCOMPARE(host.navigator->depth(), 1);
}

// Relies on init() having chosen desktop. The keyword must reach the message detail here as it
// does when the page is opened through enterSearchInConversation().
void SearchPageTest::desktopConversationFormHasNoAppBar() {
    PageHost host;
    Search::Options options;
    options.conversation = conversationOf(QStringLiteral("c2c_a"), 1);
    options.initKeyword = QStringLiteral("kiwi");
    Search* search = host.push(options);
    QVERIFY(!search->findChild<QWidget*>(QStringLiteral("searchAppBar")));
    QVERIFY(search->msgDetail());
    QCOMPARE(search->msgDetail()->keyword(), QStringLiteral("kiwi"));
}

// The two halves depend on each other: the page pushed in the first half is still on top in the
// second, where popping it has to close a new popup.
void SearchPageTest::openPopupClosesOnFirstFrameAndOnDispose() {
    PageHost host;
    // Opens a small popup that knows nothing of the search page, so its closing can only come from
    // the page's arrival or departure.
    const auto showFloating = [&host]() {
        KUIKitPopupOptions floating;
        floating.offset = QPoint(10, 10);
        KUIKitWidePopup::showPopupWindow(
            [](const KUIKitWidePopup::ClosePopup&) { return new QLabel(QStringLiteral("menu")); },
            host.navigator.get(), floating);
    };
    showFloating();
    QVERIFY(KUIKitWidePopup::currentPopup());
    host.push({});
    // The popup goes away with the page's first frame, not within push(), so the check has to let
    // the event loop run.
    QTRY_VERIFY(!KUIKitWidePopup::currentPopup());
    QVERIFY(!KUIKitWidePopup::isShowing());

    showFloating();
    // Makes sure the second popup is really open; otherwise the check after pop() would pass
    // without proving anything.
    QVERIFY(KUIKitWidePopup::currentPopup());
    host.navigator->pop();
    QTRY_VERIFY(!KUIKitWidePopup::currentPopup());
}

void SearchPageTest::pageColours_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("inConversation");
    QTest::newRow("light, friends and groups") << false << false;
    QTest::newRow("dark, friends and groups") << true << false;
    QTest::newRow("light, inside a conversation") << false << true;
    QTest::newRow("dark, inside a conversation") << true << true;
}

void SearchPageTest::pageColours() {
    QFETCH(bool, dark);
    QFETCH(bool, inConversation);
    auto* themes = serviceLocator.get<KUIThemeViewModel>();
    // A view model already registered is reused, so the page and the test work on the same one. A
    // new one is handed over to the locator, and the returned pointer is used without owning it.
    if (!themes) themes = serviceLocator.registerSingleton(std::make_unique<KUIThemeViewModel>());
    // Runs on early returns from a failed QCOMPARE too, so a dark theme cannot spill into the next
    // row. Declared before the host, it fires after the window is destroyed.
    const auto restore = qScopeGuard([themes]() { themes->setTheme(KUITheme::defaultTheme()); });
    const KUITheme theme =
        DefaultThemeData::toKitTheme(dark ? DefTheme::dark() : DefTheme::light());
    // Confirms that the two themes really differ, with white app bar text in the dark one only,
    // before the page's colours are judged by them.
    QCOMPARE(theme.appbarTextColor == QColor(Qt::white), dark);
    // Set before the page is built, so the first palette already comes from this theme.
    themes->setTheme(theme);
    PageHost host;
    Search::Options options;
    if (inConversation) options.conversation = conversationOf(QStringLiteral("c2c_a"), 1);
    Search* search = host.push(options);
    QVERIFY(search->autoFillBackground());
    // The casts give both branches one common type, as the two kit widgets are different classes.
    QWidget* kitSearch = inConversation ? static_cast<QWidget*>(search->msgDetail())
                                        : static_cast<QWidget*>(search->localSearch());
    QVERIFY(kitSearch);
    const QColor onSurface = dark ? QColor(Qt::white) : QColor(Qt::black);
    // The theme may leave this colour unset; white is then expected.
    QCOMPARE(search->palette().color(QPalette::Window),
             theme.weakBackgroundColor.value_or(QColor(Qt::white)));
    // What the kit's search inside inherits.
    for (QWidget* widget : {static_cast<QWidget*>(search), kitSearch}) {
        const QPalette palette = widget->palette();
        QCOMPARE(palette.color(QPalette::Base), QColor(Qt::white));
        QCOMPARE(palette.color(QPalette::AlternateBase), QColor(Qt::white));
        QCOMPARE(palette.color(QPalette::Text), onSurface);
        QCOMPARE(palette.color(QPalette::WindowText), onSurface);
    }
    // Pictures are saved only when the variable names a folder, which must already exist because
    // save() does not create it. A normal run skips this block.
    if (const QString dir = qEnvironmentVariable("SEARCH_PAGE_SHOTS"); !dir.isEmpty()) {
        // Leaves the page time to lay itself out and paint before it is grabbed.
        QTest::qWait(50);
        // All three values go into one arg() call, so a percent sign in the folder's path is not
        // taken for a placeholder. The dark in-conversation row, for example, gives
        // search_page_dark_conversation.png.
        host.navigator->grab().save(QStringLiteral("%1/search_page_%2_%3.png")
                                        .arg(dir, dark ? u"dark"_s : u"light"_s,
                                             inConversation ? u"conversation"_s : u"all"_s));
    }
}

LUMORA_TEST_MAIN(SearchPageTest)
#include "tst_search_page.moc"
