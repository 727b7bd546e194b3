#pragma once

#include "theme/kui_theme.h"

#include <QPoint>
#include <QString>

#include <functional>

class QWidget;

// The chat page's title bar: the kit chat app bar with the page's title (red for VIP groups)
// and a "more" button, over a 1 px divider; at most 60 px high.
class ChatAppBar {
public:
    static QWidget* buildDesktop(const QString& conversationID, const QString& title, bool isVip,
                                 std::function<void(const QPoint& globalPos)> onTitleTap,
                                 std::function<void()> onMore, const KUITheme& theme,
                                 QWidget* parent = nullptr);
};
