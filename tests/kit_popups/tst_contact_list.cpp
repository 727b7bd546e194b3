// The contact picker list: pinyin section letters, sorting, the sectioned list with its index
// bar and pinned header, top entries, the picker's selection rules and the desktop look.

#include "business_logic/kui_friendship_view_model.h"
#include "data_services/service_locator.h"
#include "popup_test_window.h"
#include "test_main.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/widgets/az_index_bar.h"
#include "ui/widgets/az_list_model.h"
#include "ui/widgets/az_list_view_container.h"
#include "ui/widgets/check_box_button.h"
#include "ui/widgets/contact_list.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// Tests ContactList together with its list container, model and index bar, and CheckBoxButton on
// its own. A list works out letters and order after its construction, so a test places it in the
// window, waits until isProcessing() is false and then reads the rows from the container's model.
// The window has to be prepared before a list is created, because its width decides between phone
// (400 px) and desktop (1200 px). Small helpers reduce entries to tags, keys or IDs for comparison
// and send clicks to the viewport. A friend built here without a nick leaves it unset, and the
// list then goes by the user ID.
FriendInfo friendOf(const QString& userID, const QString& nick = {}, const QString& remark = {}) {
    FriendInfo info;
    info.userID = userID;
    info.friendRemark = remark;
    info.userProfile.userID = userID;
    if (!nick.isEmpty()) info.userProfile.nickName = nick;
    return info;
}

// Takes the ID first, while TopListItem starts with the name, so the two are swapped on the way.
// Without onTap the entry carries an empty function.
TopListItem topItem(const QString& id, const QString& name, std::function<void()> onTap = {}) {
    QPixmap icon(40, 40);
    icon.fill(QColor(80, 160, 240));
    return TopListItem{name, id, QIcon(icon), std::move(onTap)};
}

// One tag per row, in row order and with repeats, so a comparison shows both the sections and
// their lengths.
QStringList tagsOf(const QList<ISuspensionBeanImpl>& entries) {
    QStringList tags;
    for (const ISuspensionBeanImpl& e : entries) tags.append(e.tag);
    return tags;
}

// The key is the user ID for a friend and the item's own ID for a top entry, so one list of
// strings can check the order of both kinds.
QStringList keysOf(const QList<ISuspensionBeanImpl>& entries) {
    QStringList keys;
    for (const ISuspensionBeanImpl& e : entries) keys.append(suspensionKey(e));
    return keys;
}

// Keeps the given order, so the checks of a selection also cover the order in which it is
// reported.
QStringList idsOf(const QList<FriendInfo>& friends) {
    QStringList ids;
    for (const FriendInfo& f : friends) ids.append(f.userID);
    return ids;
}

// Taps the item of an entry of the list, the way the pointer would.
void tapEntry(AZListViewContainer* container, int index, QPoint inItem = QPoint(-1, -1)) {
    // A row outside the visible part has no position that a click on the viewport could hit, so it
    // is brought into view before its rectangle is read.
    container->view()->scrollTo(container->model()->index(index));
    const QRect item = container->itemRect(index);
    // The offset counts from the item's top left corner, and (-1, -1) asks for the centre. The
    // rectangle leaves out the section header above the item.
    const QPoint pos = inItem == QPoint(-1, -1) ? item.center() : item.topLeft() + inItem;
    QTest::mouseClick(container->view()->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
}

// Sorting and top entries move the rows, so a test finds a friend by key rather than by a fixed
// number. An unknown key gives -1, which the callers pass on unchecked: ask only for keys that are
// in the list.
int rowOfKey(AZListViewContainer* container, const QString& key) {
    for (int row = 0; row < container->model()->rowCount(); ++row) {
        if (suspensionKey(container->model()->entryAt(row)) == key) return row;
    }
    return -1;
}

}  // namespace

class TestContactList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void pinyinTags_data();
    void pinyinTags();
    void sortOrder();
    void sectionsAndTopEntries();
    void emptyListShowsTopRowsAndTheEmptyView();
    void limitOfOneReplacesThePick();
    void withoutLimitEveryoneCanBePicked();
    void tapOutsidePickerReportsTheFriend();
    void desktopHasNoIndexBarAndMarksTheChosenFriend();
    void phoneIndexBarJumpsToTheLetter();
    void pinnedHeaderFollowsTheScroll();
    void hostTopRowsAndDefaultOnes();
    void aNewerFriendListWins();
    void checkBoxButton();

private:
    // A shown window that has decided the form factor before any list asks for it.
    std::unique_ptr<QWidget> prepareWindow(int width, int height);
    // Makes `content` fill the window and hands its ownership to it.
    void place(QWidget* content);
    // Owns the list under test through the widget tree, so dropping the window also deletes the
    // list.
    std::unique_ptr<QWidget> m_window;
};

// The tests switch between phone and desktop widths, so a form factor left from the test before
// must not remain.
void TestContactList::init() {
    KUIKitScreenUtils::resetForTests();
    setupServiceLocator();
}

// The window goes first, and the list with it, while the services it may use still exist.
void TestContactList::cleanup() {
    m_window.reset();
    resetServiceLocator();
    KUIKitScreenUtils::resetForTests();
}

std::unique_ptr<QWidget> TestContactList::prepareWindow(int width, int height) {
    auto window = makeTestWindow(width, height);
    // Called for its effect alone, the answer is not needed here.
    KUIKitScreenUtils::getFormFactor(window.get());
    return window;
}

// To be called once per test: a widget can have only one layout, and each call creates a new one.
// The zero margins let tests count positions from the window's edge.
void TestContactList::place(QWidget* content) {
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(m_window.get());
    layout->addWidget(content);
    // setParent() hides a widget, even under a visible window, so it is shown explicitly before
    // the events run.
    content->show();
    QCoreApplication::processEvents();
}

// Only the start of the name counts: "1号" and the name that begins with an emoji get "#", although
// letters could be found for what follows. The first character of "重庆" is read with Z on its own
// but with C in this word, so the tag needs the reading of the word. An empty name has a tag too,
// otherwise it would belong to no section.
void TestContactList::pinyinTags_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tag");
    QTest::newRow("chinese Z") << QStringLiteral("张三") << QStringLiteral("Z");
    QTest::newRow("traditional") << QStringLiteral("張三") << QStringLiteral("Z");
    QTest::newRow("word with a known reading") << QStringLiteral("重庆") << QStringLiteral("C");
    QTest::newRow("latin lower") << QStringLiteral("alice") << QStringLiteral("A");
    QTest::newRow("latin upper") << QStringLiteral("Alice") << QStringLiteral("A");
    QTest::newRow("accented latin") << QStringLiteral("Émile") << QStringLiteral("E");
    QTest::newRow("digit") << QStringLiteral("1号") << QStringLiteral("#");
    QTest::newRow("emoji") << QStringLiteral("😀小明") << QStringLiteral("#");
    QTest::newRow("symbol") << QStringLiteral("@work") << QStringLiteral("#");
    QTest::newRow("empty") << QString() << QStringLiteral("#");
}

void TestContactList::pinyinTags() {
    QFETCH(QString, name);
    QFETCH(QString, tag);
    // A list of one name must give a list of exactly one tag, so that tags can be matched to
    // friends by position.
    QCOMPARE(ContactList::generatePinyinTags({name}), QStringList{tag});
}

// The tags come mixed up and A and Z appear twice, which makes the order inside a tag visible. By
// character code "#" (35) would come before "@" (64) and "A" (65), so its place at the end has to
// be a rule of the sort.
void TestContactList::sortOrder() {
    QList<ISuspensionBeanImpl> entries;
    const QList<std::pair<QString, QString>> input = {
        {QStringLiteral("#"), QStringLiteral("digit")},
        {QStringLiteral("Z"), QStringLiteral("z1")},
        {QStringLiteral("A"), QStringLiteral("a1")},
        {QStringLiteral("@"), QStringLiteral("top")},
        {QStringLiteral("Z"), QStringLiteral("z2")},
        {QStringLiteral("A"), QStringLiteral("a2")}};
    for (const auto& [tag, id] : input) {
        ISuspensionBeanImpl entry;
        entry.tag = tag;
        // The ID serves as a label that travels with the entry, so keysOf() can tell a1 from a2
        // after sorting.
        entry.data = friendOf(id);
        entries.append(entry);
    }
    ContactList::sortEntries(entries);
    // Top first, "#" after "Z", a tag keeps the order its entries came in.
    QCOMPARE(keysOf(entries),
             (QStringList{QStringLiteral("top"), QStringLiteral("a1"), QStringLiteral("a2"),
                          QStringLiteral("z1"), QStringLiteral("z2"), QStringLiteral("digit")}));
}

// The names give Z, "#", B and Z. Behind the two top entries the order is therefore u3, u1, u4,
// u2, where u1 stays before u4 because both have Z and u1 came first.
void TestContactList::sectionsAndTopEntries() {
    ContactListOptions options;
    options.topItems = {topItem(QStringLiteral("newContact"), QStringLiteral("新的联系人")),
                        topItem(QStringLiteral("groupList"), QStringLiteral("我的群聊"))};
    m_window = prepareWindow(400, 800);
    auto* list = new ContactList({friendOf(QStringLiteral("u1"), QStringLiteral("张三")),
                                  friendOf(QStringLiteral("u2"), QStringLiteral("9号")),
                                  friendOf(QStringLiteral("u3"), QStringLiteral("bob")),
                                  friendOf(QStringLiteral("u4"), QStringLiteral("赵六"))},
                                 options);
    place(list);
    QTRY_VERIFY(!list->isProcessing());
    AZListViewContainer* container = list->listContainer();
    // Watches the model for breaches of the item model rules for as long as it lives, and reports
    // them as test failures.
    QAbstractItemModelTester tester(container->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);

    const QList<ISuspensionBeanImpl>& shown = container->model()->entries();
    QCOMPARE(tagsOf(shown),
             (QStringList{QStringLiteral("@"), QStringLiteral("@"), QStringLiteral("B"),
                          QStringLiteral("Z"), QStringLiteral("Z"), QStringLiteral("#")}));
    QCOMPARE(keysOf(shown), (QStringList{QStringLiteral("newContact"), QStringLiteral("groupList"),
                                         QStringLiteral("u3"), QStringLiteral("u1"),
                                         QStringLiteral("u4"), QStringLiteral("u2")}));
    QList<bool> openers;
    // The flag is true on the first row of each tag: rows 0, 2, 3 and 5. Row 1 continues "@" and
    // row 4 continues Z.
    for (const ISuspensionBeanImpl& e : shown) openers.append(e.showSectionHeader);
    QCOMPARE(openers, (QList<bool>{true, false, true, true, false, true}));
    // Top entries open a section but draw no header; the others a 40 px bar.
    QCOMPARE(container->headerOf(0).height, 0);
    QCOMPARE(container->headerOf(2).height, 40);
    QCOMPARE(container->headerOf(4).height, 0);
    // The letters come from the friends' sections only. The "@" of the top entries has no place in
    // the bar.
    QCOMPARE(container->indexLetters(),
             (QStringList{QStringLiteral("B"), QStringLiteral("Z"), QStringLiteral("#")}));
    // Asked without a role, the model answers with the display name.
    QCOMPARE(container->model()->data(container->model()->index(3)).toString(),
             QStringLiteral("张三"));
    saveTestScreenshot(m_window.get(), QStringLiteral("contact_list_phone"));
}

// Without friends the list shrinks to its top rows, and the host's empty view takes the space
// below. Once friends arrive, the two have to change places.
void TestContactList::emptyListShowsTopRowsAndTheEmptyView() {
    ContactListOptions options;
    options.topItems = {topItem(QStringLiteral("newContact"), QStringLiteral("新的联系人"))};
    options.emptyViewBuilder = []() {
        auto* empty = new QLabel(QStringLiteral("暂无联系人"));
        // The name is the only way back to this label, since the list calls the builder itself.
        empty->setObjectName(QStringLiteral("emptyView"));
        return empty;
    };
    m_window = prepareWindow(1200, 800);
    auto* list = new ContactList({}, options);
    place(list);
    // There is no wait for processing here: with no friends to sort, the layout must be right as
    // soon as the list has been placed.
    auto* empty = m_window->findChild<QLabel*>(QStringLiteral("emptyView"));
    QVERIFY(empty && empty->isVisible());
    AZListViewContainer* container = list->listContainer();
    QCOMPARE(container->model()->rowCount(), 1);
    QCOMPARE(container->height(), ContactList::kDesktopRowHeight);
    QCOMPARE(empty->y(), container->height());
    // One row is used of the window's 800 px, so the empty view must get well over 600 of them.
    QVERIFY(empty->height() > 600);

    // Friends arrive: the list fills the space and the empty view goes.
    list->setFriendList({friendOf(QStringLiteral("u1"), QStringLiteral("alice"))});
    QTRY_VERIFY(!list->isProcessing());
    QCoreApplication::processEvents();
    // The pointer from before is used again, so this check relies on the view being hidden rather
    // than deleted.
    QVERIFY(!empty->isVisible());
    QCOMPARE(container->model()->rowCount(), 2);
    // The new height comes from a later layout pass, so it is waited for.
    QTRY_VERIFY(container->height() > 600);
}

// With a limit of one, a second pick replaces the first instead of being refused. The recorded
// changes are exactly [a] and then [b]: one report per tap, with no empty selection in between.
void TestContactList::limitOfOneReplacesThePick() {
    QList<QStringList> changes;
    ContactListOptions options;
    options.canSelectMember = true;
    options.maxSelectNum = 1;
    // Copies the IDs of each report, so the intermediate states can be checked after both taps.
    options.onSelectedMemberChange = [&changes](const QList<FriendInfo>& picked) {
        changes.append(idsOf(picked));
    };
    m_window = prepareWindow(1200, 800);
    auto* list = new ContactList({friendOf(QStringLiteral("a"), QStringLiteral("amy")),
                                  friendOf(QStringLiteral("b"), QStringLiteral("ben"))},
                                 options);
    place(list);
    QTRY_VERIFY(!list->isProcessing());
    AZListViewContainer* container = list->listContainer();
    // The check box (at the row's start) and the row itself follow the same rule.
    tapEntry(container, rowOfKey(container, QStringLiteral("a")), QPoint(27, 25));
    // A tap in the middle of the row, away from the check box.
    tapEntry(container, rowOfKey(container, QStringLiteral("b")));
    QCOMPARE(changes, (QList<QStringList>{{QStringLiteral("a")}, {QStringLiteral("b")}}));
    QCOMPARE(idsOf(list->selectedFriends()), QStringList{QStringLiteral("b")});
    saveTestScreenshot(m_window.get(), QStringLiteral("contact_list_picker_desktop"));
}

// maxSelectNum is left unset, so five taps must pick five friends. If an unset limit were read as
// 0 or 1, the count would stop early.
void TestContactList::withoutLimitEveryoneCanBePicked() {
    ContactListOptions options;
    options.canSelectMember = true;
    QList<FriendInfo> friends;
    // Without nicks the IDs u0 to u4 serve as names and all fall under U, so the five rows form
    // one section.
    for (int i = 0; i < 5; ++i) friends.append(friendOf(QStringLiteral("u%1").arg(i)));
    m_window = prepareWindow(1200, 800);
    auto* list = new ContactList(friends, options);
    place(list);
    QTRY_VERIFY(!list->isProcessing());
    AZListViewContainer* container = list->listContainer();
    for (int row = 0; row < 5; ++row) tapEntry(container, row);
    QCOMPARE(list->selectedFriends().size(), 5);
    // A second tap on a picked row takes the pick back: 5 - 1 = 4, and the friend now absent must
    // be the one of row 2.
    tapEntry(container, 2);
    QCOMPARE(list->selectedFriends().size(), 4);
    QVERIFY(
        !idsOf(list->selectedFriends()).contains(suspensionKey(container->model()->entryAt(2))));
}

// canSelectMember is not set, so a tap is reported through onTapMemberItem and must leave the
// selection empty.
void TestContactList::tapOutsidePickerReportsTheFriend() {
    QStringList tapped;
    ContactListOptions options;
    options.onTapMemberItem = [&tapped](const FriendInfo& f) { tapped.append(f.userID); };
    m_window = prepareWindow(1200, 800);
    auto* list =
        new ContactList({friendOf(QStringLiteral("u1"), QStringLiteral("alice"))}, options);
    place(list);
    QTRY_VERIFY(!list->isProcessing());
    tapEntry(list->listContainer(), 0);
    QCOMPARE(tapped, QStringList{QStringLiteral("u1")});
    QVERIFY(list->selectedFriends().isEmpty());
    // A tap on the section header is no tap on the friend.
    const QRect item = list->listContainer()->itemRect(0);
    // The header is a bar of 40 px right above the item, so a point 20 px above the item's top
    // lies in its middle.
    QTest::mouseClick(list->listContainer()->view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(item.center().x(), item.top() - 20));
    QCOMPARE(tapped.size(), 1);
}

// The chosen friend is known only by ID. The row has to be coloured after sorting has decided
// where it stands.
void TestContactList::desktopHasNoIndexBarAndMarksTheChosenFriend() {
    ContactListOptions options;
    options.selectedUserID = QStringLiteral("u2");
    // Gives the other rows a known colour, so the pixel check can tell them from the chosen one.
    options.backgroundColor = QColor(Qt::white);
    m_window = prepareWindow(1200, 800);
    auto* list = new ContactList({friendOf(QStringLiteral("u1"), QStringLiteral("alice")),
                                  friendOf(QStringLiteral("u2"), QStringLiteral("bob"))},
                                 options);
    place(list);
    QTRY_VERIFY(!list->isProcessing());
    AZListViewContainer* container = list->listContainer();
    QVERIFY(!container->isIndexBarShown());
    // The bar is expected to exist even on the desktop, merely hidden, so findChild() must return
    // a widget here.
    QVERIFY(!m_window->findChild<AZIndexBar*>()->isVisible());
    // The pointer away from the rows, so that no hover shade lies over them.
    QTest::mouseMove(container->view()->viewport(), QPoint(10, 700));
    // Lets the row under the old pointer position repaint before the picture is taken.
    QCoreApplication::processEvents();
    const QImage shot = container->view()->viewport()->grab().toImage();
    const QRect chosen = container->itemRect(rowOfKey(container, QStringLiteral("u2")));
    const QRect other = container->itemRect(rowOfKey(container, QStringLiteral("u1")));
    // A theme without this colour gives an invalid one, which matches no pixel, so the comparison
    // fails instead of the access.
    const QColor chooseColour =
        KUITheme::defaultTheme().conversationItemChooseBgColor.value_or(QColor());
    // Read 4 px from the right edge at half height, away from the picture and the short name at
    // the row's start.
    QCOMPARE(shot.pixelColor(chosen.right() - 4, chosen.center().y()), chooseColour);
    QCOMPARE(shot.pixelColor(other.right() - 4, other.center().y()), QColor(Qt::white));
    QCOMPARE(chosen.height(), ContactList::kDesktopRowHeight);
    saveTestScreenshot(m_window.get(), QStringLiteral("contact_list_desktop"));
}

// Thirty rows under A push the first Z out of view, and twenty rows under Z leave enough below it.
// With only a few, the list would reach its end before that row could rise to the top.
void TestContactList::phoneIndexBarJumpsToTheLetter() {
    QList<FriendInfo> friends;
    for (int i = 0; i < 30; ++i) {
        friends.append(friendOf(QStringLiteral("a%1").arg(i), QStringLiteral("amy%1").arg(i)));
    }
    for (int i = 0; i < 20; ++i) {
        friends.append(friendOf(QStringLiteral("z%1").arg(i), QStringLiteral("张%1").arg(i)));
    }
    m_window = prepareWindow(400, 800);
    auto* list = new ContactList(friends);
    place(list);
    QTRY_VERIFY(!list->isProcessing());
    AZListViewContainer* container = list->listContainer();
    auto* bar = m_window->findChild<AZIndexBar*>();
    QVERIFY(container->isIndexBarShown());
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->letters(), (QStringList{QStringLiteral("A"), QStringLiteral("Z")}));
    QCOMPARE(bar->width(), 30);
    // Two letters in 32 px are 16 px each, so 8 px below a letter's top is its middle, the point
    // pressed further down.
    QCOMPARE(bar->height(), 32);
    QWidget* rows = container->view()->viewport();
    // Both right edges are mapped to the container: the bar must end exactly where the viewport
    // does.
    QCOMPARE(bar->mapTo(container, QPoint(bar->width(), 0)).x(),
             rows->mapTo(container, QPoint(rows->width(), 0)).x());

    // Press and release are sent separately, because the large hint shows only while the button is
    // held. x = 15 is the middle of the 30 px bar.
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(15, bar->letterTop(1) + 8));
    auto* hint = m_window->findChild<QLabel*>(QStringLiteral("azIndexHint"));
    QVERIFY(hint->isVisible());
    QCOMPARE(hint->text(), QStringLiteral("Z"));
    QCOMPARE(hint->size(), QSize(72, 72));
    saveTestScreenshot(m_window.get(), QStringLiteral("contact_list_index_hint"));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(15, bar->letterTop(1) + 8));
    QVERIFY(!hint->isVisible());
    const int firstZ = container->model()->firstRowOfTag(QStringLiteral("Z"));
    // The jump puts the first Z row at the very top of the viewport, not just somewhere in view.
    QCOMPARE(container->view()->visualRect(container->model()->index(firstZ)).top(), 0);
}

// Twenty rows under A, from IDs without nicks, and twenty under B, from nicks, in a window too low
// to show them all.
void TestContactList::pinnedHeaderFollowsTheScroll() {
    QList<FriendInfo> friends;
    for (int i = 0; i < 20; ++i) friends.append(friendOf(QStringLiteral("a%1").arg(i)));
    for (int i = 0; i < 20; ++i) {
        friends.append(friendOf(QStringLiteral("b%1").arg(i), QStringLiteral("bo%1").arg(i)));
    }
    m_window = prepareWindow(400, 600);
    auto* list = new ContactList(friends);
    place(list);
    QTRY_VERIFY(!list->isProcessing());
    AZListViewContainer* container = list->listContainer();
    QCOMPARE(container->pinnedTag(), QStringLiteral("A"));
    const int firstB = container->model()->firstRowOfTag(QStringLiteral("B"));
    // The row three below the first B is scrolled to the top (20 + 3 = 23), so the header B itself
    // has left the view and the tag can only come from the pinned one.
    container->view()->scrollTo(container->model()->index(firstB + 3),
                                QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    QCOMPARE(container->pinnedTag(), QStringLiteral("B"));
}

// The host draws the entry it knows and returns null for the other, which then gets the default
// row. Both kinds must work side by side in one list.
void TestContactList::hostTopRowsAndDefaultOnes() {
    int defaultTaps = 0;
    ContactListOptions options;
    options.topItems = {topItem(QStringLiteral("newContact"), QStringLiteral("新的联系人")),
                        topItem(QStringLiteral("other"), QStringLiteral("其他"),
                                [&defaultTaps]() { ++defaultTaps; })};
    options.topItemBuilder = [](const TopListItem& item) -> QWidget* {
        // The builder is asked for more than one entry, so it has to choose by ID.
        if (item.id != QStringLiteral("newContact")) return nullptr;
        auto* row = new QPushButton(QStringLiteral("host:") + item.name);
        row->setObjectName(QStringLiteral("hostRow"));
        // The list must take this height over for the row, which it may learn only after a layout
        // pass, so the check below waits for it.
        row->setFixedHeight(56);
        return row;
    };
    m_window = prepareWindow(1200, 800);
    auto* list = new ContactList({friendOf(QStringLiteral("u1"))}, options);
    place(list);
    QTRY_VERIFY(!list->isProcessing());
    AZListViewContainer* container = list->listContainer();
    auto* host = m_window->findChild<QPushButton*>(QStringLiteral("hostRow"));
    QVERIFY(host);
    QCOMPARE(host->text(), QStringLiteral("host:新的联系人"));
    QTRY_COMPARE(container->itemRect(0).height(), 56);
    // The entry the host leaves gets the default row, and its tap goes to the entry.
    QCOMPARE(container->itemRect(1).height(), ContactList::kDesktopRowHeight);
    // Only the default row passes a tap on to the entry's onTap. The counter lives in this test,
    // so no tap may follow after it.
    tapEntry(container, 1);
    QCOMPARE(defaultTaps, 1);
    saveTestScreenshot(m_window.get(), QStringLiteral("contact_list_top_rows"));
}

// The second list is set right after the construction, so the work on the first may still be
// running. Whichever ends last, only the newer friends may remain.
void TestContactList::aNewerFriendListWins() {
    m_window = prepareWindow(1200, 800);
    auto* list =
        new ContactList({friendOf(QStringLiteral("old1")), friendOf(QStringLiteral("old2"))});
    list->setFriendList({friendOf(QStringLiteral("new1"))});
    place(list);
    QTRY_VERIFY(!list->isProcessing());
    QTest::qWait(50);  // any older answer has arrived by now, and must have been dropped
    QCOMPARE(keysOf(list->sortedEntries()), QStringList{QStringLiteral("new1")});
}

void TestContactList::checkBoxButton() {
    m_window = prepareWindow(1200, 800);
    QList<bool> changes;
    // An enabled, unchecked box: its click must report the opposite of the state it was given,
    // which is true.
    auto* box = new CheckBoxButton(false, [&changes](bool value) { changes.append(value); });
    // Checked, with the third argument false and the fourth true. It takes no clicks, but is drawn
    // in the normal checked colour, as the pixel check shows.
    auto* shown = new CheckBoxButton(
        true, [&changes](bool value) { changes.append(value); }, false, true);
    // Here the third argument is true, which also keeps the click from being reported.
    auto* disabled = new CheckBoxButton(
        true, [&changes](bool value) { changes.append(value); }, true);
    // place() takes one widget, so a holder carries the three boxes. With place() the window
    // becomes its owner.
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->addWidget(box);
    row->addWidget(shown);
    row->addWidget(disabled);
    place(holder);
    QCOMPARE(box->size(), QSize(22, 22));
    clickAt(box);
    clickAt(shown);
    clickAt(disabled);
    // All three callbacks write to the same list, so a single entry means that only the first box
    // has reported.
    QCOMPARE(changes, QList<bool>{true});
    const QImage checked = shown->grab().toImage();
    // Read near the top of the 22 px box, in the filled area, not in the centre.
    QCOMPARE(checked.pixelColor(11, 3), KUITheme::defaultTheme().primaryColor.value());
    const QImage unchecked = box->grab().toImage();
    QCOMPARE(unchecked.pixelColor(11, 11), QColor(Qt::white));
}

// Supplies main(). The moc file below belongs to the test class, which is declared in this source
// file.
LUMORA_TEST_MAIN(TestContactList)
#include "tst_contact_list.moc"
