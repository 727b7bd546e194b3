/*
 * Shows a message text in one rich-text QLabel whose addresses can be clicked. LinkUtils marks the
 * addresses, spans() cuts the marked text into runs, and kuiBuild() turns the runs into HTML. Each
 * link's href is its index in m_spans, which activateLink() uses to find the address again, so the
 * HTML and m_spans must always come from the same list.
 */
#include "ui/widgets/link_preview/widgets/link_text.h"

#include "ui/utils/kui_text_scale.h"
#include "ui/widgets/link_preview/common/link_utils.h"

#include <QLabel>
#include <QVBoxLayout>

LinkText::LinkText(const QString& messageText, const std::optional<QFont>& font,
                   const std::optional<QColor>& colour, bool isUseDefaultEmoji,
                   const QList<CustomEmojiFaceData>& customEmojiStickerList, QWidget* parent)
    : KIMUIKitStatelessWidget(parent),
      m_messageText(messageText),
      m_font(font),
      m_colour(colour),
      m_isUseDefaultEmoji(isUseDefaultEmoji),
      m_customStickers(customEmojiStickerList),
      m_label(new QLabel(this)) {
    setObjectName(QStringLiteral("linkText"));
    m_label->setObjectName(QStringLiteral("linkTextLabel"));
    m_label->setTextFormat(Qt::RichText);
    m_label->setWordWrap(true);
    m_label->setOpenExternalLinks(false);
    m_label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label);
    // Links carry their run's index, never the address itself: QLabel would act on schemes.
    connect(m_label, &QLabel::linkActivated, this,
            [this](const QString& link) { activateLink(link.toInt()); });
    // The runs must be there before the build, because kuiBuild() writes the label's HTML from
    // m_spans.
    m_spans = spans(displayText());
    kimBuild();
}

QString LinkText::displayText() const {
    return LinkUtils::markUrls(m_messageText);
}

// Walks from marker pair to marker pair. With "|" standing for the marker, "go |a.b| x" has open 3
// and close 7 and gives "go ", the link "a.b" and " x". An address at the very start adds no empty
// plain run before it.
QList<LinkText::Span> LinkText::spans(const QString& markedText) {
    QList<Span> result;
    const QString& marker = LinkUtils::kUrlMarker;
    qsizetype position = 0;
    while (position < markedText.size()) {
        const qsizetype open = markedText.indexOf(marker, position);
        const qsizetype close = open < 0 ? -1 : markedText.indexOf(marker, open + marker.size());
        // Without a closing marker there is no link: the rest becomes one plain run and the walk
        // ends.
        if (close < 0) {
            result.append(Span{markedText.mid(position), false});
            break;
        }
        if (open > position) result.append(Span{markedText.mid(position, open - position), false});
        QString link = markedText.mid(open + marker.size(), close - open - marker.size());
        link.remove(marker);
        result.append(Span{link, true});
        position = close + marker.size();
    }
    return result;
}

void LinkText::activateLink(int spanIndex) {
    // An index out of range or one that names a plain run is ignored.
    if (spanIndex < 0 || spanIndex >= m_spans.size() || !m_spans.at(spanIndex).isLink) return;
    LinkUtils::launchURL(this, m_spans.at(spanIndex).text);
}

void LinkText::kuiBuild(const KUIKitBuildValue&) {
    QFont font = m_font.value_or(this->font());
    // A font given by the caller is used exactly as it is; only the default one goes through
    // KUITextScale.
    if (m_font) {
        m_label->setFont(font);
    } else {
        KUITextScale::setFont(m_label, font, kDefaultFontPixelSize);
    }
    QPalette palette = m_label->palette();
    if (m_colour) palette.setColor(QPalette::WindowText, *m_colour);
    m_label->setPalette(palette);

    const QString linkColour = LinkUtils::hexToColor().name();
    QString html;
    for (qsizetype i = 0; i < m_spans.size(); ++i) {
        const Span& span = m_spans.at(i);
        // Escaping comes first, otherwise the inserted <br> would be escaped as well: "a<b" and a
        // line break become "a&lt;b<br>".
        const QString text = span.text.toHtmlEscaped().replace(QLatin1Char('\n'), "<br>");
        if (span.isLink) {
            // Colour and text go in through one arg() call, which fills both places in a single
            // pass. Chained calls would take a "%3" inside an address for a placeholder.
            html +=
                QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none;\">%3</a>")
                    .arg(i)
                    .arg(linkColour, text);
        } else {
            html += text;
        }
    }
    m_label->setText(html);
}
