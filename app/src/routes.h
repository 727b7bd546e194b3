#pragma once

#include <QObject>

// The two top-level moves for callers without a widget at hand: each notifies, then, when the
// root navigator is on screen, replaces its whole stack (see InitStep).
class Routes : public QObject {
    Q_OBJECT
public:
    static Routes& instance();

    void directToLoginPage();
    void directToHomePage();

Q_SIGNALS:
    void changed();

private:
    Routes() = default;
};
