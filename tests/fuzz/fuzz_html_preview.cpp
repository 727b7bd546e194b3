// Web pages behind links in messages, read for their link card. What the HTML parser gets is
// the page's head tags alone: bounded, and nothing in it nests.
#include "ui/widgets/link_preview/common/html_preview_fetcher.h"

#include <cstdint>
#include <cstdlib>
#include <gumbo.h>
#include <utility>
#include <vector>

namespace {

// Every element gumbo builds of the head tags: html, head, body, meta and title, never deeper
// than html > head or body > meta or title.
void checkFlat(const QString& head) {
    const QByteArray text = head.toUtf8();
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, text.constData(), size_t(text.size()));
    std::vector<std::pair<const GumboNode*, int>> stack{{output->root, 1}};
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT) continue;
        const GumboTag tag = node->v.element.tag;
        const bool allowed = tag == GUMBO_TAG_HTML || tag == GUMBO_TAG_HEAD ||
                             tag == GUMBO_TAG_BODY || tag == GUMBO_TAG_META ||
                             tag == GUMBO_TAG_TITLE;
        if (!allowed || depth > 3) std::abort();
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i)
            stack.push_back({static_cast<const GumboNode*>(children.data[i]), depth + 1});
    }
    gumbo_destroy_output(&options, output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray html(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString head = HtmlPreviewFetcher::headTags(QString::fromUtf8(html));
    if (head.size() > 4 * HtmlPreviewFetcher::kMaxHeadChars + 64) std::abort();
    checkFlat(head);
    const PagePreview preview = HtmlPreviewFetcher::parse(html, QUrl("https://example.com/a/b"));
    if (!preview.image.isEmpty() && !preview.image.startsWith(QLatin1String("http"))) std::abort();
    return 0;
}
