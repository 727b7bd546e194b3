#pragma once

#include <QWidget>

// The phone-layout home screen, opened on a tab (0 = messages, 1 = the second tab). For now it
// names the signed-in user and offers the account pages and the logout, so every screen of the
// program can be reached; it runs the quiet update check when it opens.
class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(int tab = 0, QWidget* parent = nullptr);

    int tab() const { return m_tab; }

private:
    int m_tab;
};
