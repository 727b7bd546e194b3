#pragma once

#include "records/chat_message.h"
#include "theme/kui_theme.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_message_element.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat_config.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class KUIChatSeparateViewModel;

// One message of a merged record drawn by the chat's own element renderer (the one the history
// list uses for its kind): the widget takes the size the renderer lays the content out to within
// the row's width, paints it, and hands it the pointer. Nothing in it jumps, blinks or shows
// reactions. Defined with the screen (merger_message_screen.cpp), its only user.
class MergerMessageScreenElement : public QWidget {
    Q_OBJECT
public:
    struct Options {
        KUITheme theme = KUITheme::defaultTheme();
        bool isDesktop = true;
        int maxWidth = 0;
        KUIChatSeparateViewModel* model = nullptr;
        // The list the element sits in, as the renderers' viewport: their window and list
        // height, and the anchor of what a tap opens. Unset: the element itself.
        QWidget* viewport = nullptr;
        // Takes the tap on the content instead of the renderer (the nested record's card, which
        // the screen opens itself); unset: the renderer handles it.
        std::function<void()> onTap;
    };

    MergerMessageScreenElement(ChatMessage message, KIMUIKitMessageElementRenderer* renderer,
                               Options options, QWidget* parent = nullptr);
    ~MergerMessageScreenElement() override;

    const ChatMessage& message() const { return m_message; }
    KIMUIKitMessageElementRenderer* renderer() const { return m_renderer; }
    const KIMUIKitElementLayout& elementLayout() const { return m_layout; }
    int maxContentWidth() const { return m_options.maxWidth; }
    // What the renderer is told about the row: the message's side (own when unknown), no jump,
    // no reactions, the chat's configuration and model.
    KIMUIKitMessageElementContext context();

    QSize sizeHint() const override { return m_layout.size; }
    QSize minimumSizeHint() const override { return m_layout.size; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void relayout();
    bool deliver(KIMUIKitElementPointerEvent::Type type, QMouseEvent* event);

    ChatMessage m_message;
    KIMUIKitMessageElementRenderer* m_renderer;
    Options m_options;
    QPointer<QWidget> m_viewport;
    QPointer<KUIChatSeparateViewModel> m_model;
    KIMUIKitChatConfig m_chatConfig;
    KIMUIKitElementLayout m_layout;
    bool m_pressed = false;
};
