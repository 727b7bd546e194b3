#pragma once

#include <QObject>

// While the application hides the chats from the user (its lock), nothing is read: no message is
// marked read and no read receipt is sent, whatever the open chat shows beneath. When reading
// resumes, the open chat marks up to the newest message it shows and the receipts of the rows it
// shows go (KUIChatReadReceiptQueue).
class KUIReadingPause : public QObject {
    Q_OBJECT
public:
    static KUIReadingPause& instance();

    static bool isPaused();
    // Resuming emits resumed(); setting the state it has does nothing.
    static void setPaused(bool paused);

Q_SIGNALS:
    void resumed();

private:
    using QObject::QObject;
    bool m_paused = false;
};
