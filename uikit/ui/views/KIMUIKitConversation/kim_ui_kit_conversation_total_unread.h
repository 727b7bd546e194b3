#pragma once

#include <QPointer>
#include <QWidget>

class KUIConversationViewModel;
class UnreadMessage;

// The badge with the total unread count of all conversations (the desktop left bar's messages
// entry): a 16 x 16 badge while the count is not 0, an empty box otherwise.
class KIMUIKitConversationTotalUnread : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 16;

    explicit KIMUIKitConversationTotalUnread(QWidget* parent = nullptr);

    // The badge while shown, else nullptr.
    UnreadMessage* badge() const;

    QSize sizeHint() const override { return {kSize, kSize}; }

private:
    void refresh();

    QPointer<KUIConversationViewModel> m_model;
    UnreadMessage* m_badge;
};
