#pragma once

#include <QPointer>
#include <QWidget>

class KUIFriendShipViewModel;
class UnreadMessage;

// The badge with the number of pending friend applications (16, 18 or 22 px square, as the
// caller asks); an empty box while there is none.
class KIMUIKitUnreadCount : public QWidget {
    Q_OBJECT
public:
    KIMUIKitUnreadCount(int width, int height, QWidget* parent = nullptr);

    // The badge while shown, else nullptr.
    UnreadMessage* badge() const;

private:
    void refresh();

    QPointer<KUIFriendShipViewModel> m_model;
    UnreadMessage* m_badge;
};
