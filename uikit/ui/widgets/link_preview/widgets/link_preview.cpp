/*
 * Builds the link card once, in the constructor, from a copy of the preview data, and afterwards
 * only re-elides the title, paints the background and handles clicks. The constructor creates just
 * the labels that have content, so the label pointers may stay null. The picture arrives later
 * through ImageCache and is set on its label if that still exists. A press and a release together
 * make a click, which hands the address to LinkUtils.
 */
#include "ui/widgets/link_preview/widgets/link_preview.h"

#include "theme/kui_default_colors.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/widgets/image_cache.h"
#include "ui/widgets/link_preview/common/link_utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

QFont pixelFont(const QFont& base, int pixels) {
    QFont font = base;
    font.setPixelSize(KUITextScale::pixels(pixels));
    font.setWeight(QFont::Normal);
    return font;
}

// QLabel draws plain text with the WindowText role; the palette is copied first so that the other
// roles stay as they were.
void setColour(QLabel* label, QColor colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

}  // namespace

LinkPreviewWidget::LinkPreviewWidget(const LocalCustomDataModel& linkPreviewData, QWidget* parent)
    : KIMUIKitStatelessWidget(parent), m_data(linkPreviewData) {
    setObjectName(QStringLiteral("linkPreview"));
    // An empty card gets neither layout nor labels and takes no room; paintEvent() and
    // mouseReleaseEvent() test isEmptyCard() again for the same reason.
    if (isEmptyCard()) {
        setFixedSize(0, 0);
        return;
    }
    const QString title = m_data.title.value_or(QString());
    const QString description = m_data.description.value_or(QString());
    const QString image = m_data.image.value_or(QString());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(0);
    if (!title.isEmpty()) {
        m_title = new QLabel(this);
        m_title->setObjectName(QStringLiteral("linkPreviewTitle"));
        m_title->setTextFormat(Qt::PlainText);
        KUITextScale::setFont(m_title, pixelFont(font(), 14), 14);
        // The Ignored policy and this minimum keep a long title from widening the card: the card's
        // width decides how much title shows, not the other way round.
        m_title->setMinimumWidth(1);
        m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setColour(m_title, QColor(KUIColors::kDarkText));
        column->addWidget(m_title);
    }
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (!image.isEmpty()) {
        m_image = new QLabel(this);
        m_image->setObjectName(QStringLiteral("linkPreviewImage"));
        m_image->setFixedSize(kImageSize, kImageSize);
        m_image->setScaledContents(true);
        row->addWidget(m_image, 0, Qt::AlignTop);
        row->addSpacing(8);
        // The address comes from a web page; the cache fetches web addresses only.
        QPointer<QLabel> target(m_image);
        // Asked for at 2 * 40 = 80 pixels, which the label scales into its 40 x 40 box. If nothing
        // could be loaded, the label stays blank but keeps its place.
        ImageCache::instance().load(QUrl(image), 2 * kImageSize, m_image,
                                    [target](const QPixmap& pixmap) {
                                        if (target && !pixmap.isNull()) target->setPixmap(pixmap);
                                    });
    }
    // With no description the title is used here too, so it then shows in both labels.
    const QString shownDescription = !description.isEmpty() ? description : title;
    if (!shownDescription.isEmpty()) {
        m_description = new QLabel(shownDescription, this);
        m_description->setObjectName(QStringLiteral("linkPreviewDescription"));
        m_description->setTextFormat(Qt::PlainText);
        m_description->setWordWrap(true);
        KUITextScale::setFont(m_description, pixelFont(font(), 12), 12);
        m_description->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setColour(m_description, QColor(KUIColors::kWeakText));
        row->addWidget(m_description, 1, Qt::AlignTop);
    } else {
        // With a picture alone, the stretch takes the spare width and keeps the picture at the
        // left.
        row->addStretch(1);
    }
    column->addLayout(row);
    setCursor(m_data.url ? Qt::PointingHandCursor : Qt::ArrowCursor);
    elideTitle();
}

void LinkPreviewWidget::kuiBuild(const KUIKitBuildValue&) {}

// Cuts from the full title in m_data, not from the label's text, so a card that grows again gets
// its letters back. A card 200 wide leaves 200 - 2 * 8 = 184 for the title.
void LinkPreviewWidget::elideTitle() {
    if (!m_title) return;
    const QString title = m_data.title.value_or(QString());
    const int available = qMax(0, width() - 2 * kPadding);
    m_title->setText(m_title->fontMetrics().elidedText(title, Qt::ElideRight, available));
    m_title->setToolTip(title);
}

void LinkPreviewWidget::resizeEvent(QResizeEvent* event) {
    KIMUIKitStatelessWidget::resizeEvent(event);
    elideTitle();
}

void LinkPreviewWidget::paintEvent(QPaintEvent*) {
    if (isEmptyCard()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // fromRgba() keeps the alpha byte, 0x19 or about a tenth; the plain QColor(QRgb) constructor
    // would make the fill opaque.
    painter.setBrush(QColor::fromRgba(0x19696969));
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

void LinkPreviewWidget::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void LinkPreviewWidget::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs the left button for both press and release, and a release inside the card, so
    // dragging off the card cancels it.
    const bool tap = m_pressed && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    // The card's address is opened under the same rule as a link in the text.
    if (tap && m_data.url && !isEmptyCard()) LinkUtils::launchURL(this, *m_data.url);
}
