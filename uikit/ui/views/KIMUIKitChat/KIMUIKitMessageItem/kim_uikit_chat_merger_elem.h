#pragma once

#include "kim_uikit_element_painter.h"

// A merged forward: a white card with the record's title, up to four abstract lines and
// "聊天记录"; a tap opens the merged-message screen (a popup at 70 % of the window on desktop, a
// page otherwise).
class KIMUIKitMergerElem : public KIMUIKitElementPainter {
public:
    static constexpr int kPadding = 12;
    static constexpr int kMaxAbstractLines = 4;
    static inline const QString kLabel = QStringLiteral("聊天记录");
    static inline const QString kCannotLocate = QStringLiteral("无法定位到原消息");

    static QStringList abstractList(const MergerContent& merger);
    static int maxWidth(const KIMUIKitElementContext& context);

    QSize sizeFor(const ChatMessage& message, int maxWidth,
                  const KIMUIKitElementContext& context) override;
    void paint(QPainter* painter, const QRect& rect, const ChatMessage& message,
               const KIMUIKitElementContext& context) override;
    QString hitTest(const ChatMessage& message, const QRect& rect, const QPoint& pos,
                    const KIMUIKitElementContext& context) override;
    void onClick(const ChatMessage& message, const QString& part, QWidget* host,
                 const KIMUIKitElementContext& context) override;

    // Opens the record; false when the message has no msgID.
    static bool handleTap(const ChatMessage& message, QWidget* host,
                          const KIMUIKitElementContext& context);

private:
    struct Layout {
        QRect title;
        QList<QRect> lines;
        QRect divider;
        QRect label;
        QPoint reactions;
        int height = 0;
    };
    static Layout layoutFor(const ChatMessage& message, int width);
};
