// The local search screen inside a signed-in kit, against the in-process server: the keyword
// cut and debounce, the three folders limited to the user's conversations, the category
// selector, taps, and texts found through the application's index hook although they travel
// encrypted.

#include "business_logic/kui_search_view_model.h"
#include "data_services/service_locator.h"
#include "manual_clock.h"
#include "search_session.h"
#include "test_main.h"
#include "test_screenshot.h"
#include "ui/utils/message_encryption.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_result_model.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_result_view.h"
#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_indicator.h"
#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_input.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// The kit user in every test that signs in. Tests that make friends or groups before signing in
// create this user first, as both need an existing account.
const QString kMe = QStringLiteral("ls_me");

// What the list shows, row by row: "[folder]", a result's title (" | " and its second line when
// it has one), "<show-all text>"; the space after a folder is left out.
QStringList shownRows(const KIMUIKitSearchResultModel& model) {
    QStringList lines;
    for (const KIMUIKitSearchRow& row : model.rows()) {
        switch (row.kind) {
            case KIMUIKitSearchRow::Kind::folderHeader:
                lines << QLatin1Char('[') + row.text + QLatin1Char(']');
                break;
            case KIMUIKitSearchRow::Kind::item:
                // A contact found by nickname gives "ls_alice | 昵称:kiwi fan", while a group
                // without a second line gives just "kiwi spoken".
                lines << row.item.lineOne + (row.item.lineTwo
                                                 ? QStringLiteral(" | ") + *row.item.lineTwo
                                                 : QString());
                break;
            case KIMUIKitSearchRow::Kind::showAll:
                lines << QLatin1Char('<') + row.text + QLatin1Char('>');
                break;
            case KIMUIKitSearchRow::Kind::folderEnd:
                break;
        }
    }
    return lines;
}

// Counts UTF-16 units, the same measure the keyword limit uses, so a repeated letter or Han
// character takes one place each.
QString repeated(QChar c, int n) {
    return QString(n, c);
}

// The application's hook as the application installs it: the plain text of an encrypted text.
QString plainForIndex(const QString& text) {
    // Text that is not encrypted passes through unchanged, so plain messages stay searchable while
    // the hook is installed.
    return MessageEncryption::isEncrypted(text) ? MessageEncryption::decrypt(text) : text;
}

}  // namespace

class LocalSearchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs init() and cleanup() around each test and around each data row too, so every row
    // gets a fresh clock, session and set of tap records.
    void init();
    void cleanup();

    void limitKeyword_data();
    void limitKeyword();
    void pastingSixtyKeepsFiftyAndSearchesThem();
    void pastedEmojiIsNeverCutInHalf();
    void blanksAroundTheKeywordStartNoSearch();
    void burstOfEditsStartsOneSearch();
    void returningToTheSearchedKeywordDropsThePendingOne();
    void clearingTheFieldClearsResultsAndShowsTheSelector();
    void onlyFriendsAndGroupsWithAConversationAreListed();
    void groupRowsTakeTheGroupPlaceholder();
    void contactsCollapseAfterThree_data();
    void contactsCollapseAfterThree();
    void historyItemsWithoutConversationStillCountForMore();
    void historyRowOpensTheSearchInConversation();
    void everyCategoryDeselectedLeavesOnlyTheSelector();
    void tappingAContactUnfocusesFirstAndOpensLater();
    void resultAreaTapReachesTheCallerUnlessEmbedded_data();
    void resultAreaTapReachesTheCallerUnlessEmbedded();
    void encryptedTextIsFoundThroughTheIndexHook();
    void desktopScreenshot();

private:
    struct Screen {
        // The caller's field outlives the page it is shown in.
        std::unique_ptr<QLineEdit> ownField;
        // Members are destroyed in reverse order: the tester first, then the page with the model
        // the tester watches, and the field last.
        std::unique_ptr<QWidget> page;
        QLineEdit* field = nullptr;
        KIMUIKitSearch* search = nullptr;
        std::unique_ptr<QAbstractItemModelTester> tester;
    };

    // Asked of the service locator on each call instead of being kept, so a test never holds a
    // model from an earlier session.
    KUISearchViewModel& model() { return *serviceLocator.get<KUISearchViewModel>(); }
    // The page a caller builds: its own field in a search band over the screen.
    Screen openScreen(KIMUIKitSearch::Options options = {}, int conversations = -1);
    void typeKeyword(Screen& screen, const QString& text);
    // Lets the debounce run out and the searches answer.
    // Lets the field's wait end and the searches it starts answer.
    void settle(Screen& screen, int ms = KIMUIKitSearch::kDebounceMs);

    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<SearchSession> m_session;
    // What the screen reported to its caller: opened conversations with an optional message, and
    // conversations entered for a search with their keyword. A test reads these to see which
    // callback a tap reached.
    QList<std::pair<ChatConversation, std::optional<ChatMessage>>> m_opened;
    QList<std::pair<ChatConversation, QString>> m_entered;
    int m_areaTaps = 0;
};

// The clock is in place before the session starts, so waits begun by the kit run on manual time
// from the outset. One test object serves all functions, hence the records are emptied by hand.
void LocalSearchTest::init() {
    m_clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch());
    m_session = std::make_unique<SearchSession>();
    m_opened.clear();
    m_entered.clear();
    m_areaTaps = 0;
}

void LocalSearchTest::cleanup() {
    // The hook is static and would outlive the session. Clearing it here covers a test that
    // stopped early as well, so the next one starts without decryption.
    KUISearchViewModel::setTextForIndex({});
    m_session.reset();
    m_clock.reset();
}

// Builds the page around a field the test can type into, then waits until the screen knows exactly
// `conversations` conversations. That number matters because friends and groups without a known
// conversation are not listed, so typing earlier could give too few rows.
LocalSearchTest::Screen LocalSearchTest::openScreen(KIMUIKitSearch::Options options,
                                                    int conversations) {
    Screen screen;
    screen.page = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(screen.page.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    screen.ownField = std::make_unique<QLineEdit>();
    screen.field = screen.ownField.get();
    KIMUIKitSearchInput::Options input;
    input.controller = screen.field;
    input.prefixIcon = QStringLiteral(":/images/search/search.svg");
    // The input band and the search screen share one field: what is typed in the band is what the
    // screen searches for.
    column->addWidget(new KIMUIKitSearchInput([](const QString&) {}, input, screen.page.get()));
    // Recording callbacks are filled in only where the test has set none, so a test's own handler
    // is kept.
    if (!options.onTapConversation) {
        options.onTapConversation = [this](const ChatConversation& c,
                                           const std::optional<ChatMessage>& m) {
            m_opened.append({c, m});
        };
    }
    if (!options.onEnterSearchInConversation) {
        options.onEnterSearchInConversation = [this](const ChatConversation& c, const QString& k) {
            m_entered.append({c, k});
        };
    }
    // The screen clears the results at once and loads its conversations over the network.
    QSignalSpy loaded(&model(), &KUISearchViewModel::changed);
    screen.search = new KIMUIKitSearch(screen.field, options, screen.page.get());
    column->addWidget(screen.search, 1);
    // Checks the result model on every change and reports a broken one, such as wrong row counts
    // around an insert, as a test failure.
    screen.tester = std::make_unique<QAbstractItemModelTester>(
        screen.search->resultModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    screen.page->resize(1280, 800);
    screen.page->show();
    if (conversations >= 0) {
        if (!QTest::qWaitFor(
                [&]() {
                    // Both conditions are needed. For a new user the list is empty from the start,
                    // so the size alone would match zero at once; the second notice shows that the
                    // load has answered.
                    return loaded.count() >= 2 &&
                           model().conversationList().size() == conversations;
                },
                10000)) {
            // Only a warning, because QVERIFY returns without a value and cannot be used in a
            // function that returns a Screen. The test's own checks then fail on the missing rows.
            qWarning("the screen's conversations did not load");
        }
    }
    return screen;
}

// Keys go in at the cursor and add to what is there: "ab" followed by "c" searches for "abc".
void LocalSearchTest::typeKeyword(Screen& screen, const QString& text) {
    screen.field->setFocus();
    QTest::keyClicks(screen.field, text);
}

// Moves the manual clock past the field's wait, then waits in real time for the network answers.
// With nothing pending it only advances the clock, so tests also use it to show that no search
// starts.
void LocalSearchTest::settle(Screen& screen, int ms) {
    // The spy has to exist before the clock moves, or a notice sent during the advance would be
    // missed.
    QSignalSpy answers(&model(), &KUISearchViewModel::changed);
    // Read before the advance, which ends the wait. Comparing the two states tells a search that
    // was let go from one still waiting after a shorter `ms`; an empty keyword starts no search
    // either.
    const bool pending = screen.search->hasPendingSearch();
    m_clock->advance(ms);
    // A keyword the wait let go is searched three times over the network (friends, history,
    // groups), each answering with a notice: all three are waited for, however long they take.
    const bool started = pending && !screen.search->hasPendingSearch() &&
                         !screen.search->lastSearchedKeyword().isEmpty();
    if (started && !QTest::qWaitFor([&answers]() { return answers.count() >= 3; }, 20000))
        qWarning("the searches did not answer");
    QCoreApplication::processEvents();
}

void LocalSearchTest::limitKeyword_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QString a49 = repeated(QLatin1Char('a'), 49);
    QTest::newRow("short") << QStringLiteral("kiwi") << QStringLiteral("kiwi");
    QTest::newRow("sixty ascii") << repeated(QLatin1Char('x'), 60)
                                 << repeated(QLatin1Char('x'), 50);
    // The boundary itself: fifty units are allowed, so nothing is cut.
    QTest::newRow("exactly fifty")
        << repeated(QLatin1Char('y'), 50) << repeated(QLatin1Char('y'), 50);
    // A surrogate pair on units 49 and 50: the whole emoji goes.
    QTest::newRow("surrogate pair") << a49 + QStringLiteral("😀bbb") << a49;
    // 48 letters and two emoji of two units each make 52. The first emoji fills units 49 and 50
    // and stays whole; the second goes.
    QTest::newRow("pair ends at fifty") << repeated(QLatin1Char('a'), 48) + QStringLiteral("😀😀")
                                        << repeated(QLatin1Char('a'), 48) + QStringLiteral("😀");
    // The "e" is unit 50 and its accent unit 51. Cutting between them would change the letter, so
    // both go and 49 remain.
    QTest::newRow("combining mark") << a49 + QStringLiteral("e\u0301xyz") << a49;
    // A flag is two code points of two units each, here units 49 to 52. A cut at 50 would split no
    // surrogate pair but still leave half a flag, so all four go.
    QTest::newRow("flag") << repeated(QLatin1Char('a'), 48) + QStringLiteral("🇨🇳zz")
                          << repeated(QLatin1Char('a'), 48);
    // Three people and two joiners take 2+1+2+1+2 = 8 units, from 46 to 53. The limit falls inside
    // the family, so the text ends before it, at 45.
    QTest::newRow("zwj family") << repeated(QLatin1Char('a'), 45) +
                                       QStringLiteral("👨‍👩‍👧 tail")
                                << repeated(QLatin1Char('a'), 45);
    // Each of these characters is one UTF-16 unit but three bytes in UTF-8. Keeping 50 of 55 shows
    // that the limit counts units, not bytes.
    QTest::newRow("han") << repeated(QChar(0x4E2D), 55) << repeated(QChar(0x4E2D), 50);
}

void LocalSearchTest::limitKeyword() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString cut = KIMUIKitSearch::limitKeyword(text);
    QCOMPARE(cut, expected);
    // Checked for every row besides the exact text, so a new row with a mistaken expectation still
    // cannot exceed the limit.
    QVERIFY(cut.size() <= 50);
    // Never a lone half of a pair.
    QVERIFY(cut.isEmpty() || !cut.back().isHighSurrogate());
}

void LocalSearchTest::pastingSixtyKeepsFiftyAndSearchesThem() {
    QVERIFY(m_session->signIn(kMe));
    Screen screen = openScreen({}, 0);
    // Two blanks and 58 letters make 60 units. The field keeps the first 50, blanks included, and
    // the keyword is trimmed only afterwards, which leaves 48 letters.
    const QString pasted = QStringLiteral("  ") + repeated(QLatin1Char('k'), 58);
    screen.field->setFocus();
    screen.field->insert(pasted);
    QCOMPARE(screen.field->text(), pasted.left(50));
    // The cursor ends up behind the last kept character, so typing can go on at the end of the
    // shortened text.
    QCOMPARE(screen.field->cursorPosition(), 50);
    QVERIFY(screen.search->hasPendingSearch());
    settle(screen);
    QCOMPARE(screen.search->lastSearchedKeyword(), repeated(QLatin1Char('k'), 48));
}

void LocalSearchTest::pastedEmojiIsNeverCutInHalf() {
    QVERIFY(m_session->signIn(kMe));
    Screen screen = openScreen({}, 0);
    const QString head = repeated(QLatin1Char('a'), 49);
    // The emoji would take units 50 and 51. The field drops it whole together with all that
    // follows, though a single unit was still free.
    screen.field->insert(head + QStringLiteral("😀 and more text"));
    QCOMPARE(screen.field->text(), head);
    settle(screen);
    QCOMPARE(screen.search->lastSearchedKeyword(), head);
}

void LocalSearchTest::blanksAroundTheKeywordStartNoSearch() {
    QVERIFY(m_session->signIn(kMe));
    Screen screen = openScreen({}, 0);
    typeKeyword(screen, QStringLiteral("ab"));
    settle(screen);
    QCOMPARE(screen.search->lastSearchedKeyword(), QStringLiteral("ab"));
    // Created after the first search has answered, so it counts only what the added blanks might
    // set off.
    QSignalSpy changed(&model(), &KUISearchViewModel::changed);
    screen.field->setCursorPosition(0);
    QTest::keyClick(screen.field, Qt::Key_Space);
    screen.field->end(false);
    QTest::keyClick(screen.field, Qt::Key_Space);
    QCOMPARE(screen.field->text(), QStringLiteral(" ab "));
    // Trimmed, " ab " is still "ab", the keyword already searched, so the wait is not even
    // started.
    QVERIFY(!screen.search->hasPendingSearch());
    settle(screen);
    QCOMPARE(changed.count(), 0);
}

void LocalSearchTest::burstOfEditsStartsOneSearch() {
    QVERIFY(m_session->signIn(kMe));
    Screen screen = openScreen({}, 0);
    QSignalSpy changed(&model(), &KUISearchViewModel::changed);
    screen.field->setFocus();
    for (const QChar c : QStringLiteral("kiwi")) {
        QTest::keyClick(screen.field, c.toLatin1());
        // Each key restarts the wait of 300 ms. The last comes at 750 and the clock then stands at
        // 1000, so 250 have passed since it; the 50 below complete the wait. Without the restart a
        // search would have begun at 300, after only two letters.
        m_clock->advance(250);
    }
    QCOMPARE(changed.count(), 0);
    QCOMPARE(screen.search->lastSearchedKeyword(), QString());
    m_clock->advance(50);
    // The keyword is taken over while the clock advances, before any answer, so it can be compared
    // without polling.
    QCOMPARE(screen.search->lastSearchedKeyword(), QStringLiteral("kiwi"));
    // Friends, history and groups answer once each.
    QTRY_COMPARE(changed.count(), 3);
}

void LocalSearchTest::returningToTheSearchedKeywordDropsThePendingOne() {
    QVERIFY(m_session->signIn(kMe));
    Screen screen = openScreen({}, 0);
    typeKeyword(screen, QStringLiteral("ab"));
    settle(screen);
    typeKeyword(screen, QStringLiteral("c"));
    QVERIFY(screen.search->hasPendingSearch());
    QTest::keyClick(screen.field, Qt::Key_Backspace);
    // The results match the field again: "abc" must not replace them.
    QVERIFY(!screen.search->hasPendingSearch());
    // Goes past the moment when "abc" would have been searched had its wait not been dropped.
    settle(screen);
    QCOMPARE(screen.search->lastSearchedKeyword(), QStringLiteral("ab"));
}

void LocalSearchTest::clearingTheFieldClearsResultsAndShowsTheSelector() {
    m_session->createUser(kMe);
    m_session->befriend(kMe, QStringLiteral("ls_alice"), QStringLiteral("kiwi fan"));
    QVERIFY(m_session->signIn(kMe));
    // The message lacks the keyword on purpose: it gives the friend a conversation without adding
    // a history folder to the expected rows.
    QVERIFY(m_session->receiveTexts(QStringLiteral("ls_alice"), {QStringLiteral("hello")},
                                    QStringLiteral("kiwi fan")));
    Screen screen = openScreen({}, 1);
    QVERIFY(screen.search->indicator()->isVisible());
    typeKeyword(screen, QStringLiteral("kiwi"));
    settle(screen);
    QTRY_COMPARE(
        shownRows(*screen.search->resultModel()),
        QStringList({QStringLiteral("[联系人]"), QStringLiteral("ls_alice | 昵称:kiwi fan")}));
    QVERIFY(!screen.search->indicator()->isVisible());

    screen.field->clear();
    // Clearing waits out the same 300 ms as typing, so the old rows still stand at 299. The last
    // millisecond empties them at once, with no server to wait for.
    m_clock->advance(299);
    QVERIFY(!shownRows(*screen.search->resultModel()).isEmpty());
    m_clock->advance(1);
    QCOMPARE(shownRows(*screen.search->resultModel()), QStringList());
    QVERIFY(screen.search->indicator()->isVisible());
}

void LocalSearchTest::onlyFriendsAndGroupsWithAConversationAreListed() {
    m_session->createUser(kMe);
    m_session->befriend(kMe, QStringLiteral("ls_talker"), QStringLiteral("kiwi talker"));
    m_session->befriend(kMe, QStringLiteral("ls_silent"), QStringLiteral("kiwi silent"));
    const QString spoken =
        m_session->createGroup(QStringLiteral("ls_owner"), QStringLiteral("kiwi spoken"), kMe);
    const QString quiet =
        m_session->createGroup(QStringLiteral("ls_owner"), QStringLiteral("kiwi quiet"), kMe);
    // createGroup() returns an empty ID on failure, which would otherwise show up only later as a
    // puzzling missing row.
    QVERIFY(!spoken.isEmpty() && !quiet.isEmpty());
    QVERIFY(m_session->signIn(kMe));
    // Neither message contains "kiwi", so the rows below consist of contacts and groups alone,
    // with no history folder.
    QVERIFY(m_session->receiveTexts(QStringLiteral("ls_talker"), {QStringLiteral("hi")},
                                    QStringLiteral("kiwi talker")));
    QVERIFY(
        m_session->receiveGroupText(QStringLiteral("ls_owner"), spoken, QStringLiteral("welcome")));
    // Joining made a conversation of the quiet group too; without it the group is only found.
    QVERIFY(await(m_session->kitClient().conversationManager().deleteConversation(
                      QStringLiteral("group_") + quiet))
                .ok());
    Screen screen = openScreen({}, 2);
    typeKeyword(screen, QStringLiteral("kiwi"));
    settle(screen);
    QTRY_COMPARE(
        shownRows(*screen.search->resultModel()),
        QStringList({QStringLiteral("[联系人]"), QStringLiteral("ls_talker | 昵称:kiwi talker"),
                     QStringLiteral("[群聊]"), QStringLiteral("kiwi spoken")}));
    // Both groups and both friends were found; only those with a conversation show.
    QCOMPARE(model().groupResultList().size(), 2);
    QCOMPARE(model().friendResultList()->size(), 2);
}

// A group without a picture shows the group placeholder, in its own row and in its history row.
void LocalSearchTest::groupRowsTakeTheGroupPlaceholder() {
    m_session->createUser(kMe);
    m_session->befriend(kMe, QStringLiteral("ls_talker"), QStringLiteral("kiwi talker"));
    const QString group =
        m_session->createGroup(QStringLiteral("ls_owner"), QStringLiteral("kiwi spoken"), kMe);
    QVERIFY(!group.isEmpty());
    QVERIFY(m_session->signIn(kMe));
    QVERIFY(m_session->receiveTexts(QStringLiteral("ls_talker"), {QStringLiteral("kiwi hi")},
                                    QStringLiteral("kiwi talker")));
    QVERIFY(m_session->receiveGroupText(QStringLiteral("ls_owner"), group,
                                        QStringLiteral("kiwi welcome")));
    Screen screen = openScreen({}, 2);
    typeKeyword(screen, QStringLiteral("kiwi"));
    settle(screen);
    const KIMUIKitSearchResultModel& rows = *screen.search->resultModel();
    // Row keys carry their section. A history row uses the full conversation ID, prefix included,
    // so the same group appears as "group:" plus its ID and as "history:group_" plus its ID.
    const QString groupRow = QStringLiteral("group:") + group;
    const QString groupHistory = QStringLiteral("history:group_") + group;
    const QString friendHistory = QStringLiteral("history:c2c_ls_talker");
    // Friends, history and groups answer separately. Waiting for all three rows keeps the loop
    // below from checking a half-filled list.
    QTRY_VERIFY(rows.indexOfKey(groupRow) >= 0 && rows.indexOfKey(groupHistory) >= 0 &&
                rows.indexOfKey(friendHistory) >= 0);
    int people = 0;
    for (const KIMUIKitSearchRow& row : rows.rows()) {
        if (row.kind != KIMUIKitSearchRow::Kind::item) continue;
        const bool isGroup = row.key == groupRow || row.key == groupHistory;
        // Groups expect avatar type 2 and people type 1, in the history folder as well as in their
        // own.
        QCOMPARE(row.item.avatarType, isGroup ? 2 : 1);
        if (!isGroup) ++people;
    }
    // The friend has a contact row and a history row. Without this count the loop would also pass
    // if no person had been listed at all.
    QVERIFY(people >= 2);
}

void LocalSearchTest::contactsCollapseAfterThree_data() {
    QTest::addColumn<int>("friends");
    // Three contacts just fit and show no link; four are the first number to collapse.
    QTest::newRow("three") << 3;
    QTest::newRow("four") << 4;
}

void LocalSearchTest::contactsCollapseAfterThree() {
    QFETCH(int, friends);
    m_session->createUser(kMe);
    for (int i = 0; i < friends; ++i) {
        m_session->befriend(kMe, QStringLiteral("ls_f%1").arg(i), QStringLiteral("kiwi %1").arg(i));
    }
    QVERIFY(m_session->signIn(kMe));
    for (int i = 0; i < friends; ++i) {
        QVERIFY(m_session->receiveTexts(QStringLiteral("ls_f%1").arg(i), {QStringLiteral("hi")},
                                        QStringLiteral("kiwi %1").arg(i)));
    }
    Screen screen = openScreen({}, friends);
    typeKeyword(screen, QStringLiteral("kiwi"));
    settle(screen);
    KIMUIKitSearchResultModel& rows = *screen.search->resultModel();
    QTRY_VERIFY(!shownRows(rows).isEmpty());
    QStringList shown = shownRows(rows);
    QCOMPARE(shown.first(), QStringLiteral("[联系人]"));
    // Only contact rows carry the nickname label, so the filter counts contacts without the header
    // or the link. Three show in both cases.
    QCOMPARE(shown.filter(QStringLiteral("昵称:")).size(), 3);
    if (friends == 3) {
        QVERIFY(!shown.contains(QStringLiteral("<全部联系人>")));
        return;
    }
    QCOMPARE(shown.last(), QStringLiteral("<全部联系人>"));
    const int more = rows.indexOfKey(QStringLiteral("contact:all"));
    KIMUIKitSearchResultView* view = screen.search->resultView();
    // rowRect() gives the place of the row in the viewport, so the click has to go to the viewport
    // and not to the view around it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->rowRect(more).center());
    // Read right after the click: the fourth friend was found already, so expanding needs neither
    // a search nor the clock.
    shown = shownRows(rows);
    QCOMPARE(shown.filter(QStringLiteral("昵称:")).size(), 4);
    QVERIFY(!shown.contains(QStringLiteral("<全部联系人>")));
    // A new keyword keeps the section expanded.
    QTest::keyClick(screen.field, Qt::Key_Backspace);
    // The keyword is now "kiw", which still matches all four friends. A section that collapsed
    // again would show only three.
    settle(screen);
    QTRY_COMPARE(shownRows(rows).filter(QStringLiteral("昵称:")).size(), 4);
}

void LocalSearchTest::historyItemsWithoutConversationStillCountForMore() {
    QVERIFY(m_session->signIn(kMe));
    for (int i = 0; i < 3; ++i) {
        QVERIFY(m_session->receiveTexts(QStringLiteral("ls_old%1").arg(i),
                                        {QStringLiteral("needle %1").arg(i)},
                                        QStringLiteral("Old %1").arg(i)));
    }
    Screen screen = openScreen({}, 3);
    // These come after the screen loaded its conversations: the screen does not know them.
    for (int i = 0; i < 5; ++i) {
        QVERIFY(m_session->receiveTexts(QStringLiteral("ls_new%1").arg(i),
                                        {QStringLiteral("needle new %1").arg(i)}));
    }
    typeKeyword(screen, QStringLiteral("needle"));
    settle(screen);
    KIMUIKitSearchResultModel& rows = *screen.search->resultModel();
    // Three known and five later conversations hold one match each, eight in total.
    QTRY_COMPARE(model().totalMsgCount(), 8);
    // The newest five conversations have no row, yet three more are to be had.
    QCOMPARE(model().msgResultList().size(), 5);
    // The header and the link stand alone. The link depends on the number of results found, not of
    // rows shown; otherwise the three older chats could never be reached.
    QCOMPARE(shownRows(rows),
             QStringList({QStringLiteral("[聊天记录]"), QStringLiteral("<更多聊天记录>")}));
    const int more = rows.indexOfKey(QStringLiteral("history:more"));
    KIMUIKitSearchResultView* view = screen.search->resultView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->rowRect(more).center());
    // The click fetches the remaining three results. Their conversations are known to the screen,
    // so they get rows, newest first.
    QTRY_COMPARE(model().msgResultList().size(), 8);
    QCOMPARE(shownRows(rows),
             QStringList({QStringLiteral("[聊天记录]"), QStringLiteral("Old 2 | 1条相关聊天记录"),
                          QStringLiteral("Old 1 | 1条相关聊天记录"),
                          QStringLiteral("Old 0 | 1条相关聊天记录")}));
}

void LocalSearchTest::historyRowOpensTheSearchInConversation() {
    QVERIFY(m_session->signIn(kMe));
    QVERIFY(m_session->receiveTexts(QStringLiteral("ls_bob"),
                                    {QStringLiteral("kiwi pie"), QStringLiteral("more kiwi")},
                                    QStringLiteral("Bob")));
    Screen screen = openScreen({}, 1);
    typeKeyword(screen, QStringLiteral(" kiwi"));
    settle(screen);
    KIMUIKitSearchResultModel& rows = *screen.search->resultModel();
    // Both messages match, yet they make one row for the conversation, with the number of hits in
    // its second line.
    QTRY_COMPARE(shownRows(rows), QStringList({QStringLiteral("[聊天记录]"),
                                               QStringLiteral("Bob | 2条相关聊天记录")}));
    KIMUIKitSearchResultView* view = screen.search->resultView();
    QTest::mouseClick(
        view->viewport(), Qt::LeftButton, {},
        view->rowRect(rows.indexOfKey(QStringLiteral("history:c2c_ls_bob"))).center());
    // At once, with the trimmed field text.
    QCOMPARE(m_entered.size(), 1);
    QCOMPARE(m_entered.first().first.conversationID, QStringLiteral("c2c_ls_bob"));
    QCOMPARE(m_entered.first().second, QStringLiteral("kiwi"));
}

void LocalSearchTest::everyCategoryDeselectedLeavesOnlyTheSelector() {
    m_session->createUser(kMe);
    m_session->befriend(kMe, QStringLiteral("ls_alice"), QStringLiteral("kiwi fan"));
    QVERIFY(m_session->signIn(kMe));
    QVERIFY(m_session->receiveTexts(QStringLiteral("ls_alice"), {QStringLiteral("kiwi")},
                                    QStringLiteral("kiwi fan")));
    Screen screen = openScreen({}, 1);
    KIMUIKitSearchIndicator* indicator = screen.search->indicator();
    // All three categories start selected, so one click on each turns it off.
    for (SearchType type : {SearchType::contact, SearchType::group, SearchType::history}) {
        QTest::mouseClick(indicator->toggle(type), Qt::LeftButton);
    }
    QCOMPARE(screen.search->searchTypes(), SearchTypeList{});
    typeKeyword(screen, QStringLiteral("kiwi"));
    settle(screen);
    // The search runs even with nothing selected: the hit is held in the model, and only the rows
    // are left out. The selector stays because there are no rows to take its place.
    QTRY_COMPARE(model().totalMsgCount(), 1);
    QCOMPARE(shownRows(*screen.search->resultModel()), QStringList());
    QVERIFY(indicator->isVisible());
    // Showing contacts again brings the friend back and hides the selector.
    QTest::mouseClick(indicator->toggle(SearchType::history), Qt::LeftButton);
    // Only the history toggle was switched back on, so the friend, also found by nickname, gets no
    // contact row. The rows come from the results already held, and the clock does not move.
    QCOMPARE(
        shownRows(*screen.search->resultModel()),
        QStringList({QStringLiteral("[聊天记录]"), QStringLiteral("kiwi fan | 1条相关聊天记录")}));
    QVERIFY(!indicator->isVisible());
}

void LocalSearchTest::tappingAContactUnfocusesFirstAndOpensLater() {
    m_session->createUser(kMe);
    m_session->befriend(kMe, QStringLiteral("ls_alice"), QStringLiteral("kiwi fan"));
    QVERIFY(m_session->signIn(kMe));
    QVERIFY(m_session->receiveTexts(QStringLiteral("ls_alice"), {QStringLiteral("hello")},
                                    QStringLiteral("kiwi fan")));
    Screen screen = openScreen({}, 1);
    // A widget reports focus only in the active window, so without this the focus checks below
    // could fail whatever the screen does.
    QApplication::setActiveWindow(screen.page.get());
    typeKeyword(screen, QStringLiteral("kiwi"));
    settle(screen);
    KIMUIKitSearchResultModel& rows = *screen.search->resultModel();
    QTRY_VERIFY(rows.indexOfKey(QStringLiteral("contact:ls_alice")) >= 0);
    screen.field->setFocus();
    QTRY_VERIFY(screen.field->hasFocus());
    KIMUIKitSearchResultView* view = screen.search->resultView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->rowRect(rows.indexOfKey(QStringLiteral("contact:ls_alice"))).center());
    // The focus must be gone as soon as the click returns, while the conversation opens only after
    // 100 ms on the manual clock: not at 99, but with the next one.
    QVERIFY(!screen.field->hasFocus());
    QVERIFY(m_opened.isEmpty());
    m_clock->advance(99);
    QVERIFY(m_opened.isEmpty());
    m_clock->advance(1);
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.first().first.conversationID, QStringLiteral("c2c_ls_alice"));
    // A contact opens the conversation as a whole, so no message comes with it.
    QVERIFY(!m_opened.first().second);
}

void LocalSearchTest::resultAreaTapReachesTheCallerUnlessEmbedded_data() {
    QTest::addColumn<bool>("embedded");
    QTest::newRow("page") << false;
    QTest::newRow("embedded") << true;
}

void LocalSearchTest::resultAreaTapReachesTheCallerUnlessEmbedded() {
    QFETCH(bool, embedded);
    QVERIFY(m_session->signIn(kMe));
    QVERIFY(m_session->receiveTexts(QStringLiteral("ls_bob"), {QStringLiteral("kiwi")},
                                    QStringLiteral("Bob")));
    KIMUIKitSearch::Options options;
    options.isEmbedded = embedded;
    // Set before openScreen(), since the options are handed over when the screen is built.
    options.onTapResultArea = [this]() { ++m_areaTaps; };
    Screen screen = openScreen(options, 1);
    typeKeyword(screen, QStringLiteral("kiwi"));
    settle(screen);
    KIMUIKitSearchResultModel& rows = *screen.search->resultModel();
    QTRY_VERIFY(rows.indexOfKey(QStringLiteral("history:c2c_ls_bob")) >= 0);
    KIMUIKitSearchResultView* view = screen.search->resultView();
    // Below the last row, and on the folder's header: no row takes these.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      QPoint(100, view->viewport()->height() - 5));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->rowRect(rows.indexOfKey(QStringLiteral("history:header"))).center());
    // A row takes its own tap.
    QTest::mouseClick(
        view->viewport(), Qt::LeftButton, {},
        view->rowRect(rows.indexOfKey(QStringLiteral("history:c2c_ls_bob"))).center());
    // The two clicks outside a result row count as area taps on a page and are dropped when
    // embedded. The third click never counts as one: in both cases it enters the conversation.
    QCOMPARE(m_areaTaps, embedded ? 0 : 2);
    QCOMPARE(m_entered.size(), 1);
}

void LocalSearchTest::encryptedTextIsFoundThroughTheIndexHook() {
    // Has to come before the peer sends, since both the encryption of the message and the
    // decryption in the hook rely on the key.
    KitFixture::useMessageKey();
    QVERIFY(m_session->signIn(kMe));
    const QString plain = QStringLiteral("meet me at the lighthouse");
    QVERIFY(
        m_session->receiveTexts(QStringLiteral("ls_spy"), {plain}, QStringLiteral("Spy"), true));
    // Stored as the service carries it: no plain word to find.
    await(model().searchMsgByKey(QStringLiteral("lighthouse"), true));
    QCOMPARE(model().totalMsgCount(), 0);

    // The application hands over its decryption; the texts held already are indexed again.
    KUISearchViewModel::setTextForIndex(&plainForIndex);
    await(model().searchMsgByKey(QStringLiteral("lighthouse"), true));
    QCOMPARE(model().totalMsgCount(), 1);
    QCOMPARE(model().msgResultList().first().conversationID, QStringLiteral("c2c_ls_spy"));
    // The hit is the message as stored: still encrypted.
    const ChatMessage hit = model().msgResultList().first().messageList.first();
    QVERIFY(MessageEncryption::isEncrypted(hit.textElem->text));

    // Texts arriving from now on, on the screen.
    Screen screen = openScreen({}, 1);
    QVERIFY(m_session->receiveTexts(QStringLiteral("ls_spy2"),
                                    {QStringLiteral("the lighthouse keeper waves")},
                                    QStringLiteral("Spy two"), true));
    // The screen keeps the conversations it loaded on opening, so the new peer is not among them
    // yet. initConversationMsg() loads them again; without it the second chat would be found but
    // have no row.
    QTRY_COMPARE(model().conversationList().size(), 1);
    model().initConversationMsg();
    QTRY_COMPARE(model().conversationList().size(), 2);
    typeKeyword(screen, QStringLiteral("lighthouse"));
    settle(screen);
    // The first text was indexed anew when the hook was set and the second on arrival, so both
    // ways into the index are covered here.
    QTRY_COMPARE(
        shownRows(*screen.search->resultModel()),
        QStringList({QStringLiteral("[聊天记录]"), QStringLiteral("Spy two | 1条相关聊天记录"),
                     QStringLiteral("Spy | 1条相关聊天记录")}));
    // A cipher word finds nothing any more.
    await(model().searchMsgByKey(hit.textElem->text.left(12), true));
    QCOMPARE(model().totalMsgCount(), 0);
}

void LocalSearchTest::desktopScreenshot() {
    m_session->createUser(kMe);
    for (int i = 0; i < 4; ++i) {
        m_session->befriend(kMe, QStringLiteral("ls_f%1").arg(i),
                            QStringLiteral("猕猴桃 kiwi %1").arg(i));
    }
    const QString group =
        m_session->createGroup(QStringLiteral("ls_owner"), QStringLiteral("kiwi 爱好者"), kMe);
    QVERIFY(m_session->signIn(kMe));
    for (int i = 0; i < 4; ++i) {
        QVERIFY(m_session->receiveTexts(QStringLiteral("ls_f%1").arg(i),
                                        {QStringLiteral("kiwi 今天很好吃 %1").arg(i)},
                                        QStringLiteral("猕猴桃 kiwi %1").arg(i)));
    }
    QVERIFY(m_session->receiveGroupText(QStringLiteral("ls_owner"), group,
                                        QStringLiteral("kiwi 群公告")));
    // Four friends and one group, each with a message, make five conversations.
    Screen screen = openScreen({}, 5);
    QVERIFY(saveTestScreenshot(screen.page.get(), QStringLiteral("search/local_search_empty")));
    typeKeyword(screen, QStringLiteral("kiwi"));
    settle(screen);
    QTRY_COMPARE(model().totalMsgCount(), 5);
    // The groups answer on their own, so the message count alone does not mean that their folder
    // is there for the picture.
    QTRY_VERIFY(shownRows(*screen.search->resultModel()).contains(QStringLiteral("[群聊]")));
    // Real time, not the manual clock: lets the event loop finish pending layout and painting
    // before the picture is taken.
    QTest::qWait(50);
    QVERIFY(saveTestScreenshot(screen.page.get(), QStringLiteral("search/local_search_results")));
}

LUMORA_TEST_MAIN(LocalSearchTest)
#include "tst_local_search.moc"
