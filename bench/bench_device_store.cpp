// The device store's work per received message: its local fields looked up (twice per message on
// the UI thread) and the message written to the cache of a file store (on the writer thread).
// CPU time is the whole process's, the writer thread included.

#include "device_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

namespace {

ChatMessage receivedDeviceStoreBench(int i) {
    ChatMessage m;
    m.msgID = QStringLiteral("msg-%1").arg(i);
    m.seq = QString::number(i + 1);
    m.userID = QStringLiteral("bob");
    m.sender = QStringLiteral("bob");
    m.isSelf = false;
    m.status = 2;
    m.random = i + 1;
    m.timestamp = 1700000000 + i;
    m.elemType = 6;
    FileContent file;
    file.fileName = QStringLiteral("report %1.pdf").arg(i);
    file.url = QStringLiteral("https://example.com/files/%1").arg(i);
    m.fileElem = file;
    return m;
}

// A file store holding `count` messages, every tenth with local fields.
struct FilledStore {
    QTemporaryDir dir;
    DeviceStore store;

    explicit FilledStore(int count) {
        if (!store.open(dir.filePath(QStringLiteral("chat.sqlite")))) return;
        QList<ChatMessage> messages;
        for (int i = 0; i < count; ++i) messages << receivedDeviceStoreBench(i);
        store.cacheMessages(messages);
        for (int i = 0; i < count; i += 10) {
            const QString id = messages.at(i).msgID;
            store.setLocalCustomData(id, QStringLiteral("{\"played\":1}"));
            store.setLocalFile(id, DeviceStore::FileSlot::kFilePath, QStringLiteral("/tmp/f"));
        }
        store.flushWrites();
    }
};

// One message as it comes in: with local fields (`range(0)` 1) or without (0).
void BM_DecorateOne(benchmark::State& state) {
    FilledStore filled(1000);
    if (!filled.store.isOpen()) return state.SkipWithError("no store");
    const ChatMessage incoming = receivedDeviceStoreBench(state.range(0) ? 500 : 501);
    for (auto _ : state) {
        ChatMessage message = incoming;
        filled.store.decorate(message);
        benchmark::DoNotOptimize(message);
    }
    ChatMessage check = incoming;
    filled.store.decorate(check);
    if (check.localCustomData.isEmpty() == bool(state.range(0)))
        state.SkipWithError("wrong local fields");
}
BENCHMARK(BM_DecorateOne)->ArgName("withFields")->Arg(0)->Arg(1)->MeasureProcessCPUTime();

// A message that has just arrived, new to this device: a msgID never seen before.
void BM_DecorateArriving(benchmark::State& state) {
    FilledStore filled(1000);
    if (!filled.store.isOpen()) return state.SkipWithError("no store");
    int next = 1000;
    for (auto _ : state) {
        ChatMessage message = receivedDeviceStoreBench(next++);
        filled.store.decorate(message);
        benchmark::DoNotOptimize(message);
    }
}
BENCHMARK(BM_DecorateArriving)->MeasureProcessCPUTime();

// A history page of 50.
void BM_DecoratePage(benchmark::State& state) {
    FilledStore filled(1000);
    if (!filled.store.isOpen()) return state.SkipWithError("no store");
    QList<ChatMessage> page;
    for (int i = 0; i < 50; ++i) page << receivedDeviceStoreBench(300 + i);
    for (auto _ : state) {
        QList<ChatMessage> messages = page;
        filled.store.decorate(messages);
        benchmark::DoNotOptimize(messages);
    }
    state.SetItemsProcessed(state.iterations() * page.size());
}
BENCHMARK(BM_DecoratePage)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// One new message cached and committed by the writer, waited for as a read after it would.
void BM_CacheMessage(benchmark::State& state) {
    FilledStore filled(1000);
    if (!filled.store.isOpen()) return state.SkipWithError("no store");
    int next = 1000;
    for (auto _ : state) {
        filled.store.cacheMessage(receivedDeviceStoreBench(next++));
        filled.store.flushWrites();
    }
    if (!filled.store.cachedMessage(QStringLiteral("msg-%1").arg(next - 1)))
        state.SkipWithError("not cached");
}
BENCHMARK(BM_CacheMessage)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// A steady stream: each new message handed over a few milliseconds after the one before, nobody
// waiting for its write; the writer commits as it sees fit. CPU per message, writer included (the
// wall time is mostly the gaps).
void BM_CacheMessageStream(benchmark::State& state) {
    FilledStore filled(1000);
    if (!filled.store.isOpen()) return state.SkipWithError("no store");
    int next = 1000;
    for (auto _ : state) {
        filled.store.cacheMessage(receivedDeviceStoreBench(next++));
        // Sleeping costs no CPU; the writer's work meanwhile counts.
        QThread::msleep(state.range(0));
    }
    filled.store.flushWrites();
    if (!filled.store.cachedMessage(QStringLiteral("msg-%1").arg(next - 1)))
        state.SkipWithError("not cached");
}
// A fast stream, and one at 20 messages a second.
BENCHMARK(BM_CacheMessageStream)
    ->ArgName("gapMs")
    ->Arg(5)
    ->Iterations(1000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CacheMessageStream)
    ->ArgName("gapMs")
    ->Arg(50)
    ->Iterations(200)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The SQLite driver is a plugin, which needs an application to be found.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
