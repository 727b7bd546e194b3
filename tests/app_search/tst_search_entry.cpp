// The search entry above the lists: the form chosen by the form factor, the narrow inline field
// and its reports, the search action of both forms (the caller's callback, else the search page
// focused by the "guidedPage" preference), a result opening its chat, and the wide entry's "+"
// menu with the pages its entries open.

#include "preferences.h"
#include "search_test_support.h"
#include "src/chat.h"
#include "src/contact/add_friend.h"
#include "src/contact/add_group.h"
#include "src/contact/create_group.h"
#include "src/contact/create_group_chat.h"
#include "src/korvane_page.h"
#include "src/multi_platform_widget/search_entry/search_entry.h"
#include "src/multi_platform_widget/search_entry/search_entry_narrow.h"
#include "src/multi_platform_widget/search_entry/search_entry_wide.h"
#include "src/navigator.h"
#include "src/search.h"
#include "test_main.h"
#include "ui/controller/kim_uikit_conversation_controller.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/widgets/column_menu.h"
#include "ui/widgets/drag_widget.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "ui/widgets/overlay_entry.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

// Lets PlusType be a column of the data-driven tests and be read back with QFETCH. It has to stand
// at global scope, ahead of the first use.
Q_DECLARE_METATYPE(PlusType)

namespace {

// Kept at file level because a Qt message handler is a plain function pointer and cannot carry
// state of its own.
QStringList g_capturedLogSearchEntry;
QtMessageHandler g_previousHandlerSearchEntry = nullptr;

// Passes each message on after noting it, so captured warnings still reach the test output.
void captureLogSearchEntry(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    g_capturedLogSearchEntry.append(message);
    if (g_previousHandlerSearchEntry) g_previousHandlerSearchEntry(type, context, message);
}

// A window whose home page holds one search entry.
struct EntryHost {
    std::unique_ptr<Navigator> navigator;
    // A child of the home page by Qt parenting, so it is not deleted by this struct.
    // disposeRemovesTheMenu deletes it early, which is allowed because a dying child leaves its
    // parent.
    SearchEntry* entry = nullptr;

    // Builds the entry at once, so the form factor has to be chosen with useFormFactor before a
    // host is made. The width should match that choice: the tests pair 400 with the phone and 1200
    // or 1280 with the desktop.
    EntryHost(SearchEntry::Options options, int width) : navigator(std::make_unique<Navigator>()) {
        navigator->resize(width, 800);
        auto* home = new QWidget;
        auto* column = new QVBoxLayout(home);
        column->setContentsMargins(0, 0, 0, 0);
        entry = new SearchEntry(std::move(options), home);
        column->addWidget(entry);
        // The stretch takes the spare height, so the entry sits at the top and the menu has room
        // below it.
        column->addStretch(1);
        navigator->push(home, QStringLiteral("/home"));
        navigator->show();
    }

    // Looks inside the KorvanePage that wraps the current page and gives its child if it is of the
    // wanted type. The result is null for the bare home widget and for another kind of page, so a
    // test can poll this until the expected page is on top.
    template <class Page>
    Page* top() const {
        auto* page = qobject_cast<KorvanePage*>(navigator->currentPage());
        return page ? qobject_cast<Page*>(page->child()) : nullptr;
    }
};

// Marks the data rows in which the guidedPage preference must stay unset, as the QString column
// needs some text for that case.
const QString kNoPreference = QStringLiteral("<absent>");

}  // namespace

// Each test, and each data row, starts as a desktop with no guidedPage preference. Tests of the
// narrow form therefore call useFormFactor(false) themselves, and do so before they build an
// entry.
class SearchEntryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void formFollowsTheFormFactor_data();
    void formFollowsTheFormFactor();
    void narrowFieldReportsTrimmedText_data();
    void narrowFieldReportsTrimmedText();
    void narrowClearButtonReportsEmptyTextOnce();
    void narrowReleasesOnlyTheFieldItMade_data();
    void narrowReleasesOnlyTheFieldItMade();
    void searchAction_data();
    void searchAction();
    void resultOpensItsChatAndReloadsTheListAfterIt();
    void menuEntriesPerPlusType_data();
    void menuEntriesPerPlusType();
    void plusTwiceOpensOneMenuBelowTheButton();
    void tapOutsideClosesTheMenu();
    void menuEntryOpensItsPageInAPopup_data();
    void menuEntryOpensItsPageInAPopup();
    void disposeRemovesTheMenu();

private:
    static SearchEntry::Options wideOptions(PlusType type);
    ResultRecorder m_recorder;
    // Conversations handed to onNavigateToChat. Emptied in init, so each data row counts from
    // zero.
    QList<ChatConversation> m_navigated;
};

void SearchEntryTest::init() {
    useFormFactor(true);
    m_recorder.results.clear();
    m_navigated.clear();
    Preferences::instance().remove(SearchEntry::kGuidedPageKey);
}

// The popup and the form factor are reached through static calls and outlive a test. Without this,
// a popup left by a failed test could be found by currentPopup in the next one.
void SearchEntryTest::cleanup() {
    KUIKitWidePopup::closeWidePopup();
    KUIKitScreenUtils::resetForTests();
}

SearchEntry::Options SearchEntryTest::wideOptions(PlusType type) {
    SearchEntry::Options options;
    options.plusType = type;
    return options;
}

void SearchEntryTest::formFollowsTheFormFactor_data() {
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<bool>("showField");
    QTest::newRow("desktop") << true << true;
    QTest::newRow("phone, inline field") << false << true;
    QTest::newRow("phone, search button") << false << false;
}

// Exactly one of the two forms exists, and the accessor of the other gives null. On a phone
// without the inline field a search button takes its place.
void SearchEntryTest::formFollowsTheFormFactor() {
    QFETCH(bool, desktop);
    QFETCH(bool, showField);
    useFormFactor(desktop);
    SearchEntry::Options options;
    options.isShowSearchField = showField;
    EntryHost host(options, desktop ? 1280 : 400);
    QCOMPARE(host.entry->wide() != nullptr, desktop);
    QCOMPARE(host.entry->narrow() != nullptr, !desktop);
    // Only the narrow inline form has a field; the desktop shows the pill whatever was asked.
    QCOMPARE(host.entry->searchField() != nullptr, !desktop && showField);
    if (!desktop && !showField) QVERIFY(host.entry->narrow()->searchButton());
}

// There is one report for each key press, with the text trimmed each time. Typing " ab " gives an
// empty text, "a", "ab" and "ab" again, so a report is sent even when the trimmed text has not
// changed.
void SearchEntryTest::narrowFieldReportsTrimmedText_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("reports");
    QTest::newRow("a word") << QStringLiteral("ab") << QStringList{"a", "ab"};
    QTest::newRow("blanks around") << QStringLiteral(" ab ") << QStringList{"", "a", "ab", "ab"};
    QTest::newRow("blanks only") << QStringLiteral("  ") << QStringList{"", ""};
}

void SearchEntryTest::narrowFieldReportsTrimmedText() {
    QFETCH(QString, typed);
    QFETCH(QStringList, reports);
    useFormFactor(false);
    // Declared before the host, so that it outlives the entry whose callback writes to it.
    QStringList seen;
    SearchEntry::Options options;
    options.isShowSearchField = true;
    options.onSearchChanged = [&seen](const QString& text) { seen.append(text); };
    EntryHost host(options, 400);
    QLineEdit* field = host.entry->searchField();
    QTest::keyClicks(field, typed);
    QCOMPARE(seen, reports);
    // The clear button follows the trimmed text, so a field with blanks alone does not show it.
    QCOMPARE(host.entry->narrow()->clearButton()->isVisible(), !typed.trimmed().isEmpty());
}

// Typing kiwi sends four reports, so the record is emptied before the click. Exactly one empty
// report may follow, which would fail if the button reported on its own in addition to the field's
// change of text.
void SearchEntryTest::narrowClearButtonReportsEmptyTextOnce() {
    useFormFactor(false);
    QStringList seen;
    SearchEntry::Options options;
    options.isShowSearchField = true;
    options.onSearchChanged = [&seen](const QString& text) { seen.append(text); };
    EntryHost host(options, 400);
    QTest::keyClicks(host.entry->searchField(), QStringLiteral("kiwi"));
    seen.clear();
    QToolButton* clear = host.entry->narrow()->clearButton();
    QVERIFY(clear->isVisible());
    QTest::mouseClick(clear, Qt::LeftButton);
    QCOMPARE(seen, QStringList{QString()});
    QCOMPARE(host.entry->searchField()->text(), QString());
    QVERIFY(!clear->isVisible());
}

void SearchEntryTest::narrowReleasesOnlyTheFieldItMade_data() {
    QTest::addColumn<bool>("callerField");
    QTest::newRow("the caller's field") << true;
    QTest::newRow("its own field") << false;
}

// A field passed in as searchController stays the caller's and must survive the entry, while a
// field the entry made itself must go with it. QPointer becomes null when its object is destroyed,
// so it can still be asked after the reset.
void SearchEntryTest::narrowReleasesOnlyTheFieldItMade() {
    QFETCH(bool, callerField);
    useFormFactor(false);
    // Made in both rows but handed over only in the first; in the second it serves as a field that
    // the entry must not be using.
    auto own = std::make_unique<QLineEdit>();
    SearchEntry::Options options;
    options.isShowSearchField = true;
    if (callerField) options.searchController = own.get();
    // Built without a host, so that the reset below destroys the entry and nothing else.
    auto entry = std::make_unique<SearchEntry>(options);
    QPointer<QLineEdit> field = entry->searchField();
    QVERIFY(field);
    QCOMPARE(field.data() == own.get(), callerField);
    QCOMPARE(entry->narrow()->ownsSearchField(), !callerField);
    entry.reset();
    QCOMPARE(!field.isNull(), callerField);
}

// Crosses both forms with four cases, which makes eight rows. A callback replaces the search page
// altogether; without one, the page takes the focus only if the stored list has an item "search",
// so "chat,search" gives focus while "chat" or no preference does not.
void SearchEntryTest::searchAction_data() {
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<bool>("withCallback");
    QTest::addColumn<QString>("guided");  // comma-separated; kNoPreference: absent
    QTest::addColumn<bool>("focused");
    for (const bool desktop : {true, false}) {
        const char* form = desktop ? "wide" : "narrow";
        QTest::addRow("%s, callback", form) << desktop << true << kNoPreference << false;
        QTest::addRow("%s, no guidedPage", form) << desktop << false << kNoPreference << false;
        QTest::addRow("%s, search guided", form)
            << desktop << false << QStringLiteral("chat,search") << true;
        QTest::addRow("%s, other guides", form)
            << desktop << false << QStringLiteral("chat") << false;
    }
}

void SearchEntryTest::searchAction() {
    QFETCH(bool, desktop);
    QFETCH(bool, withCallback);
    QFETCH(QString, guided);
    QFETCH(bool, focused);
    useFormFactor(desktop);
    // The preference has to be in place before the click, because the search page's autoFocus
    // depends on it. The comma-separated text becomes a list here: "chat,search" is stored as two
    // items.
    if (guided != kNoPreference) {
        Preferences::instance().setStringList(SearchEntry::kGuidedPageKey, guided.split(','));
    }
    int clicks = 0;
    SearchEntry::Options options;
    if (withCallback) options.onClickSearch = [&clicks]() { ++clicks; };
    EntryHost host(options, desktop ? 1280 : 400);
    QWidget* target =
        desktop ? host.entry->wide()->searchPill() : static_cast<QWidget*>(host.entry->narrow());
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());

    QCOMPARE(clicks, withCallback ? 1 : 0);
    // The home page alone is depth 1. The callback leaves it at that, and the search page raises
    // it to 2.
    QCOMPARE(host.navigator->depth(), withCallback ? 1 : 2);
    if (withCallback) return;
    Search* search = host.top<Search>();
    QVERIFY(search);
    QVERIFY(!search->options().conversation);
    QCOMPARE(search->options().autoFocus, focused);
    QCOMPARE(qobject_cast<KorvanePage*>(host.navigator->currentPage())->name(),
             QStringLiteral("search"));
}

// Walks from home to search to chat, which are depths 1, 2 and 3. The chosen conversation carries
// only the id c2c_bob and its type, so the userID bob seen in the chat must have been worked out
// on the way. The message m3 becomes the one the chat has to find. Closing the chat leads back to
// the search page and causes a single reload.
void SearchEntryTest::resultOpensItsChatAndReloadsTheListAfterIt() {
    // Declared before the host because the entry is given its address and must not outlive it.
    KIMUIKitConversationController controller;
    SearchEntry::Options options;
    options.controller = &controller;
    EntryHost host(options, 1280);
    QTest::mouseClick(host.entry->wide()->searchPill(), Qt::LeftButton);
    Search* search = host.top<Search>();
    QVERIFY(search);

    // The capture begins empty, after the search page is up, so that only messages from opening
    // and closing the chat are counted.
    g_capturedLogSearchEntry.clear();
    g_previousHandlerSearchEntry = qInstallMessageHandler(captureLogSearchEntry);
    search->choose(conversationOf(QStringLiteral("c2c_bob"), 1), messageOf(QStringLiteral("m3")));
    QTRY_VERIFY(host.top<Chat>());
    Chat* chat = host.top<Chat>();
    QCOMPARE(chat->options().conversation.userID, std::optional<QString>(QStringLiteral("bob")));
    QVERIFY(chat->options().initFindingMsg);
    QCOMPARE(chat->options().initFindingMsg->msgID, QStringLiteral("m3"));
    QCOMPARE(host.navigator->depth(), 3);
    // The list reloads only once the chat is closed (the controller has no list here, so the
    // reload shows as its warning).
    const auto reloads = []() {
        return g_capturedLogSearchEntry.filter(QStringLiteral("reloadData")).size();
    };
    QCOMPARE(reloads(), 0);
    host.navigator->pop();
    QTRY_COMPARE(reloads(), 1);
    qInstallMessageHandler(g_previousHandlerSearchEntry);
    QCOMPARE(host.navigator->depth(), 2);
}

void SearchEntryTest::menuEntriesPerPlusType_data() {
    QTest::addColumn<PlusType>("type");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("add") << PlusType::add << QStringList{"addFriend", "addGroup"}
                         << QStringList{"添加好友", "添加群聊"};
    QTest::newRow("create") << PlusType::create << QStringList{"createConv", "createGroup"}
                            << QStringList{"发起会话", "创建群聊"};
}

// Checks the table of entries first, where the order counts because whole lists are compared, and
// then the menu on screen, where only the number of rows is compared. Each asset path must lead to
// an existing file.
void SearchEntryTest::menuEntriesPerPlusType() {
    QFETCH(PlusType, type);
    QFETCH(QStringList, ids);
    QFETCH(QStringList, labels);
    QStringList shownIds;
    QStringList shownLabels;
    for (const SearchEntryWide::MenuEntry& entry : SearchEntryWide::menuEntries(type)) {
        shownIds << entry.id;
        shownLabels << entry.label;
        QVERIFY2(QFile::exists(entry.asset), qPrintable(entry.asset));
    }
    QCOMPARE(shownIds, ids);
    QCOMPARE(shownLabels, labels);

    EntryHost host(wideOptions(type), 1280);
    host.entry->wide()->plusButton()->click();
    KUIKitOverlayEntry* menu = host.entry->wide()->menu();
    QVERIFY(menu);
    auto* column = menu->findChild<KUIKitColumnMenu*>();
    QVERIFY(column);
    QCOMPARE(column->rows().size(), ids.size());
}

// The second click must leave the first menu in place: the same object, and only one overlay entry
// under the navigator.
void SearchEntryTest::plusTwiceOpensOneMenuBelowTheButton() {
    EntryHost host(wideOptions(PlusType::create), 1280);
    SearchEntryWide* wide = host.entry->wide();
    wide->plusButton()->click();
    QPointer<KUIKitOverlayEntry> first = wide->menu();
    QVERIFY(first);
    wide->plusButton()->click();
    QCOMPARE(wide->menu(), first.data());
    QCOMPARE(host.navigator->findChildren<KUIKitOverlayEntry*>().size(), 1);

    auto* area = qobject_cast<KUIKitDragArea*>(first->content());
    QVERIFY(area);
    QToolButton* plus = wide->plusButton();
    // The expected spot is 10 pixels below the button's lower left corner. It is mapped from the
    // button into the navigator's coordinates, which the area's position uses.
    QCOMPARE(area->position(), plus->mapTo(host.navigator.get(), QPoint(0, plus->height() + 10)));
}

void SearchEntryTest::tapOutsideClosesTheMenu() {
    EntryHost host(wideOptions(PlusType::add), 1280);
    SearchEntryWide* wide = host.entry->wide();
    wide->plusButton()->click();
    QPointer<KUIKitOverlayEntry> menu = wide->menu();
    QVERIFY(menu);
    auto* area = qobject_cast<KUIKitDragArea*>(menu->content());
    // The area is clicked directly at a point low in the 1280 by 800 window, far below a menu of
    // two rows, so the click counts as one outside the menu.
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(1000, 700));
    // A closed menu may already be deleted, which turns the QPointer null, or be marked as removed
    // and still exist. Either state counts as closed, so the pointer is tested before isRemoved is
    // called.
    QTRY_VERIFY(!menu || menu->isRemoved());
    QVERIFY(!wide->menu() || wide->menu()->isRemoved());
    // A new tap opens it again.
    wide->plusButton()->click();
    QVERIFY(wide->menu() && !wide->menu()->isRemoved());
}

void SearchEntryTest::menuEntryOpensItsPageInAPopup_data() {
    QTest::addColumn<PlusType>("type");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("title");
    QTest::addColumn<double>("heightFactor");
    // The group-creation page is still a stand-in that names itself.
    QTest::addColumn<bool>("placeholder");
    // The titles are those of the popup's bar and need not match the menu's labels: the entry
    // labelled 发起会话 opens a popup titled 选择好友.
    QTest::newRow("addFriend") << PlusType::add << 0 << QStringLiteral("添加好友") << 0.4 << false;
    QTest::newRow("addGroup") << PlusType::add << 1 << QStringLiteral("添加群聊") << 0.4 << false;
    QTest::newRow("createConv") << PlusType::create << 0 << QStringLiteral("选择好友") << 0.4
                                << false;
    QTest::newRow("createGroup") << PlusType::create << 1 << QStringLiteral("创建群聊") << 0.5
                                 << true;
}

// Follows one menu entry to its end: the plus button opens the menu, the entry closes it and opens
// a popup, and the page's callback closes the popup and hands the conversation to
// onNavigateToChat. The callback is taken from the page's options and called directly, so the
// page's own form plays no part.
void SearchEntryTest::menuEntryOpensItsPageInAPopup() {
    QFETCH(PlusType, type);
    QFETCH(int, row);
    QFETCH(QString, title);
    QFETCH(double, heightFactor);
    QFETCH(bool, placeholder);
    SearchEntry::Options options = wideOptions(type);
    options.onNavigateToChat = [this](const ChatConversation& c) { m_navigated.append(c); };
    const int width = 1200;
    EntryHost host(options, width);
    SearchEntryWide* wide = host.entry->wide();
    wide->plusButton()->click();
    QPointer<KUIKitOverlayEntry> menu = wide->menu();
    auto* column = menu->findChild<KUIKitColumnMenu*>();
    // rows() follows the order of the menu entries, so the row number from the data picks the
    // entry.
    auto* button = qobject_cast<QAbstractButton*>(column->rows().at(row));
    QVERIFY(button);
    button->click();
    QTRY_VERIFY(!menu || menu->isRemoved());

    QWidget* popup = KUIKitWidePopup::currentPopup();
    QVERIFY(popup);
    auto* titleLabel = popup->findChild<QLabel*>(QStringLiteral("kuiKitPopupTitle"));
    QVERIFY(titleLabel);
    QCOMPARE(titleLabel->text(), title);
    // The popup's bar carries the title; the page inside repeats it nowhere.
    int titles = 0;
    for (const QLabel* label : popup->findChildren<QLabel*>()) {
        // Labels hidden inside the popup do not count, as only a title that can be seen twice
        // would be a repeat.
        if (label->text() == title && label->isVisibleTo(popup)) ++titles;
    }
    if (!placeholder) QCOMPARE(titles, 1);
    // Setting LUMORA_SCREENSHOT_DIR saves one picture for each data row, named after its tag, for
    // example plus_popup_addFriend.png. Without the variable nothing is written.
    if (const QString shots = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR"); !shots.isEmpty()) {
        QDir().mkpath(shots);
        QVERIFY(popup->grab().save(shots + QStringLiteral("/plus_popup_") +
                                   QString::fromLatin1(QTest::currentDataTag()) +
                                   QStringLiteral(".png")));
    }
    auto* box = popup->findChild<QWidget*>(QStringLiteral("kuiKitPopupBox"));
    // Both sides come from the window's width, even the height. At 1200 the box is 360 wide, and
    // 480 high for the factor 0.4 or 600 high for 0.5.
    QCOMPARE(box->size(), QSize(int(width * 0.3), int(width * heightFactor)));

    // The page's open-chat or result callback closes the popup and opens the chat.
    std::function<void(const ChatConversation&)> report;
    std::function<void()> close;
    // The page is recognised by its type, since each kind keeps its callback under its own option.
    // The wrapper around onResult brings the last one to the same form as the others. If none of
    // the types matches, report stays empty and the check after the chain fails.
    if (auto* page = popup->findChild<AddFriend*>()) {
        QVERIFY(page->options().showUserID);
        report = page->options().onOpenChat;
        close = page->options().onClose;
    } else if (auto* page = popup->findChild<AddGroup*>()) {
        report = page->options().onOpenChat;
        close = page->options().onClose;
    } else if (auto* page = popup->findChild<CreateGroup*>()) {
        QCOMPARE(page->options().convType, GroupTypeForUIKit::single);
        report = page->options().onCreated;
    } else if (auto* page = popup->findChild<CreateGroupChat*>()) {
        const auto onResult = page->options().onResult;
        report = [onResult](const ChatConversation& c) { onResult(c); };
    }
    QVERIFY(report);
    // The two add pages get a close callback; for the create pages it stays empty.
    QCOMPARE(bool(close), type == PlusType::add);
    // report is a copy of the page's callback, so it stays valid although calling it closes the
    // popup that holds the page.
    report(conversationOf(QStringLiteral("c2c_new"), 1));
    QCOMPARE(m_navigated.size(), 1);
    QCOMPARE(m_navigated.first().conversationID, QStringLiteral("c2c_new"));
    // The conversation is expected as soon as the call returns, while the popup may need the event
    // loop to go away and is therefore awaited.
    QTRY_VERIFY(!KUIKitWidePopup::currentPopup());
    QVERIFY(!KUIKitWidePopup::isShowing());
}

// The navigator stays alive, so the menu cannot vanish along with the window; deleting the entry
// alone has to remove it.
void SearchEntryTest::disposeRemovesTheMenu() {
    EntryHost host(wideOptions(PlusType::add), 1280);
    host.entry->wide()->plusButton()->click();
    QPointer<KUIKitOverlayEntry> menu = host.entry->wide()->menu();
    QVERIFY(menu);
    delete host.entry;
    QTRY_VERIFY(!menu || menu->isRemoved());
}

LUMORA_TEST_MAIN(SearchEntryTest)
#include "tst_search_entry.moc"
