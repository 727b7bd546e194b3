// The group member list and its search field: entries and sections, the "所有人" row, choosing
// with and without a limit, swipe-to-remove on phones, loading more near the end, and the
// debounced search text.

#include "business_logic/kui_theme_view_model.h"
#include "chat_client.h"
#include "data_services/service_locator.h"
#include "manual_clock.h"
#include "profile_pages_test_support.h"
#include "test_main.h"
#include "ui/views/KIMUIKitGroupProfile/widgets/kim_ui_group_member_search.h"
#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_input.h"
#include "ui/widgets/az_list_model.h"
#include "ui/widgets/az_list_view_container.h"
#include "ui/widgets/group_member_list.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QToolButton>

namespace {

// An empty card or remark leaves the optional field unset instead of storing an empty string, so
// the list sees a member who has none.
GroupMemberInfo member(const QString& id, const QString& nick, int role = 200,
                       const QString& card = {}, const QString& remark = {}) {
    GroupMemberInfo info;
    info.userID = id;
    info.nickName = nick;
    info.role = role;
    if (!card.isEmpty()) info.nameCard = card;
    if (!remark.isEmpty()) info.friendRemark = remark;
    return info;
}

QStringList tags(const QList<ISuspensionBeanImpl>& entries) {
    QStringList list;
    for (const auto& e : entries) list.append(e.tag);
    return list;
}

// The entries passed in must all stand for members, as groupMember() is dereferenced without a
// check.
QStringList ids(const QList<ISuspensionBeanImpl>& entries) {
    QStringList list;
    for (const auto& e : entries) list.append(e.groupMember()->userID);
    return list;
}

// The same for plain members, used for the chosen ones.
QStringList ids(const QList<GroupMemberInfo>& members) {
    QStringList list;
    for (const auto& m : members) list.append(m.userID);
    return list;
}

// Taps a row, by default 40 pixels in from its right edge, clear of the check box at the left. A
// given inItem counts from the row's top left corner, and (-1, -1) marks that none was given.
void tapRow(GroupProfileMemberList* list, int row, QPoint inItem = QPoint(-1, -1)) {
    AZListViewContainer* container = list->listContainer();
    // The row is scrolled into view first, and its rectangle is read after that, because scrolling
    // changes where the row lies in the viewport.
    container->view()->scrollTo(container->model()->index(row));
    const QRect item = container->itemRect(row);
    const QPoint pos = inItem == QPoint(-1, -1) ? QPoint(item.right() - 40, item.center().y())
                                                : item.topLeft() + inItem;
    QTest::mouseClick(container->view()->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
}

// The colours of the fully opaque pixels of a picture.
QSet<QRgb> opaqueColoursOf(const QImage& image) {
    QSet<QRgb> colours;
    // Converting to ARGB32 puts the pixels into one known layout. The soft edges of an icon are
    // partly transparent and blend with nothing here, so they are skipped and a single-coloured
    // icon gives exactly one colour.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) == 255) colours.insert(argb.pixel(x, y));
    return colours;
}

// Looks in the sorted entries and not in the order the members were passed in, so the result is
// the row on screen. It is -1 when the member is not listed.
int rowOf(GroupProfileMemberList* list, const QString& id) {
    for (int i = 0; i < list->entries().size(); ++i) {
        if (list->entries()[i].groupMember()->userID == id) return i;
    }
    return -1;
}

// Seven members in deliberately mixed order: an owner and an admin between ordinary members, a
// name starting with a digit, one with a name card, one with a remark, and one with neither name
// nor ID.
QList<GroupMemberInfo> sample() {
    return {member(QStringLiteral("u_zhang"), QStringLiteral("张三")),
            member(QStringLiteral("u_owner"), QStringLiteral("老板"), 400),
            member(QStringLiteral("u_9"), QStringLiteral("9号")),
            member(QStringLiteral("u_li"), QStringLiteral("李四"), 200, QStringLiteral("阿李")),
            member(QStringLiteral("u_admin"), QStringLiteral("管家"), 300),
            member(QStringLiteral("u_an"), QStringLiteral("安"), 200, {}, QStringLiteral("Amy")),
            member(QString(), QString())};
}

}  // namespace

// The cases come in two groups: buildEntries is tested as a plain function without a window, and
// the widgets are driven by mouse, scroll bar and keyboard. Delays are tested on a ManualClock
// that moves by hand, so the 300 ms limits are checked to the millisecond.
class TestGroupMemberList : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;

private Q_SLOTS:
    // Each case gets its own services, so a colour set changed in one does not show in another.
    void init() { setupServiceLocator(); }
    // The window goes first so that its widgets are destroyed while the services still exist. The
    // form factor is reset last, or a phone-sized case would leave its result behind for the next.
    void cleanup() {
        m_window.reset();
        resetServiceLocator();
        KUIKitScreenUtils::resetForTests();
    }

    // The sample covers each source of a name. The member with nickname 李四 has the card 阿李 and
    // lands under A; 安 has the remark Amy and lands under A too. Both stay in the order given,
    // u_li before u_an. 张三 goes to Z, while 9号 and the empty name go to "#".
    void entriesAndSections() {
        const QList<ISuspensionBeanImpl> entries =
            GroupProfileMemberList::buildEntries(sample(), false, QStringLiteral("Public"));
        QCOMPARE(tags(entries),
                 (QStringList{QStringLiteral("@"), QStringLiteral("@"), QStringLiteral("A"),
                              QStringLiteral("A"), QStringLiteral("Z"), QStringLiteral("#"),
                              QStringLiteral("#")}));
        // Managers first in the caller's order; entries under one tag keep the caller's order;
        // remark, name card, nick name, user ID make the name; digits and empty names land under
        // "#", which comes last.
        QCOMPARE(ids(entries),
                 (QStringList{QStringLiteral("u_owner"), QStringLiteral("u_admin"),
                              QStringLiteral("u_li"), QStringLiteral("u_an"),
                              QStringLiteral("u_zhang"), QStringLiteral("u_9"), QString()}));
    }

    // With managers alone both entries carry the tag "@", and a heading belongs to the first entry
    // of a tag. Row 0 therefore has a heading 40 high and row 1 has one of height 0.
    void managersOnlyGiveOneHeading() {
        m_window = makePageWindow();
        auto* list =
            new GroupProfileMemberList({member(QStringLiteral("o"), QStringLiteral("O"), 400),
                                        member(QStringLiteral("a"), QStringLiteral("A"), 300)},
                                       {});
        placePage(m_window.get(), list);
        QAbstractItemModelTester tester(list->listContainer()->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(tags(list->entries()), (QStringList{QStringLiteral("@"), QStringLiteral("@")}));
        QCOMPARE(list->listContainer()->headerOf(0).height, 40);
        QCOMPARE(list->listContainer()->headerOf(1).height, 0);
    }

    // The row for everybody depends on the group type as well as on the permission, so there are
    // types on both sides.
    void atAll_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("shown");
        QTest::newRow("Work") << QStringLiteral("Work") << true;
        QTest::newRow("Public") << QStringLiteral("Public") << true;
        QTest::newRow("Meeting") << QStringLiteral("Meeting") << true;
        QTest::newRow("AVChatRoom") << QStringLiteral("AVChatRoom") << false;
        QTest::newRow("Private") << QStringLiteral("Private") << false;
    }

    void atAll() {
        QFETCH(QString, type);
        QFETCH(bool, shown);
        const auto entries = GroupProfileMemberList::buildEntries(sample(), true, type);
        // The comparison itself is compared with the expected value, so the row's presence and its
        // absence are tested by the same line.
        QCOMPARE(entries.first().groupMember()->userID == ChatClient::kAtAllUserID, shown);
        if (shown) {
            // The row has an empty tag and stands before the managers under "@".
            QCOMPARE(entries.first().tag, QString());
            QCOMPARE(entries.first().groupMember()->nickName,
                     std::optional(QStringLiteral("所有人")));
        }
        // Without permission no row, whatever the type.
        QVERIFY(GroupProfileMemberList::buildEntries(sample(), false, type)
                    .first()
                    .groupMember()
                    ->userID != ChatClient::kAtAllUserID);
    }

    // The row for everybody counts as an entry, so a group without members but with that row does
    // not show the text for an empty list.
    void emptyWorkGroupShowsOnlyEveryone() {
        m_window = makePageWindow();
        GroupProfileMemberList::Options options;
        options.canAtAll = true;
        options.groupType = QStringLiteral("Work");
        auto* list = new GroupProfileMemberList({}, {}, options);
        placePage(m_window.get(), list);
        QCOMPARE(list->entries().size(), 1);
        QVERIFY(!list->findChild<QLabel*>(QStringLiteral("groupMemberListEmpty"))->isVisible());
        // The second list has no options and no members, so nothing fills it. It is not put into
        // the window but owned by the test and shown by itself, because isVisible also needs its
        // ancestors to be shown.
        auto* empty = new GroupProfileMemberList({}, {});
        std::unique_ptr<QWidget> owner(empty);
        empty->resize(300, 300);
        empty->show();
        QVERIFY(empty->findChild<QLabel*>(QStringLiteral("groupMemberListEmpty"))->isVisible());
        QCOMPARE(empty->findChild<QLabel*>(QStringLiteral("groupMemberListEmpty"))->text(),
                 QStringLiteral("暂无群成员"));
    }

    // With a limit of one, a second choice is ignored while removing the first is still allowed.
    // Two counters keep the events apart: taps counts rows tapped, callbacks counts changes of the
    // choice.
    void limitOfOne() {
        m_window = makePageWindow();
        int callbacks = 0;
        int taps = 0;
        // Keeps the address the callback was given, to show below that the list reports its own
        // storage and not a temporary copy.
        const QList<GroupMemberInfo>* reported = nullptr;
        GroupProfileMemberList::Options options;
        options.canSelectMember = true;
        options.maxSelectNum = 1;
        options.onSelectedMemberChange = [&](const QList<GroupMemberInfo>& chosen) {
            ++callbacks;
            reported = &chosen;
        };
        // The list passes no second argument for these taps; the check runs inside the callback
        // and so covers every tap of the case.
        options.onTapMemberItem = [&](const GroupMemberInfo&, std::optional<int> second) {
            QVERIFY(!second);
            ++taps;
        };
        auto* list = new GroupProfileMemberList(sample(), {}, options);
        placePage(m_window.get(), list);
        // The row is looked up by ID each time, as the sorted position differs from the one in the
        // sample.
        tapRow(list, rowOf(list, QStringLiteral("u_zhang")));
        QCOMPARE(ids(list->selectedMembers()), QStringList{QStringLiteral("u_zhang")});
        QCOMPARE(callbacks, 1);
        QCOMPARE(reported, &list->selectedMembers());
        // Over the limit: the tap is told, nothing else happens.
        tapRow(list, rowOf(list, QStringLiteral("u_li")));
        QCOMPARE(callbacks, 1);
        QCOMPARE(taps, 2);
        QCOMPARE(ids(list->selectedMembers()), QStringList{QStringLiteral("u_zhang")});
        saveTestScreenshot(m_window.get(), QStringLiteral("group_member_list_desktop"));
        // Removing works although the limit is reached. The choice has now changed twice, and
        // three rows were tapped: 张三, 李四 and 张三 again.
        tapRow(list, rowOf(list, QStringLiteral("u_zhang")));
        QVERIFY(list->selectedMembers().isEmpty());
        QCOMPARE(callbacks, 2);
        // The check box does the same, without a row tap.
        tapRow(list, rowOf(list, QStringLiteral("u_li")), QPoint(16 + 11, 25));
        // The limit leaves room again, so this choice is taken. The point lies 27 pixels from the
        // row's left edge, on the check box, and the counter of row taps stays at three.
        QCOMPARE(ids(list->selectedMembers()), QStringList{QStringLiteral("u_li")});
        QCOMPARE(taps, 3);
    }

    // The choice is kept apart from the members shown, so narrowing the list by a search does not
    // lose it.
    void choiceSurvivesANewMemberList() {
        m_window = makePageWindow();
        GroupProfileMemberList::Options options;
        options.canSelectMember = true;
        auto* list = new GroupProfileMemberList(sample(), {}, options);
        placePage(m_window.get(), list);
        tapRow(list, rowOf(list, QStringLiteral("u_li")));
        // A search leaves fewer members; the chosen one shows ticked and a tap removes it.
        list->setMemberList({sample().at(3)});
        // sample() builds its members anew, so the row holds a fresh copy of the chosen member.
        // The tap below can remove him only if the list matches by content and not by address.
        QCOMPARE(list->entries().size(), 1);
        QCOMPARE(ids(list->selectedMembers()), QStringList{QStringLiteral("u_li")});
        tapRow(list, 0);
        QVERIFY(list->selectedMembers().isEmpty());
    }

    // Swiping is for phones, hence the width of 400. Ordinary members can be swiped open and
    // removed; the owner's row stays closed.
    void phoneSwipeRemovesOrdinaryMembers() {
        m_window = makePageWindow(400, 800);
        QStringList removed;
        GroupProfileMemberList::Options options;
        options.removeMember = [&](const QString& id) { removed.append(id); };
        auto* list = new GroupProfileMemberList(sample(), {}, options);
        placePage(m_window.get(), list);
        QWidget* viewport = list->listContainer()->view()->viewport();
        // Drags 150 pixels to the left from a point near the right edge. The movement is sent as a
        // hand-built event so that it carries the held left button, and the row has to be in view
        // already, as nothing scrolls here.
        const auto swipe = [&](int row) {
            const QRect item = list->listContainer()->itemRect(row);
            const QPoint from(item.right() - 30, item.center().y());
            const QPoint to = from - QPoint(150, 0);
            QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
            QMouseEvent move(QEvent::MouseMove, QPointF(to), viewport->mapToGlobal(QPointF(to)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
            QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
        };
        // Owners and admins cannot be swiped.
        swipe(rowOf(list, QStringLiteral("u_owner")));
        // No row is open: -1 stands for none.
        QCOMPARE(list->swipedRow(), -1);
        const int zhang = rowOf(list, QStringLiteral("u_zhang"));
        swipe(zhang);
        QCOMPARE(list->swipedRow(), zhang);
        saveTestScreenshot(m_window.get(), QStringLiteral("group_member_list_phone_swiped"));
        // The tap goes a quarter of the width in from the right edge, where the open row shows its
        // action. The callback receives just the user ID, and the row closes.
        const QRect item = list->listContainer()->itemRect(zhang);
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier,
                          QPoint(item.right() - item.width() / 4, item.center().y()));
        QCOMPARE(removed, QStringList{QStringLiteral("u_zhang")});
        QCOMPARE(list->swipedRow(), -1);
    }

    // A position is looked at 300 ms after the scroll that opened the wait, and it is the first
    // position of that wait that counts. The steps below are halfway, then the end followed by a
    // third, then 95 percent; the last two ask for more members.
    void loadsMoreNearTheEnd() {
        ManualClock clock;
        // The window is only 400 high so that sixty members do not fit and the scroll bar has a
        // range, which is checked before it is used.
        m_window = makePageWindow(1200, 400);
        QList<GroupMemberInfo> many;
        for (int i = 0; i < 60; ++i) {
            many.append(member(QStringLiteral("m%1").arg(i), QStringLiteral("Member %1").arg(i)));
        }
        int loads = 0;
        auto* list = new GroupProfileMemberList(many, [&]() { ++loads; });
        placePage(m_window.get(), list);
        QScrollBar* bar = list->listContainer()->view()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum() / 2);
        clock.advance(300);
        QCOMPARE(loads, 0);
        // The first position after the gate opens is the one looked at, 300 ms later.
        bar->setValue(bar->maximum());
        // The bar has already moved back to a third when the wait ends, but the end position came
        // first, so one load follows.
        bar->setValue(bar->maximum() / 3);
        clock.advance(300);
        QCOMPARE(loads, 1);
        // At 95 percent the list is near enough to the end. Nothing happens at 299 ms, and the one
        // further millisecond brings the second load.
        bar->setValue(int(bar->maximum() * 0.95));
        clock.advance(299);
        QCOMPARE(loads, 1);
        clock.advance(1);
        QCOMPARE(loads, 2);
    }

    // Each key starts the 300 ms again. After "ab" 299 ms pass, then "c" is typed and another 299
    // ms pass without a report, although 598 ms have gone by since the first text. One more
    // millisecond gives a single report, "abc".
    void searchFieldDebounces() {
        ManualClock clock;
        m_window = makePageWindow();
        QStringList texts;
        auto* field = new GroupMemberSearchTextField([&](const QString& t) { texts.append(t); });
        placePage(m_window.get(), field);
        QCOMPARE(field->field()->placeholderText(), QStringLiteral("搜索"));
        QTest::keyClicks(field->field(), QStringLiteral("ab"));
        clock.advance(299);
        QVERIFY(texts.isEmpty());
        QTest::keyClicks(field->field(), QStringLiteral("c"));
        clock.advance(299);
        QVERIFY(texts.isEmpty());
        clock.advance(1);
        QCOMPARE(texts, QStringList{QStringLiteral("abc")});
    }

    // The desktop field is the kit's search input: its own line edit, focused once shown, the
    // search icon in #979797 whatever the colour set's weak text, trimmed texts and a clear
    // button, all through the same debounce.
    void desktopSearchFieldIsTheKitSearchInput() {
        ManualClock clock;
        KUITheme theme = KUITheme::defaultTheme();
        // Red is nowhere in the expected icon, so an icon that took its colour from the set would
        // be noticed. The set is changed before the field is built.
        theme.weakTextColor = QColor(Qt::red);
        serviceLocator.get<KUIThemeViewModel>()->setTheme(theme);
        m_window = makePageWindow();
        // A widget has keyboard focus only while its window is active, so without this the focus
        // checks below could not hold.
        QApplication::setActiveWindow(m_window.get());
        QStringList texts;
        auto* field = new GroupMemberSearchTextField([&](const QString& t) { texts.append(t); });
        // Above a member list, where the desktop group pages place it.
        GroupProfileMemberList::Options options;
        options.customTopArea = field;
        placePage(m_window.get(), new GroupProfileMemberList(sample(), {}, options));
        KIMUIKitSearchInput* input = field->searchInput();
        QVERIFY(input);
        // Both accessors must lead to the same line edit, so that typing through one is seen by
        // the other.
        QCOMPARE(field->field(), input->textEditingController());
        QCOMPARE(field->field()->placeholderText(), QStringLiteral("搜索"));
        // The focus comes after the field is shown, so it is polled.
        QTRY_VERIFY(field->field()->hasFocus());
        auto* icon = input->findChild<QLabel*>(QStringLiteral("searchPrefixIcon"));
        QVERIFY(icon);
        QCOMPARE(icon->size(), QSize(16, 16));
        QCOMPARE(opaqueColoursOf(icon->pixmap().toImage()),
                 QSet<QRgb>{QColor(0x97, 0x97, 0x97).rgb()});

        // Two blanks are typed and stay in the field, yet the reported text is empty because
        // blanks at the ends are cut off.
        QTest::keyClicks(field->field(), QStringLiteral("  "));
        clock.advance(300);
        // Blanks only: the empty text, and no clear button.
        QCOMPARE(texts, QStringList{QString()});
        auto* clear = input->findChild<QToolButton*>(QStringLiteral("searchClearButton"));
        // The button exists all the time and is merely hidden, so its visibility is checked and
        // not its absence.
        QVERIFY(clear && !clear->isVisibleTo(input));
        // The clock is not advanced before the "x" below, so both inputs end in one report. The
        // field then holds two blanks followed by "li x", and what arrives is "li x": the blanks
        // at the front go, the one in the middle stays.
        QTest::keyClicks(field->field(), QStringLiteral("li "));
        // The field keeps the focus while the list redraws from the search.
        field->field()->clearFocus();
        QTest::keyClicks(field->field(), QStringLiteral("x"));
        // The focus has come back without a click on the field.
        QVERIFY(field->field()->hasFocus());
        clock.advance(300);
        QCOMPARE(texts.last(), QStringLiteral("li x"));
        QVERIFY(clear->isVisibleTo(input));
        saveTestScreenshot(m_window.get(), QStringLiteral("group_member_search_desktop"));
        // Counting from here shows that the clear button causes exactly one report, and not one
        // for the click and another for the changed text.
        const qsizetype before = texts.size();
        QTest::mouseClick(clear, Qt::LeftButton);
        // Clearing goes through the same delay as typing, so the empty text is not reported until
        // the clock moves.
        clock.advance(300);
        QCOMPARE(texts.size(), before + 1);
        QCOMPARE(texts.last(), QString());
        QVERIFY(field->field()->text().isEmpty());
    }

    // On phones the field brings its own line edit. searchInput() is null there, so code that uses
    // it must check first, while field() works in both forms. The delay before a report is the
    // same.
    void phoneSearchFieldIsItsOwn() {
        ManualClock clock;
        m_window = makePageWindow(400, 800);
        QStringList texts;
        auto* field = new GroupMemberSearchTextField([&](const QString& t) { texts.append(t); });
        placePage(m_window.get(), field);
        QVERIFY(!field->searchInput());
        QVERIFY(!field->findChild<KIMUIKitSearchInput*>());
        QCOMPARE(field->field()->placeholderText(), QStringLiteral("搜索"));
        QTest::keyClicks(field->field(), QStringLiteral("an"));
        clock.advance(300);
        QCOMPARE(texts, QStringList{QStringLiteral("an")});
    }
};

LUMORA_TEST_MAIN(TestGroupMemberList)
#include "tst_group_member_list.moc"
