#include "src/widgets/chat/chat_app_bar.h"

#include <QLabel>

QWidget* ChatAppBar::buildDesktop(const QString& conversationID, const QString& title, bool isVip,
                                  std::function<void(const QPoint& globalPos)> onTitleTap,
                                  std::function<void()> onMore, const KUITheme& theme,
                                  QWidget* parent) {
    Q_UNUSED(conversationID);
    Q_UNUSED(isVip);
    Q_UNUSED(onTitleTap);
    Q_UNUSED(onMore);
    Q_UNUSED(theme);
    auto* bar = new QLabel(title, parent);
    bar->setObjectName(QStringLiteral("chatAppBar"));
    bar->setMaximumHeight(60);
    return bar;
}
