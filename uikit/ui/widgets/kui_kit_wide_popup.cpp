#include "kui_kit_wide_popup.h"

#include <QVBoxLayout>

namespace {
QPointer<QWidget> g_popup;
bool g_shown = false;
}  // namespace

void KUIKitWidePopup::showPopup(QWidget* host, QWidget* content) {
    closeWidePopup();
    if (!host || !content) return;
    auto* popup = new QWidget(host->window());
    popup->setObjectName(QStringLiteral("kuiKitWidePopup"));
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    popup->adjustSize();
    const QRect area = host->window()->rect();
    popup->move(area.center() - popup->rect().center());
    popup->show();
    popup->raise();
    g_popup = popup;
    g_shown = true;
}

void KUIKitWidePopup::closeWidePopup() {
    if (g_popup) {
        g_popup->hide();
        g_popup->deleteLater();
    }
    g_popup = nullptr;
    g_shown = false;
}

bool KUIKitWidePopup::isShowing() { return g_shown; }

QWidget* KUIKitWidePopup::currentPopup() { return g_popup.data(); }
