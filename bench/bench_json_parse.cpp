// Parsing outside JSON: one object of 10k, 20k or 40k members (the shape of a hostile login body
// or chat frame), parsed in full with limits wide enough to take it, and refused at the default
// limit of members per object. Both must grow linearly with the members.
#include "protocol/records_json.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string objectOf(int members) {
    std::string text = "{";
    for (int i = 0; i < members; ++i) {
        if (i > 0) text += ',';
        text += "\"key_" + std::to_string(i) + "\":\"value\"";
    }
    text += '}';
    return text;
}

void BM_ParseWideObject(benchmark::State& state) {
    const int members = int(state.range(0));
    const std::string text = objectOf(members);
    JsonLimits limits;
    limits.maxKeysPerObject = members;
    for (auto _ : state) {
        auto parsed = parseJson(text, limits);
        if (!parsed || int(parsed->size()) != members) {
            state.SkipWithError("not parsed");
            return;
        }
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(state.iterations() * members);
    state.SetBytesProcessed(state.iterations() * qint64(text.size()));
}
BENCHMARK(BM_ParseWideObject)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_RefuseWideObject(benchmark::State& state) {
    const std::string text = objectOf(int(state.range(0)));
    for (auto _ : state) {
        auto parsed = parseJson(text);
        if (parsed) {
            state.SkipWithError("accepted beyond the limit");
            return;
        }
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_RefuseWideObject)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
