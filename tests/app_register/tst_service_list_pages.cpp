/*
 * Drives the service list page and its add and edit pages through a navigator with simulated
 * clicks and typing, then compares both the rows on screen and the JSON text left in the
 * preferences. Each test starts from the same three seeded entries with 18 as the stored default.
 * The list is pushed for a result, so choosing an entry or going back ends in m_result. The
 * default is kept twice, as a flag on the entry and as a separate preference, and the tests fix
 * when the two move together and when they do not.
 */
#include "register_test_support.h"
#include "src/widgets/switch_button.h"
#include "test_main.h"
#include "view/add_service_list.h"
#include "view/edit_service_list.h"
#include "view/service_list.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <memory>

using nlohmann::ordered_json;

namespace {

// The entries differ in shape: a numeric id with an extra region key, a text id, and an entry with
// no default key. Tests rely on this to see which keys and types survive a rewrite.
const QString kSeed =
    QString::fromUtf8(R"([{"id":18,"remark":"默认服务","default":true,"region":"cn"},)"
                      R"({"id":"21","remark":"备用","default":false},)"
                      R"({"id":"30","remark":"测试"}])");

// Gives a null value when the preference is absent and a discarded one when the text does not
// parse, since the last argument turns exceptions off. ordered_json keeps the order of the keys,
// which is what lets tests compare dump() output with literal text.
ordered_json storedList() {
    const auto text = Preferences::instance().getString(Preferences::Key::kServiceList);
    if (!text) return nullptr;
    return ordered_json::parse(text->toStdString(), nullptr, false);
}

// An empty optional means that no default is stored at all, which is what the deletion test looks
// for.
std::optional<QString> defaultServiceId() {
    return Preferences::instance().getString(Preferences::Key::kDefaultServiceId);
}

}  // namespace

// The device's service-ID list: showing, choosing, adding, editing and deleting entries.
class TestServiceListPages : public QObject {
    Q_OBJECT

    std::unique_ptr<NavigatorHarness> m_harness;
    // Not owned here. It follows the list page under test, so a test that pushes another list has
    // to update it before using the helpers below.
    ServiceListPage* m_list = nullptr;
    // Fresh per opening: a list left over from an earlier test may still report into its own.
    std::shared_ptr<std::optional<QVariant>> m_result;

    // Opens the list as the registration page does and keeps what it returns.
    void openList() {
        m_result = std::make_shared<std::optional<QVariant>>();
        m_list = new ServiceListPage();
        // The lambda captures nothing and takes its data as parameters, because parameters are
        // copied into the coroutine frame while captures would die with the temporary lambda at
        // the first suspension. The shared pointer keeps the target alive if the push completes
        // after a later openList has replaced m_result.
        [](Navigator* nav, QWidget* page,
           std::shared_ptr<std::optional<QVariant>> out) -> QCoro::Task<> {
            *out = co_await nav->pushForResult(page, QStringLiteral("/serviceList"));
        }(m_harness->nav(), m_list, m_result);
        QTRY_COMPARE(m_harness->nav()->currentPage(), m_list);
    }

    // Builds each row from its labels as remark, id text and, if a badge exists, the default mark,
    // for example "默认服务|ID: 18|默认". Rows are looked up by name from serviceItem_0 upwards until
    // one is missing, so a gap in the numbering would cut the result short.
    QStringList shownRows() const {
        QStringList rows;
        for (int i = 0;; ++i) {
            QPushButton* row = button(m_list, qPrintable(QStringLiteral("serviceItem_%1").arg(i)));
            if (!row) break;
            QString text = row->findChild<QLabel*>(QStringLiteral("remarkLabel"))->text() +
                           QLatin1Char('|') +
                           row->findChild<QLabel*>(QStringLiteral("idLabel"))->text();
            if (row->findChild<QLabel*>(QStringLiteral("defaultBadge")))
                text += QStringLiteral("|默认");
            rows.append(text);
        }
        return rows;
    }

    // A row click opens the editor only in edit mode; otherwise it chooses the entry and closes
    // the list. The mode is checked first because the button toggles, and a click while it is on
    // would switch it off. Returns null when the editor does not become the current page in time,
    // so callers verify the result before using it.
    QWidget* openEditorOfRow(int row) {
        if (!m_list->isEditMode()) QTest::mouseClick(button(m_list, "editButton"), Qt::LeftButton);
        QTest::mouseClick(button(m_list, qPrintable(QStringLiteral("serviceItem_%1").arg(row))),
                          Qt::LeftButton);
        if (!QTest::qWaitFor([this] {
                return qobject_cast<EditServiceListPage*>(m_harness->nav()->currentPage());
            }))
            return nullptr;
        return m_harness->nav()->currentPage();
    }

private Q_SLOTS:
    // The seed is stored before openList creates the page, so the first load finds it. Waiting for
    // three entries lets every test begin with a filled list.
    void init() {
        Preferences::instance().clear();
        Preferences::instance().setString(Preferences::Key::kServiceList, kSeed);
        Preferences::instance().setString(Preferences::Key::kDefaultServiceId,
                                          QStringLiteral("18"));
        m_harness = std::make_unique<NavigatorHarness>();
        openList();
        QTRY_COMPARE(m_list->entries().size(), 3);
    }

    // Takes the harness down before the next init clears the preferences, and drops the list
    // pointer so that it cannot be used once its navigator is gone.
    void cleanup() {
        m_harness.reset();
        m_list = nullptr;
    }

    // The numeric 18 and the text "21" must look alike on screen, and the third entry, which has
    // no default key, must show no badge.
    void showsStoredEntriesWithTheirTextIDs() {
        QCOMPARE(shownRows(),
                 (QStringList{QStringLiteral("默认服务|ID: 18|默认"), QStringLiteral("备用|ID: 21"),
                              QStringLiteral("测试|ID: 30")}));
        QVERIFY(button(m_list, "serviceItem_0")->findChild<QLabel*>(QStringLiteral("chevron")));
        QCOMPARE(button(m_list, "editButton")->text(), QStringLiteral("编辑"));
    }

    // The rows cover text that does not parse as well as valid JSON that is an object instead of
    // an array.
    void brokenOrMissingListShowsNothingAndKeepsWhatIsShown_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << "[{";
        QTest::newRow("an object") << R"({"id":1})";
        QTest::newRow("empty text") << "";
    }
    void brokenOrMissingListShowsNothingAndKeepsWhatIsShown() {
        QFETCH(QString, stored);
        Preferences::instance().setString(Preferences::Key::kServiceList, stored);
        auto* fresh = m_harness->push(new ServiceListPage());
        // The count is expected to stay at zero, so there is no change to wait for; the fixed
        // pause gives a late load time to show itself.
        QTest::qWait(50);
        QCOMPARE(fresh->entries().size(), 0);
        // An entry of odd shape still shows, with empty texts.
        Preferences::instance().setString(Preferences::Key::kServiceList,
                                          QString::fromUtf8(R"([42,{"id":true,"remark":7}])"));
        auto* odd = m_harness->push(new ServiceListPage());
        QTRY_COMPARE(odd->entries().size(), 2);
        // Neither true as an id nor the number 7 as a remark is turned into text, unlike a numeric
        // id, which is.
        QCOMPARE(odd->entries().at(1).id, QString());
        QCOMPARE(odd->entries().at(1).remark, QString());
    }

    // Outside edit mode a row click completes the pushed route: the entry's id becomes the result,
    // read as text here, and the login page underneath is current again.
    void choosingAnEntryReturnsItsID() {
        QTest::mouseClick(button(m_list, "serviceItem_0"), Qt::LeftButton);
        QTRY_VERIFY(m_result->has_value());
        QCOMPARE((*m_result)->toString(), QStringLiteral("18"));
        QCOMPARE(m_harness->nav()->currentPage(), m_harness->login());
    }

    // Going back completes the awaited push as well, but with an invalid QVariant. The outer
    // optional tells that the push has ended, the inner validity whether something was chosen.
    void backArrowReturnsNothing() {
        QTest::mouseClick(m_list->findChild<QToolButton*>(QStringLiteral("backButton")),
                          Qt::LeftButton);
        QTRY_VERIFY(m_result->has_value());
        QVERIFY(!(*m_result)->isValid());
    }

    // Saving is possible only once both fields hold text. The typed values are trimmed to 澳洲 and
    // 157 and appended after the three seeded entries; the new entry takes the flag from 18, and
    // the default preference moves to 157.
    void addingADefaultEntryClearsEveryOtherFlag() {
        QTest::mouseClick(button(m_list, "addButton"), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<AddServiceListPage*>(m_harness->nav()->currentPage()));
        QWidget* add = m_harness->nav()->currentPage();
        QPushButton* save = button(add, "saveButton");
        QVERIFY(!save->isEnabled());
        typeInto(add, "remarkInput", QStringLiteral("  澳洲 "));
        QVERIFY(!save->isEnabled());
        typeInto(add, "serviceIdInput", QStringLiteral(" 157 "));
        QVERIFY(save->isEnabled());
        QTest::mouseClick(add->findChild<SwitchButton*>(QStringLiteral("defaultSwitch")),
                          Qt::LeftButton);
        QTest::mouseClick(save, Qt::LeftButton);
        // Returning to the list and reloading it are awaited separately, because the page can be
        // current before its entries are up to date.
        QTRY_COMPARE(m_harness->nav()->currentPage(), m_list);
        QTRY_COMPARE(m_list->entries().size(), 4);

        QCOMPARE(shownRows(),
                 (QStringList{QStringLiteral("默认服务|ID: 18"), QStringLiteral("备用|ID: 21"),
                              QStringLiteral("测试|ID: 30"), QStringLiteral("澳洲|ID: 157|默认")}));
        QCOMPARE(defaultServiceId(), QStringLiteral("157"));
        // Entry 18 keeps its numeric id here, as losing the flag does not rewrite the id; saving
        // it in the editor does, as editingTurnsANumericIDIntoText shows.
        const ordered_json list = storedList();
        // Server entries keep their keys and types; the new one is remark, id, default.
        QCOMPARE(
            QString::fromStdString(list[0].dump()),
            QString::fromUtf8(R"({"id":18,"remark":"默认服务","default":false,"region":"cn"})"));
        QCOMPARE(QString::fromStdString(list[3].dump()),
                 QString::fromUtf8(R"({"remark":"澳洲","id":"157","default":true})"));
    }

    // Id 21 is already in the seed, yet the new entry is appended instead of being merged or
    // refused. With the switch left off, neither the flag on 18 nor the stored default changes.
    void addingWithoutDefaultKeepsFlagsAndDuplicatesAreKept() {
        QTest::mouseClick(button(m_list, "addButton"), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<AddServiceListPage*>(m_harness->nav()->currentPage()));
        QWidget* add = m_harness->nav()->currentPage();
        typeInto(add, "remarkInput", QStringLiteral("   "));
        typeInto(add, "serviceIdInput", QStringLiteral("21"));
        // Blanks count for the button; they are stored trimmed.
        QVERIFY(button(add, "saveButton")->isEnabled());
        QTest::mouseClick(button(add, "saveButton"), Qt::LeftButton);
        QTRY_COMPARE(m_list->entries().size(), 4);
        QCOMPARE(m_list->entries().at(3).remark, QString());
        QCOMPARE(m_list->entries().at(3).id, QStringLiteral("21"));
        QVERIFY(m_list->entries().at(0).isDefault);
        QCOMPARE(defaultServiceId(), QStringLiteral("18"));
    }

    // Both fields are filled so that saving would be possible. The count is taken from the stored
    // text, not from the page, to show that nothing was written.
    void addPageBackArrowSavesNothing() {
        QTest::mouseClick(button(m_list, "addButton"), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<AddServiceListPage*>(m_harness->nav()->currentPage()));
        QWidget* add = m_harness->nav()->currentPage();
        typeInto(add, "remarkInput", QStringLiteral("x"));
        typeInto(add, "serviceIdInput", QStringLiteral("9"));
        QTest::mouseClick(add->findChild<QToolButton*>(QStringLiteral("backButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(m_harness->nav()->currentPage(), m_list);
        QCOMPARE(storedList().size(), 3u);
    }

    // The stored list is broken only after the add page has opened, so the problem has to be
    // noticed while saving. The page stays open and the unreadable text is left as it is, rather
    // than being replaced by a list with one entry.
    void addingToABrokenListKeepsThePageOpen() {
        QTest::mouseClick(button(m_list, "addButton"), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<AddServiceListPage*>(m_harness->nav()->currentPage()));
        QWidget* add = m_harness->nav()->currentPage();
        Preferences::instance().setString(Preferences::Key::kServiceList, QStringLiteral("{oops"));
        typeInto(add, "remarkInput", QStringLiteral("x"));
        typeInto(add, "serviceIdInput", QStringLiteral("9"));
        QTest::mouseClick(button(add, "saveButton"), Qt::LeftButton);
        QCOMPARE(m_harness->nav()->currentPage(), add);
        QCOMPARE(Preferences::instance().getString(Preferences::Key::kServiceList),
                 QStringLiteral("{oops"));
    }

    // The editor writes the id back from its text field, so the number 18 becomes the text "18".
    // The order of the keys and the extra region key survive the rewrite.
    void editingTurnsANumericIDIntoText() {
        QWidget* edit = openEditorOfRow(0);
        QVERIFY(edit);
        auto* remark = edit->findChild<QLineEdit*>(QStringLiteral("remarkInput"));
        auto* id = edit->findChild<QLineEdit*>(QStringLiteral("serviceIdInput"));
        QCOMPARE(remark->text(), QStringLiteral("默认服务"));
        QCOMPARE(id->text(), QStringLiteral("18"));
        QCOMPARE(remark->placeholderText(), QStringLiteral("澳洲"));
        QCOMPARE(id->placeholderText(), QStringLiteral("157"));
        QVERIFY(edit->findChild<SwitchButton*>(QStringLiteral("defaultSwitch"))->isChecked());
        // The field comes prefilled, so without clearing it the typed text would be added to 默认服务.
        remark->clear();
        typeText(remark, QStringLiteral(" 主服务 "));
        QTest::mouseClick(button(edit, "saveButton"), Qt::LeftButton);
        QTRY_COMPARE(m_harness->nav()->currentPage(), m_list);
        QTRY_COMPARE(m_list->entries().at(0).remark, QStringLiteral("主服务"));
        const ordered_json list = storedList();
        QCOMPARE(
            QString::fromStdString(list[0].dump()),
            QString::fromUtf8(R"({"id":"18","remark":"主服务","default":true,"region":"cn"})"));
        QCOMPARE(defaultServiceId(), QStringLiteral("18"));
    }

    // Saving with the switch off clears the entry's flag but leaves the default preference at 18.
    // Afterwards no entry in the list is flagged although an id is still stored, so the two must
    // not be assumed to agree.
    void switchingTheDefaultOffKeepsTheStoredDefault() {
        QWidget* edit = openEditorOfRow(0);
        QVERIFY(edit);
        QTest::mouseClick(edit->findChild<SwitchButton*>(QStringLiteral("defaultSwitch")),
                          Qt::LeftButton);
        QTest::mouseClick(button(edit, "saveButton"), Qt::LeftButton);
        QTRY_COMPARE(m_harness->nav()->currentPage(), m_list);
        QTRY_VERIFY(!m_list->entries().at(0).isDefault);
        QCOMPARE(defaultServiceId(), QStringLiteral("18"));
    }

    // Entry 30 starts without a default key. Saving must still flag it, take the flag from 18 and
    // move the stored default to 30.
    void makingAnotherEntryDefault() {
        QWidget* edit = openEditorOfRow(2);
        QVERIFY(edit);
        QTest::mouseClick(edit->findChild<SwitchButton*>(QStringLiteral("defaultSwitch")),
                          Qt::LeftButton);
        QTest::mouseClick(button(edit, "saveButton"), Qt::LeftButton);
        QTRY_COMPARE(m_harness->nav()->currentPage(), m_list);
        QTRY_VERIFY(m_list->entries().at(2).isDefault);
        QVERIFY(!m_list->entries().at(0).isDefault);
        QCOMPARE(defaultServiceId(), QStringLiteral("30"));
    }

    void duplicatesChangeAndGoTogether_data() {
        QTest::addColumn<bool>("remove");
        QTest::newRow("edit") << false;
        QTest::newRow("delete") << true;
    }
    // Entries are matched by their id as text, so "21" and the number 21 are the same entry to the
    // editor. Starting from a, b, c, saving z in row 0 gives z, b, z, and deleting row 0 leaves
    // only b.
    void duplicatesChangeAndGoTogether() {
        QFETCH(bool, remove);
        Preferences::instance().setString(
            Preferences::Key::kServiceList,
            QString::fromUtf8(
                R"([{"id":"21","remark":"a"},{"id":5,"remark":"b"},{"id":21,"remark":"c"}])"));
        // The page opened by init holds the seed, so a second list is pushed to load the new data.
        // m_list has to move to it because openEditorOfRow clicks in m_list.
        m_list = m_harness->push(new ServiceListPage());
        QTRY_COMPARE(m_list->entries().size(), 3);
        QWidget* edit = openEditorOfRow(0);
        QVERIFY(edit);
        if (remove) {
            QTest::mouseClick(button(edit, "deleteButton"), Qt::LeftButton);
            QTRY_COMPARE(m_harness->nav()->currentPage(), m_list);
            QTRY_COMPARE(m_list->entries().size(), 1);
            QCOMPARE(m_list->entries().at(0).remark, QStringLiteral("b"));
        } else {
            auto* remark = edit->findChild<QLineEdit*>(QStringLiteral("remarkInput"));
            remark->clear();
            QTest::keyClicks(remark, QStringLiteral("z"));
            QTest::mouseClick(button(edit, "saveButton"), Qt::LeftButton);
            QTRY_COMPARE(m_harness->nav()->currentPage(), m_list);
            // Row 2 was never opened, so waiting on it shows that the edit reached the duplicate
            // too.
            QTRY_COMPARE(m_list->entries().at(2).remark, QStringLiteral("z"));
            QCOMPARE(m_list->entries().at(0).remark, QStringLiteral("z"));
            QCOMPARE(m_list->entries().at(1).remark, QStringLiteral("b"));
        }
    }

    // defaultKept tells whether a default id is still stored afterwards. Row 0 is entry 18, the
    // default, so its deletion clears the preference; row 1 is entry 21 and leaves it alone.
    void deletingTheDefaultRemovesTheStoredDefault_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("defaultKept");
        QTest::newRow("the default") << 0 << false;
        QTest::newRow("another") << 1 << true;
    }
    void deletingTheDefaultRemovesTheStoredDefault() {
        QFETCH(int, row);
        QFETCH(bool, defaultKept);
        QWidget* edit = openEditorOfRow(row);
        QVERIFY(edit);
        QTest::mouseClick(button(edit, "deleteButton"), Qt::LeftButton);
        QTRY_COMPARE(m_harness->nav()->currentPage(), m_list);
        QTRY_COMPARE(m_list->entries().size(), 2);
        QCOMPARE(defaultServiceId().has_value(), defaultKept);
    }

    // Row 0 is opened in each round because the remaining entries move up: 18, 21 and 30 go in
    // turn, leaving 2, 1 and then 0. The last deletion stores an empty array and does not remove
    // the preference.
    void deletingEveryEntryLeavesAnEmptyArray() {
        for (int left = 3; left > 0; --left) {
            QWidget* edit = openEditorOfRow(0);
            QVERIFY(edit);
            QTest::mouseClick(button(edit, "deleteButton"), Qt::LeftButton);
            // The next round clicks row 0 again, so the shorter list must have arrived first.
            QTRY_COMPARE(m_list->entries().size(), left - 1);
        }
        QCOMPARE(Preferences::instance().getString(Preferences::Key::kServiceList),
                 QStringLiteral("[]"));
        QVERIFY(shownRows().isEmpty());
    }

    // The same button enters and leaves the mode. The row is looked up afresh after each click,
    // since in edit mode the chevron label is absent from it, not just hidden.
    void editModeHidesChevronsAndLeavesOnDone() {
        QTest::mouseClick(button(m_list, "editButton"), Qt::LeftButton);
        QVERIFY(m_list->isEditMode());
        QVERIFY(!button(m_list, "serviceItem_0")->findChild<QLabel*>(QStringLiteral("chevron")));
        QTest::mouseClick(button(m_list, "editButton"), Qt::LeftButton);
        QVERIFY(!m_list->isEditMode());
        QCOMPARE(button(m_list, "editButton")->text(), QStringLiteral("编辑"));
        QVERIFY(button(m_list, "serviceItem_0")->findChild<QLabel*>(QStringLiteral("chevron")));
    }

    // Typed text stays in the field until it is saved, so the stored remark of row 1 must still be
    // 备用.
    void editorBackArrowChangesNothing() {
        QWidget* edit = openEditorOfRow(1);
        QVERIFY(edit);
        auto* remark = edit->findChild<QLineEdit*>(QStringLiteral("remarkInput"));
        QTest::keyClicks(remark, QStringLiteral("xyz"));
        QTest::mouseClick(edit->findChild<QToolButton*>(QStringLiteral("backButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(m_harness->nav()->currentPage(), m_list);
        QCOMPARE(QString::fromStdString(storedList()[1]["remark"].get<std::string>()),
                 QStringLiteral("备用"));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated .moc has to be included
// after it.
LUMORA_TEST_MAIN(TestServiceListPages)
#include "tst_service_list_pages.moc"
