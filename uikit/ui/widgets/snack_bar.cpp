#include "ui/widgets/snack_bar.h"

#include "clock.h"

#include <QLabel>

#include <algorithm>

QLabel* KUIKitSnackBar::show(QWidget* context, const QString& text) {
    if (!context) return nullptr;
    QWidget* host = context->window();
    auto* bar = new QLabel(text, host);
    bar->setObjectName(QStringLiteral("kuiSnackBar"));
    bar->setTextFormat(Qt::PlainText);
    bar->setWordWrap(true);
    QFont font = bar->font();
    font.setPixelSize(14);
    bar->setFont(font);
    bar->setStyleSheet(QStringLiteral(
        "QLabel { color: #FFFFFF; background: #323232; border-radius: 4px; padding: 14px 16px; }"));
    bar->setFixedWidth(std::max(std::min(host->width() - 32, 560), 120));
    bar->adjustSize();
    bar->move((host->width() - bar->width()) / 2, host->height() - bar->height() - 16);
    bar->raise();
    bar->show();
    Clock::singleShot(kShownMs, bar, [bar]() { bar->deleteLater(); });
    return bar;
}
