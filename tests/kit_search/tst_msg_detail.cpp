// The search inside one conversation against the in-process server: the messages given for an
// empty field, pages of 30 hits, the summaries of revoked and other messages, time texts on the
// desktop only, and taps.

#include "business_logic/kui_search_view_model.h"
#include "data_services/service_locator.h"
#include "manual_clock.h"
#include "search_session.h"
#include "test_main.h"
#include "test_screenshot.h"
#include "ui/utils/message_encryption.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_msg_detail.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_result_model.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_result_view.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Signed-in user and chat partner of the cases that open the view. kPeer also feeds the
// conversation id in conversation(), so "md_bob" becomes "c2c_md_bob", the literal that the tap
// case compares against.
const QString kMeMsgDetail = QStringLiteral("md_me");
const QString kPeer = QStringLiteral("md_bob");

// Builds a message by hand, without a session, for the list handed in through initMsgList. The id
// is derived from the text ("one" gives "m-one"), so two messages with equal texts would share an
// id; use distinct texts within one list.
ChatMessage textMessage(const QString& text) {
    ChatMessage message;
    message.msgID = QStringLiteral("m-") + text;
    message.elemType = int(ElemType::kText);
    message.textElem = TextContent{text};
    message.sender = kPeer;
    message.nickName = QStringLiteral("Bob");
    message.timestamp = QDateTime::currentSecsSinceEpoch();
    return message;
}

// Counts only rows of kind item, so page sizes can be compared as plain numbers while the
// "message:more" row is checked separately through hasMore().
int messageRows(const KIMUIKitSearchResultModel& model) {
    int count = 0;
    for (const KIMUIKitSearchRow& row : model.rows()) {
        if (row.kind == KIMUIKitSearchRow::Kind::item) ++count;
    }
    return count;
}

bool hasMore(const KIMUIKitSearchResultModel& model) {
    return model.indexOfKey(QStringLiteral("message:more")) >= 0;
}

}  // namespace

// Qt Test runs init() and cleanup() around each test function and around each row of a _data
// table, so no case sees the session or taps of another. Cases that open a view create m_session
// themselves, sign in, feed messages through receive() where they need any, and only then call
// open().
class MsgDetailTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void summaries_data();
    void summaries();
    void revokeMarks_data();
    void revokeMarks();
    void givenMessagesShowForAnEmptyField();
    void typingReplacesThemAndClearingBringsThemBack();
    void fortyFiveMatchesComeInTwoPages();
    void timeStandsBesideTitlesOnTheDesktopOnly_data();
    void timeStandsBesideTitlesOnTheDesktopOnly();
    void tapHandsTheMessageToTheCaller();
    void desktopScreenshot();

private:
    // The caller owns the returned view. It is a local in each test, so it is destroyed before
    // cleanup() drops the session. Leaving init out passes no list at all, which differs from
    // passing an empty one.
    std::unique_ptr<KIMUIKitSearchMsgDetail> open(const QString& keyword,
                                                  std::optional<QList<ChatMessage>> init = {});
    ChatConversation conversation() const;
    void receive(const QStringList& texts);

    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<SearchSession> m_session;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    // Filled by the callback that open() installs: one conversation and message pair for each
    // reported tap.
    QList<std::pair<ChatConversation, ChatMessage>> m_tapped;
};

void MsgDetailTest::init() {
    // The clock exists before any test creates its session, and cleanup() releases it after the
    // session, so it spans the session's whole life.
    m_clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch());
    m_tapped.clear();
}

void MsgDetailTest::cleanup() {
    // Released in the reverse order of creation: the model tester, then the session, then the
    // clock.
    m_tester.reset();
    m_session.reset();
    m_clock.reset();
}

ChatConversation MsgDetailTest::conversation() const {
    ChatConversation c;
    c.conversationID = QStringLiteral("c2c_") + kPeer;
    c.userID = kPeer;
    c.showName = QStringLiteral("Bob the builder");
    c.type = 1;
    return c;
}

void MsgDetailTest::receive(const QStringList& texts) {
    // Stays a void function because QVERIFY leaves by a plain return when its condition is false.
    QVERIFY(m_session->receiveTexts(kPeer, texts, QStringLiteral("Bob")));
}

std::unique_ptr<KIMUIKitSearchMsgDetail> MsgDetailTest::open(
    const QString& keyword, std::optional<QList<ChatMessage>> init) {
    KIMUIKitSearchMsgDetail::Options options;
    options.conversation = conversation();
    options.keyword = keyword;
    // An unset optional is passed on as unset, so the view can tell "no list given" from a given
    // list.
    options.initMsgList = std::move(init);
    options.onTapConversation = [this](const ChatConversation& c, const ChatMessage& m) {
        m_tapped.append({c, m});
    };
    auto view = std::make_unique<KIMUIKitSearchMsgDetail>(options);
    // Watches the result model for as long as the test runs: an inconsistent row insertion,
    // removal or reset is reported as a Qt Test failure, even where the test itself compares only
    // counts and texts.
    m_tester = std::make_unique<QAbstractItemModelTester>(
        view->resultModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    view->resize(420, 700);
    view->show();
    return view;
}

// Maps element types to the summary text expected for them. The values -1 and -2 are not element
// types but markers that summaries() translates into type 1, once with encrypted text and once
// with no text element. Types 0, 9 and 11 share the text for unknown messages.
void MsgDetailTest::summaries_data() {
    QTest::addColumn<int>("elemType");
    QTest::addColumn<QString>("summary");
    QTest::newRow("custom") << 2 << "[自定义]";
    QTest::newRow("image") << 3 << "[图片]";
    QTest::newRow("sound") << 4 << "[语音]";
    QTest::newRow("video") << 5 << "[视频]";
    QTest::newRow("file") << 6 << "[文件] plan.pdf";
    QTest::newRow("location") << 7 << "[位置]";
    QTest::newRow("face") << 8 << "[表情]";
    QTest::newRow("merged") << 10 << "[聊天记录]";
    QTest::newRow("none") << 0 << "未知消息";
    QTest::newRow("group tips") << 9 << "未知消息";
    QTest::newRow("divider") << 11 << "未知消息";
    QTest::newRow("text") << 1 << "plain words";
    QTest::newRow("encrypted text") << -1 << "secret words";
    QTest::newRow("text unset") << -2 << "";
}

void MsgDetailTest::summaries() {
    QFETCH(int, elemType);
    QFETCH(QString, summary);
    // The key is set up before the encrypted row calls encrypt(), whose result is unwrapped with
    // value() and so must be present.
    KitFixture::useMessageKey();
    ChatMessage message;
    message.sender = kPeer;
    if (elemType == -1) {
        message.elemType = 1;
        // The expected summary is itself the plain text that gets encrypted, so this row passes
        // only if getMsgElem() decrypts it back to the same words.
        message.textElem = TextContent{MessageEncryption::encrypt(summary).value()};
    } else if (elemType == -2) {
        message.elemType = 1;
    } else {
        message.elemType = elemType;
        if (elemType == 1) message.textElem = TextContent{summary};
        // The file row is the one whose summary carries content after its label: "[文件]" is
        // followed by the name set here.
        if (elemType == 6) {
            FileContent file;
            file.fileName = QStringLiteral("plan.pdf");
            message.fileElem = file;
        }
    }
    QCOMPARE(KIMUIKitSearchMsgDetail::getMsgElem(message), summary);
}

// Status 6 alone marks a message as revoked, even with empty custom data; with status 2 the JSON
// mark decides. isSelf is a QVariant so that an invalid one can stand for a field that was never
// set, which counts as the user's own message.
void MsgDetailTest::revokeMarks_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("cloudCustomData");
    QTest::addColumn<QVariant>("isSelf");
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("summary");
    const QString self = QStringLiteral("您撤回了一条消息");
    QTest::newRow("status 6") << 6 << "" << QVariant(true) << "Bob" << self;
    QTest::newRow("status 6 by other") << 6 << "" << QVariant(false) << "Bob"
                                       << "Bob撤回了一条消息";
    QTest::newRow("own mark") << 2 << R"({"isRevoke":true})" << QVariant(true) << "Bob" << self;
    QTest::newRow("isSelf unset counts as own")
        << 2 << R"({"isRevoke":true})" << QVariant() << "Bob" << self;
    QTest::newRow("other with nick") << 2 << R"({"isRevoke":true})" << QVariant(false) << "Bob"
                                     << "Bob撤回了一条消息";
    // With no nick the sender id takes its place, hence "md_bob" in the expected text.
    QTest::newRow("other without nick") << 2 << R"({"isRevoke":true})" << QVariant(false) << ""
                                        << "md_bob撤回了一条消息";
    // The admin mark outranks isSelf: this row and the next differ only in that flag and expect
    // the same text.
    QTest::newRow("by admin, own")
        << 2 << R"({"isRevoke":true,"revokeByAdmin":true})" << QVariant(true) << "Bob"
        << "管理员撤回了一条消息";
    QTest::newRow("by admin, other")
        << 2 << R"({"isRevoke":true,"revokeByAdmin":true})" << QVariant(false) << "Bob"
        << "管理员撤回了一条消息";
    QTest::newRow("not json") << 2 << "{not json" << QVariant(true) << "Bob"
                              << "[图片]";
    QTest::newRow("json array") << 2 << "[true]" << QVariant(true) << "Bob"
                                << "[图片]";
    QTest::newRow("mark not bool") << 2 << R"({"isRevoke":"yes"})" << QVariant(true) << "Bob"
                                   << "[图片]";
    // A wrongly typed admin mark voids the whole mark: isRevoke is a proper true here, yet the
    // message is summarised as an ordinary picture.
    QTest::newRow("admin mark not bool")
        << 2 << R"({"isRevoke":true,"revokeByAdmin":1})" << QVariant(true) << "Bob"
        << "[图片]";
    QTest::newRow("false mark") << 2 << R"({"isRevoke":false})" << QVariant(true) << "Bob"
                                << "[图片]";
}

void MsgDetailTest::revokeMarks() {
    QFETCH(int, status);
    QFETCH(QString, cloudCustomData);
    QFETCH(QVariant, isSelf);
    QFETCH(QString, nick);
    QFETCH(QString, summary);
    ChatMessage message;
    // A picture, so that a message not taken as revoked yields "[图片]", which cannot be confused
    // with a revocation text.
    message.elemType = 3;
    message.status = status;
    message.sender = kPeer;
    message.cloudCustomData = cloudCustomData;
    // Unset isSelf and empty nick leave the message fields untouched instead of writing false or
    // an empty string, which is what the "unset" and "without nick" rows rely on.
    if (isSelf.isValid()) message.isSelf = isSelf.toBool();
    if (!nick.isEmpty()) message.nickName = nick;
    QCOMPARE(KIMUIKitSearchMsgDetail::getMsgElem(message), summary);
}

void MsgDetailTest::givenMessagesShowForAnEmptyField() {
    m_session = std::make_unique<SearchSession>();
    QVERIFY(m_session->signIn(kMeMsgDetail));
    auto view = open(QString(), QList<ChatMessage>{textMessage(QStringLiteral("one")),
                                                   textMessage(QStringLiteral("two"))});
    // Compared without waiting: given messages must be in the model by the time open() returns.
    // They keep the order of the list, so "one" comes first.
    QCOMPARE(messageRows(*view->resultModel()), 2);
    QVERIFY(!hasMore(*view->resultModel()));
    QCOMPARE(view->resultModel()->rows().first().item.lineTwo, QStringLiteral("one"));
    QCOMPARE(view->pageIndex(), 1);
}

void MsgDetailTest::typingReplacesThemAndClearingBringsThemBack() {
    m_session = std::make_unique<SearchSession>();
    QVERIFY(m_session->signIn(kMeMsgDetail));
    receive({QStringLiteral("kiwi one"), QStringLiteral("kiwi two"), QStringLiteral("banana")});
    auto view = open(QString(), QList<ChatMessage>{textMessage(QStringLiteral("given"))});
    QCOMPARE(messageRows(*view->resultModel()), 1);
    view->searchField()->setFocus();
    QTest::keyClicks(view->searchField(), QStringLiteral("kiwi"));
    // Search results arrive through the event loop, hence the retrying compare. The given list has
    // one row, so a count of 2 can only come from the search; "banana" does not match.
    QTRY_COMPARE(messageRows(*view->resultModel()), 2);
    QCOMPARE(view->keyword(), QStringLiteral("kiwi"));
    QStringList summaries;
    for (const KIMUIKitSearchRow& row : view->resultModel()->rows()) {
        summaries << row.item.lineTwo.value_or(QString());
    }
    // Every row is collected, whatever its kind, so an extra heading or "more" row would add an
    // entry and fail the comparison. The message received last comes first.
    QCOMPARE(summaries, QStringList({QStringLiteral("kiwi two"), QStringLiteral("kiwi one")}));
    QCOMPARE(view->resultModel()->rows().first().item.lineOne, QStringLiteral("Bob"));

    QTest::mouseClick(view->findChild<QToolButton*>(QStringLiteral("searchClearButton")),
                      Qt::LeftButton);
    // Clearing must bring the given list back at once, without a retrying compare.
    QCOMPARE(messageRows(*view->resultModel()), 1);
    QCOMPARE(view->resultModel()->rows().first().item.lineTwo, QStringLiteral("given"));
    QCOMPARE(view->keyword(), QString());
}

void MsgDetailTest::fortyFiveMatchesComeInTwoPages() {
    m_session = std::make_unique<SearchSession>();
    QVERIFY(m_session->signIn(kMeMsgDetail));
    QStringList texts;
    // 45 matches split into a full page of 30 and a rest of 15. The numbering follows the order of
    // receipt, so "needle 44" is the newest.
    for (int i = 0; i < 45; ++i) texts << QStringLiteral("needle %1").arg(i);
    receive(texts);
    auto view = open(QStringLiteral("needle"));
    KIMUIKitSearchResultModel& rows = *view->resultModel();
    QTRY_COMPARE(messageRows(rows), 30);
    QVERIFY(hasMore(rows));
    QCOMPARE(rows.rows().last().text, QStringLiteral("更多聊天记录"));
    KIMUIKitSearchResultView* list = view->resultView();
    const int more = rows.indexOfKey(QStringLiteral("message:more"));
    // The row behind 30 hits has to be scrolled into the viewport before it can be clicked;
    // rowRect() is read afterwards, when the row has its final position.
    list->scrollTo(rows.index(more));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(more).center());
    // The second page is appended to the first: 30 + 15 = 45 in the same model, not 15 alone.
    QTRY_COMPARE(messageRows(rows), 45);
    QVERIFY(!hasMore(rows));
    QCOMPARE(view->pageIndex(), 2);
    // Newest first, page after page.
    QCOMPARE(rows.rows().first().item.lineTwo, QStringLiteral("needle 44"));
    // The last row being a message also shows that the "more" row no longer closes the list.
    QCOMPARE(rows.rows().last().item.lineTwo, QStringLiteral("needle 0"));
}

void MsgDetailTest::timeStandsBesideTitlesOnTheDesktopOnly_data() {
    QTest::addColumn<bool>("desktop");
    QTest::newRow("desktop") << true;
    QTest::newRow("phone") << false;
}

void MsgDetailTest::timeStandsBesideTitlesOnTheDesktopOnly() {
    QFETCH(bool, desktop);
    // The flag picks the layout for the session, so it has to be set before the view is built.
    m_session = std::make_unique<SearchSession>(desktop);
    QVERIFY(m_session->signIn(kMeMsgDetail));
    receive({QStringLiteral("kiwi")});
    auto view = open(QStringLiteral("kiwi"));
    QTRY_COMPARE(messageRows(*view->resultModel()), 1);
    const KIMUIKitSearchRow& row = view->resultModel()->rows().first();
    // The phone layout must leave the time unset, not merely empty; on the desktop it must be
    // present and, as checked below, non-empty.
    QCOMPARE(row.item.lineOneRight.has_value(), desktop);
    QCOMPARE(view->findChild<QLabel*>(QStringLiteral("searchMsgDetailName")) != nullptr, desktop);
    if (desktop) {
        QVERIFY(!row.item.lineOneRight->isEmpty());
        QCOMPARE(view->findChild<QLabel*>(QStringLiteral("searchMsgDetailName"))->text(),
                 QStringLiteral("Bob the builder"));
    }
    QVERIFY(saveTestScreenshot(
        view.get(), QStringLiteral("search/msg_detail_%1")
                        .arg(desktop ? QStringLiteral("desktop") : QStringLiteral("phone"))));
}

void MsgDetailTest::tapHandsTheMessageToTheCaller() {
    m_session = std::make_unique<SearchSession>();
    QVERIFY(m_session->signIn(kMeMsgDetail));
    receive({QStringLiteral("kiwi pie")});
    auto view = open(QStringLiteral("kiwi"));
    // A widget gains keyboard focus only in the active window. Focus is confirmed before the tap,
    // since otherwise the later check that the field lost it would prove nothing.
    QApplication::setActiveWindow(view.get());
    KIMUIKitSearchResultModel& rows = *view->resultModel();
    QTRY_COMPARE(messageRows(rows), 1);
    view->searchField()->setFocus();
    QTRY_VERIFY(view->searchField()->hasFocus());
    KIMUIKitSearchResultView* list = view->resultView();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(0).center());
    QVERIFY(!view->searchField()->hasFocus());
    // A failed QCOMPARE returns from the test, so first() below is not reached with an empty list.
    QCOMPARE(m_tapped.size(), 1);
    QCOMPARE(m_tapped.first().first.conversationID, QStringLiteral("c2c_md_bob"));
    QCOMPARE(m_tapped.first().second.textElem->text, QStringLiteral("kiwi pie"));
}

void MsgDetailTest::desktopScreenshot() {
    m_session = std::make_unique<SearchSession>();
    KitFixture::useMessageKey();
    QVERIFY(m_session->signIn(kMeMsgDetail));
    // Set on the class and not on a view, and before the messages are received. Encrypted text is
    // decrypted for indexing, other text passes through unchanged. The last line of the test
    // replaces the function with an empty one.
    KUISearchViewModel::setTextForIndex([](const QString& t) {
        return MessageEncryption::isEncrypted(t) ? MessageEncryption::decrypt(t) : t;
    });
    QVERIFY(
        m_session->receiveTexts(kPeer,
                                {QStringLiteral("明天一起去买 kiwi 吧"),
                                 QStringLiteral("kiwi 已经买好了"), QStringLiteral("那我们下午见")},
                                QStringLiteral("Bob"), true));
    auto view = open(QStringLiteral("kiwi"));
    view->resize(800, 600);
    // Two of the three messages contain "kiwi". The newest one does not, so the first row is the
    // second message.
    QTRY_COMPARE(messageRows(*view->resultModel()), 2);
    QCOMPARE(view->resultModel()->rows().first().item.lineTwo, QStringLiteral("kiwi 已经买好了"));
    // Runs the event loop briefly so that pending layout and paint work from the resize and the
    // new rows can finish before the picture is taken.
    QTest::qWait(50);
    QVERIFY(saveTestScreenshot(view.get(), QStringLiteral("search/msg_detail_results")));
    KUISearchViewModel::setTextForIndex({});
}

// The moc output is included below because a class with Q_OBJECT is defined in this .cpp and not
// in a header.
LUMORA_TEST_MAIN(MsgDetailTest)
#include "tst_msg_detail.moc"
