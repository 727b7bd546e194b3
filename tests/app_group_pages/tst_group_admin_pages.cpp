// The administration and picker pages: the notice page, the contact picker's sections, search
// and result, the management page's mute-all and muted list by the chat service's time, the
// administrators page and its member picker, and the ownership transfer page, against the
// in-process server.

#include "business_logic/kui_group_profile_model.h"
#include "data_services/kit_chat_client.h"
#include "group_manager.h"
#include "group_pages_test_support.h"
#include "src/group_add_admin_selection/group_add_admin_selection_page.h"
#include "src/group_management/group_management_page.h"
#include "src/group_set_manager/group_set_manager_page.h"
#include "src/modify_group_notification/modify_group_notification_page.h"
#include "src/select_contact_person/select_contact_person.h"
#include "src/transfer_group_ownership/transfer_group_ownership_page.h"
#include "src/widgets/switch_button.h"
#include "test_main.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// The first four characters are a prefix that init() drops to get the nick name, so "gap_member2"
// is shown as "member2". The searches below rely on those nicks or IDs.
const QString kOwnerAdminPages = QStringLiteral("gap_owner");
const QString kAdminAdminPages = QStringLiteral("gap_admin");
const QString kMemberAdminPages = QStringLiteral("gap_member");
const QString kMember2AdminPages = QStringLiteral("gap_member2");

}  // namespace

// The slots fall into two kinds. The notice, picker and transfer pages are given a text or a group
// ID and are judged by what they hand back. The management and administrators pages work on a
// KUIGroupProfileModel from loadedModel(), and there the changes are checked in the chat service
// or on the page that follows the model.
class TestGroupAdminPages : public QObject {
    Q_OBJECT

    std::unique_ptr<GroupEnv> m_env;

    // The signed-in user owns a group of four: himself, one administrator and two plain members.
    // loadedModel() waits for exactly four, and the counts of candidates and administrators below
    // follow from this too, so a change here must be carried through to them.
    QString makeGroup() {
        return m_env->makeGroup(m_env->self(), {NewGroupMember{kAdminAdminPages, 300},
                                                NewGroupMember{kMemberAdminPages, 200},
                                                NewGroupMember{kMember2AdminPages, 200}});
    }

    // The model's data arrives after loadData() returns, so this runs the event loop until the
    // group info and all four members are there. After five seconds without them it gives nullptr,
    // which the callers check. They keep the model in a local declared before the window, so it
    // outlives the page that holds a plain pointer to it.
    std::unique_ptr<KUIGroupProfileModel> loadedModel(const QString& groupID) {
        auto model = std::make_unique<KUIGroupProfileModel>();
        model->loadData(groupID);
        // The lambda gets a plain pointer because ownership stays with `model` until the return.
        KUIGroupProfileModel* raw = model.get();
        if (!QTest::qWaitFor(
                [raw]() { return raw->groupInfo() && raw->groupMemberList().size() == 4; }, 5000))
            return nullptr;
        return model;
    }

private Q_SLOTS:
    // A new environment for each data row keeps groups, friendships and roles of one test out of
    // the next. If the start fails, Qt Test does not run the slot.
    void init() {
        m_env = std::make_unique<GroupEnv>();
        QVERIFY(m_env->start());
        for (const QString& id :
             {kOwnerAdminPages, kAdminAdminPages, kMemberAdminPages, kMember2AdminPages})
            m_env->kit->createUser(id, id.mid(4));
    }
    void cleanup() { m_env.reset(); }

    // `typed` is used only in the editable rows; the viewer's test ends before any typing.
    void noticePage_data() {
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<QString>("typed");
        QTest::newRow("viewer only") << QStringLiteral("周六爬山") << false << QString();
        QTest::newRow("unchanged still submits")
            << QStringLiteral("周六爬山") << true << QStringLiteral("周六爬山");
        QTest::newRow("cleared hands over the empty text")
            << QStringLiteral("周六爬山") << true << QString();
        // The spaces around the character are deliberate: the text must be handed over exactly as
        // typed, not trimmed.
        QTest::newRow("no notice starts empty") << QString() << true << QStringLiteral(" 新 ");
    }

    void noticePage() {
        QFETCH(QString, notice);
        QFETCH(bool, editable);
        QFETCH(QString, typed);
        NeighbourWindow window(false);
        QStringList submitted;
        auto* page = new ModifyGroupNotificationPage(
            notice, [&submitted](const QString& text) { submitted.append(text); }, editable);
        window.push(page);
        // An empty notice shows the placeholder text when viewed.
        QCOMPARE(page->shownText()->text(),
                 notice.isEmpty() ? ModifyGroupNotificationPage::kEmptyText : notice);
        // A viewer gets no action button at all, not a disabled one.
        QCOMPARE(page->actionButton() != nullptr, editable);
        if (!editable) return;
        QCOMPARE(page->actionButton()->text(), QStringLiteral("编辑"));
        QTest::mouseClick(page->actionButton(), Qt::LeftButton);
        QVERIFY(page->isEditing());
        QCOMPARE(page->actionButton()->text(), QStringLiteral("完成"));
        // For an empty notice the field must be empty too: the placeholder shown while viewing
        // must not become text to edit.
        QCOMPARE(page->field()->toPlainText(), notice);
        page->field()->setPlainText(typed);
        QTest::mouseClick(page->actionButton(), Qt::LeftButton);
        // Exactly one entry is expected, even when the text is unchanged or empty.
        QCOMPARE(submitted, QStringList{typed});
        // Submitting also closes the page, which leaves only the bottom page of the navigator.
        QTRY_COMPARE(window.navigator()->depth(), 1);
    }

    // The first character upper-cased must be one of A to Z by itself: one that becomes
    // several letters goes under "#".
    void pickerSectionKey_data() {
        // Upper-casing "ß" gives "SS" and the "ﬁ" ligature gives "FI". Taking just the first
        // letter of those would wrongly file the names under S and F. "é" stays one letter, "É",
        // but lies outside A to Z.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("lower-case latin") << QStringLiteral("bob") << QStringLiteral("B");
        QTest::newRow("upper-case latin") << QStringLiteral("Alice") << QStringLiteral("A");
        QTest::newRow("sharp s") << QStringLiteral("ßimon") << QStringLiteral("#");
        QTest::newRow("fi ligature") << QStringLiteral("ﬁona") << QStringLiteral("#");
        QTest::newRow("Chinese") << QStringLiteral("张三") << QStringLiteral("#");
        QTest::newRow("digit") << QStringLiteral("9号") << QStringLiteral("#");
        QTest::newRow("other latin letter") << QStringLiteral("élise") << QStringLiteral("#");
        QTest::newRow("empty") << QString() << QStringLiteral("#");
    }

    void pickerSectionKey() {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(SelectContactPerson::sectionKey(name), key);
    }

    void pickerSectionsAndResult() {
        const QString groupID = makeGroup();
        // The friends are made in an order that differs from the sections, so an unsorted list
        // could not pass the comparison below.
        for (const auto& [id, nick] : QList<std::pair<QString, QString>>{
                 {QStringLiteral("gap_f1"), QStringLiteral("bob")},
                 {QStringLiteral("gap_f2"), QStringLiteral("张三")},
                 {QStringLiteral("gap_f3"), QStringLiteral("Alice")},
                 {QStringLiteral("gap_f4"), QStringLiteral("9号")}}) {
            m_env->kit->createUser(id, nick);
            m_env->chat().makeFriends(m_env->self(), id);
        }
        // A friend who is a member is not offered.
        m_env->chat().makeFriends(m_env->self(), kAdminAdminPages);
        NeighbourWindow window(false);
        QList<std::optional<QVariant>> closes;
        auto* picker = new SelectContactPerson(
            groupID, [&closes](std::optional<QVariant> value) { closes.append(value); });
        window.push(picker);
        // Five friends exist by now, and the one who is already a member drops out, which leaves
        // four.
        QTRY_VERIFY(picker->isLoaded() && picker->offered().size() == 4);
        // The picker's items are either a heading or a friend. Flattening both into one list of
        // strings lets a single comparison check the headings, their order and who stands under
        // each.
        QStringList shape;
        for (const SelectContactPerson::Item& item : picker->items()) {
            if (const auto* key = std::get_if<QString>(&item)) {
                shape.append(*key);
            } else {
                shape.append(std::get<FriendInfo>(item).userID);
            }
        }
        // Alice goes under A and bob under B despite the different case. "张三" and "9号" share "#",
        // which comes last.
        QCOMPARE(shape, (QStringList{"A", "gap_f3", "B", "gap_f1", "#", "gap_f2", "gap_f4"}));
        QVERIFY(!picker->confirmButton()->isEnabled());
        // gap_f2 is clicked first although its row is below that of gap_f1, so that click order
        // and list order can be told apart in the result.
        QVERIFY(clickRow(picker, QStringLiteral("selectContactRow"), QStringLiteral("gap_f2")));
        QVERIFY(clickRow(picker, QStringLiteral("selectContactRow"), QStringLiteral("gap_f1")));
        // "ALI" finds "Alice", so case is ignored. Both chosen friends are now hidden, and
        // confirming must still return them.
        picker->findChild<QLineEdit*>(QStringLiteral("selectContactSearch"))
            ->setText(QStringLiteral("ALI"));
        QCOMPARE(rowIDs(picker, QStringLiteral("selectContactRow")),
                 QStringList{QStringLiteral("gap_f3")});
        window.navigator()->resize(480, 480);
        QApplication::processEvents();
        saveGroupShot(window.navigator(), QStringLiteral("contact_picker_desktop"));
        QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
        QCOMPARE(closes.size(), 1);
        const QList<FriendInfo> chosen = SelectContactPerson::friendsOf(*closes.first());
        QCOMPARE(chosen.size(), 2);
        // The result keeps the order of the clicks, not that of the sections.
        QCOMPARE(chosen.at(0).userID, QStringLiteral("gap_f2"));
        QCOMPARE(chosen.at(1).userID, QStringLiteral("gap_f1"));
    }

    void managementMutesByServiceTime() {
        const QString groupID = makeGroup();
        auto model = loadedModel(groupID);
        QVERIFY(model);
        NeighbourWindow window(false);
        auto* page = new GroupManagementPage(model.get());
        window.push(page);
        // The page has no service time until the answer arrives, and the mute below is given that
        // time, so the test waits for it first.
        QTRY_VERIFY(page->serverTime().has_value());
        QVERIFY(page->mutedMemberIDs().isEmpty());
        // Muting through the model shows the member at once.
        await(model->muteGroupMember(kMemberAdminPages, true, page->serverTime()));
        // The change is made in the model, not on the page, so this shows that the page follows
        // its model.
        QTRY_COMPARE(page->mutedMemberIDs(), QList<QString>{kMemberAdminPages});
        QTRY_COMPARE(visibleNamed(page, QStringLiteral("groupMutedRow")).size(), 1);
        saveGroupShot(window.navigator(), QStringLiteral("group_management"));
        // Mute-all hides the add row and the list.
        await(model->setMuteAll(true));
        QTRY_VERIFY(visibleNamed(page, QStringLiteral("groupMutedRow")).isEmpty());
        // No polling is needed here, as the line above has already waited for the page to react to
        // mute-all.
        QVERIFY(visibleNamed(page, QStringLiteral("groupAddMuteTile")).isEmpty());
        // The flag is optional; a missing value counts as not muted and fails the check.
        QVERIFY(m_env->chat().groupInfo(groupID)->isAllMuted.value_or(false));
        await(model->setMuteAll(false));
        // The member's own mute outlasts mute-all, so the row comes back without muting him again.
        QTRY_COMPARE(visibleNamed(page, QStringLiteral("groupMutedRow")).size(), 1);
        // "移除" lifts the mute.
        auto* lift = page->findChild<QPushButton*>(QStringLiteral("groupMutedLift"));
        QVERIFY(lift);
        QTest::mouseClick(lift, Qt::LeftButton);
        QTRY_VERIFY(page->mutedMemberIDs().isEmpty());
    }

    void administratorsPromotedAndDemoted() {
        const QString groupID = makeGroup();
        auto model = loadedModel(groupID);
        QVERIFY(model);
        NeighbourWindow window(false);
        auto* page = new GroupSetManagerPage(model.get());
        window.push(page);
        // The owner is not counted: the group has an owner and one administrator, and the label
        // says 1.
        QVERIFY(!neighbourLabels(page, QStringLiteral("管理员 (1/10)")).isEmpty());
        page->openAddAdmin();
        GroupAddAdminSelectionPage* picker = nullptr;
        // The assignment sits inside the condition so that each retry asks again for the top page;
        // the extra brackets mark it as intended.
        QTRY_VERIFY((picker = window.top<GroupAddAdminSelectionPage>()));
        // Of the four members the owner and the present administrator are not offered, which
        // leaves the two plain ones.
        QCOMPARE(picker->offered().size(), 2);
        QVERIFY(clickRow(picker, QStringLiteral("adminSelectionRow"), kMember2AdminPages));
        picker->submit();
        // memberRole() gives an optional, so a user who is no longer in the group fails here as
        // well as one with another role.
        QTRY_COMPARE(m_env->chat().memberRole(groupID, kMember2AdminPages),
                     std::optional<int>(300));
        // The page underneath must take up the promotion by itself; the test does not reload it.
        QTRY_VERIFY(!neighbourLabels(page, QStringLiteral("管理员 (2/10)")).isEmpty());
        saveGroupShot(window.navigator(), QStringLiteral("group_set_manager"));
        QList<QWidget*> rows = visibleNamed(page, QStringLiteral("groupAdminRow"));
        QWidget* adminRow = nullptr;
        // Two administrators are listed now and each row has its own remove button, so the row is
        // found by user ID rather than by position.
        for (QWidget* row : rows) {
            if (row->property("userID").toString() == kAdminAdminPages) adminRow = row;
        }
        QVERIFY(adminRow);
        QTest::mouseClick(adminRow->findChild<QPushButton*>(QStringLiteral("groupAdminRemove")),
                          Qt::LeftButton);
        // Demoting must leave him in the group as a plain member: 200, not an empty role.
        QTRY_COMPARE(m_env->chat().memberRole(groupID, kAdminAdminPages), std::optional<int>(200));
    }

    void transferPageChoosesOne() {
        const QString groupID = makeGroup();
        NeighbourWindow window(false);
        auto* page = new TransferGroupOwnershipPage(groupID);
        const auto result = pushAndKeepResult(window, page, QStringLiteral("/t"));
        QTRY_VERIFY(!page->isLoading());
        // The group has four members, and the user who gives up ownership is not a candidate.
        QCOMPARE(page->candidates().size(), 3);
        QVERIFY(!page->doneButton()->isEnabled());
        QVERIFY(clickRow(page, QStringLiteral("transferRow"), kMemberAdminPages));
        // A second click on the chosen row clears the choice, which disables the button again.
        QVERIFY(clickRow(page, QStringLiteral("transferRow"), kMemberAdminPages));
        QVERIFY(!page->doneButton()->isEnabled());
        QVERIFY(clickRow(page, QStringLiteral("transferRow"), kAdminAdminPages));
        // A search of spaces only counts as no search, so all three candidates stay.
        page->findChild<QLineEdit*>(QStringLiteral("transferSearch"))
            ->setText(QStringLiteral("   "));
        QCOMPARE(page->shown().size(), 3);
        page->findChild<QLineEdit*>(QStringLiteral("transferSearch"))
            ->setText(QStringLiteral("member2"));
        QCOMPARE(page->shown().size(), 1);
        // The chosen administrator is hidden by the search, but the choice still holds and can be
        // submitted.
        QVERIFY(page->doneButton()->isEnabled());
        saveGroupShot(window.navigator(), QStringLiteral("transfer_owner"));
        QTest::mouseClick(page->doneButton(), Qt::LeftButton);
        QTRY_VERIFY(result->has_value());
        // The page ends with the ID of the chosen member, not with a plain true.
        QCOMPARE((*result)->toString(), kAdminAdminPages);
    }
};

LUMORA_TEST_MAIN(TestGroupAdminPages)

#include "tst_group_admin_pages.moc"
