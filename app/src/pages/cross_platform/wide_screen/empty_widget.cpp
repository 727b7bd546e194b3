/*
 * Lays out a picture with an optional title and subtitle beneath it, kept in the middle by equal
 * stretches above and below. A label is made only when its text is not empty, so either label
 * pointer may stay null. Colours are set apart from the layout: applyTheme runs once at the end of
 * construction and again on each theme change.
 */
#include "empty_widget.h"

#include "src/provider/default_theme_data.h"
#include "src/widgets/app_style.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace {
constexpr QRgb kWeakBackgroundEmptyWidget = 0xFFF2F3F6;
}  // namespace

EmptyWidget::EmptyWidget(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent), m_title(title), m_subtitle(subtitle) {
    setObjectName(QStringLiteral("emptyWidget"));
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);

    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("emptyWidgetImage"));
    const QPixmap picture(QStringLiteral(":/assets/empty.png"));
    if (!picture.isNull()) {
        // The picture is scaled to device pixels and then tagged with the ratio, which keeps it
        // sharp: at a ratio of 2 it is 200 pixels wide and still takes up 100 in the layout.
        const qreal ratio = devicePixelRatioF();
        QPixmap scaled =
            picture.scaledToWidth(qRound(kImageWidth * ratio), Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        image->setPixmap(scaled);
    }
    image->setFixedWidth(kImageWidth);
    image->setAlignment(Qt::AlignCenter);
    layout->addWidget(image, 0, Qt::AlignHCenter);

    if (!m_title.isEmpty()) {
        layout->addSpacing(kTitleGap);
        m_titleLabel = new QLabel(m_title, this);
        m_titleLabel->setObjectName(QStringLiteral("emptyWidgetTitle"));
        AppStyle::setFont(m_titleLabel, 18);
        m_titleLabel->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_titleLabel, 0, Qt::AlignHCenter);
    }
    if (!m_subtitle.isEmpty()) {
        layout->addSpacing(kSubtitleGap);
        m_subtitleLabel = new QLabel(m_subtitle, this);
        m_subtitleLabel->setObjectName(QStringLiteral("emptyWidgetSubtitle"));
        AppStyle::setFont(m_subtitleLabel, 14);
        m_subtitleLabel->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_subtitleLabel, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);

    connect(&DefaultThemeData::instance(), &DefaultThemeData::changed, this,
            &EmptyWidget::applyTheme);
    applyTheme();
}

void EmptyWidget::applyTheme() {
    const KUITheme theme = AppStyle::theme();
    QPalette pal = palette();
    // The theme may leave this colour unset, in which case the constant above is used. The palette
    // colour shows only because the constructor turned on autoFillBackground.
    pal.setColor(QPalette::Window,
                 theme.weakBackgroundColor.value_or(QColor::fromRgba(kWeakBackgroundEmptyWidget)));
    setPalette(pal);
    if (m_titleLabel) {
        m_titleLabel->setStyleSheet(
            QStringLiteral("color: %1;").arg(AppStyle::css(AppStyle::primary())));
    }
    if (m_subtitleLabel) {
        m_subtitleLabel->setStyleSheet(
            QStringLiteral("color: %1;").arg(AppStyle::css(AppStyle::weakText())));
    }
}
