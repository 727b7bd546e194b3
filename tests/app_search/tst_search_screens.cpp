// The search page inside a signed-in kit against the in-process server: a keyword typed into the
// page's own bar finds a friend and the chat history, a contact result reaches the caller, a
// history result opens the in-conversation popup whose message tap opens the chat. The search
// screens and both entries are saved as pictures on the way.

#include "business_logic/kui_conversation_view_model.h"
#include "business_logic/kui_search_view_model.h"
#include "chat/chat_service.h"
#include "data_services/service_locator.h"
#include "kit_fixture.h"
#include "manual_clock.h"
#include "search_test_support.h"
#include "src/korvane_page.h"
#include "src/multi_platform_widget/search_entry/search_entry.h"
#include "src/multi_platform_widget/search_entry/search_entry_wide.h"
#include "src/navigator.h"
#include "src/search.h"
#include "test_main.h"
#include "test_screenshot.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_msg_detail.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_result_model.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_result_view.h"
#include "ui/widgets/kui_kit_wide_popup.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Two of the three tests run the same path: prepareAlice() fills the server and signs in,
// openPage() mounts the search page, and typeKeyword() starts a search by moving the manual clock.
// That order matters, because the page lists what the signed-in kit has already received. A tapped
// result travels through the page's onTapConversation callback into m_recorder, where the test
// reads it. entryScreenshots() needs no account data and builds its own plain windows. The form
// factor, the current wide popup and the service locator are shared by the whole process, so
// init() and cleanup() put them back around each test.
const QString kMeScreens = QStringLiteral("ss_me");
const QString kAliceScreens = QStringLiteral("ss_alice");

// Row keys in the result model: a kind prefix, then the user ID for a contact or the conversation
// ID (`c2c_` plus the user ID) for a history hit. Both repeat the ID in kAliceScreens as a
// literal, so the three strings have to change together.
const QString kAliceRowScreens = QStringLiteral("contact:ss_alice");
const QString kAliceHistoryScreens = QStringLiteral("history:c2c_ss_alice");

// rowRect() is used in viewport coordinates, so the click goes to the viewport and not to the view
// itself. Callers first check that the key they look up gives an index of 0 or more.
void tapRow(KIMUIKitSearchResultView* view, int row) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->rowRect(row).center());
}

}  // namespace

class SearchScreensTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void pageFindsAFriendAndHandsItOn();
    void historyResultOpensTheInConversationPopup();
    void entryScreenshots();

private:
    // The kit signed in with Alice, a friend with a conversation of a few texts.
    bool prepareAlice();
    Search* openPage(int width, int height);
    void typeKeyword(Search* search, const QString& keyword);

    // The order of these three members is the order of construction in init(); cleanup() resets
    // them in reverse, so the page goes before the fixture it works with, and the fixture before
    // the clock.
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<KitFixture> m_fixture;
    std::unique_ptr<Navigator> m_navigator;
    // A plain member, so it outlives the page that holds its callback. QtTest runs the test
    // functions on one object, which is why init() has to empty it.
    ResultRecorder m_recorder;
};

void SearchScreensTest::init() {
    // entryScreenshots() ends in the narrow form factor, so the wide one is chosen again before
    // each test.
    useFormFactor(true);
    // The clock starts at the real time and then moves by advance(). It is created before the
    // fixture, so that set-up already happens within its lifetime.
    m_clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch());
    m_fixture = std::make_unique<KitFixture>();
    m_recorder.results.clear();
}

void SearchScreensTest::cleanup() {
    // A failed check leaves a test early, possibly with the popup still open, and cleanup() runs
    // even then. The popup is closed while the window below it still exists.
    KUIKitWidePopup::closeWidePopup();
    m_navigator.reset();
    m_fixture.reset();
    m_clock.reset();
    KUIKitScreenUtils::resetForTests();
}

// Returns false on failure, because the QVERIFY macros return without a value and so need a void
// function; callers wrap the call in QVERIFY. Accounts and friendship are made before the sign-in,
// so the kit finds them when it starts.
bool SearchScreensTest::prepareAlice() {
    m_fixture->createUser(kMeScreens);
    m_fixture->createUser(kAliceScreens, QStringLiteral("猕猴桃 kiwi"));
    m_fixture->chat().makeFriends(kMeScreens, kAliceScreens);
    if (!m_fixture->signIn(kMeScreens)) return false;
    ChatClient* alice = m_fixture->addPeer(kAliceScreens, QStringLiteral("猕猴桃 kiwi"));
    if (!alice) return false;
    // Two of the three texts contain "kiwi", and the popup test counts on exactly those 2
    // messages; "hello" is there to be left out.
    for (const QString& text : {QStringLiteral("kiwi 今天很好吃"), QStringLiteral("明天再买 kiwi"),
                                QStringLiteral("hello")}) {
        if (!KitFixture::sendText(*alice, kMeScreens, QString(), text)) return false;
    }
    auto* conversations = serviceLocator.get<KUIConversationViewModel>();
    // Sending ends at the server, while the search needs the texts on this client. An unread count
    // of 3, one per text, shows that they have arrived; until the conversation is known, a blank
    // one stands in and the wait goes on.
    return QTest::qWaitFor(
        [&]() {
            return conversations->getConversation(QStringLiteral("c2c_") + kAliceScreens)
                       .value_or(ChatConversation{})
                       .unreadCount >= 3;
        },
        10000);
}

Search* SearchScreensTest::openPage(int width, int height) {
    m_navigator = std::make_unique<Navigator>();
    m_navigator->resize(width, height);
    m_navigator->push(new QWidget, QStringLiteral("/home"));
    Search::Options options;
    options.onTapConversation = m_recorder.callback();
    auto* search = new Search(options);
    auto* model = serviceLocator.get<KUISearchViewModel>();
    m_navigator->push(new KorvanePage(search, QStringLiteral("search")), QStringLiteral("/search"));
    m_navigator->show();
    // The page's kit search loads the conversations it may list.
    if (!QTest::qWaitFor([&]() { return !model->conversationList().isEmpty(); }, 10000)) {
        qWarning("the search page's conversations did not load");
    }
    return search;
}

void SearchScreensTest::typeKeyword(Search* search, const QString& keyword) {
    search->searchField()->setFocus();
    QTest::keyClicks(search->searchField(), keyword);
    // The page waits for a pause in typing, measured on the manual clock, so moving it by
    // kDebounceMs starts the search without real waiting. The results arrive later, and callers
    // poll for them.
    m_clock->advance(KIMUIKitSearch::kDebounceMs);
}

void SearchScreensTest::pageFindsAFriendAndHandsItOn() {
    QVERIFY(prepareAlice());
    Search* search = openPage(300, 700);
    typeKeyword(search, QStringLiteral("kiwi"));
    KIMUIKitSearchResultModel& rows = *search->localSearch()->resultModel();
    QTRY_VERIFY(rows.indexOfKey(kAliceRowScreens) >= 0);
    QTRY_VERIFY(rows.indexOfKey(kAliceHistoryScreens) >= 0);
    QVERIFY(search->clearButton()->isVisible());
    QTest::qWait(50);
    QVERIFY(saveTestScreenshot(m_navigator.get(), QStringLiteral("search/search_page_results")));

    // The index is looked up again at the tap, because rows may have shifted while further results
    // came in.
    tapRow(search->localSearch()->resultView(), rows.indexOfKey(kAliceRowScreens));
    // A contact tap is handed on after a delay in manual time, so the clock has to move before the
    // recorder can be expected to fill.
    m_clock->advance(KIMUIKitSearch::kTapDelayMs);
    QTRY_COMPARE(m_recorder.results.size(), 1);
    const auto& [conversation, message] = m_recorder.results.first();
    QCOMPARE(conversation.conversationID, QStringLiteral("c2c_") + kAliceScreens);
    QCOMPARE(conversation.userID, std::optional<QString>(kAliceScreens));
    // A contact leads to the chat as a whole, so no message comes along; a tap in the popup does
    // bring one.
    QVERIFY(!message);
}

void SearchScreensTest::historyResultOpensTheInConversationPopup() {
    QVERIFY(prepareAlice());
    Search* search = openPage(1280, 800);
    typeKeyword(search, QStringLiteral("kiwi"));
    KIMUIKitSearchResultModel& rows = *search->localSearch()->resultModel();
    QTRY_VERIFY(rows.indexOfKey(kAliceHistoryScreens) >= 0);
    tapRow(search->localSearch()->resultView(), rows.indexOfKey(kAliceHistoryScreens));

    // The popup is expected as soon as the click returns, so there is no polling here, unlike for
    // its messages, which load afterwards.
    QWidget* popup = KUIKitWidePopup::currentPopup();
    QVERIFY(popup);
    auto* detail = popup->findChild<KIMUIKitSearchMsgDetail*>();
    QVERIFY(detail);
    QCOMPARE(detail->keyword(), QStringLiteral("kiwi"));
    QTRY_COMPARE(detail->shownMessages().size(), 2);
    QTest::qWait(50);
    QVERIFY(saveTestScreenshot(m_navigator.get(), QStringLiteral("search/in_conversation_popup")));

    // The ID is copied before the tap, because the tap closes the popup and the detail view goes
    // with it.
    const QString msgID = detail->shownMessages().first().msgID;
    const int messageRow = detail->resultModel()->indexOfKey(QStringLiteral("message:0:") + msgID);
    QVERIFY(messageRow >= 0);
    tapRow(detail->resultView(), messageRow);
    QTRY_COMPARE(m_recorder.results.size(), 1);
    QTRY_VERIFY(!KUIKitWidePopup::currentPopup());
    QCOMPARE(m_recorder.results.first().first.userID, std::optional<QString>(kAliceScreens));
    QVERIFY(m_recorder.results.first().second);
    QCOMPARE(m_recorder.results.first().second->msgID, msgID);
}

void SearchScreensTest::entryScreenshots() {
    // The wide entry on a desktop list column with its "+" menu open.
    auto window = std::make_unique<QWidget>();
    window->resize(640, 240);
    window->setAutoFillBackground(true);
    auto* listColumn = new QWidget(window.get());
    listColumn->setGeometry(0, 0, 300, 240);
    auto* column = new QVBoxLayout(listColumn);
    column->setContentsMargins(0, 0, 0, 0);
    SearchEntry::Options wide;
    wide.plusType = PlusType::create;
    auto* entry = new SearchEntry(wide, listColumn);
    column->addWidget(entry);
    column->addStretch(1);
    window->show();
    QVERIFY(entry->wide());
    entry->wide()->plusButton()->click();
    QVERIFY(entry->wide()->menu());
    QTest::qWait(50);
    QVERIFY(saveTestScreenshot(window.get(), QStringLiteral("search/wide_entry_menu")));
    // The wide entry and its menu are destroyed before the form factor changes, so neither lives
    // through the switch.
    window.reset();

    // Both narrow forms at 400 wide: the inline field holding a word, and the search button.
    useFormFactor(false);
    auto phone = std::make_unique<QWidget>();
    phone->resize(400, 140);
    auto* rows = new QVBoxLayout(phone.get());
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    SearchEntry::Options field;
    field.isShowSearchField = true;
    auto* inline_ = new SearchEntry(field, phone.get());
    rows->addWidget(inline_);
    // Default options leave isShowSearchField off, which gives the button form, next to the inline
    // field above.
    rows->addWidget(new SearchEntry(SearchEntry::Options{}, phone.get()));
    rows->addStretch(1);
    phone->show();
    QVERIFY(inline_->searchField());
    QTest::keyClicks(inline_->searchField(), QStringLiteral("kiwi"));
    QTest::qWait(50);
    QVERIFY(saveTestScreenshot(phone.get(), QStringLiteral("search/narrow_entry")));
}

LUMORA_TEST_MAIN(SearchScreensTest)
#include "tst_search_screens.moc"
