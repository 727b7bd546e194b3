// Reading a link card out of a hostile 500 KB page: a head that opens with a shape a naive scan
// reads differently from HTML (a quote inside an unquoted attribute value, the abrupt comment
// "<!-->"), or one tag of 10,000 attributes, then 100,000 "<div>"s. Unbounded, gumbo took
// 20 s and more on such a page; the goal is under 50 ms a page.
#include "ui/widgets/link_preview/common/html_preview_fetcher.h"

#include <benchmark/benchmark.h>

namespace {

QByteArray hostilePage(const QByteArray& start) {
    return start +
           "<title>Title</title><meta property=\"og:description\" content=\"Description\">"
           "<meta property=\"og:image\" content=\"/p.png\">" +
           QByteArray("<div>").repeated(100000);
}

void parsePage(benchmark::State& state, const QByteArray& start) {
    const QByteArray html = hostilePage(start);
    const QUrl url(QStringLiteral("https://example.com/a/page.html"));
    for (auto _ : state) {
        const PagePreview preview = HtmlPreviewFetcher::parse(html, url);
        if (preview.title != QLatin1String("Title")) {
            state.SkipWithError("wrong title");
            return;
        }
        benchmark::DoNotOptimize(preview);
    }
    state.SetBytesProcessed(state.iterations() * html.size());
}

void BM_QuoteInUnquotedValue(benchmark::State& state) {
    parsePage(state, "<meta a=b\"c>");
}
BENCHMARK(BM_QuoteInUnquotedValue)->Unit(benchmark::kMillisecond);

void BM_AbruptComment(benchmark::State& state) {
    parsePage(state, "<!-->");
}
BENCHMARK(BM_AbruptComment)->Unit(benchmark::kMillisecond);

void BM_ManyAttributes(benchmark::State& state) {
    parsePage(state, "<meta" + QByteArray(" a").repeated(10000) + ">");
}
BENCHMARK(BM_ManyAttributes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
