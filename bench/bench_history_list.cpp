// The chat's history list with 10,000 loaded text messages, drawn offscreen: laying out and
// painting one screenful, scrolling through 1,000 rows in steps (one frame per step), wheel steps
// near the newest and the oldest end over 100 to 10,000 loaded messages, putting an
// older page of 20 on top (as the paging code does, and as a whole replaced list; with the chat
// page's display filter per message, and in its former whole-list form), a message arriving with
// that filter, one message arriving through the store's listener, a steady stream of arrivals
// with the frames of their animation, and the memory the loaded messages take against an empty
// chat.
#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "clock.h"
#include "data_services/service_locator.h"
#include "message_listener.h"
#include "ui/utils/message_encryption.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_history_message_list.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_history_message_list_model.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <memory>
#include <optional>

namespace {

constexpr int kHistorySize = 10000;
const QString kPeer = QStringLiteral("peer");

// The texts naming the two parties as one page from the chat client carries them: made afresh
// for each page and shared by its messages (the client shares equal ones within a page).
struct PageNames {
    QString me = QStringLiteral("me");
    QString peer = QString(kPeer.constData(), kPeer.size());  // the conversation's key
    QString myName = QStringLiteral("我");
    QString peerName = QStringLiteral("对方");
    QString myFace = QStringLiteral("https://127.0.0.1:8443/media/avatars/me.png");
    QString peerFace = QStringLiteral("https://127.0.0.1:8443/media/avatars/peer.png");
};

// A text message with the fields the chat service gives a history message.
ChatMessage makeMessage(int i, const PageNames& names = PageNames()) {
    ChatMessage m;
    // The service's message ID: its clock in hex and 64 random bits.
    m.msgID = QStringLiteral("%1-%2")
                  .arg(0x19b2c000000LL + i, 0, 16)
                  .arg(quint64(i + 1) * 0x9E3779B97F4A7C15ULL, 16, 16, QLatin1Char('0'));
    m.random = i + 1;
    m.seq = QString::number(i + 1);
    m.timestamp = 1767225600 + i * 20;
    m.status = static_cast<int>(MessageStatus::kSendSuccess);
    m.isSelf = i % 3 == 0;
    m.isRead = true;
    m.isPeerRead = i % 2 == 0;
    m.sender = m.isSelf.value() ? names.me : names.peer;
    m.userID = names.peer;
    m.nickName = m.isSelf.value() ? names.myName : names.peerName;
    m.faceUrl = m.isSelf.value() ? names.myFace : names.peerFace;
    m.elemType = static_cast<int>(ElemType::kText);
    TextContent text;
    text.text = i % 7 == 0 ? QStringLiteral(
                                 "第 %1 条消息：一段稍长的文字，看看换行，"
                                 "还有一个链接 https://example.com/page/%1 在里面")
                                 .arg(i)
                           : QStringLiteral("message number %1, a short line").arg(i);
    m.textElem = text;
    return m;
}

// Newest first, as the store keeps it; in pages of 50 as the chat client hands them over.
QList<ChatMessage> history(int count, int firstIndex = 0) {
    QList<ChatMessage> list;
    list.reserve(count);
    std::optional<PageNames> names;
    for (int i = firstIndex + count - 1, k = 0; i >= firstIndex; --i, ++k) {
        if (k % 50 == 0) names.emplace();
        list.append(makeMessage(i, *names));
    }
    return list;
}

long residentKiB() {
    malloc_trim(0);  // freed set-up copies are not the list's memory
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = statm.readAll().split(' ');
    return parts.size() > 1 ? parts.at(1).toLong() * 4 : 0;
}

struct Fixture {
    Fixture() {
        setupServiceLocator();
        store = serviceLocator.get<KUIChatGlobalModel>();
        model.initForEachConversation(ConvType::c2c, kPeer);
        listModel = std::make_unique<KIMUIKitHistoryMessageListModel>(store, &model);
        KIMUIKitHistoryMessageListParams params;
        params.conversation.type = 1;
        params.conversation.userID = kPeer;
        view = std::make_unique<KIMUIKitHistoryMessageList>(listModel.get(), params);
        view->resize(900, 700);
        view->show();
        frame = QImage(view->size(), QImage::Format_ARGB32_Premultiplied);
        paint();
        emptyKiB = residentKiB();
        store->setMessageList(kPeer, history(kHistorySize, 1000));
        paint();
        loadedKiB = residentKiB();
    }
    void paint() {
        QPainter painter(&frame);
        view->render(&painter);
    }

    KUIChatGlobalModel* store = nullptr;
    KUIChatSeparateViewModel model;
    std::unique_ptr<KIMUIKitHistoryMessageListModel> listModel;
    std::unique_ptr<KIMUIKitHistoryMessageList> view;
    QImage frame;
    long emptyKiB = 0;
    long loadedKiB = 0;
};

std::unique_ptr<Fixture> g_fixture;

Fixture& fixture() {
    if (!g_fixture) g_fixture = std::make_unique<Fixture>();
    return *g_fixture;
}

// A cold screenful: every visible row laid out afresh, then painted.
void BM_LayoutAndPaintScreenful(benchmark::State& state) {
    Fixture& f = fixture();
    f.view->setOffsetFromBottom(0);
    for (auto _ : state) {
        f.view->invalidateLayouts();
        f.view->visibleRows();
        f.paint();
    }
    state.counters["rows"] = f.listModel->rowCount();
}
BENCHMARK(BM_LayoutAndPaintScreenful)->Unit(benchmark::kMillisecond);

// One frame per step of 50 px up through the history (1,000 rows take about 1,200 steps); rows
// come into view, are laid out once and painted.
void BM_ScrollFrame(benchmark::State& state) {
    Fixture& f = fixture();
    f.view->invalidateLayouts();
    f.view->setOffsetFromBottom(0);
    int steps = 0;
    for (auto _ : state) {
        f.view->scrollBy(50);
        f.paint();
        if (++steps % 1200 == 0) {
            f.view->invalidateLayouts();
            f.view->setOffsetFromBottom(0);
        }
    }
}
BENCHMARK(BM_ScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(1200);

// An older page of 20 put on top of 10,000 while the user reads, as the paging code stores it:
// store, display list, rows and the view's anchor, then the next frame.
// Pages of 20 added at the oldest end of `base` (10,000 held), read 300 px above the newest, each
// followed by the next frame; the history starts again once its older messages run out.
void runOlderPagesOf20(benchmark::State& state, Fixture& f, const QList<ChatMessage>& base) {
    f.store->setMessageList(kPeer, base);
    f.view->setOffsetFromBottom(300);
    f.paint();
    int oldest = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        if (oldest < 20) {
            oldest = 1000;
            f.store->setMessageList(kPeer, base);
            f.paint();
        }
        oldest -= 20;
        QList<ChatMessage> page = history(20, oldest);
        state.ResumeTiming();
        f.store->addOlderPage(kPeer, std::move(page));
        f.paint();
    }
}

void BM_PrependPageOf20(benchmark::State& state) {
    runOlderPagesOf20(state, fixture(), history(kHistorySize, 1000));
}
BENCHMARK(BM_PrependPageOf20)->Unit(benchmark::kMillisecond)->Iterations(40);

// The same page stored the way a history hook needs it: the whole combined list replaces the
// stored one (every row of the fresh list is compared with the one it replaces).
void BM_PrependPageOf20WholeList(benchmark::State& state) {
    Fixture& f = fixture();
    const QList<ChatMessage> base = history(kHistorySize, 1000);
    f.store->setMessageList(kPeer, base);
    f.view->setOffsetFromBottom(300);
    f.paint();
    int oldest = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        if (oldest < 20) {
            oldest = 1000;
            f.store->setMessageList(kPeer, base);
            f.paint();
        }
        QList<ChatMessage> list = *f.store->storedMessageList(kPeer);
        oldest -= 20;
        list.append(history(20, oldest));
        state.ResumeTiming();
        f.store->setMessageList(kPeer, std::move(list), false, false);
        f.paint();
    }
}
BENCHMARK(BM_PrependPageOf20WholeList)->Unit(benchmark::kMillisecond)->Iterations(40);

// What the chat page's display filter does to one message: a hidden call record is dropped, a
// text that looks like a cipher text shows its plain text, every other message as it is.
MessageFilterResult appLikeFilter(const ChatMessage& m) {
    if (m.elemType == static_cast<int>(ElemType::kCustom) && m.customElem.has_value() &&
        m.customElem->data.contains(QStringLiteral("\"businessID\":\"av_call\"")) &&
        m.isExcludedFromLastMessage) {
        return MessageFilterResult::drop();
    }
    if (m.elemType != static_cast<int>(ElemType::kText) || !m.textElem.has_value())
        return MessageFilterResult::shown();
    const QString& text = m.textElem->text;
    if (text.isEmpty() || !MessageEncryption::isEncrypted(text))
        return MessageFilterResult::shown();
    QString plain = MessageEncryption::decrypt(text);
    if (plain == text) return MessageFilterResult::shown();
    ChatMessage shown = m;
    shown.textElem->text = std::move(plain);
    return MessageFilterResult::replace(std::move(shown));
}

ChatLifeCycle appLikeLifeCycle(bool wholeList) {
    ChatLifeCycle lifeCycle;
    lifeCycle.messageVisibleFilter = [](const ChatMessage&) { return std::optional<bool>(true); };
    if (wholeList) {
        // The chat page's former hook: the same filter over the whole list at each build.
        lifeCycle.messageListFilter =
            [](const QList<ChatMessage>& list) -> std::optional<QList<ChatMessage>> {
            QList<ChatMessage> shown;
            shown.reserve(list.size());
            for (const ChatMessage& m : list) {
                MessageFilterResult r = appLikeFilter(m);
                if (!r.dropped) shown.append(r.replacement ? std::move(*r.replacement) : m);
            }
            return shown;
        };
    } else {
        lifeCycle.messageFilter = &appLikeFilter;
    }
    return lifeCycle;
}

// The page of 20 put on top as the paging code stores it, with the chat page's display filter
// installed: per message (wholeList 0) or over the whole list as the page used to (1).
void BM_PrependPageOf20AppFilter(benchmark::State& state) {
    Fixture& f = fixture();
    f.store->setLifeCycle(appLikeLifeCycle(state.range(0) != 0));
    const QList<ChatMessage> base = history(kHistorySize, 1000);
    runOlderPagesOf20(state, f, base);
    f.store->setLifeCycle(std::nullopt);
    f.store->setMessageList(kPeer, base);
    f.paint();
}
BENCHMARK(BM_PrependPageOf20AppFilter)
    ->ArgName("wholeList")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

// A whole list of 10,000 handed in again with one more message on top, with the chat page's
// display filter installed (per message, or over the whole list): the display list is built
// again over it; per message, the earlier answers are taken over. This is what an arrival cost
// before arrivals joined as a part of their own (BM_ArrivalOn10000), and what a caller that
// replaces the whole list still pays.
void BM_ArrivalAppFilter(benchmark::State& state) {
    Fixture& f = fixture();
    if (state.range(0) < 2) f.store->setLifeCycle(appLikeLifeCycle(state.range(0) != 0));
    const QList<ChatMessage> base = history(kHistorySize, 1000);
    f.store->setMessageList(kPeer, base);
    f.view->setOffsetFromBottom(0);
    f.paint();
    int next = 1000 + kHistorySize;
    for (auto _ : state) {
        state.PauseTiming();
        QList<ChatMessage> list = *f.store->storedMessageList(kPeer);
        state.ResumeTiming();
        list.prepend(makeMessage(next++));
        f.store->setMessageList(kPeer, std::move(list), false, false);
        f.paint();
    }
    f.store->setLifeCycle(std::nullopt);
    f.store->setMessageList(kPeer, base);
    f.paint();
}
// wholeList 2: no filter at all, for comparison.
BENCHMARK(BM_ArrivalAppFilter)
    ->ArgName("wholeList")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

// One message from the peer arriving on top of 10,000 held ones the way the chat client hands it
// over (the store's listener, the chat open): store, display list, rows and the view's layout,
// then the next frame (frame 1) or without it (frame 0, the frame drawn untimed). With no filter
// or the chat page's display filter per message (appFilter), at the newest end or while the user
// reads 300 px up (the arrival is then held back). A manual clock lets each arrival be the first
// of its burst, shown at once.
void BM_ArrivalOn10000(benchmark::State& state) {
    Fixture& f = fixture();
    const bool withFilter = state.range(0) != 0;
    const bool reading = state.range(1) != 0;
    const bool frame = state.range(2) != 0;
    ManualClockBase clock(Clock::instance().nowMs());
    Clock::install(&clock);
    f.store->setCurrentConversation(CurrentConversation{kPeer});
    if (withFilter) f.store->setLifeCycle(appLikeLifeCycle(false));
    const QList<ChatMessage> base = history(kHistorySize, 1000);
    f.store->setMessageList(kPeer, base);
    f.view->setOffsetFromBottom(reading ? 300 : 0);
    f.paint();
    int next = 1000 + kHistorySize;
    for (auto _ : state) {
        state.PauseTiming();
        clock.advance(KUIChatGlobalModel::kFlushDelayMs + 1);
        ChatMessage arriving = makeMessage(next++);
        arriving.isSelf = false;
        arriving.sender = kPeer;
        state.ResumeTiming();
        f.store->messageListener()->onNewMessage(arriving);
        if (frame) {
            f.paint();
        } else {
            state.PauseTiming();
            f.paint();
            state.ResumeTiming();
        }
    }
    state.counters["rows"] = f.listModel->rowCount();
    clock.advance(KUIChatGlobalModel::kMarkReadDelayMs + 1);
    f.store->setLifeCycle(std::nullopt);
    f.store->clearCurrentConversation();
    f.store->setMessageList(kPeer, base);
    f.view->setOffsetFromBottom(0);
    f.paint();
    Clock::install(nullptr);
}
BENCHMARK(BM_ArrivalOn10000)
    ->ArgNames({"appFilter", "reading", "frame"})
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

// A steady stream into the open chat at its newest end, as in the running client: a text from
// the peer every 50 ms (20 a second) through the store's listener, the list's window shown, and
// the clock stepped in the list's 16 ms ticks in between, each frame painted into the window's
// backing store as the rows grow in. One iteration is one message and the frames of its 50 ms.
void BM_StreamFrames(benchmark::State& state) {
    Fixture& f = fixture();
    ManualClockBase clock(Clock::instance().nowMs());
    Clock::install(&clock);
    f.store->setCurrentConversation(CurrentConversation{kPeer});
    f.store->setMessageList(kPeer, history(200, 1000));
    KUIChatSeparateViewModel chat;
    chat.initForEachConversation(ConvType::c2c, kPeer);
    KIMUIKitHistoryMessageListModel rows(f.store, &chat);
    KIMUIKitHistoryMessageListParams params;
    params.conversation.type = 1;
    params.conversation.userID = kPeer;
    auto view = std::make_unique<KIMUIKitHistoryMessageList>(&rows, params);
    view->resize(900, 700);
    view->show();
    // As the event loop would: what was posted, and what was let go meanwhile.
    const auto settle = []() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };
    // Past the list's first second, in which rows show without their animation.
    clock.advance(KIMUIKitHistoryMessageList::kInitialPeriodMs + 1);
    settle();
    int next = 1000 + 200;
    const auto stepTo = [&](qint64 ms) {
        for (qint64 done = 0; done < ms;) {
            const qint64 step =
                std::min<qint64>(KIMUIKitHistoryMessageList::kEntryTickMs, ms - done);
            clock.advance(step);
            settle();
            done += step;
        }
    };
    for (auto _ : state) {
        ChatMessage arriving = makeMessage(next++);
        arriving.isSelf = false;
        arriving.sender = kPeer;
        arriving.timestamp = clock.nowMs() / 1000;
        f.store->messageListener()->onNewMessage(arriving);
        stepTo(50);
    }
    state.counters["rows"] = rows.rowCount();
    stepTo(KUIChatGlobalModel::kMarkReadDelayMs + 1);
    view.reset();
    f.store->clearCurrentConversation();
    f.store->setMessageList(kPeer, history(kHistorySize, 1000));
    f.view->setOffsetFromBottom(0);
    f.paint();
    Clock::install(nullptr);
}
BENCHMARK(BM_StreamFrames)->Unit(benchmark::kMicrosecond)->Iterations(600);

// One mouse-wheel step (60 px) as the running client gets it, with the frame it draws (the
// rows and the scroll bar), over 100, 1,000 and 10,000 loaded messages, near the newest end
// (bottom) and near the oldest (top, with everything below it loaded: where a reader of a long
// history is). The steps go 120 up and 120 down again, so after the first round every row in
// reach is laid out and a step costs what the visible rows cost. Process CPU, so the work of
// Qt's worker threads counts too. `held_MiB`: the resident memory the loaded messages add once
// every row has been scrolled through, as in the running client after paging back to the top.
void BM_WheelStep(benchmark::State& state) {
    Fixture& f = fixture();
    const int loaded = static_cast<int>(state.range(0));
    const bool top = state.range(1) != 0;
    f.store->setMessageList(kPeer, {});
    f.paint();
    const long before = residentKiB();
    f.store->setMessageList(kPeer, history(loaded, 1000));
    f.view->invalidateLayouts();
    // Up through the whole history a screen at a time, as a reader who paged back to the top:
    // every row has been laid out once (the running client then holds a height for each).
    f.view->setOffsetFromBottom(0);
    for (double last = -1; f.view->offsetFromBottom() > last;) {
        last = f.view->offsetFromBottom();
        f.view->scrollBy(f.view->height());
    }
    f.view->setOffsetFromBottom(top ? 1e9 : 0);
    f.paint();
    const long held = residentKiB() - before;
    const QPointF at(200, 300);
    int step = 0;
    for (auto _ : state) {
        // Up first at the bottom, down first at the top.
        const bool up = ((step++ / 120) % 2 == 0) != top;
        QWheelEvent wheel(at, f.view->mapToGlobal(at), QPoint(), QPoint(0, up ? 120 : -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(f.view.get(), &wheel);
        f.paint();
    }
    state.counters["rows"] = f.listModel->rowCount();
    state.counters["held_MiB"] = held / 1024.0;
    state.counters["KiB_per_message"] = double(held) / std::max(1, loaded);
    f.store->setMessageList(kPeer, history(kHistorySize, 1000));
    f.view->setOffsetFromBottom(0);
    f.paint();
}
BENCHMARK(BM_WheelStep)
    ->ArgNames({"loaded", "top"})
    ->ArgsProduct({{100, 1000, 10000}, {0, 1}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(480);

void BM_MemoryOf10000(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.loadedKiB);
    state.counters["empty_MiB"] = f.emptyKiB / 1024.0;
    state.counters["loaded_MiB"] = f.loadedKiB / 1024.0;
    state.counters["delta_MiB"] = (f.loadedKiB - f.emptyKiB) / 1024.0;
}
BENCHMARK(BM_MemoryOf10000)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    g_fixture.reset();
    resetServiceLocator();
    benchmark::Shutdown();
    return 0;
}
