// The building blocks of the profile pages: settings rows, the profile bars and buttons, and the
// two user cards.

#include "data_services/service_locator.h"
#include "profile_pages_test_support.h"
#include "test_main.h"
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_operation_item.h"
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_profile_userinfo_card/kim_uikit_profile_userinfo_card.h"
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_profile_widget.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/kui_kit_switch.h"

#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Checks the profile rows, buttons and user cards on their own, without a kit or a server. The
// tests build a widget, find its parts by object name and compare texts, alignment and reported
// clicks. Many results depend on whether the screen counts as desktop or phone, which is settled
// by the size of the window made first and then remembered in static state. Each test therefore
// makes its window before its widgets where the layout matters, and cleanup() clears the
// remembered state.
class TestProfileBlocks : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;

    QLabel* valueOf(QWidget* bar) {
        return bar->findChild<QLabel*>(QStringLiteral("operationItemValue"));
    }

private Q_SLOTS:
    void init() { setupServiceLocator(); }
    // The window goes before the services its widgets may use. The two resets clear static state
    // that outlives a test; without them a phone-sized test would decide the layout for the
    // desktop tests after it.
    void cleanup() {
        m_window.reset();
        resetServiceLocator();
        KUIKitScreenUtils::resetForTests();
        KIMUIKitProfileWidget::resetForTests();
    }

    // Only 1 and 2 have a text of their own. An unknown number such as 7 reads the same as 0, so
    // unexpected data never shows as a raw number.
    void gender_data() {
        QTest::addColumn<int>("gender");
        QTest::addColumn<QString>("text");
        QTest::newRow("unset") << 0 << QStringLiteral("未填写");
        QTest::newRow("male") << 1 << QStringLiteral("男");
        QTest::newRow("female") << 2 << QStringLiteral("女");
        QTest::newRow("other") << 7 << QStringLiteral("未填写");
    }

    void gender() {
        QFETCH(int, gender);
        QFETCH(QString, text);
        m_window = makePageWindow();
        std::unique_ptr<QWidget> bar(KIMUIKitProfileWidget::genderBar(gender));
        QCOMPARE(valueOf(bar.get())->text(), text);
        QCOMPARE(bar->findChild<QLabel*>(QStringLiteral("operationItemTitle"))->text(),
                 QStringLiteral("性别"));
    }

    // The value packs a date as year, month and day digits: 20240229 gives 2024-02-29. Digits that
    // are no real date, such as 20230229 or month 13, read as not filled in, and so does 990105,
    // although it could be split into year 99, month 1 and day 5.
    void birthday_data() {
        QTest::addColumn<std::optional<int>>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("leap day") << std::optional<int>(20240229) << QStringLiteral("2024-02-29");
        QTest::newRow("ordinary") << std::optional<int>(19990105) << QStringLiteral("1999-01-05");
        QTest::newRow("not a leap year")
            << std::optional<int>(20230229) << QStringLiteral("未填写");
        QTest::newRow("month 13") << std::optional<int>(20231301) << QStringLiteral("未填写");
        QTest::newRow("zero") << std::optional<int>(0) << QStringLiteral("未填写");
        QTest::newRow("unset") << std::optional<int>() << QStringLiteral("未填写");
        QTest::newRow("short") << std::optional<int>(990105) << QStringLiteral("未填写");
    }

    void birthday() {
        QFETCH(std::optional<int>, value);
        QFETCH(QString, text);
        QCOMPARE(KIMUIKitProfileWidget::birthdayText(value), text);
    }

    // Being a friend decides which button appears, and blocking matters only for strangers: a
    // blocked friend can still be deleted, but a blocked stranger gets no button at all, written
    // here as an empty text.
    void friendButton_data() {
        QTest::addColumn<int>("relation");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<QString>("button");
        QTest::newRow("friend") << 3 << false << QStringLiteral("删除好友");
        QTest::newRow("blocked friend") << 3 << true << QStringLiteral("删除好友");
        QTest::newRow("stranger") << 0 << false << QStringLiteral("加为好友");
        QTest::newRow("blocked stranger") << 0 << true << QString();
    }

    void friendButton() {
        QFETCH(int, relation);
        QFETCH(bool, blocked);
        QFETCH(QString, button);
        m_window = makePageWindow();
        int added = 0;
        int deleted = 0;
        // Runs the narrow and the wide version with the same arguments and clicks each button
        // once. Both must behave alike, so the matching counter ends at 2 and the other at 0; for
        // a blocked stranger nothing is clicked and both stay at 0.
        for (bool wide : {false, true}) {
            std::unique_ptr<QWidget> area(
                wide ? KIMUIKitProfileWidget::addAndDeleteAreaWide(
                           {}, relation, blocked, {}, [&] { ++added; }, [&] { ++deleted; })
                     : KIMUIKitProfileWidget::addAndDeleteArea(
                           {}, relation, blocked, {}, [&] { ++added; }, [&] { ++deleted; }));
            const QList<QPushButton*> buttons = area->findChildren<QPushButton*>();
            if (button.isEmpty()) {
                QVERIFY(buttons.isEmpty());
                continue;
            }
            QCOMPARE(buttons.size(), 1);
            QCOMPARE(buttons.first()->text(), button);
            QTest::mouseClick(buttons.first(), Qt::LeftButton);
        }
        QCOMPARE(added, button == QStringLiteral("加为好友") ? 2 : 0);
        QCOMPARE(deleted, button == QStringLiteral("删除好友") ? 2 : 0);
    }

    // With isUseCheckedBoxOnWide a switch row on a wide screen shows a check box. It is the same
    // KUIKitSwitch class with another kind, so the test tells them apart by object name and
    // kind().
    void wideCheckBoxRowHasNoSwitch() {
        m_window = makePageWindow();
        QList<bool> changes;
        KIMUIKitOperationItem::Options options;
        options.type = KIMUIKitOperationItem::kSwitchType;
        options.isUseCheckedBoxOnWide = true;
        options.operationDescription = QStringLiteral("说明");
        options.onSwitchChange = [&](bool on) { changes.append(on); };
        auto* item = new KIMUIKitOperationItem(false, QStringLiteral("全员禁言"), options);
        placePage(m_window.get(), item);
        QVERIFY(!item->findChild<KUIKitSwitch*>(QStringLiteral("operationItemSwitch")));
        auto* box = item->findChild<KUIKitSwitch*>(QStringLiteral("operationItemCheckBox"));
        QVERIFY(box);
        QCOMPARE(box->kind(), KUIKitSwitch::Kind::checkBox);
        QTest::mouseClick(box, Qt::LeftButton);
        // The row reports the wish; the owner shows the value.
        QCOMPARE(changes, QList<bool>{true});
        // The click alone must not change the box. It follows setOperationValue(), so a change
        // that the owner refuses never shows as done.
        QVERIFY(!box->isChecked());
        item->setOperationValue(true);
        QVERIFY(box->isChecked());
    }

    // The bar is given true and the click reports false: the callback receives the wanted new
    // value, not the current one.
    void phoneSwitchRowAndArrow() {
        m_window = makePageWindow(400, 800);
        QCOMPARE(KUIKitScreenUtils::getFormFactor(), DeviceType::Mobile);
        QList<bool> changes;
        std::unique_ptr<QWidget> bar(
            KIMUIKitProfileWidget::pinConversationBar(true, [&](bool on) { changes.append(on); }));
        auto* control = bar->findChild<KUIKitSwitch*>(QStringLiteral("operationItemSwitch"));
        QVERIFY(control);
        QVERIFY(control->isChecked());
        QTest::mouseClick(control, Qt::LeftButton);
        QCOMPARE(changes, QList<bool>{false});
        // The birthday row keeps its arrow on phones; the gender row has none.
        std::unique_ptr<QWidget> birthday(KIMUIKitProfileWidget::birthdayBar(20000101));
        QVERIFY(birthday->findChild<QLabel*>(QStringLiteral("operationItemArrow")));
        std::unique_ptr<QWidget> gender(KIMUIKitProfileWidget::genderBar(1));
        QVERIFY(!gender->findChild<QLabel*>(QStringLiteral("operationItemArrow")));
        // On a phone the value sits at the right edge, while desktopAlignmentIsFixedAtFirstUse()
        // expects it on the left.
        QVERIFY(valueOf(gender.get())->alignment() & Qt::AlignRight);
    }

    void desktopAlignmentIsFixedAtFirstUse() {
        m_window = makePageWindow();
        // This call is the first use that fixes the answer. It has to come before the form factor
        // is reset, or the bar below would decide anew from the 300 pixel window.
        QVERIFY(KIMUIKitProfileWidget::isDesktopScreen());
        // Even when the form factor is decided again later, the bars keep the first answer.
        KUIKitScreenUtils::resetForTests();
        m_window->resize(300, 800);
        std::unique_ptr<QWidget> bar(KIMUIKitProfileWidget::signatureBar(QStringLiteral("hi")));
        QVERIFY(valueOf(bar.get())->alignment() & Qt::AlignLeft);
    }

    // The hint shows when the first constructor argument is true. wideEditText replaces its
    // wording, and without it the default word for editing appears; with false there is no hint
    // label.
    void desktopEditHint() {
        m_window = makePageWindow();
        KIMUIKitOperationItem::Options options;
        options.wideEditText = QStringLiteral("设置备注名");
        auto* empty = new KIMUIKitOperationItem(true, QStringLiteral("备注名"), options);
        std::unique_ptr<QWidget> holder(empty);
        QCOMPARE(empty->findChild<QLabel*>(QStringLiteral("operationItemEditHint"))->text(),
                 QStringLiteral("设置备注名"));
        std::unique_ptr<QWidget> filled(new KIMUIKitOperationItem(false, QStringLiteral("备注名")));
        QVERIFY(!filled->findChild<QLabel*>(QStringLiteral("operationItemEditHint")));
        std::unique_ptr<QWidget> plain(new KIMUIKitOperationItem(true, QStringLiteral("x")));
        QCOMPARE(plain->findChild<QLabel*>(QStringLiteral("operationItemEditHint"))->text(),
                 QStringLiteral("编辑"));
    }

    void cards_data() {
        QTest::addColumn<bool>("wide");
        QTest::newRow("phone") << false;
        QTest::newRow("desktop") << true;
    }

    void cards() {
        QFETCH(bool, wide);
        m_window = wide ? makePageWindow() : makePageWindow(400, 800);
        // Returns a marker text when the label is missing, so that a card without a signature
        // label can be told from one whose label is empty. The desktop cases below need that
        // difference.
        const auto text = [](QWidget* card, const char* name) -> QString {
            auto* label = card->findChild<QLabel*>(QString::fromLatin1(name));
            return label ? label->text() : QStringLiteral("<none>");
        };
        UserInfo unnamed;
        unnamed.userID = QStringLiteral("u_1");
        unnamed.nickName = QString();
        std::unique_ptr<QWidget> card(new KIMUIKitProfileUserInfoCard(unnamed));
        QCOMPARE(text(card.get(), "userInfoCardName"), QStringLiteral("u_1"));
        QCOMPARE(text(card.get(), "userInfoCardID"), QStringLiteral("ID:  u_1"));
        // No signature was set at all here: the phone card shows a placeholder sentence, and the
        // desktop card leaves the label out.
        QCOMPARE(text(card.get(), "userInfoCardSignature"),
                 wide ? QStringLiteral("<none>") : QStringLiteral("暂无个性签名"));

        UserInfo blank = unnamed;
        blank.nickName = QStringLiteral("小明");
        blank.selfSignature = QString();
        card.reset(new KIMUIKitProfileUserInfoCard(blank));
        QCOMPARE(text(card.get(), "userInfoCardName"), QStringLiteral("小明"));
        // Now the signature is set but empty. The desktop card has the label with no text, and the
        // phone card shows its prefix alone instead of the placeholder.
        QCOMPARE(text(card.get(), "userInfoCardSignature"),
                 wide ? QString() : QStringLiteral("个性签名: "));
        const Avatar* avatar = card->findChild<Avatar*>(QStringLiteral("userInfoCardAvatar"));
        QVERIFY(avatar);
        QVERIFY(avatar->options().isShowBigWhenClick);
        QCOMPARE(avatar->width(), wide ? 80 : 48);
    }
};

LUMORA_TEST_MAIN(TestProfileBlocks)
#include "tst_profile_blocks.moc"
