#pragma once

#include <QWidget>

// The desktop home screen. For now: the signed-in user, the account pages and the logout.
class HomePageWideScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomePageWideScreen(QWidget* parent = nullptr);
};
