// The contacts tab, the group list, the new-contacts and black-list pages and the add-friend and
// add-group pages: their callbacks, the fall-backs without them, and what they ask of the chat
// service, against the in-process server.

#include "business_logic/kui_friendship_view_model.h"
#include "chat/chat_service.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/service_locator.h"
#include "kit_fixture.h"
#include "neighbour_test_support.h"
#include "src/chat.h"
#include "src/contact/add_friend.h"
#include "src/contact/add_group.h"
#include "src/contact/black_list.h"
#include "src/contact/contact.h"
#include "src/contact/create_group.h"
#include "src/contact/group_list.h"
#include "src/contact/new_contact.h"
#include "src/user_profile/user_profile.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "test_main.h"
#include "test_server.h"
#include "ui/views/KIMUIKitContact/kim_uikit_contact.h"
#include "ui/views/KIMUIKitGroup/kim_uikit_group.h"
#include "ui/views/KIMUIKitNewContact/kim_uikit_unread_count.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/az_list_model.h"
#include "ui/widgets/az_list_view_container.h"
#include "ui/widgets/contact_list.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "ui/widgets/unread_message.h"
#include "utils/toast_utils.h"

#include <QAbstractItemModel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

// Drives the contact, group and application pages with simulated clicks and direct calls, then
// checks the outcome from outside the page: what a callback received, which page or popup came up,
// what the server or a second client now holds. Every data row starts on a new fixture with one
// signed-in user who has exactly one friend, and many waits count on that single friend. A page
// test puts its page into a NeighbourWindow, waits for the lists to load, acts, and then compares.
// The pure text tests at the end call the naming functions without a window. The metatype
// declaration lets an optional string be a data column there.
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace Qt::StringLiterals;

namespace {

// The signed-in user. The friend is the only contact at the start, and the stranger and the owner
// are users without a friendship. The owner creates the groups of most tests, so that the
// signed-in user's membership can be chosen per case. The second friend exists only in the one
// test that creates him.
const QString kMeContactPages = QStringLiteral("ncp_me");
const QString kFriendContactPages = QStringLiteral("ncp_friend");
const QString kStrangerContactPages = QStringLiteral("ncp_stranger");
const QString kOwnerContactPages = QStringLiteral("ncp_owner");
const QString kSecondFriendContactPages = QStringLiteral("ncp_friend2");

// Clicks the centre of a row's rectangle. The rows are painted and not widgets of their own, so
// the click has to go to the viewport, which is where an item view takes its mouse events. The
// index counts all model entries, so on the desktop contacts tab the first friend is row 2, after
// the two top entries. The row must be scrolled into view.
void clickRowContactPages(AZListViewContainer* container, int row) {
    QTest::mouseClick(container->view()->viewport(), Qt::LeftButton, {},
                      container->itemRect(row).center());
}

}  // namespace

// Qt Test runs init before and cleanup after each data row, so nothing done to the server by one
// row is seen by the next. The fixture is held by pointer so that it can be torn down and rebuilt
// between rows.
class TestContactPages : public QObject {
    Q_OBJECT

    std::unique_ptr<KitFixture> m_kit;

    // The contacts tab showing its entries: the two top entries, then the one friend.
    static AZListViewContainer* contactRows(Contact* page) {
        // Waits in two steps: first for the friend to reach the sorted entries, then for the
        // container's model to show all rows. Null means one of the waits timed out after five
        // seconds. Callers must check for it themselves, because the QVERIFY macros return without
        // a value and cannot be used in a function that returns a pointer.
        ContactList* list = page->contactView()->contactList();
        if (!QTest::qWaitFor([list]() { return list->sortedEntries().size() == 1; }, 5000)) {
            return nullptr;
        }
        AZListViewContainer* container = list->listContainer();
        // Three is two top entries plus one friend, which holds for the desktop layout only. The
        // phone layout has four top entries and would show five rows, so phone tests need their
        // own wait.
        if (!QTest::qWaitFor([container]() { return container->model()->rowCount() == 3; }, 5000)) {
            return nullptr;
        }
        return container;
    }

    // Whether a list under `root` shows an entry named `text` (list rows are painted).
    static bool shownLabelText(QWidget* root, const QString& text) {
        // The search covers the lists below the given widget but not the widget itself, since
        // findChildren leaves out the object it is called on. It reads the entries as data,
        // because text painted in a row has no label that could be found.
        for (ContactList* list : root->findChildren<ContactList*>()) {
            for (const ISuspensionBeanImpl& entry : list->sortedEntries()) {
                if (suspensionShowName(entry) == text) return true;
            }
        }
        return false;
    }

    // The custom-message data in the group's history.
    QStringList groupNotices(const QString& groupID) {
        // Reads at most ten messages and keeps only the custom ones that really carry an element.
        // A failed request gives an empty list, the same as a group without notices, so a caller
        // has to compare with an expected notice to tell that the request worked.
        const auto history =
            await(m_kit->kitClient().messageManager().getGroupHistoryMessages(groupID, 10));
        QStringList notices;
        for (const ChatMessage& message : history.data.value_or(QList<ChatMessage>{})) {
            if (message.elemType == int(ElemType::kCustom) && message.customElem)
                notices.append(message.customElem->data);
        }
        return notices;
    }

    // Creates the group directly on the server in the owner's name, past the pages under test. The
    // signed-in user belongs to it only if listed in the members. A refusal comes back as an empty
    // ID.
    QString createGroup(const QString& type, const QList<NewGroupMember>& members,
                        const QString& name) {
        return m_kit->chat()
            .createGroupAs(kOwnerContactPages, type, name, members)
            .data.value_or(QString());
    }

private Q_SLOTS:
    // The order matters. The users must exist before they are made friends, and the contact list
    // has to be loaded again after that, or the pages would start with the empty list of the
    // sign-in. Only one friendship is made, which is why the tests can wait for exactly one entry.
    void init() {
        m_kit = std::make_unique<KitFixture>();
        m_kit->createUser(kFriendContactPages, QStringLiteral("Anna"));
        m_kit->createUser(kStrangerContactPages, QStringLiteral("路人乙"));
        m_kit->createUser(kOwnerContactPages, QStringLiteral("群主"));
        QVERIFY(m_kit->signIn(kMeContactPages));
        QVERIFY(m_kit->waitForSelfInfo());
        m_kit->chat().makeFriends(kMeContactPages, kFriendContactPages);
        // The kit loaded its friends at the sign-in, before the friendship existed.
        await(serviceLocator.get<KUIFriendShipViewModel>()->loadContactListData());
    }

    // The windows are local to the test functions, so they and the pages in them are gone by the
    // time the fixture is destroyed here. Keep it so: a page that outlived the fixture would be
    // left without its services.
    void cleanup() { m_kit.reset(); }

    void friendTap_data() {
        QTest::addColumn<bool>("withCallback");
        QTest::newRow("callback") << true;
        QTest::newRow("no callback: the user page is pushed") << false;
    }

    void friendTap() {
        QFETCH(bool, withCallback);
        NeighbourWindow window(false, 800, 600);
        QStringList tapped;
        Contact::Options options;
        if (withCallback) {
            options.onTapFriend = [&tapped](const FriendInfo& info) { tapped.append(info.userID); };
        }
        auto* page = new Contact(options);
        window.embed(page);
        AZListViewContainer* rows = contactRows(page);
        QVERIFY(rows);
        if (!withCallback) saveNeighbourShot(window.navigator(), QStringLiteral("contact_800x600"));
        // Rows 0 and 1 are the top entries, so the friend is at row 2.
        clickRowContactPages(rows, 2);
        if (withCallback) {
            QCOMPARE(tapped, QStringList{kFriendContactPages});
            // An embedded page leaves the navigator at depth 1, so an unchanged depth shows that
            // the callback replaced the navigation and did not merely run beside it.
            QCOMPARE(window.navigator()->depth(), 1);
        } else {
            // The push may finish only after the click has returned, so the new top page is
            // awaited before its options are read. The checks then cover both the user it was
            // opened for and the send-message entry that this way in asks for.
            QTRY_VERIFY(window.top<UserProfile>());
            QCOMPARE(window.top<UserProfile>()->options().userID, kFriendContactPages);
            QVERIFY(window.top<UserProfile>()->options().showSendMessage);
        }
    }

    // Each row number has to fit the desktop order, in which new contacts is 0 and the black list
    // is 1. Both entries run with and without a callback, since each opens a page of its own.
    void topItems_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("withCallback");
        QTest::newRow("new contacts, callback") << 0 << Contact::kNewContactID << true;
        QTest::newRow("black list, callback") << 1 << Contact::kBlackListID << true;
        QTest::newRow("new contacts, own page") << 0 << Contact::kNewContactID << false;
        QTest::newRow("black list, own page") << 1 << Contact::kBlackListID << false;
    }

    void topItems() {
        QFETCH(int, row);
        QFETCH(QString, id);
        QFETCH(bool, withCallback);
        NeighbourWindow window(false, 800, 600);
        QStringList tapped;
        Contact::Options options;
        if (withCallback) options.onTapTopItem = [&tapped](const QString& t) { tapped.append(t); };
        auto* page = new Contact(options);
        window.embed(page);
        AZListViewContainer* rows = contactRows(page);
        QVERIFY(rows);
        // The desktop lists exactly the two top entries.
        QCOMPARE(suspensionKey(rows->model()->entryAt(0)), Contact::kNewContactID);
        QCOMPARE(suspensionKey(rows->model()->entryAt(1)), Contact::kBlackListID);
        clickRowContactPages(rows, row);
        if (withCallback) {
            QCOMPARE(tapped, QStringList{id});
            QCOMPARE(window.navigator()->depth(), 1);
        } else {
            // The desktop opens the page in a popup of 60 % by 60 % of the window.
            QTRY_VERIFY(KUIKitWidePopup::currentPopup());
            // The popup can be up before its content has been built, so the page inside it is
            // awaited separately from the popup.
            QWidget* popup = KUIKitWidePopup::currentPopup();
            if (id == Contact::kNewContactID) {
                QTRY_VERIFY(popup->findChild<NewContact*>());
                // The window of a widget is its nearest top-level ancestor. Equality with the
                // navigator therefore proves that the popup is drawn inside the application window
                // and is not a separate one.
                QCOMPARE(popup->findChild<NewContact*>()->window(), window.navigator());
            } else {
                QTRY_VERIFY(popup->findChild<BlackList*>());
            }
            // The popup lies over the page and is not pushed, so the depth stays at 1 in this
            // branch as well.
            QCOMPARE(window.navigator()->depth(), 1);
            saveNeighbourShot(window.navigator(), QStringLiteral("contact_popup_") + id);
        }
    }

    void groupTap_data() {
        QTest::addColumn<bool>("withCallback");
        QTest::newRow("callback gets the conversation") << true;
        QTest::newRow("no callback: the chat page is pushed") << false;
    }

    void groupTap() {
        QFETCH(bool, withCallback);
        const QString groupID =
            createGroup(GroupTypeName::kPublic, {NewGroupMember{kMeContactPages, 200}},
                        QStringLiteral("读书会"));
        QVERIFY(!groupID.isEmpty());
        NeighbourWindow window(false, 800, 600);
        QList<QPair<GroupInfo, ChatConversation>> tapped;
        GroupList::Options options;
        if (withCallback) {
            options.onTapGroup = [&tapped](const GroupInfo& group, const ChatConversation& c) {
                tapped.append({group, c});
            };
        }
        auto* page = new GroupList(options);
        window.embed(page);
        // Both the single entry and the end of loading are awaited, so that the click does not
        // land on a list that is still being filled.
        QTRY_COMPARE(page->groupView()->entries().size(), 1);
        QTRY_VERIFY(!page->groupView()->isProcessing());
        // Embedded in another screen, the list has no bar of its own.
        QVERIFY(!page->findChild<PageAppBar*>()->isVisibleTo(page));
        if (withCallback)
            saveNeighbourShot(window.navigator(), QStringLiteral("group_list_800x600"));
        AZListViewContainer* rows = page->groupView()->listContainer();
        QTRY_COMPARE(rows->model()->rowCount(), 1);
        clickRowContactPages(rows, 0);
        // Filled from the callback or from the options of the pushed chat page. Both ways must
        // give the same conversation, so they share the checks below.
        ChatConversation conversation;
        if (withCallback) {
            QCOMPARE(tapped.size(), 1);
            QCOMPARE(tapped.first().first.groupID, groupID);
            conversation = tapped.first().second;
        } else {
            QTRY_VERIFY(window.top<Chat>());
            conversation = window.top<Chat>()->options().conversation;
        }
        // A group's conversation ID is the group ID with "group_" in front, and its type is 2.
        // Conversations with one user, further down, have "c2c_" and type 1.
        QCOMPARE(conversation.conversationID, QStringLiteral("group_") + groupID);
        QCOMPARE(conversation.type, 2);
        QCOMPARE(conversation.groupID.value_or(QString()), groupID);
        QCOMPARE(conversation.showName, QStringLiteral("读书会"));
    }

    // On the desktop the letter bands of the group list reach the list's right edge, also when
    // the list is long enough to scroll.
    void groupBandsReachTheListsRightEdge() {
        // The letters run from A to G and then start over, so groups 0 and 7 are both "A group".
        // That gives seven letters with two groups each, enough rows to make the list scroll in a
        // window of this height.
        for (int i = 0; i < 14; ++i) {
            const QString name = QStringLiteral("%1 group").arg(QChar('A' + i % 7));
            QVERIFY(
                !createGroup(GroupTypeName::kPublic, {NewGroupMember{kMeContactPages, 200}}, name)
                     .isEmpty());
        }
        NeighbourWindow window(false, 800, 600);
        auto* page = new GroupList(GroupList::Options{});
        // The fixed width makes the page narrower than the window, so that its right edge is a
        // known column of the picture taken below.
        page->setFixedWidth(280);
        window.embed(page);
        QTRY_COMPARE(page->groupView()->entries().size(), 14);
        QTRY_VERIFY(!page->groupView()->isProcessing());
        AZListViewContainer* rows = page->groupView()->listContainer();
        // Without this wait the test could pass on a list that does not scroll, and the case with
        // a scroll bar would go unchecked.
        QTRY_VERIFY(rows->view()->verticalScrollBar()->maximum() > 0);
        // Lets pending layout and paint events run, so that the picture shows the settled list.
        // The picture is then read with widget coordinates as pixel positions, which match only at
        // a device pixel ratio of 1.
        QApplication::processEvents();
        const QImage shot = page->grab().toImage();
        saveNeighbourShot(window.navigator(), QStringLiteral("group_list_bands_800x600"));
        // The second band (the first is pinned over the top): its fill at the band's left and
        // one pixel in from the list's right edge.
        int second = -1;
        // A header height above zero marks the row at which a new letter begins. With two groups
        // per letter the search passes the second A row and stops at the first B row, row 2.
        // Starting at 1 skips the pinned band.
        for (int row = 1; row < rows->model()->rowCount() && second < 0; ++row) {
            if (rows->headerOf(row).height > 0) second = row;
        }
        QVERIFY(second > 0);
        const QRect item = rows->itemRect(second);
        // The band lies directly above its row, so half its height up from the row's top is its
        // middle. With a row top of 100 and a band of 40, for example, the sample is taken at 80.
        const int bandY = item.top() - rows->headerOf(second).height / 2;
        // The item rectangle is in viewport coordinates while the picture is of the whole page, so
        // the point has to be mapped. The next check keeps it inside the picture, since a pixel
        // outside it has no valid colour.
        const QPoint left = rows->view()->viewport()->mapTo(page, QPoint(4, bandY));
        QVERIFY(left.y() > 0 && left.y() < page->height());
        const QColor band = shot.pixelColor(left);
        // Samples the last pixel column at the same height. If a scroll bar or margin took room
        // beside the band, another colour would show up here.
        QCOMPARE(shot.pixelColor(page->width() - 1, left.y()), band);
    }

    // ---- contacts tab: the tab's own top rows

    void topItemRows_data() {
        // The ids column gives both the number of rows and their order. The phone layout adds the
        // group list and customer service between and after the two desktop entries.
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<int>("iconSide");
        QTest::addColumn<int>("nameSize");
        QTest::newRow("phone: four rows, 40 px icons, 19 px names")
            << false
            << QStringList{Contact::kNewContactID, Contact::kGroupListID, Contact::kBlackListID,
                           Contact::kCustomerServiceID}
            << 40 << 19;
        QTest::newRow("desktop: two rows, 30 px icons, 15 px names")
            << true << QStringList{Contact::kNewContactID, Contact::kBlackListID} << 30 << 15;
    }

    void topItemRows() {
        QFETCH(bool, desktop);
        QFETCH(QStringList, ids);
        QFETCH(int, iconSide);
        QFETCH(int, nameSize);
        // One pending application: the badge of "新的联系人" shows it.
        ChatClient* applicant = m_kit->addPeer(kStrangerContactPages);
        QVERIFY(applicant);
        // A second client sends the request, so the application reaches the signed-in user through
        // the server as it would from anybody else. An answer of 0 means it was accepted for
        // delivery.
        QCOMPARE(await(applicant->friendshipManager().addFriend(FriendRelationScope::kBoth,
                                                                kMeContactPages, u"hi"_s, {}, {}))
                     .code,
                 0);
        auto* model = serviceLocator.get<KUIFriendShipViewModel>();
        // The count has to arrive before the page is built, so that the badge is there when the
        // rows are checked.
        QTRY_COMPARE_WITH_TIMEOUT(model->applicationCount(), 1, 5000);

        NeighbourWindow window(false, desktop ? 800 : 390, desktop ? 600 : 844, desktop);
        QStringList tapped;
        Contact::Options options;
        options.onTapTopItem = [&tapped](const QString& id) { tapped.append(id); };
        auto* page = new Contact(options);
        window.embed(page);
        ContactList* list = page->contactView()->contactList();
        QTRY_COMPARE_WITH_TIMEOUT(list->sortedEntries().size(), 1, 5000);
        AZListViewContainer* rows = list->listContainer();
        // The top rows plus the one friend: five rows on the phone and three on the desktop.
        QTRY_COMPARE(rows->model()->rowCount(), ids.size() + 1);
        // The two lists run in parallel, and a name is found through the position of its ID. On
        // the desktop the black list is the second row but index 2 here, so the names cannot be
        // taken by row number.
        const QStringList names{u"新的联系人"_s, u"我的群聊"_s, u"黑名单"_s, u"官方客服"_s};
        const QStringList allIds{Contact::kNewContactID, Contact::kGroupListID,
                                 Contact::kBlackListID, Contact::kCustomerServiceID};
        // The theme may leave the text colour unset, so the test falls back to the same near-black
        // that the rows are expected to use.
        const QColor nameColour =
            AppStyle::theme().textColor.value_or(QColor::fromRgba(0xFF111111));
        for (int i = 0; i < ids.size(); ++i) {
            const QString id = ids.at(i);
            QCOMPARE(suspensionKey(rows->model()->entryAt(i)), id);
            // The tab's own row stands over the list's entry.
            auto* row = page->findChild<QWidget*>(QStringLiteral("contactTopItem_") + id);
            QVERIFY2(row, qPrintable(id));
            QTRY_VERIFY(row->isVisible());
            // The row found below the page must be the very widget set on the list's index. A
            // second widget of the same name elsewhere in the page would make the two pointers
            // differ.
            QCOMPARE(rows->view()
                         ->indexWidget(rows->model()->index(i))
                         ->findChild<QWidget*>(QStringLiteral("contactTopItem_") + id),
                     row);
            auto* icon = row->findChild<Avatar*>(QStringLiteral("contactTopIcon"));
            QVERIFY(icon);
            QCOMPARE(icon->size(), QSize(iconSide, iconSide));
            QVERIFY(icon->options().isFromLocalAsset);
            QCOMPARE(icon->pictureState(), Avatar::PictureState::Asset);
            auto* name = row->findChild<QLabel*>(QStringLiteral("contactTopName"));
            QCOMPARE(name->text(), names.at(allIds.indexOf(id)));
            QCOMPARE(name->font().pixelSize(), nameSize);
            QCOMPARE(name->font().families().value(0), QStringLiteral("NotoSansCJKsc"));
            QCOMPARE(name->palette().color(QPalette::WindowText), nameColour);
            // 12 above and below the icon.
            QCOMPARE(row->height(), iconSide + 24);
            // Only the new-contacts row may carry a badge. Its count of 1 is the stranger's
            // application from above.
            auto* badge = row->findChild<KIMUIKitUnreadCount*>();
            if (id == Contact::kNewContactID) {
                QVERIFY(badge);
                QCOMPARE(badge->size(), QSize(22, 22));
                QVERIFY(badge->badge());
                QCOMPARE(badge->badge()->count(), 1);
                // The badge follows the name.
                QVERIFY(badge->geometry().left() >= name->geometry().right());
            } else {
                QVERIFY(!badge);
            }
            QVERIFY(row->findChild<QLabel*>(QStringLiteral("contactTopChevron")));
        }
        saveNeighbourShot(window.navigator(), desktop ? QStringLiteral("contact_top_desktop")
                                                      : QStringLiteral("contact_top_phone"));
        // A click on a row runs its entry once.
        QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("contactTopItem_") + ids.last()),
                          Qt::LeftButton);
        // Comparing with a one-item list also catches a double run, which would happen if both the
        // row widget and the list entry below it answered the same click.
        QCOMPARE(tapped, QStringList{ids.last()});
    }

    // ---- add group

    void addGroupSearch_data() {
        // The columns build on each other: a group can be found only if a search ran, and a type
        // name is given only for a found group. The five types are all listed because each has its
        // own wording on the result card.
        QTest::addColumn<QString>("typed");  // "<id>" stands for the group's ID
        QTest::addColumn<QString>("groupType");
        QTest::addColumn<bool>("searched");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("typeName");
        QTest::newRow("blanks: no search")
            << u"   "_s << u"Public"_s << false << false << QString();
        QTest::newRow("nobody's ID") << u"@TGS#nope"_s << u"Public"_s << true << false << QString();
        QTest::newRow("padded ID, public")
            << u"  <id> "_s << u"Public"_s << true << true << u"公开群"_s;
        QTest::newRow("work") << u"<id>"_s << u"Work"_s << true << true << u"工作群"_s;
        QTest::newRow("meeting") << u"<id>"_s << u"Meeting"_s << true << true << u"会议群"_s;
        QTest::newRow("community") << u"<id>"_s << u"Community"_s << true << true << u"社群"_s;
        QTest::newRow("chat room") << u"<id>"_s << u"AVChatRoom"_s << true << true << u"聊天室"_s;
    }

    void addGroupSearch() {
        QFETCH(QString, typed);
        QFETCH(QString, groupType);
        QFETCH(bool, searched);
        QFETCH(bool, found);
        QFETCH(QString, typeName);
        // The signed-in user is not among the members, so a result must come from the search and
        // cannot come from the joined groups.
        const QString groupID = createGroup(groupType, {}, QStringLiteral("读书会"));
        QVERIFY(!groupID.isEmpty());
        NeighbourWindow window(false, 800, 600);
        auto* page = new AddGroup({});
        window.embed(page);
        auto* input = page->findChild<QLineEdit*>(QStringLiteral("addGroupInput"));
        QVERIFY(input);
        QCOMPARE(input->placeholderText(), QStringLiteral("请输入群ID"));
        // The ID exists only once the group has been made, so the data rows hold a marker for it.
        // Only the marker is replaced: the blanks around "<id>" in the padded row stay, and the
        // page has to cope with them.
        input->setText(QString(typed).replace(u"<id>"_s, groupID));
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("addGroupSearch")),
                          Qt::LeftButton);
        QTRY_COMPARE(page->isLoading(), false);
        QTRY_COMPARE(page->isSearched(), searched);
        if (searched) QTRY_VERIFY(page->foundGroup().has_value() == found);
        QCOMPARE(page->foundGroup().has_value(), found);
        // The not-found text belongs to a search that ran without a result. The unknown ID expects
        // one label, while blanks expect none, because no search took place.
        QCOMPARE(neighbourLabels(page, AddGroup::kNotFoundText).size(), searched && !found ? 1 : 0);
        // The checks below read the found group, which holds no value in these cases.
        if (!found) return;
        QCOMPARE(page->foundGroup()->groupID, groupID);
        QCOMPARE(neighbourLabels(page, QStringLiteral("读书会")).size(), 1);
        QCOMPARE(neighbourLabels(page, QStringLiteral("ID: ") + groupID).size(), 1);
        QCOMPARE(neighbourLabels(page, QStringLiteral("群类型: ") + typeName).size(), 1);
        if (groupType == QLatin1String("Public"))
            saveNeighbourShot(window.navigator(), QStringLiteral("add_group_found_800x600"));
    }

    // A member reaches the chat; the conversation is made from the kit's groups when the client
    // has none yet (no message in the group).
    void addGroupMemberOpensChat_data() {
        QTest::addColumn<bool>("withCallback");
        QTest::newRow("callback") << true;
        QTest::newRow("no callback: the chat page is pushed") << false;
    }

    void addGroupMemberOpensChat() {
        QFETCH(bool, withCallback);
        const QString groupID =
            createGroup(GroupTypeName::kPublic, {NewGroupMember{kMeContactPages, 200}},
                        QStringLiteral("同好会"));
        QVERIFY(!groupID.isEmpty());
        NeighbourWindow window(false, 390, 844, false);
        QList<ChatConversation> opened;
        AddGroup::Options options;
        if (withCallback)
            options.onOpenChat = [&opened](const ChatConversation& c) { opened.append(c); };
        auto* page = new AddGroup(options);
        window.push(page);
        page->findChild<QLineEdit*>(QStringLiteral("addGroupInput"))->setText(groupID);
        // The page's coroutines are awaited directly instead of clicking, so each step has
        // finished before the next one depends on it.
        await(page->onSearch());
        QVERIFY(page->foundGroup());
        await(page->handleResultClick());
        // The form is for groups one still has to join, so a member must be taken past it.
        QVERIFY(!page->isFormShown());
        ChatConversation conversation;
        if (withCallback) {
            QCOMPARE(opened.size(), 1);
            conversation = opened.first();
        } else {
            QTRY_VERIFY(window.top<Chat>());
            conversation = window.top<Chat>()->options().conversation;
        }
        QCOMPARE(conversation.conversationID, QStringLiteral("group_") + groupID);
        QCOMPARE(conversation.type, 2);
        QCOMPARE(conversation.groupID.value_or(QString()), groupID);
        QCOMPARE(conversation.showName, QStringLiteral("同好会"));
    }

    // The joined groups are those of the page's start: a group joined meanwhile shows the form.
    void addGroupJoinedMeanwhileShowsTheForm() {
        const QString earlier =
            createGroup(GroupTypeName::kPublic, {NewGroupMember{kMeContactPages, 200}}, u"老群"_s);
        const QString later = createGroup(GroupTypeName::kPublic, {}, u"新群"_s);
        NeighbourWindow window(false, 800, 600);
        auto* page = new AddGroup({});
        // The spy is attached before the page is embedded, since the loading may start and even
        // finish during the embedding. The check after it therefore accepts a signal already
        // counted as well as one still to come.
        QSignalSpy loaded(page, &AddGroup::joinedGroupsLoaded);
        window.embed(page);
        QVERIFY(loaded.count() > 0 || loaded.wait(5000));
        QCOMPARE(page->joinedGroups()->size(), 1);
        // The server now has the user in the second group, but the page still holds the one-group
        // list of its start.
        QVERIFY(m_kit->chat().addMembersAs(kOwnerContactPages, later, {kMeContactPages}).ok());
        page->findChild<QLineEdit*>(QStringLiteral("addGroupInput"))->setText(later);
        await(page->onSearch());
        await(page->handleResultClick());
        QVERIFY(page->isFormShown());
        // Still one load, so neither the search nor the click on the result fetched the joined
        // groups again.
        QCOMPARE(loaded.count(), 1);
        Q_UNUSED(earlier);
    }

    // The form sends the message as typed; a success closes the page's popup, a refusal keeps
    // the form.
    void addGroupJoinRequest_data() {
        QTest::addColumn<int>("addOpt");  // 1 approval, 2 anybody
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("refused");
        QTest::newRow("approval: the request carries the message as typed")
            << 1 << u"  请让我加入 "_s << false;
        QTest::newRow("approval: an emptied field sends an empty message")
            << 1 << QString() << false;
        QTest::newRow("anybody: joined at once") << 2 << u"我是: 路人"_s << false;
        QTest::newRow("refused: the form stays") << 1 << u"x"_s << true;
    }

    void addGroupJoinRequest() {
        QFETCH(int, addOpt);
        QFETCH(QString, message);
        QFETCH(bool, refused);
        const QString groupID = createGroup(GroupTypeName::kPublic, {}, QStringLiteral("公开群"));
        QVERIFY(!groupID.isEmpty());
        // Works on a copy of the server's group, so that only the join option changes and the
        // other fields go back as they were. The change is sent through the owner's client, which
        // later reads the applications too.
        GroupInfo change = *m_kit->chat().groupInfo(groupID);
        change.groupAddOpt = addOpt;
        ChatClient* owner = m_kit->addPeer(kOwnerContactPages);
        QVERIFY(owner);
        QVERIFY(await(owner->groupManager().setGroupInfo(change)).ok());

        NeighbourWindow window(false, 800, 600);
        // The page is deleted together with its popup, so a guarded pointer is used, which turns
        // null by itself. It also starts as null, which lets the test wait until the popup has
        // called the builder.
        QPointer<AddGroup> page;
        int closedByCallback = 0;
        KUIKitPopupOptions popup;
        popup.title = AddGroup::kTitle;
        popup.width = 400;
        popup.height = 500;
        KUIKitWidePopup::ContentBuilder builder =
            [&page, &closedByCallback](const KUIKitWidePopup::ClosePopup& close) -> QWidget* {
            AddGroup::Options options;
            // The close function is copied into the callback because the builder receives it by
            // reference, and the callback may run long after the builder has returned.
            options.onClose = [close, &closedByCallback]() {
                ++closedByCallback;
                close(std::nullopt);
            };
            page = new AddGroup(options);
            return page;
        };
        KUIKitWidePopup::showPopupWindow(builder, window.navigator(), popup);
        QTRY_VERIFY(page);
        page->findChild<QLineEdit*>(QStringLiteral("addGroupInput"))->setText(groupID);
        await(page->onSearch());
        await(page->handleResultClick());
        QVERIFY(page->isFormShown());
        auto* wording = page->findChild<QPlainTextEdit*>(QStringLiteral("addGroupWording"));
        QVERIFY(wording);
        const std::optional<UserInfo> self = m_kit->core().selfInfo();
        QVERIFY(self);
        // A missing nickname and an empty one are treated alike here: the suggested text then
        // names the user by ID.
        const QString nick = self->nickName.value_or(QString());
        QCOMPARE(wording->toPlainText(),
                 QStringLiteral("我是: ") + (nick.isEmpty() ? self->userID : nick));
        QCOMPARE(neighbourLabels(page, AddGroup::kWordingHint).size(), 1);
        QCOMPARE(neighbourLabels(page, QStringLiteral("群类型: 公开群")).size(), 1);
        QCOMPARE(page->findChild<QPushButton*>(QStringLiteral("addGroupSend"))->text(),
                 QStringLiteral("发送"));
        if (addOpt == 1 && !refused && !message.isEmpty())
            saveNeighbourShot(window.navigator(), QStringLiteral("add_group_form_800x600"));
        // Replaces the whole suggested text, so what arrives at the owner later can only be the
        // message of this row.
        wording->setPlainText(message);
        // The failure is set up only now, after the search and the change of the group, so that
        // the first join request from here on is the one refused.
        if (refused) {
            m_kit->chat().failNext(QStringLiteral("client.joinGroup"), 10013, u"refused"_s);
        }
        QCOMPARE(await(page->sendJoinRequest()), !refused);
        if (refused) {
            // The pointer is tested first, since a closed popup would have deleted the page and
            // turned it null.
            QVERIFY(page && page->isFormShown());
            QVERIFY(KUIKitWidePopup::currentPopup());
            return;
        }
        // The page's route is its popup: it goes, without the opener's callback.
        QTRY_VERIFY(!KUIKitWidePopup::currentPopup());
        QCOMPARE(closedByCallback, 0);
        // With option 2 the user is a member at once and no application is left to look at. With
        // option 1 the request has to be found on the owner's side.
        if (addOpt == 2) {
            QVERIFY(m_kit->chat().memberRole(groupID, kMeContactPages).has_value());
            return;
        }
        const auto applications = await(owner->groupManager().getGroupApplicationList());
        QCOMPARE(applications.code, 0);
        QVERIFY(applications.data);
        QStringList messages;
        // Collects the messages of this user for this group only. Comparing the whole list proves
        // that exactly one request arrived and that blanks at its ends, as in "  请让我加入 ", were
        // kept.
        for (const GroupApplication& a : applications.data->groupApplicationList) {
            if (a.groupID == groupID && a.fromUser == kMeContactPages)
                messages.append(a.requestMsg);
        }
        QCOMPARE(messages, QStringList{message});
    }

    // The phone page: "添加群聊" over the search, "进群申请" over the form, whose arrow goes back
    // to the results.
    void addGroupPhoneBars() {
        const QString groupID = createGroup(GroupTypeName::kPublic, {}, QStringLiteral("公开群"));
        NeighbourWindow window(false, 390, 844, false);
        auto* page = new AddGroup({});
        window.push(page);
        // The page holds more than one title bar and shows one at a time. Visibility is asked
        // relative to the page, so the answer does not depend on whether the window itself is on
        // screen.
        const auto shownBar = [page]() -> PageAppBar* {
            for (PageAppBar* bar : page->findChildren<PageAppBar*>()) {
                if (bar->isVisibleTo(page)) return bar;
            }
            return nullptr;
        };
        QVERIFY(shownBar());
        QCOMPARE(shownBar()->title(), QStringLiteral("添加群聊"));
        page->findChild<QLineEdit*>(QStringLiteral("addGroupInput"))->setText(groupID);
        await(page->onSearch());
        saveNeighbourShot(window.navigator(), QStringLiteral("add_group_phone"));
        await(page->handleResultClick());
        QVERIFY(page->isFormShown());
        QCOMPARE(shownBar()->title(), QStringLiteral("进群申请"));
        saveNeighbourShot(window.navigator(), QStringLiteral("add_group_form_phone"));
        QTest::mouseClick(shownBar()->backButton(), Qt::LeftButton);
        QVERIFY(!page->isFormShown());
        // The arrow of the form changes only the page's inner view, so the page must still be on
        // top of the navigator afterwards.
        QCOMPARE(window.top<AddGroup>(), page);
        QCOMPARE(shownBar()->title(), QStringLiteral("添加群聊"));
        QVERIFY(page->findChild<QWidget*>(QStringLiteral("addGroupCard")));
    }

    // ---- create group through the chat service

    void createGroupPicksOneAndOpensTheChat() {
        // This friendship is made after the contact list was loaded in init, so the picker is
        // given up to five seconds to show both friends.
        m_kit->createUser(kSecondFriendContactPages, QStringLiteral("Bob"));
        m_kit->chat().makeFriends(kMeContactPages, kSecondFriendContactPages);
        NeighbourWindow window(false, 800, 600);
        QList<ChatConversation> results;
        CreateGroup::Options options;
        options.onCreated = [&results](const ChatConversation& c) { results.append(c); };
        auto* page = new CreateGroup(options);
        window.embed(page);
        ContactList* picker = page->picker();
        QTRY_COMPARE_WITH_TIMEOUT(picker->sortedEntries().size(), 2, 5000);
        AZListViewContainer* rows = picker->listContainer();
        QTRY_COMPARE(rows->model()->rowCount(), 2);
        // Nobody chosen: nothing.
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("createGroupConfirm")),
                          Qt::LeftButton);
        // There is no signal to wait for when nothing should happen, so a short fixed wait gives a
        // wrongly started submission the time to show itself.
        QTest::qWait(50);
        QVERIFY(results.isEmpty());
        // Anna is row 0 and Bob is row 1. With the default options one friend can be chosen at a
        // time, so the second click replaces Anna instead of adding Bob to her.
        clickRowContactPages(rows, 0);
        clickRowContactPages(rows, 1);
        QTRY_COMPARE(page->chosenFriends().size(), 1);
        QCOMPARE(page->chosenFriends().first().userID, kSecondFriendContactPages);
        saveNeighbourShot(window.navigator(), QStringLiteral("create_group_800x600"));
        await(page->onSubmit());
        QCOMPARE(results.size(), 1);
        // No conversation with Bob yet: the one made for him.
        QCOMPARE(results.first().conversationID,
                 QStringLiteral("c2c_") + kSecondFriendContactPages);
        QCOMPARE(results.first().type, 1);
        QCOMPARE(results.first().userID.value_or(QString()), kSecondFriendContactPages);
    }

    void createGroupKinds_data() {
        // The kind is stored as a number and cast back in the test. An empty group type marks the
        // row in which no group may be made. Community differs from the other kinds in both the
        // notice's text and its cmd of 1.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("groupType");  // "" none made
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("cmd");
        QTest::newRow("work") << int(GroupTypeForUIKit::work) << u"Work"_s << u"创建群组"_s << 0;
        QTest::newRow("meeting") << int(GroupTypeForUIKit::meeting) << u"Meeting"_s << u"创建群组"_s
                                 << 0;
        QTest::newRow("public") << int(GroupTypeForUIKit::public_) << u"Public"_s << u"创建群组"_s
                                << 0;
        QTest::newRow("community")
            << int(GroupTypeForUIKit::community) << u"Community"_s << u"创建社群"_s << 1;
        QTest::newRow("chat room: no action")
            << int(GroupTypeForUIKit::chatRoom) << QString() << QString() << 0;
    }

    // A new group is named after the chosen friend, gets the notice of who created it, as other
    // clients read it, and opens.
    void createGroupKinds() {
        QFETCH(int, kind);
        QFETCH(QString, groupType);
        QFETCH(QString, content);
        QFETCH(int, cmd);
        NeighbourWindow window(false, 800, 600);
        QList<ChatConversation> results;
        CreateGroup::Options options;
        options.convType = GroupTypeForUIKit(kind);
        options.onCreated = [&results](const ChatConversation& c) { results.append(c); };
        auto* page = new CreateGroup(options);
        window.embed(page);
        ContactList* picker = page->picker();
        // The container can still be missing while the picker is loading. The pointer is therefore
        // tested before its model in a condition that is evaluated again and again.
        QTRY_VERIFY(picker->listContainer() && picker->listContainer()->model()->rowCount() == 1);
        clickRowContactPages(picker->listContainer(), 0);
        QTRY_COMPARE(page->chosenFriends().size(), 1);
        // Taken before submitting, so that the chat-room row can show that the number of joined
        // groups has not changed.
        const int groupsBefore = int(await(m_kit->kitClient().groupManager().getJoinedGroupList())
                                         .data.value_or(QList<GroupInfo>{})
                                         .size());
        // A second tap while the first creation is on its way makes no second group.
        QCoro::Task<> first = page->onSubmit();
        // A QCoro task starts running when its function is called and pauses at its first
        // unfinished wait. The first submission is therefore already under way when this second
        // one starts. Both must be finished before the results are counted.
        await(page->onSubmit());
        await(std::move(first));
        if (groupType.isEmpty()) {
            QVERIFY(results.isEmpty());
            QCOMPARE(int(await(m_kit->kitClient().groupManager().getJoinedGroupList())
                             .data.value_or(QList<GroupInfo>{})
                             .size()),
                     groupsBefore);
            return;
        }
        QCOMPARE(results.size(), 1);
        const QString groupID = results.first().groupID.value_or(QString());
        QVERIFY(!groupID.isEmpty());
        QCOMPARE(results.first().conversationID, QStringLiteral("group_") + groupID);
        QCOMPARE(results.first().type, 2);
        QCOMPARE(m_kit->chat().groupInfo(groupID)->groupName.value_or(QString()), u"Anna"_s);
        // The kit's joined groups, which the group lists show, have the new group.
        const auto listed = [&groupID]() {
            // Looks in the shared view model and not on the server. The caller repeats the check,
            // as the new group may reach this list a little after the submission has ended.
            for (const GroupInfo& g : serviceLocator.get<KUIFriendShipViewModel>()->groupList())
                if (g.groupID == groupID) return true;
            return false;
        };
        QTRY_VERIFY(listed());
        QCOMPARE(m_kit->chat().groupInfo(groupID)->groupType, groupType);
        QVERIFY(m_kit->chat().memberRole(groupID, kFriendContactPages).has_value());
        // The creator holds role 400 in the new group. A user who is no member would give 0 here
        // and fail the comparison.
        QCOMPARE(m_kit->chat().memberRole(groupID, kMeContactPages).value_or(0), 400);
        const std::optional<UserInfo> self = m_kit->core().selfInfo();
        QVERIFY(self);
        // Only a missing nickname falls back to the user ID in the notice, and an empty one is
        // used as it is. The suggested text of the join form differs in this and replaces an empty
        // nickname too.
        const QString opUser = self->nickName ? *self->nickName : self->userID;
        // The notice is compared as text, so the order of the keys and the absence of blanks count
        // as well. A community, for instance, must end in "content":"创建社群","cmd":1, with cmd as a
        // bare number.
        const QString expected = QStringLiteral(
                                     "{\"businessID\":\"group_create\",\"version\":4,"
                                     "\"opUser\":\"%1\",\"content\":\"%2\",\"cmd\":%3}")
                                     .arg(opUser, content)
                                     .arg(cmd);
        QCOMPARE(groupNotices(groupID), QStringList{expected});
    }

    // A chat room starts without members; the creator joins it with "Hi" before the notice.
    void createGroupChatRoom() {
        NeighbourWindow window(false, 800, 600);
        QList<ChatConversation> results;
        CreateGroup::Options options;
        options.convType = GroupTypeForUIKit::work;
        options.onCreated = [&results](const ChatConversation& c) { results.append(c); };
        auto* page = new CreateGroup(options);
        window.embed(page);
        QTRY_VERIFY(page->picker()->listContainer() &&
                    page->picker()->listContainer()->model()->rowCount() == 1);
        clickRowContactPages(page->picker()->listContainer(), 0);
        QTRY_COMPARE(page->chosenFriends().size(), 1);
        // Calls the creation with the type directly, because submitting with the chat-room kind
        // does nothing, as the table above shows. The work kind in the options only serves to open
        // the page and choose a friend.
        await(page->createGroup(QStringLiteral("AVChatRoom")));
        QCOMPARE(results.size(), 1);
        const QString groupID = results.first().groupID.value_or(QString());
        QCOMPARE(m_kit->chat().groupInfo(groupID)->groupType, QStringLiteral("AVChatRoom"));
        // The friend was chosen and still must not be a member, while the creator must be one.
        QVERIFY(!m_kit->chat().memberRole(groupID, kFriendContactPages).has_value());
        QVERIFY(m_kit->chat().memberRole(groupID, kMeContactPages).has_value());
        QCOMPARE(groupNotices(groupID).size(), 1);
    }

    // Chat service failures end silently: no toast, nothing opens.
    void createGroupFailuresAreSilent_data() {
        // The rows fail at different depths. A refused creation leaves no group behind, while a
        // failed conversation lookup comes after the group has been made, so the group stays
        // although nothing opens.
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("groupMade");
        QTest::newRow("creation refused") << u"group.createGroup"_s << false;
        QTest::newRow("conversation lookup fails") << u"conversation.getConversation"_s << true;
    }

    void createGroupFailuresAreSilent() {
        QFETCH(QString, op);
        QFETCH(bool, groupMade);
        NeighbourWindow window(false, 800, 600);
        QList<ChatConversation> results;
        CreateGroup::Options options;
        options.convType = GroupTypeForUIKit::public_;
        options.onCreated = [&results](const ChatConversation& c) { results.append(c); };
        auto* page = new CreateGroup(options);
        window.embed(page);
        QTRY_VERIFY(page->picker()->listContainer() &&
                    page->picker()->listContainer()->model()->rowCount() == 1);
        clickRowContactPages(page->picker()->listContainer(), 0);
        QTRY_COMPARE(page->chosenFriends().size(), 1);
        // The last toast text outlives a single test, so it is cleared first. Otherwise a toast
        // from an earlier test could be taken for one shown here.
        ToastUtils::resetForTests();
        // Set up right before submitting, so that the loading of the picker cannot use up the one
        // failure.
        m_kit->chat().failNext(op, 10010, u"refused"_s);
        await(page->onSubmit());
        QVERIFY(results.isEmpty());
        QCOMPARE(ToastUtils::lastShownText(), QString());
        const auto joined = await(m_kit->kitClient().groupManager().getJoinedGroupList());
        // The signed-in user has no other groups on the new server, so the total is exactly what
        // this submission made.
        QCOMPARE(int(joined.data.value_or(QList<GroupInfo>{}).size()), groupMade ? 1 : 0);
    }

    // The phone page: "选择联系人" on the gradient bar, "确定" in it.
    void createGroupPhonePage() {
        NeighbourWindow window(false, 390, 844, false);
        QList<ChatConversation> results;
        CreateGroup::Options options;
        options.onCreated = [&results](const ChatConversation& c) { results.append(c); };
        auto* page = new CreateGroup(options);
        window.push(page);
        auto* bar = page->findChild<PageAppBar*>();
        QVERIFY(bar);
        QCOMPARE(bar->title(), QStringLiteral("选择联系人"));
        auto* confirm = page->findChild<QPushButton*>(QStringLiteral("createGroupConfirm"));
        // On the phone the button must sit inside the title bar and not merely somewhere on the
        // page.
        QVERIFY(bar->isAncestorOf(confirm));
        QTRY_VERIFY(page->picker()->listContainer() &&
                    page->picker()->listContainer()->model()->rowCount() == 1);
        clickRowContactPages(page->picker()->listContainer(), 0);
        QTRY_COMPARE(page->chosenFriends().size(), 1);
        saveNeighbourShot(window.navigator(), QStringLiteral("create_group_phone"));
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_COMPARE(results.size(), 1);
        QCOMPARE(results.first().conversationID, QStringLiteral("c2c_") + kFriendContactPages);
    }

    // The phone form of each page: a page of its own with its title bar, and its empty text.
    void phonePages_data() {
        // An empty title means that the page is embedded and needs no bar, and an empty text skips
        // the wait for content. The first three rows rely on the signed-in user having no
        // applications, no blocked users and no groups, since they expect the empty texts.
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("title");      // "" no bar of its own
        QTest::addColumn<QString>("shownText");  // a text the page shows
        QTest::newRow("new contacts")
            << u"newContact"_s << u"新的联系人"_s << u"暂无新的联系人好友"_s;
        QTest::newRow("black list") << u"blackList"_s << u"黑名单"_s << u"暂无黑名单"_s;
        QTest::newRow("group list") << u"groupList"_s << u"群聊"_s << u"暂无群聊"_s;
        QTest::newRow("add friend") << u"addFriend"_s << u"添加好友"_s << QString();
        QTest::newRow("user profile") << u"userProfile"_s << u"详细资料"_s << u"Anna"_s;
        QTest::newRow("contacts tab") << u"contact"_s << QString() << u"Anna"_s;
    }

    void phonePages() {
        QFETCH(QString, page);
        QFETCH(QString, title);
        QFETCH(QString, shownText);
        NeighbourWindow window(false, 390, 844, false);
        QWidget* shown = nullptr;
        if (page == QLatin1String("newContact")) {
            shown = new NewContact;
        } else if (page == QLatin1String("blackList")) {
            shown = new BlackList;
        } else if (page == QLatin1String("groupList")) {
            shown = new GroupList(GroupList::Options{});
        } else if (page == QLatin1String("addFriend")) {
            AddFriend::Options options;
            options.showUserID = true;
            shown = new AddFriend(options);
        } else if (page == QLatin1String("userProfile")) {
            UserProfile::Options options;
            options.userID = kFriendContactPages;
            shown = new UserProfile(options);
        } else {
            shown = new Contact({});
        }
        if (title.isEmpty()) {
            window.embed(shown);
        } else {
            window.push(shown);
            PageAppBar* bar = nullptr;
            // A page can contain a bar that it keeps hidden, as the embedded group list does, so
            // only one visible within the page counts.
            for (PageAppBar* candidate : shown->findChildren<PageAppBar*>()) {
                if (candidate->isVisibleTo(shown)) bar = candidate;
            }
            QVERIFY(bar);
            QCOMPARE(bar->title(), title);
            QVERIFY(bar->backButton()->isVisibleTo(bar));
        }
        if (!shownText.isEmpty()) {
            // The text can appear in either of two forms. Empty texts and the profile's name are
            // labels, while the friend on the contacts tab is painted by the list and is found
            // through its entries.
            QTRY_VERIFY_WITH_TIMEOUT(
                !neighbourLabels(shown, shownText).isEmpty() || shownLabelText(shown, shownText),
                5000);
        }
        // All checks are done by now, and the pause only lets the page settle for the picture.
        QTest::qWait(100);
        saveNeighbourShot(window.navigator(), page + QStringLiteral("_390x844"));
    }

    // The text has no trailing underscore although the enumerator has one, since public is a
    // reserved word in C++. The value 5 is pinned because other code passes the kinds around as
    // plain numbers.
    void groupTypeTexts() {
        QCOMPARE(groupTypeForUIKitText(GroupTypeForUIKit::single),
                 QStringLiteral("GroupTypeForUIKit.single"));
        QCOMPARE(groupTypeForUIKitText(GroupTypeForUIKit::public_),
                 QStringLiteral("GroupTypeForUIKit.public"));
        QCOMPARE(int(GroupTypeForUIKit::community), 5);
    }

    void generatedGroupNames_data() {
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("name");
        // The limit these rows probe is 30 bytes in UTF-8, where each Chinese character here takes
        // three. This name has 12 bytes, so three of them joined by ", " come to 36 + 4 = 40, and
        // the form with the count to 12 + 8 = 20.
        const QString ouyang = QStringLiteral("欧阳明月");
        // Chosen to miss the limit by a single byte: " 等3人" takes 8 bytes and gives 31, while
        // "4人群" takes 7 and gives exactly 30.
        const QString letters23(23, QLatin1Char('a'));
        // Ten characters of three bytes are exactly 30, which is still allowed. One more letter
        // makes 31, and a single name that is too long gives way to the fixed "新群聊".
        const QString ten = QStringLiteral("一二三四五六七八九十");
        QTest::newRow("all names, 14 bytes")
            << QStringList{QStringLiteral("张三"), QStringLiteral("李四")}
            << QStringLiteral("张三, 李四");
        QTest::newRow("first name and the count: 20 bytes, the joined text has 40")
            << QStringList{ouyang, ouyang, ouyang} << ouyang + QStringLiteral(" 等3人");
        QTest::newRow("first name and the count plus one: 30 bytes, the form with 等 has 31")
            << QStringList{letters23, QString(10, u'b'), QString(10, u'c')}
            << letters23 + QStringLiteral("4人群");
        QTest::newRow("one name of 30 bytes") << QStringList{ten} << ten;
        QTest::newRow("one name of 31 bytes")
            << QStringList{ten + QLatin1Char('x')} << QStringLiteral("新群聊");
    }

    void generatedGroupNames() {
        QFETCH(QStringList, shown);
        QList<FriendInfo> friends;
        for (const QString& name : shown) {
            FriendInfo info;
            // The ID differs from the name, so a generator that took the ID instead of the
            // nickname would fail the comparison.
            info.userID = QStringLiteral("id_") + name;
            info.userProfile.userID = info.userID;
            info.userProfile.nickName = name;
            friends.append(info);
        }
        // Compares with the "name" column of the current data row.
        QTEST(CreateGroup::generateGroupName(friends), "name");
    }

    void shownNameOfAFriend_data() {
        QTest::addColumn<QString>("remark");
        // Optional, because a profile can lack a nickname altogether. The last row holds an empty
        // string and not a missing value, and this must lead to the user ID just the same.
        QTest::addColumn<std::optional<QString>>("nick");
        QTest::addColumn<QString>("name");
        QTest::newRow("remark") << QStringLiteral("老王") << std::optional<QString>(u"王五"_s)
                                << QStringLiteral("老王");
        QTest::newRow("empty remark: the nickname")
            << QString() << std::optional<QString>(u"王五"_s) << QStringLiteral("王五");
        QTest::newRow("neither: the user ID")
            << QString() << std::optional<QString>(QString()) << QStringLiteral("u_wang");
    }

    void shownNameOfAFriend() {
        QFETCH(QString, remark);
        QFETCH(std::optional<QString>, nick);
        FriendInfo info;
        info.userID = QStringLiteral("u_wang");
        info.friendRemark = remark;
        info.userProfile.nickName = nick;
        // For a single friend the group's name is simply the name shown for that friend, so this
        // call exposes the order of remark, nickname and user ID. All the names here are far below
        // 30 bytes, so no shortening interferes.
        QTEST(CreateGroup::generateGroupName({info}), "name");
    }
};

// The include after this line is needed because the test class is declared in a source file, where
// the code that moc generates for Q_OBJECT has to be pulled in by hand.
LUMORA_TEST_MAIN(TestContactPages)

#include "tst_contact_pages.moc"
