// The contact picker's letter index for a long friend list: the pinyin tag of every name (ICU,
// as the list's worker runs it), the sort into sections and the marking of section openers.
// Names are a mix of Chinese (simplified and traditional), Latin, and digits or emoji ("#").

#include "ui/widgets/az_list_view_container.h"
#include "ui/widgets/contact_list.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

// The result depends only on `count`, so runs are comparable, and a shorter list is a prefix of a
// longer one.
QStringList names(int count) {
    static const QString surnames =
        QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁謝宋唐許韓馮鄧曹");
    static const QString given =
        QStringLiteral("伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉兰萍");
    static const QStringList latin = {QStringLiteral("alice"),   QStringLiteral("Bob"),
                                      QStringLiteral("charlie"), QStringLiteral("Zoë"),
                                      QStringLiteral("émile"),   QStringLiteral("Yusuf")};
    QStringList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Out of every ten names, two are Latin, one starts with a digit or emoji, and seven are
        // Chinese.
        switch (i % 10) {
            case 0:
            case 1:
                list.append(latin[i % latin.size()] + QString::number(i));
                break;
            case 2:
                // Within this case the remainder by 20 is 2 or 12, so the two forms alternate: 2
                // gives "2号", 12 gives "😀小12".
                list.append(i % 20 == 2 ? QStringLiteral("%1号").arg(i)
                                        : QStringLiteral("😀小%1").arg(i));
                break;
            default:
                // Indexing takes one UTF-16 unit, so the character tables must hold only
                // characters that fit in one. The divisors 7 and 3 make the given names change
                // more slowly than the surname: i = 25 picks surname 25, then given characters 3
                // and 8, which is "許敏军".
                list.append(QString(surnames[i % surnames.size()]) + given[(i / 7) % given.size()] +
                            given[(i / 3) % given.size()]);
                break;
        }
    }
    return list;
}

QList<ISuspensionBeanImpl> entries(const QStringList& tags) {
    QList<ISuspensionBeanImpl> list;
    list.reserve(tags.size());
    for (int i = 0; i < tags.size(); ++i) {
        ISuspensionBeanImpl entry;
        entry.tag = tags[i];
        FriendInfo info;
        // The position before sorting becomes the ID, so entries that share a tag still differ.
        info.userID = QStringLiteral("user%1").arg(i);
        entry.data = info;
        list.append(std::move(entry));
    }
    return list;
}

void BM_PinyinTags(benchmark::State& state) {
    const QStringList all = names(int(state.range(0)));
    for (auto _ : state) {
        QStringList tags = ContactList::generatePinyinTags(all);
        benchmark::DoNotOptimize(tags);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PinyinTags)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_SortAndMarkSections(benchmark::State& state) {
    // Tags are made once, outside the timed loop, which keeps the ICU work out of this figure.
    const QList<ISuspensionBeanImpl> unsorted =
        entries(ContactList::generatePinyinTags(names(int(state.range(0)))));
    for (auto _ : state) {
        // Each pass must start from the unsorted order, or later passes would sort a sorted list.
        // The copy shares its data until first written to, so detaching it is timed too.
        QList<ISuspensionBeanImpl> list = unsorted;
        ContactList::sortEntries(list);
        AZListViewContainer::addShowSuspension(list);
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortAndMarkSections)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The whole index as the list builds it for a new friend list.
void BM_BuildLetterIndex(benchmark::State& state) {
    const QStringList all = names(int(state.range(0)));
    for (auto _ : state) {
        QList<ISuspensionBeanImpl> list = entries(ContactList::generatePinyinTags(all));
        ContactList::sortEntries(list);
        // Openers depend on which entries are neighbours, so marking has to follow the sort.
        AZListViewContainer::addShowSuspension(list);
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildLetterIndex)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows; anything left, such as a mistyped flag, ends the
    // run with exit code 1 before a benchmark starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
