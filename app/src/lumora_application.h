#pragma once

#include <QApplication>

// The application object. An exception that reaches the event dispatch is logged at level e and
// counted as handled, so one faulty handler does not end the program.
class LumoraApplication : public QApplication {
    Q_OBJECT
public:
    LumoraApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
