// Web pages behind links in messages, read for their link card. What the HTML parser gets is
// the page's head tags alone, and it reads them as it reads them in the whole page: its meta
// tags and titles are the first ones of the whole page's.
#include "ui/widgets/link_preview/common/html_preview_fetcher.h"

#include <cstdint>
#include <cstdlib>
#include <gumbo.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// What one gumbo parse yields, copied into plain strings so that the cut head and the whole page
// can be compared after their trees are freed.
struct Tags {
    std::vector<std::vector<std::pair<std::string, std::string>>> metas;  // (name, value)
    std::vector<std::string> titles;
    // Counts elements only, with the root html as 1.
    int depth = 0;
    bool onlyHeadElements = true;
};

// Joins the direct text children. Gumbo gives whitespace-only text its own node type, so without
// the second test a title of blanks would read as empty.
std::string textOfNode(const GumboNode* node) {
    std::string text;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE)
            text += child->v.text.text;
    }
    return text;
}

// In document order: an element's own entry comes before those of its children.
Tags tagsOf(const QByteArray& html) {
    GumboOptions options = kGumboDefaultOptions;
    // Records no parse errors; the resulting tree is the same.
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, html.constData(), size_t(html.size()));
    Tags tags;
    // An explicit stack, so a deeply nested page does not use up the call stack in this walk.
    std::vector<std::pair<const GumboNode*, int>> stack{{output->root, 1}};
    while (!stack.empty()) {
        // Copies the pair, which must outlive the pop and the pushes below.
        const auto [node, depth] = stack.back();
        stack.pop_back();
        // Node contents are a union: v.element may be read only for element nodes.
        if (node->type != GUMBO_NODE_ELEMENT) continue;
        tags.depth = std::max(tags.depth, depth);
        const GumboElement& element = node->v.element;
        if (element.tag == GUMBO_TAG_META) {
            std::vector<std::pair<std::string, std::string>> attributes;
            for (unsigned i = 0; i < element.attributes.length; ++i) {
                const auto* attribute =
                    static_cast<const GumboAttribute*>(element.attributes.data[i]);
                attributes.emplace_back(attribute->name, attribute->value);
            }
            tags.metas.push_back(std::move(attributes));
        } else if (element.tag == GUMBO_TAG_TITLE) {
            tags.titles.push_back(textOfNode(node));
        } else if (element.tag != GUMBO_TAG_HTML && element.tag != GUMBO_TAG_HEAD &&
                   element.tag != GUMBO_TAG_BODY) {
            tags.onlyHeadElements = false;
        }
        // Pushed last to first so the first child is popped first, keeping document order. The
        // index stays one ahead because an unsigned counter cannot go below 0.
        for (unsigned i = element.children.length; i > 0; --i)
            stack.push_back(
                {static_cast<const GumboNode*>(element.children.data[i - 1]), depth + 1});
    }
    gumbo_destroy_output(&options, output);
    return tags;
}

// Returns the first attribute with that name; found tells a missing attribute from one with an
// empty value.
std::string valueOf(const std::vector<std::pair<std::string, std::string>>& attributes,
                    const std::string& name, bool* found) {
    for (const auto& [key, value] : attributes) {
        if (key == name) {
            *found = true;
            return value;
        }
    }
    *found = false;
    return {};
}

}  // namespace

// Runs the extracted head and the whole page through the same tagsOf() and compares them index by
// index. A mismatch aborts, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray html(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString page = QString::fromUtf8(html);
    const QString head = HtmlPreviewFetcher::headTags(page);
    if (head.size() > 4 * HtmlPreviewFetcher::kMaxHeadChars + 64) std::abort();

    const Tags cut = tagsOf(head.toUtf8());
    // html is 1, head or body 2, and a meta or title inside them 3.
    if (!cut.onlyHeadElements || cut.depth > 3) std::abort();
    // Parses the decoded page, not the raw bytes, so invalid UTF-8 is replaced alike on both
    // sides.
    const Tags whole = tagsOf(page.toUtf8());
    // Also keeps the whole.metas[i] and whole.titles[i] lookups below in range.
    if (cut.metas.size() > whole.metas.size() || cut.titles.size() > whole.titles.size())
        std::abort();
    for (size_t i = 0; i < cut.metas.size(); ++i) {
        for (const char* name : {"name", "property", "content"}) {
            bool inCut = false, inWhole = false;
            const std::string value = valueOf(cut.metas[i], name, &inCut);
            // Checked one way: an attribute missing from the cut is accepted. valueOf() sets
            // inWhole before it is tested, so content="" in the cut against no content in the page
            // still aborts.
            if (inCut && (valueOf(whole.metas[i], name, &inWhole) != value || !inWhole))
                std::abort();
        }
    }
    // The last title may be cut short where reading stopped.
    for (size_t i = 0; i < cut.titles.size(); ++i) {
        const bool last = i + 1 == cut.titles.size();
        // rfind(x, 0) == 0 is a prefix test: a last title "Hel" passes against "Hello", while an
        // earlier one must match exactly.
        if (last ? whole.titles[i].rfind(cut.titles[i], 0) != 0 : whole.titles[i] != cut.titles[i])
            std::abort();
    }

    const PagePreview preview = HtmlPreviewFetcher::parse(html, QUrl("https://example.com/a/b"));
    if (!preview.image.isEmpty() && !preview.image.startsWith(QLatin1String("http"))) std::abort();
    return 0;
}
