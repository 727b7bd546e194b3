#include "ui/widgets/snack_bar.h"

#include "clock.h"
#include "theme/color.h"
#include "theme/kui_default_colors.h"
#include "ui/utils/kui_text_scale.h"

#include <QLabel>

#include <algorithm>

QString KUIKitSnackBar::styleSheet() {
    return QStringLiteral(
               "QLabel { color: %1; background: %2; border-radius: 4px; padding: 14px 16px; }")
        .arg(kuiCssRgb(KUIColors::kWhite), kuiCssRgb(KUIColors::kSnackFill));
}

QLabel* KUIKitSnackBar::show(QWidget* context, const QString& text) {
    if (!context) return nullptr;
    QWidget* host = context->window();
    auto* bar = new QLabel(text, host);
    bar->setObjectName(QStringLiteral("kuiSnackBar"));
    bar->setTextFormat(Qt::PlainText);
    bar->setWordWrap(true);
    QFont font = bar->font();
    KUITextScale::setFont(bar, font, 14);
    bar->setStyleSheet(styleSheet());
    bar->setFixedWidth(std::max(std::min(host->width() - 32, 560), 120));
    bar->adjustSize();
    bar->move((host->width() - bar->width()) / 2, host->height() - bar->height() - 16);
    bar->raise();
    bar->show();
    Clock::singleShot(kShownMs, bar, [bar]() { bar->deleteLater(); });
    return bar;
}
