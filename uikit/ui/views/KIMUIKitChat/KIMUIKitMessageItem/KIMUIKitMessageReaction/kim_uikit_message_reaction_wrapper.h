#pragma once

#include "records/chat_message.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_element_painter.h"

#include <QRect>
#include <QSize>

#include <functional>

// The frame of media content (face, image, video, file): a 2 px border that shows the jump
// colour while the element blinks, and, when the message has reactions, a bubble around the
// content and its reaction pills (at most 70 % of the window wide, 10 px inside, corners of 10
// except the top corner on the sender's side, 2).
class KIMUIKitMessageReactionWrapper {
public:
    static constexpr int kBorder = 2;
    static constexpr int kPadding = 10;

    static bool showsBubble(const ChatMessage& message, const KIMUIKitElementContext& context);
    static QSize sizeFor(const QSize& content, const ChatMessage& message,
                         const KIMUIKitElementContext& context);
    // Where the content goes inside a wrapper drawn in `rect`.
    static QRect contentRect(const QRect& rect, const QSize& content, const ChatMessage& message,
                             const KIMUIKitElementContext& context);
    // Paints the frame and pills; `paintContent` draws the content into the given rectangle.
    static void paint(QPainter* painter, const QRect& rect, const QSize& content,
                      const ChatMessage& message, const KIMUIKitElementContext& context,
                      const std::function<void(const QRect&)>& paintContent);
    // The bubble's colour: the jump colour, else shade 50 of lightPrimaryColor (own) or the
    // weak background (others).
    static QColor bubbleColor(const KUITheme& theme, bool isSelf, bool highlighted);
    // A part of the reaction pills under `pos`, "" elsewhere.
    static QString hitTestReactions(const QRect& rect, const QSize& content,
                                    const ChatMessage& message, const QPoint& pos,
                                    const KIMUIKitElementContext& context);

private:
    static int panelWidth(const KIMUIKitElementContext& context);
};
