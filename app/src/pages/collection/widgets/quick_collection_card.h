#pragma once

#include <QWidget>

#include <functional>

class KIMUIKitChatController;

// The collections inside the chat page's quick-send sheet: a chosen text goes into the input
// box, a chosen record is sent into the open chat; onClose is called after the text was put in
// and before a record is sent.
class QuickCollectionCard : public QWidget {
    Q_OBJECT
public:
    QuickCollectionCard(std::function<void()> onClose, KIMUIKitChatController* chatController,
                        QWidget* parent = nullptr);

private:
    std::function<void()> m_onClose;
    KIMUIKitChatController* m_chatController;
};
