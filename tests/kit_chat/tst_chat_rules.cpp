// The per-chat view model's decisions that need no server: which group a chat talks to, which
// refusals mean "muted", what a vote looks like, how a history page is decrypted, and the rules
// of its helpers: the pace of the mute poll, the batches of read receipts and the order of a
// multi-selection.

#include "business_logic/kui_chat_message_selection.h"
#include "business_logic/kui_chat_mute_poll.h"
#include "business_logic/kui_chat_read_receipt_queue.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_reading_pause.h"
#include "manual_clock.h"
#include "test_await.h"
#include "test_main.h"
#include "ui/utils/message_encryption.h"

#include <QTest>

#include <algorithm>
#include <stdexcept>

namespace {

// One key serves the whole run: initTestCase hands it to MessageEncryption, and the page test then
// encrypts and decrypts under it.
const QString kKey = QStringLiteral("MDEyMzQ1Njc4OWFiY2RlZg==");

// Sets only the ID, the type and the text; the other fields keep their defaults. The page tests
// pass a cipher text as body, the selection test passes the ID itself.
ChatMessage text(const QString& msgID, const QString& body) {
    ChatMessage m;
    m.msgID = msgID;
    m.elemType = toInt(ElemType::kText);
    m.textElem = TextContent{body};
    return m;
}

using Findings = KUIChatMutePoll::Findings;

// Wraps a ready value as the task a mute poll round expects. It awaits nothing, so a round takes
// no clock time of its own and the measured gaps are purely the poll's waits.
QCoro::Task<std::optional<Findings>> answer(std::optional<Findings> findings) {
    co_return findings;
}

// A round that fails by exception rather than by an empty answer. The exception is kept in the
// task and comes out where the poll awaits it.
QCoro::Task<std::optional<Findings>> lostConnection() {
    throw std::runtime_error("connection lost");
    // Never reached, but its co_return makes this function a coroutine. Without it the throw would
    // leave the plain call before any task exists.
    co_return std::nullopt;
}

// One letter per round: '.' nobody muted, 'A' all-muted, 'S' self-muted, 'F' the server refused
// a send moments ago.
Findings findingsOf(QChar letter) {
    // At most one flag is set per letter, and '.' matches none of the three comparisons, so it
    // leaves them all false.
    Findings f;
    f.allMuted = letter == QLatin1Char('A');
    f.selfMuted = letter == QLatin1Char('S');
    f.forbiddenByServer = letter == QLatin1Char('F');
    return f;
}

// `count` waits of `seconds` each.
QList<int> waits(int count, int seconds) {
    // The parentheses matter: they build `count` copies, so waits(2, 5) is {5, 5}. With braces the
    // same arguments with count 11 and seconds 1 would give the two-element list {11, 1}.
    return QList<int>(count, seconds);
}

// A message the list item shows, by the first letter of its msgID: 'p' from the peer and asking
// for a receipt, 's' own, 'u' of unknown sender, 'r' already read, 'n' not asking; "-" asks but
// has no msgID.
ChatMessage shown(const QString& msgID) {
    // The first letter is read without a check, so msgID must not be empty. A message without an
    // ID is asked for with "-".
    ChatMessage m;
    const QChar kind = msgID.at(0);
    m.msgID = kind == QLatin1Char('-') ? QString() : msgID;
    // For 'u' isSelf is not assigned at all, which is how a message of unknown sender differs from
    // one known to come from the peer (false).
    if (kind != QLatin1Char('u')) m.isSelf = kind == QLatin1Char('s');
    m.needReadReceipt = kind != QLatin1Char('n');
    m.isRead = kind == QLatin1Char('r');
    return m;
}

// Keeps each batch the queue sends as its msgIDs, sorted and joined by blanks.
KUIChatReadReceiptQueue::Send recordInto(QStringList& batches) {
    // The returned function keeps a reference to `batches`, so the list must outlive the queue;
    // the tests declare it first. Sorting leaves the order inside a batch out of the comparison,
    // while the order of the batches still counts.
    return [&batches](QList<QString> msgIDs) {
        std::sort(msgIDs.begin(), msgIDs.end());
        batches.append(QStringList(msgIDs).join(QLatin1Char(' ')));
    };
}

}  // namespace

// Qt Test runs each slot, and one with a matching _data slot once per row. The decision tests call
// static functions of the view model; the helper tests build a poll, queue or selection on the
// stack. Timed ones create a ManualClock before the helper and move time only through advance(),
// so waits of many seconds pass at once and the order of events is fixed.
class TestChatRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Must run before the tests: pageDecryptsOnlyCipherTexts dereferences the result of encrypt
    // directly, so a key has to be in place. When this check fails, Qt Test runs none of the test
    // functions.
    void initTestCase() { QVERIFY(MessageEncryption::configure(kKey)); }

    void effectiveGroupID_data();
    void effectiveGroupID();
    void refusalMeansMuted_data();
    void refusalMeansMuted();
    void voteMessage_data();
    void voteMessage();
    void pageDecryptsOnlyCipherTexts();
    void emptyPageStaysEmpty();

    void mutePollPace_data();
    void mutePollPace();
    void mutePollRestartsOnlyForAnotherGroup();
    void mutePollEndsWhenARoundThrows();
    void readReceiptBatches_data();
    void readReceiptBatches();
    void readReceiptsDueWhenClosedAreDropped();
    void readReceiptsWaitWhileReadingIsPaused_data();
    void readReceiptsWaitWhileReadingIsPaused();
    void selectionOrder_data();
    void selectionOrder();
};

void TestChatRules::effectiveGroupID_data() {
    // A separate column, because a QString cell cannot tell "no group ID" from "an empty one", and
    // both cases are tested.
    QTest::addColumn<bool>("hasGroupID");
    QTest::addColumn<QString>("groupID");
    QTest::addColumn<QString>("conversationID");
    QTest::addColumn<QString>("expected");
    QTest::newRow("given group ID wins")
        << true << QStringLiteral("g1") << QStringLiteral("g1@TOPIC#news") << QStringLiteral("g1");
    // The cut is at the first marker: "g1@TOPIC#news@TOPIC#x" gives "g1". Cutting at the last one
    // would give "g1@TOPIC#news".
    QTest::newRow("topic without group ID")
        << false << QString() << QStringLiteral("g1@TOPIC#news@TOPIC#x") << QStringLiteral("g1");
    QTest::newRow("empty group ID counts as none")
        << true << QString() << QStringLiteral("g2@TOPIC#t") << QStringLiteral("g2");
    QTest::newRow("plain group") << false << QString() << QStringLiteral("g3")
                                 << QStringLiteral("g3");
}

void TestChatRules::effectiveGroupID() {
    QFETCH(bool, hasGroupID);
    QFETCH(QString, groupID);
    QFETCH(QString, conversationID);
    QFETCH(QString, expected);
    QCOMPARE(KUIChatSeparateViewModel::resolveEffectiveGroupID(
                 hasGroupID ? std::optional<QString>(groupID) : std::nullopt, conversationID),
             expected);
}

void TestChatRules::refusalMeansMuted_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("desc");
    QTest::addColumn<bool>("muted");
    // The description says nothing about muting, so the code alone has to decide here. The rows
    // with code 1 are the reverse: only their wording decides.
    QTest::newRow("10017") << 10017 << QStringLiteral("x") << true;
    QTest::newRow("mute in any case") << 10004 << QStringLiteral("Member is MUTED") << true;
    QTest::newRow("forbid") << 1 << QStringLiteral("you have been forbidden to speak") << true;
    QTest::newRow("chinese") << 1 << QStringLiteral("您已被禁言") << true;
    QTest::newRow("other refusal") << 10007 << QStringLiteral("not a member") << false;
    QTest::newRow("success") << 0 << QString() << false;
}

void TestChatRules::refusalMeansMuted() {
    QFETCH(int, code);
    QFETCH(QString, desc);
    QFETCH(bool, muted);
    ChatValueResult<ChatMessage> result;
    result.code = code;
    result.desc = desc;
    QCOMPARE(KUIChatSeparateViewModel::isForbiddenToSend(result), muted);
}

// Each non-empty row contains the text group_poll, so searching for it would accept them all. Only
// a businessID member that is a string with that value, in a top-level object, makes a vote.
void TestChatRules::voteMessage_data() {
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("vote");
    QTest::newRow("vote") << QStringLiteral("{\"businessID\":\"group_poll\",\"title\":\"t\"}")
                          << true;
    QTest::newRow("mentions poll elsewhere")
        << QStringLiteral("{\"businessID\":\"link_card\",\"text\":\"group_poll\"}") << false;
    QTest::newRow("not JSON") << QStringLiteral("group_poll {") << false;
    QTest::newRow("JSON array") << QStringLiteral("[\"group_poll\"]") << false;
    QTest::newRow("businessID not a text")
        << QStringLiteral("{\"businessID\":1,\"x\":\"group_poll\"}") << false;
    QTest::newRow("empty") << QString() << false;
    // A peer's document beyond the wire's limits is refused whole rather than parsed.
    QString manyKeys = QStringLiteral("{\"businessID\":\"group_poll\"");
    // Together with businessID this makes 40,001 members. The document is valid JSON with the
    // right businessID, so only its size can be the reason for refusal.
    for (int i = 0; i < 40000; ++i) manyKeys += QStringLiteral(",\"k%1\":0").arg(i);
    manyKeys += QLatin1Char('}');
    QTest::newRow("too many keys") << manyKeys << false;
    QString deep = QStringLiteral("{\"businessID\":\"group_poll\",\"x\":");
    // 500 arrays inside the object, all closed again, so the text is well formed and its depth
    // alone must refuse it.
    deep += QString(500, QLatin1Char('[')) + QString(500, QLatin1Char(']')) + QLatin1Char('}');
    QTest::newRow("too deep") << deep << false;
}

void TestChatRules::voteMessage() {
    QFETCH(QString, data);
    QFETCH(bool, vote);
    ChatMessage m;
    m.elemType = toInt(ElemType::kCustom);
    m.customElem = CustomContent{data, {}, {}};
    QCOMPARE(KUIChatSeparateViewModel::isVoteMessage(m), vote);
}

void TestChatRules::pageDecryptsOnlyCipherTexts() {
    const QString secret = QStringLiteral("会议改到三点 ✓");
    QList<ChatMessage> page;
    page.append(text(QStringLiteral("a"), *MessageEncryption::encrypt(secret)));
    page.append(text(QStringLiteral("b"), QStringLiteral("plain words")));
    page.append(text(QStringLiteral("c"), QString()));
    ChatMessage custom;
    custom.msgID = QStringLiteral("d");
    custom.elemType = toInt(ElemType::kCustom);
    // The data really is a cipher text, yet the message must come back unchanged, because
    // decryption applies to text messages only.
    custom.customElem = CustomContent{*MessageEncryption::encrypt(QStringLiteral("x")), {}, {}};
    page.append(custom);
    // Looks like Base64 but is no cipher text of this key.
    page.append(text(QStringLiteral("e"), QStringLiteral("AAAAAAAAAAAAAAAA")));

    // The result keeps the page's length and order, so each output is compared with the input at
    // the same index. The four that must stay untouched are compared as whole messages, not just
    // by their text.
    const QList<ChatMessage> out = await(KUIChatSeparateViewModel::decryptMessageList(page));
    QCOMPARE(out.size(), page.size());
    QCOMPARE(out.at(0).textElem->text, secret);
    QCOMPARE(out.at(1), page.at(1));
    QCOMPARE(out.at(2), page.at(2));
    QCOMPARE(out.at(3), page.at(3));
    QCOMPARE(out.at(4), page.at(4));
}

void TestChatRules::emptyPageStaysEmpty() {
    QVERIFY(await(KUIChatSeparateViewModel::decryptMessageList({})).isEmpty());
}

void TestChatRules::mutePollPace_data() {
    QTest::addColumn<QString>("rounds");
    // Seconds before each round, and before the one after the last that ends the poll.
    QTest::addColumn<QList<int>>("waits");
    // Round 1 sets the state and rounds 2 to 11 repeat it, so the tenth unchanged round is the
    // eleventh. Rounds come at 1, 2 ... 11 s, then at 16 and 21 s; the one at 21 s gets no answer
    // and ends the poll.
    QTest::newRow("quiet: slower from the tenth unchanged round")
        << QString(12, QLatin1Char('.')) << waits(11, 1) + waits(2, 5);
    QTest::newRow("all-muted keeps 1 s") << QString(13, QLatin1Char('A')) << waits(14, 1);
    QTest::newRow("self-muted keeps 1 s") << QString(13, QLatin1Char('S')) << waits(14, 1);
    QTest::newRow("open forbidden window keeps 1 s")
        << QString(13, QLatin1Char('F')) << waits(14, 1);
    // Round 13 is the first to report 'A' and still comes after a 5 s wait, since the change is
    // known only once it has run. The two waits after it are 1 s again.
    QTest::newRow("a change brings back 1 s")
        << QString(12, QLatin1Char('.')) + QStringLiteral("AA")
        << waits(11, 1) + waits(2, 5) + waits(2, 1);
    // The end of the forbidden window is not counted as a change. The unchanged rounds add up
    // behind the 'F's, so round 12, the first '.', is already followed by 5 s instead of ten more
    // fast rounds.
    QTest::newRow("a long unchanged state slows once the window closes")
        << QString(11, QLatin1Char('F')) + QStringLiteral("..") << waits(12, 1) + waits(2, 5);
}

void TestChatRules::mutePollPace() {
    QFETCH(QString, rounds);
    // Hides the helper function of the same name for the rest of this test.
    QFETCH(QList<int>, waits);
    ManualClock clock(0);
    QList<qint64> at;
    QList<bool> withSelfRecord;
    KUIChatMutePoll poll([&](QString, bool withSelf) {
        const qsizetype round = at.size();
        at.append(clock.nowMs());
        withSelfRecord.append(withSelf);
        // Past the last letter the empty answer ends the poll. That round is recorded too, so a
        // row needs one wait more than it has letters.
        if (round >= rounds.size()) return answer(std::nullopt);
        return answer(findingsOf(rounds.at(round)));
    });
    poll.start(QStringLiteral("g"));
    // No wait is longer than the slow one, so this is more than enough for the row. The spare time
    // would also show a poll that went on after its empty answer, as an extra entry in `at`.
    clock.advance(qint64(waits.size() + 5) * KUIChatMutePoll::kSlowMs);

    QCOMPARE(at.size(), waits.size());
    qint64 last = 0;
    for (qsizetype i = 0; i < at.size(); ++i) {
        QCOMPARE(at.at(i) - last, qint64(waits.at(i)) * 1000);
        last = at.at(i);
        // The own member record on the first, third, fifth ... round.
        QCOMPARE(withSelfRecord.at(i), i % 2 == 0);
    }
}

void TestChatRules::mutePollRestartsOnlyForAnotherGroup() {
    ManualClock clock(0);
    QList<QString> groups;
    KUIChatMutePoll poll([&](QString groupID, bool) {
        groups.append(groupID);
        return answer(Findings{});
    });
    poll.start(QStringLiteral("g"));
    // Eleven rounds without a change bring the poll to its slow pace, so the next round is due a
    // full slow wait later.
    clock.advance(11 * KUIChatMutePoll::kFastMs);
    QCOMPARE(groups.size(), 11);

    // The same group with a round due: the slow pace stays.
    poll.start(QStringLiteral("g"));
    // One millisecond short of the slow wait counted from round 11, then the last one. The
    // repeated start thus changed neither the pace nor the time of the round already due.
    clock.advance(KUIChatMutePoll::kSlowMs - 1);
    QCOMPARE(groups.size(), 11);
    clock.advance(1);
    QCOMPARE(groups.size(), 12);

    // Another group starts at the fast pace.
    poll.start(QStringLiteral("h"));
    clock.advance(KUIChatMutePoll::kFastMs);
    // Exactly one round for "h" after one fast wait, and none for "g" any more: the new start
    // replaced the old poll instead of running beside it.
    QCOMPARE(groups, QList<QString>(12, QStringLiteral("g")) << QStringLiteral("h"));

    poll.stop();
    clock.advance(10 * KUIChatMutePoll::kSlowMs);
    QCOMPARE(groups.size(), 13);
}

void TestChatRules::mutePollEndsWhenARoundThrows() {
    ManualClock clock(0);
    int calls = 0;
    KUIChatMutePoll poll([&](QString, bool) {
        ++calls;
        return lostConnection();
    });
    poll.start(QStringLiteral("g"));
    // Time for ten slow rounds, yet the count must stay at 1: the exception ends the poll and is
    // not retried.
    clock.advance(10 * KUIChatMutePoll::kSlowMs);
    QCOMPARE(calls, 1);
    // A new start polls again.
    poll.start(QStringLiteral("g"));
    clock.advance(KUIChatMutePoll::kFastMs);
    QCOMPARE(calls, 2);
}

void TestChatRules::readReceiptBatches_data() {
    // Messages as the list item shows them, "msgID@ms".
    QTest::addColumn<QStringList>("shows");
    // The batches sent, msgIDs sorted.
    QTest::addColumn<QStringList>("batches");
    QTest::newRow("shown twice in a row") << QStringList{"p1@0", "p1@200"} << QStringList{"p1"};
    // The later shows fall long after the batch went out, so the queue has to remember the IDs it
    // has sent, not just those still waiting.
    QTest::newRow("shown again long after its receipt")
        << QStringList{"p1@0", "p1@5000", "p1@9000"} << QStringList{"p1"};
    QTest::newRow("shown within the delay go together")
        << QStringList{"p1@0", "p2@100", "p1@150"} << QStringList{"p1 p2"};
    QTest::newRow("a later one goes later")
        << QStringList{"p1@0", "p2@300"} << QStringList{"p1", "p2"};
    // Each message is left out for a different reason: own, unknown sender, already read, no
    // receipt asked for, no msgID.
    QTest::newRow("none that asks")
        << QStringList{"s1@0", "u1@0", "r1@0", "n1@0", "-@0"} << QStringList{};
    QTest::newRow("one that asks among those that do not")
        << QStringList{"s1@0", "p1@0", "n1@50"} << QStringList{"p1"};
}

void TestChatRules::readReceiptBatches() {
    QFETCH(QStringList, shows);
    QFETCH(QStringList, batches);
    ManualClock clock(0);
    QStringList sent;
    KUIChatReadReceiptQueue queue(recordInto(sent));
    for (const QString& show : shows) {
        const QStringList parts = show.split(QLatin1Char('@'));
        // Stamps are absolute, so the clock moves by the difference and the stamps of a row must
        // not fall. Runs due on the way fire before the next message is added: for "p2@300" the
        // batch with p1 is gone by then.
        clock.advance(parts.at(1).toLongLong() - clock.nowMs());
        queue.add(shown(parts.at(0)));
    }
    clock.advance(10 * KUIChatReadReceiptQueue::kDelayMs);
    QCOMPARE(sent, batches);
}

void TestChatRules::readReceiptsDueWhenClosedAreDropped() {
    ManualClock clock(0);
    QStringList sent;
    KUIChatReadReceiptQueue queue(recordInto(sent));
    queue.add(shown(QStringLiteral("p1")));
    // Cancels the run but not the queue's content, which is why p1 turns up again in the batch
    // that p2 starts.
    queue.cancelScheduledRuns();
    clock.advance(10 * KUIChatReadReceiptQueue::kDelayMs);
    QVERIFY(sent.isEmpty());
    // The message stays queued and goes with the next batch.
    queue.add(shown(QStringLiteral("p2")));
    clock.advance(KUIChatReadReceiptQueue::kDelayMs);
    QCOMPARE(sent, QStringList{QStringLiteral("p1 p2")});
}

void TestChatRules::readReceiptsWaitWhileReadingIsPaused_data() {
    QTest::addColumn<bool>("closedMeanwhile");
    QTest::addColumn<QStringList>("batches");  // sent once reading resumes
    QTest::newRow("chat still open") << false << QStringList{QStringLiteral("p1 p2")};
    QTest::newRow("chat closed meanwhile") << true << QStringList{};
}

// Receipts due while the application hides the chats go only once reading resumes, all in one
// batch; a chat closed meanwhile sends none.
void TestChatRules::readReceiptsWaitWhileReadingIsPaused() {
    QFETCH(bool, closedMeanwhile);
    QFETCH(QStringList, batches);
    ManualClock clock(0);
    QStringList sent;
    KUIChatReadReceiptQueue queue(recordInto(sent));
    queue.add(shown(QStringLiteral("p1")));
    // p1 was queued before the pause and its run falls due during it, while p2 is queued during
    // the pause. Both have to be held back.
    KUIReadingPause::setPaused(true);
    clock.advance(10 * KUIChatReadReceiptQueue::kDelayMs);
    queue.add(shown(QStringLiteral("p2")));
    clock.advance(10 * KUIChatReadReceiptQueue::kDelayMs);
    QVERIFY(sent.isEmpty());
    if (closedMeanwhile) queue.cancelScheduledRuns();
    // The clock does not move after this, so the held batch must go out within this call. It also
    // lifts the pause, which is set through a static call and not owned by the queue.
    KUIReadingPause::setPaused(false);
    QCOMPARE(sent, batches);
}

void TestChatRules::selectionOrder_data() {
    // "+id" checks, "-id" unchecks, "off" and "on" switch multi-select.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("selectedIDs");  // first-check order
    QTest::addColumn<QStringList>("selected");     // of the stored list c, b, a: oldest first
    // Checked as c, a, b, which selectedIDs keeps. The stored list is newest first (c, b, a), so
    // the selected messages come out reversed as a, b, c, whatever the order of the checks.
    QTest::newRow("first-check order") << QStringList{"on", "+c", "+a", "+b"}
                                       << QStringList{"c", "a", "b"} << QStringList{"a", "b", "c"};
    QTest::newRow("unchecked drop out")
        << QStringList{"on", "+a", "+b", "-a"} << QStringList{"b"} << QStringList{"b"};
    // Unchecking hides an ID but keeps its place: after "-a" and "+a" the order is a, b and not b,
    // a. Only switching multi-select off clears it.
    QTest::newRow("checked again keeps its first place")
        << QStringList{"on", "+a", "+b", "-a", "+a"} << QStringList{"a", "b"}
        << QStringList{"a", "b"};
    QTest::newRow("no msgID, no mark") << QStringList{"on", "+"} << QStringList{} << QStringList{};
    // An ID without a stored message stays in selectedIDs but yields no message, so the two
    // results may differ in length.
    QTest::newRow("not in the stored list")
        << QStringList{"on", "+x", "+a"} << QStringList{"x", "a"} << QStringList{"a"};
    QTest::newRow("off forgets marks and order")
        << QStringList{"on", "+a", "+b", "off", "on", "+b", "+a"} << QStringList{"b", "a"}
        << QStringList{"a", "b"};
}

void TestChatRules::selectionOrder() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, selectedIDs);
    QFETCH(QStringList, selected);
    KUIChatMessageSelection selection;
    for (const QString& step : steps) {
        if (step == QStringLiteral("on") || step == QStringLiteral("off")) {
            selection.setOn(step == QStringLiteral("on"));
        } else {
            // The sign is cut off and the rest is the ID, so a lone "+" checks an empty ID, which
            // must leave no mark.
            selection.setChecked(step.mid(1), step.startsWith(QLatin1Char('+')));
        }
    }
    QCOMPARE(QStringList(selection.selectedIDs()), selectedIDs);
    QList<ChatMessage> stored;
    // Newest first, the order in which a chat's messages are stored and which selectedOf has to
    // turn round.
    for (const QString& id : {QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}) {
        stored.append(text(id, id));
    }
    QStringList selectedOf;
    for (const ChatMessage& m : selection.selectedOf(stored)) selectedOf.append(m.msgID);
    QCOMPARE(selectedOf, selected);
}

LUMORA_TEST_GUILESS_MAIN(TestChatRules)
#include "tst_chat_rules.moc"
