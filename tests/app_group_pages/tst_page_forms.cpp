// Every group page at the desktop size and at the phone form: loaded against the in-process
// server, laid out within the window's width, titled as its form wants (the desktop popups'
// contents carry no bar of their own, the popup shows the title), and drawn into
// LUMORA_SCREENSHOT_DIR when that is set.

#include "business_logic/kui_group_profile_model.h"
#include "data_services/kit_chat_client.h"
#include "group_manager.h"
#include "group_pages_test_support.h"
#include "src/add_subtract_members/add_subtract_members_page.h"
#include "src/group_add_admin_selection/group_add_admin_selection_page.h"
#include "src/group_management/group_management_page.h"
#include "src/group_member_list/group_member_list_page.h"
#include "src/group_member_list_view/group_member_list_view.h"
#include "src/group_profile/group_profile_page.h"
#include "src/group_set_manager/group_set_manager_page.h"
#include "src/modify_group_notification/modify_group_notification_page.h"
#include "src/select_contact_person/select_contact_person.h"
#include "src/transfer_group_ownership/transfer_group_ownership_page.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "test_await.h"
#include "test_main.h"
#include "ui/views/KIMUIKitGroupProfile/kim_uikit_group_profile.h"

#include <QLabel>

#include <functional>

namespace {

// Owns only the group made for the group_profile_member row. In the group from init the signed-in
// user is the owner and this user is a plain member.
const QString kOwnerPageForms = QStringLiteral("pf_owner");
const QString kAdminPageForms = QStringLiteral("pf_admin");
const QString kMemberPageForms = QStringLiteral("pf_member");
// Has the long nickname that strains the row layouts, and is the one muted for the management
// page.
const QString kMember2PageForms = QStringLiteral("pf_member2");
// A friend of the signed-in user who is in neither group, which makes this the one row the contact
// picker must offer.
const QString kFriendPageForms = QStringLiteral("pf_friend");

// The desktop sizes: pushed pages fill an 800 x 600 window, the popups' contents take 40 % by
// 60 % of a 1200 x 800 one; the phone is 375 x 667.
constexpr QSize kDesktopPageForms(800, 600);
// 0.4 x 1200 and 0.6 x 800 both give 480, hence the square.
constexpr QSize kPopupPageForms(480, 480);
constexpr QSize kPhonePageForms(375, 667);

}  // namespace

// Builds each group page once per form, waits until its data has arrived, then checks its bar,
// colours and widths. A row's key travels from pageAtBothForms to build(), which returns the page
// with two functions: one tells when it is ready, the other what it draws wrongly. The ready
// checks count rows, so they depend on the exact members and roles that init and the row's own
// preparation set up.
class TestPageForms : public QObject {
    Q_OBJECT

    std::unique_ptr<GroupEnv> m_env;
    // Set by init for every row and replaced in the group_profile_member row. build() and the
    // model read it, so a replacement has to come before both.
    QString m_groupID;

    // The functions capture the page as a bare pointer, so they may be called only while the page
    // lives. `fault` has a default and can always be called, while `page` and `ready` must be
    // filled in.
    struct Built {
        QWidget* page = nullptr;
        std::function<bool()> ready;
        // What the page's own form gets wrong, drawn; empty when nothing.
        std::function<QString()> fault = []() { return QString(); };
    };

    // The colour drawn at `point` of `widget`.
    static QColor drawnAt(QWidget* widget, QPoint point) {
        // grab() renders the widget together with its children. The point is read in image pixels,
        // which equal widget coordinates at a device pixel ratio of 1.
        return widget->grab().toImage().pixelColor(point);
    }

    // The profile's rows stand on the card colour, the gaps between them on the page's ground.
    static QString profileRowsFault(QWidget* page) {
        // Both widgets are found by object name. A renamed or missing one comes back as a fault
        // text, so the row fails with a reason and no null pointer is used.
        auto* tile = page->findChild<QWidget*>(QStringLiteral("groupMemberTile"));
        auto* column = page->findChild<QWidget*>(QStringLiteral("groupSettingsColumn"));
        if (!tile || !column) return QStringLiteral("no member tile or settings column");
        // Grabs the tile's parent and not the tile alone, so that a tile without a background of
        // its own shows what it really stands on. The point lies 4 px in from the tile's top right
        // corner, moved into the parent's coordinates.
        const QColor row =
            drawnAt(tile->parentWidget(), tile->mapToParent(QPoint(tile->width() - 4, 4)));
        if (row != AppStyle::card()) return QStringLiteral("member tile on ") + row.name();
        // The column opens with a 10 px gap.
        const QColor gap = drawnAt(column, QPoint(4, 4));
        if (gap != AppStyle::weakBackground()) return QStringLiteral("gap on ") + gap.name();
        return QString();
    }

    // The notice's text stands 16 px inside its panel.
    static QString noticeInsetFault(QWidget* page) {
        auto* panel = page->findChild<QWidget*>(QStringLiteral("groupNoticePanel"));
        if (!panel) return QStringLiteral("no panel");
        // One picture is taken and scanned, since drawnAt would render the whole panel again for
        // every pixel.
        const QImage image = panel->grab().toImage();
        // The corner pixel serves as the background colour, so whatever differs from it counts as
        // text.
        const QColor ground = image.pixelColor(0, 0);
        // Both start at the far edge so that the first differing pixel already lowers them.
        int left = image.width();
        int top = image.height();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // The two minimums are kept apart: differing pixels at (20, 30) and (18, 40) give
                // left 18 and top 30.
                if (image.pixelColor(x, y) == ground) continue;
                left = std::min(left, x);
                top = std::min(top, y);
            }
        }
        if (left < 16 || top < 16) return QStringLiteral("text at %1, %2").arg(left).arg(top);
        return QString();
    }

    // Turns a row's key into a page that is ready to push. The management, set_manager and
    // admin_selection branches use `model`, which must have finished loading. A key that matches
    // no branch ends at the contact picker, so a new page needs its branch before that point.
    Built build(const QString& key, KUIGroupProfileModel* model) {
        const QString groupID = m_groupID;
        if (key == QLatin1String("group_profile") || key == QLatin1String("group_profile_member")) {
            GroupProfilePage::Options options;
            options.groupID = groupID;
            auto* page = new GroupProfilePage(options);
            return {page,
                    [page]() {
                        // Five are the owner and four others. The settings column is waited for as
                        // well because profileRowsFault looks it up next.
                        return !page->profile()->isWaiting() &&
                               page->model()->groupMemberList().size() == 5 &&
                               page->findChild<QWidget*>(QStringLiteral("groupSettingsColumn"));
                    },
                    [page]() { return profileRowsFault(page); }};
        }
        if (key == QLatin1String("member_list")) {
            auto* page = new GroupMemberListPage(groupID);
            return {page, [page]() {
                        return !page->isLoading() &&
                               rowIDs(page, QStringLiteral("memberRow")).size() == 5;
                    }};
        }
        if (key == QLatin1String("member_card")) {
            auto* page = new GroupMemberListView(groupID, kMemberPageForms);
            return {page, [page]() { return !page->isLoading(); }};
        }
        if (key == QLatin1String("add_members") || key == QLatin1String("remove_members")) {
            // Both keys share the page class and differ only in the operation. The callback is
            // empty because no row confirms a choice.
            const MemberOpType op =
                key == QLatin1String("add_members") ? MemberOpType::add : MemberOpType::subtract;
            auto* page = new AddSubtractMembersPage(groupID, op, [](std::optional<QVariant>) {});
            return {page, [page]() {
                        return !page->isLoading() &&
                               !rowIDs(page, QStringLiteral("addSubtractRow")).isEmpty();
                    }};
        }
        if (key == QLatin1String("management")) {
            auto* page = new GroupManagementPage(model);
            return {page, [page]() {
                        // The muted list gets its entry from the muteMember call made in
                        // pageAtBothForms before the page is built; without that call this would
                        // never become true.
                        return page->serverTime().has_value() &&
                               page->mutedMemberIDs() == QList<QString>{kMember2PageForms};
                    }};
        }
        if (key == QLatin1String("set_manager")) {
            auto* page = new GroupSetManagerPage(model);
            return {page, [page]() {
                        // The group's one admin, pf_admin, supplies the row that is waited for.
                        return !visibleNamed(page, QStringLiteral("groupAdminRow")).isEmpty();
                    }};
        }
        if (key == QLatin1String("admin_selection")) {
            QList<std::optional<GroupMemberInfo>> offered;
            for (const GroupMemberInfo& member : model->groupMemberList()) {
                // A member without a role counts as 0 and is not offered. Roles 400, 300, 200, 200
                // and 200 leave three members, the number the ready check expects.
                if (member.role.value_or(0) == 200) offered.append(member);
            }
            auto* page = new GroupAddAdminSelectionPage(offered, GroupSetManagerPage::kTitle,
                                                        [](QWidget*, const auto&) {});
            return {page, [page]() {
                        return rowIDs(page, QStringLiteral("adminSelectionRow")).size() == 3;
                    }};
        }
        if (key == QLatin1String("transfer")) {
            auto* page = new TransferGroupOwnershipPage(groupID);
            return {page,
                    [page]() {
                        // Four of the five: the current owner cannot be offered the group again.
                        return !page->isLoading() &&
                               rowIDs(page, QStringLiteral("transferRow")).size() == 4;
                    },
                    [page]() {
                        // A white search box on the grey page.
                        auto* box = page->findChild<QWidget*>(QStringLiteral("groupSearchBox"));
                        if (!box) return QStringLiteral("no search box");
                        // Samples near the right end at half height; a box of 200 x 36 would be
                        // read at (196, 18).
                        const QColor drawn =
                            drawnAt(box, QPoint(box->width() - 4, box->height() / 2));
                        return drawn == QColor(Qt::white) ? QString()
                                                          : QStringLiteral("box ") + drawn.name();
                    }};
        }
        if (key == QLatin1String("notice")) {
            auto* page = new ModifyGroupNotificationPage(
                QStringLiteral("周六早上八点在公园门口集合，带好水和午饭，下雨改到周日。"),
                [](QString) {}, true);
            // The notice text is handed to the constructor, so there is nothing to wait for.
            return {page, []() { return true; }, [page]() { return noticeInsetFault(page); }};
        }
        // Reached by the contact_picker key. init makes exactly one friend, so a single row means
        // the list has arrived and holds no group members who are not friends.
        auto* page = new SelectContactPerson(groupID, [](std::optional<QVariant>) {});
        return {page, [page]() {
                    return page->isLoaded() &&
                           rowIDs(page, QStringLiteral("selectContactRow")).size() == 1;
                }};
    }

private Q_SLOTS:
    void init() {
        m_env = std::make_unique<GroupEnv>();
        QVERIFY(m_env->start());
        m_env->createUsers({{kOwnerPageForms, QStringLiteral("老王")},
                            {kAdminPageForms, QStringLiteral("管理员小李")},
                            {kMemberPageForms, QStringLiteral("Carol 卡萝")},
                            {kMember2PageForms, QStringLiteral("一个名字很长很长很长的群成员")},
                            {kFriendPageForms, QStringLiteral("小周")}});
        m_env->chat().makeFriends(m_env->self(), kFriendPageForms);
        // Changing these members means changing the counts in build(): five in all, four besides
        // the owner, three with role 200 and one admin.
        m_groupID = m_env->makeGroup(
            m_env->self(),
            {NewGroupMember{kOwnerPageForms, 200}, NewGroupMember{kAdminPageForms, 300},
             NewGroupMember{kMemberPageForms, 200}, NewGroupMember{kMember2PageForms, 200}});
        QVERIFY(!m_groupID.isEmpty());
    }
    void cleanup() { m_env.reset(); }

    void pageAtBothForms_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("desktop");
        // The title the page's own bar shows; empty: the page has no bar at that form.
        QTest::addColumn<QString>("title");
        // The last value says whether the page is a popup's content on the desktop. Each entry
        // makes two rows, so the twelve pages give 24.
        const QList<std::tuple<const char*, QString, bool>> pages = {
            {"group_profile", GroupProfilePage::kTitle, false},
            {"group_profile_member", GroupProfilePage::kTitle, false},
            {"member_list", GroupMemberListPage::kTitle, false},
            {"member_card", GroupMemberListView::kTitle, false},
            {"add_members", AddSubtractMembersPage::kAddTitle, true},
            {"remove_members", AddSubtractMembersPage::kSubtractTitle, true},
            {"management", GroupManagementPage::kTitle, false},
            {"set_manager", GroupSetManagerPage::kTitle, false},
            {"admin_selection", GroupSetManagerPage::kTitle, false},
            {"transfer", TransferGroupOwnershipPage::kTitle, false},
            {"notice", ModifyGroupNotificationPage::kTitle, false},
            {"contact_picker", SelectContactPerson::kTitle, true},
        };
        for (const auto& [key, title, popupOnDesktop] : pages) {
            // An empty title carries the popup case into the test: add_members expects no bar on
            // the desktop and kAddTitle on the phone, while member_list expects its title in both.
            QTest::addRow("%s, desktop", key)
                << QString::fromLatin1(key) << true << (popupOnDesktop ? QString() : title);
            QTest::addRow("%s, phone", key) << QString::fromLatin1(key) << false << title;
        }
    }

    void pageAtBothForms() {
        QFETCH(QString, key);
        QFETCH(bool, desktop);
        QFETCH(QString, title);
        if (key == QLatin1String("group_profile_member")) {
            // A group of the same people in which the user is a plain member.
            m_groupID = m_env->makeGroup(
                kOwnerPageForms,
                {NewGroupMember{m_env->self(), 200}, NewGroupMember{kAdminPageForms, 300},
                 NewGroupMember{kMemberPageForms, 200}, NewGroupMember{kMember2PageForms, 200}});
            QVERIFY(!m_groupID.isEmpty());
        }
        if (key == QLatin1String("management")) {
            // Done before the model loads and the page is built, so both start from a server that
            // already has the mute.
            QVERIFY(
                await(kitChatClient().groupManager().muteMember(m_groupID, kMember2PageForms, 600))
                    .ok());
        }
        // Only desktop rows can have an empty title, and the window size follows from that: 480 x
        // 480 for add_members, 800 x 600 for member_list, and 375 x 667 for either on the phone.
        const bool popup = desktop && title.isEmpty();
        const QSize size = !desktop ? kPhonePageForms : popup ? kPopupPageForms : kDesktopPageForms;
        NeighbourWindow window(false, size.width(), size.height(), desktop);
        // Checks the row's premise first. If the window were taken for the other form, the
        // failures further down would point at the page instead.
        QCOMPARE(KUIKitScreenUtils::getFormFactor(window.navigator()) == DeviceType::Desktop,
                 desktop);
        KUIGroupProfileModel model;
        model.loadData(m_groupID);
        // admin_selection copies the member list out of the model once, while it is being built,
        // so the model has to be complete by now.
        QTRY_VERIFY(model.groupInfo() && model.groupMemberList().size() == 5);
        const Built built = build(key, &model);
        window.push(built.page);
        QTRY_VERIFY(built.ready());
        // Lets pending layout and paint work run before positions and colours are read.
        QApplication::processEvents();

        QList<PageAppBar*> bars = visibleNamed<PageAppBar>(built.page, QString());
        // Keeps the bars that are a child or grandchild of the page, since deeper ones are not the
        // page's own. remove_if only moves the kept ones to the front; erase then cuts off the
        // rest.
        bars.erase(std::remove_if(bars.begin(), bars.end(),
                                  [&built](PageAppBar* bar) {
                                      return bar->parentWidget() != built.page &&
                                             bar->parentWidget()->parentWidget() != built.page;
                                  }),
                   bars.end());
        if (title.isEmpty()) {
            QVERIFY(bars.isEmpty());
        } else {
            QCOMPARE(bars.size(), 1);
            QCOMPARE(bars.first()->title(), title);
        }
        // The page has to fill the window's width, which also makes the page coordinates used
        // below comparable with the window's right edge.
        QCOMPARE(built.page->width(), size.width());
        const QString fault = built.fault();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        // Nothing shown reaches past the window's right edge.
        for (QLabel* label : visibleNamed<QLabel>(built.page, QString())) {
            // Moves the label's right edge into page coordinates however deeply it is nested. A
            // label starting at 300 with a width of 100 ends at 400 and fails on the 375 px phone.
            const int right = label->mapTo(built.page, QPoint(label->width(), 0)).x();
            QVERIFY2(right <= size.width(), qPrintable(label->text()));
        }
        // Comes last, so a row that failed a check above has already returned and saves no
        // picture.
        saveGroupShot(window.navigator(),
                      QStringLiteral("forms_") + key +
                          (desktop ? QStringLiteral("_desktop") : QStringLiteral("_phone")));
    }
};

LUMORA_TEST_MAIN(TestPageForms)

#include "tst_page_forms.moc"
