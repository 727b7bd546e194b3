#pragma once

#include "theme/kui_theme.h"

#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// Asks for one line of text: a bottom sheet on phones, a small floating card on the desktop.
// Only one desktop card is open at a time (a second call while one is open is ignored); the card
// is independent of the popups of KUIKitWidePopup.
class TextInputBottomSheet {
public:
    static constexpr int kCardWidth = 350;

    // The text reaches the caller through `onSubmitted` (unchanged, the empty text included).
    static void showTextInputBottomSheet(QWidget* context,
                                         std::function<void(const QString&)> onSubmitted,
                                         const KUITheme& theme, const QString& tips,
                                         const QString& title,
                                         std::optional<QPoint> initOffset = std::nullopt,
                                         std::optional<QString> initText = std::nullopt);

    // The editor: title, divider, the line field (focused), the tips line and the buttons
    // ("取消" only with `isShowCancel`; "保存" on the desktop, "确定" on phones), in a scroller
    // that scrolls when its host leaves it too little height.
    static QWidget* inputBoxContent(QWidget* context, std::optional<QString> initText,
                                    std::function<void(const QString&)> onSubmitted,
                                    const KUITheme& theme, const QString& tips,
                                    const QString& title, bool isShowCancel = false);

    // Where a card opens when the caller gives no point, for a window `height` high.
    static QPoint defaultOffset(int height);
    // The open desktop card's layer; nullptr when none is open.
    static QWidget* openCard();
};
