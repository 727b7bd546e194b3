// Names the client gives to what it writes to disk, and its listener registration rules.
#include "file_names.h"
#include "listener_list.h"
#include "test_main.h"

#include <QSet>
#include <QTest>

namespace {
struct Probe {
    QString name;
    // Not owned. The list must outlive the deliveries that write through this pointer.
    QStringList* log;
    std::function<void(Probe*)> action;
};
}  // namespace

class TestChatNames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row is one call of baseNames(). The expected value is the exact name, so a row also
    // fixes what must survive the cleaning.
    void baseNames_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("photo.jpg") << QStringLiteral("photo.jpg");
        QTest::newRow("unix path") << QStringLiteral("/etc/passwd") << QStringLiteral("passwd");
        QTest::newRow("windows path") << QStringLiteral("C:\\x\\y.txt") << QStringLiteral("y.txt");
        // Two things happen here: the path is cut after its last slash, leaving ".bashrc", and
        // then the leading dot goes too.
        QTest::newRow("climbing up") << QStringLiteral("../../.bashrc") << QStringLiteral("bashrc");
        QTest::newRow("only dots") << QStringLiteral("..") << QStringLiteral("file");
        QTest::newRow("dots inside") << QStringLiteral("a..b") << QStringLiteral("a.b");
        QTest::newRow("leading dots and blanks")
            << QStringLiteral(" ..hidden ") << QStringLiteral("hidden");
        // Control characters vanish without a substitute, unlike the reserved ones in the next
        // row. The \x01 escape ends at the dot, since a dot is not a hex digit.
        QTest::newRow("control characters")
            << QStringLiteral("a\nb\tc\x01.txt") << QStringLiteral("abc.txt");
        // One underscore for each reserved character: three go in, three underscores come out, and
        // the length stays the same.
        QTest::newRow("reserved characters")
            << QStringLiteral("a:b*c?.txt") << QStringLiteral("a_b_c_.txt");
        QTest::newRow("Chinese") << QStringLiteral("报告 终稿.pdf")
                                 << QStringLiteral("报告 终稿.pdf");
        QTest::newRow("empty") << QString() << QStringLiteral("file");
        // Nothing follows the last separator, so the fallback name is used rather than "dir".
        QTest::newRow("trailing separator") << QStringLiteral("dir/") << QStringLiteral("file");
        // Dots and white space in turns: never a hidden file, never the folder itself.
        QTest::newRow("dot, blank, hidden")
            << QStringLiteral(". .hidden") << QStringLiteral("hidden");
        QTest::newRow("dot, blank, dot") << QStringLiteral(". .") << QStringLiteral("file");
        // Leading dots and blanks go as one mixed run. At the end the blank goes but the dot
        // stays, hence "x.".
        QTest::newRow("dots and blanks") << QStringLiteral(" . . . .x. ") << QStringLiteral("x.");
        // U+0085 is both a control character and white space. Whichever rule takes it away, the
        // dot behind it must still count as leading.
        QTest::newRow("next line, dot") << QStringLiteral("\u0085.x") << QStringLiteral("x");
        QTest::newRow("dot, next line, dot")
            << QStringLiteral(".\u0085.") << QStringLiteral("file");
        QTest::newRow("no-break space, dot")
            << QStringLiteral("\u00a0.profile") << QStringLiteral("profile");
        // Stripping blanks once and then dots once would stop at U+2028 and leave ".bashrc" behind
        // it, so the stripping has to go on until neither is in front.
        QTest::newRow("ideographic space, dot")
            << QStringLiteral("\u3000.\u2028.bashrc") << QStringLiteral("bashrc");
        // The dots and blanks lead only once the path is cut, so they must be stripped after the
        // cut, not before.
        QTest::newRow("after a separator") << QStringLiteral("a/ . .ssh") << QStringLiteral("ssh");
        QTest::newRow("white space inside stays")
            << QStringLiteral("a\u3000b.txt") << QStringLiteral("a\u3000b.txt");
    }

    void baseNames() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(FileNames::sanitizedBaseName(input), expected);
    }

    void longNamesKeepTheirExtension() {
        // 304 characters with the extension. Cutting at the end would lose ".pdf", so the
        // shortening has to come out of the part before it.
        const QString name = QString(300, QLatin1Char('x')) + QStringLiteral(".pdf");
        const QString cut = FileNames::sanitizedBaseName(name);
        QCOMPARE(cut.size(), FileNames::kMaxLength);
        QVERIFY(cut.endsWith(QLatin1String(".pdf")));
        // Characters outside the BMP are never cut in half.
        const QString emoji =
            QStringLiteral("x") + QString(200, QChar(0)).replace(QChar(0), QStringLiteral("😀"));
        // The single "x" puts each surrogate pair at an odd offset, so a cut at an even length
        // falls inside a pair. With a limit of 120, unit 119 is the first half of an emoji and has
        // to go as well, which is why the size may be below the limit.
        const QString emojiCut = FileNames::sanitizedBaseName(emoji);
        QVERIFY(emojiCut.size() <= FileNames::kMaxLength);
        QVERIFY(emojiCut.back().isLowSurrogate());
        // A cut that ends in a dot right before the extension leaves no "..".
        const QString dotAtCut = QString(115, QLatin1Char('x')) + QStringLiteral(".y.pdf");
        // The numbers fit a limit of 120: ".pdf" takes 4 and leaves 116, which is 115 times "x"
        // and the dot. Keeping that dot would give "..pdf". If the limit changes, the lengths here
        // must change with it to hit the same edge.
        QCOMPARE(FileNames::sanitizedBaseName(dotAtCut),
                 QString(115, QLatin1Char('x')) + QStringLiteral(".pdf"));
        // Nor white space where it ends.
        const QString blankAtCut =
            QString(118, QLatin1Char('x')) + QString(10, QLatin1Char(' ')) + u'y';
        // A cut at 120 would keep two of the ten blanks, so the end has to be trimmed after the
        // cut too.
        QCOMPARE(FileNames::sanitizedBaseName(blankAtCut), QString(118, QLatin1Char('x')));
    }

    void folderNamesStandForOneIDEach_data() {
        QTest::addColumn<QStringList>("ids");
        // Near collisions: "a%2Fb" is what "a/b" becomes if the percent sign is not escaped
        // itself, and "a_b" is what it becomes if separators turn into underscores.
        QTest::newRow("separators and escapes")
            << QStringList{QStringLiteral("a/b"), QStringLiteral("a%2Fb"), QStringLiteral("a_b"),
                           QStringLiteral("..")};
        QTest::newRow("letter case matters")
            << QStringList{QStringLiteral("Alice"), QStringLiteral("alice")};
        // The IDs differ in their last character alone, so one placeholder for non-ASCII
        // characters would merge them.
        QTest::newRow("non-ASCII") << QStringList{QStringLiteral("张三"), QStringLiteral("张四")};
    }

    void folderNamesStandForOneIDEach() {
        QFETCH(QStringList, ids);
        QSet<QString> names;
        for (const QString& id : ids) {
            const QString name = FileNames::folderNameFor(id);
            QVERIFY2(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')),
                     qPrintable(name));
            // This rules out hidden folders as well as "." and "..".
            QVERIFY(!name.startsWith(QLatin1Char('.')));
            names.insert(name);
        }
        // The set drops duplicates, so two IDs with one folder name make it smaller than the list.
        // The IDs within a row must therefore differ.
        QCOMPARE(names.size(), ids.size());
    }

    void listenerRules_data() {
        // Each scenario: what the listeners do when the first event reaches them, and who gets
        // the first and the second event.
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        QTest::newRow("registration order")
            << QStringLiteral("none") << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c"};
        QTest::newRow("a removes itself")
            << QStringLiteral("a-removes-a") << QStringList{"a", "b", "c"} << QStringList{"b", "c"};
        // A removal takes effect within the running event: b is registered when it starts but is
        // no longer called.
        QTest::newRow("a removes b before b's turn")
            << QStringLiteral("a-removes-b") << QStringList{"a", "c"} << QStringList{"a", "c"};
        QTest::newRow("c removes a after a's turn")
            << QStringLiteral("c-removes-a") << QStringList{"a", "b", "c"} << QStringList{"b", "c"};
        QTest::newRow("a adds d: d waits for the next event")
            << QStringLiteral("a-adds-d") << QStringList{"a", "b", "c"}
            << QStringList{"a", "b", "c", "d"};
        QTest::newRow("b adds a again: nothing changes")
            << QStringLiteral("b-adds-a") << QStringList{"a", "b", "c"}
            << QStringList{"a", "b", "c"};
        // The new registration counts from the next event on, so a is not called twice in the
        // first.
        QTest::newRow("a removes and re-adds itself: it moves to the end")
            << QStringLiteral("a-readds-a") << QStringList{"a", "b", "c"}
            << QStringList{"b", "c", "a"};
    }

    void listenerRules() {
        QFETCH(QString, scenario);
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QStringList log;
        ListenerList<Probe> list;
        Probe a{QStringLiteral("a"), &log, {}};
        Probe b{QStringLiteral("b"), &log, {}};
        Probe c{QStringLiteral("c"), &log, {}};
        Probe d{QStringLiteral("d"), &log, {}};
        list.add(&a);
        list.add(&b);
        list.add(&b);  // duplicate: ignored
        list.add(&c);
        // Must not be registered: deliver() dereferences each listener it is handed.
        list.add(nullptr);
        list.remove(&d);  // not registered: nothing happens
        // Limits the scenario's change to the first event, so that the second one just shows the
        // resulting order.
        bool once = true;
        // Runs inside forEach(), so the list is changed while it is being walked.
        const auto act = [&](Probe* who) {
            if (!once) return;
            if (scenario == QLatin1String("a-removes-a") && who == &a) list.remove(&a);
            if (scenario == QLatin1String("a-removes-b") && who == &a) list.remove(&b);
            if (scenario == QLatin1String("c-removes-a") && who == &c) list.remove(&a);
            if (scenario == QLatin1String("a-adds-d") && who == &a) list.add(&d);
            if (scenario == QLatin1String("b-adds-a") && who == &b) list.add(&a);
            if (scenario == QLatin1String("a-readds-a") && who == &a) {
                list.remove(&a);
                list.add(&a);
            }
        };
        const auto deliver = [&] {
            log.clear();
            list.forEach([&](Probe* p) {
                *p->log << p->name;
                // Comes after the log entry, so a listener that removes itself still shows up in
                // this event.
                act(p);
            });
            once = false;
            // Returns a copy, which the clear() of the next delivery does not touch.
            return log;
        };
        QCOMPARE(deliver(), first);
        QCOMPARE(deliver(), second);
    }
};

LUMORA_TEST_GUILESS_MAIN(TestChatNames)
#include "tst_chat_names.moc"
