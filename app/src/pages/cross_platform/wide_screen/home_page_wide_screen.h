#pragma once

#include "records/conversation_records.h"

#include <QPointer>
#include <QWidget>

// The desktop home screen. Other pages reach its messages pane through current().
class HomePageWideScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomePageWideScreen(QWidget* parent = nullptr);
    ~HomePageWideScreen() override;

    // The live desktop home, or null.
    static HomePageWideScreen* current();

    // Switches to the messages tab with that conversation open.
    void navigateToChat(const ChatConversation& conversation);

private:
    static QPointer<HomePageWideScreen> s_current;
};
