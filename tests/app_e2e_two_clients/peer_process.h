#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The second client: this test program started again as a child ("e2e_peer" entry) with a
// home and a keyring service of its own, driven over its stdin and stdout one line at a time.
// Replies are the lines that start with kReplyMark; everything else the child prints is
// passed on to this process's error output. The child is asked to quit and, failing that,
// killed when the object ends.
class PeerProcess {
public:
    static inline const QByteArray kReplyMark = QByteArrayLiteral("@@ ");
    static constexpr int kReplyMs = 40000;

    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Starts the child; false with `error` when it did not come up.
    bool start(QString* error);
    bool isRunning() const { return m_process.state() == QProcess::Running; }

    // Sends one command with its arguments; the reply comes through reply().
    void send(const QStringList& command);
    // The next reply ("ok ..." / "fail ..."), or "fail ..." when none came in `ms` or the child
    // ended. The event loop runs meanwhile, so the client of this process goes on working.
    QString reply(int ms = kReplyMs);
    QString call(const QStringList& command, int ms = kReplyMs);

    void stop();

private:
    void readOutput();

    QTemporaryDir m_home;
    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_replies;
};
