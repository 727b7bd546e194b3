// The second client's process: the whole program under a driver that reads one command a
// line from stdin and answers each on stdout, prefixed so that other output cannot pass for
// an answer.

#include "client_driver.h"
#include "peer_process.h"
#include "test_main.h"

#include <QApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace {

// Blocking reads of stdin off the UI thread; each line reaches the driver as a queued call.
class StdinReaderE2ePeer : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;

Q_SIGNALS:
    void lineRead(const QString& line);
    void inputEnded();

protected:
    void run() override {
        std::string line;
        while (std::getline(std::cin, line)) Q_EMIT lineRead(QString::fromStdString(line));
        Q_EMIT inputEnded();
    }
};

// One command at a time: a command's waits run the event loop, and lines arriving meanwhile
// wait in the queue.
class PeerLoopE2ePeer : public QObject {
public:
    void take(const QString& line) {
        m_queue << line;
        if (m_busy) return;
        m_busy = true;
        while (!m_queue.isEmpty()) {
            const QString next = m_queue.takeFirst();
            if (next.trimmed() == QLatin1String("quit")) {
                QCoreApplication::quit();
                break;
            }
            const QString answer = m_driver.execute(next);
            std::fwrite(PeerProcess::kReplyMark.constData(), 1, PeerProcess::kReplyMark.size(),
                        stdout);
            const QByteArray bytes = answer.toUtf8().replace('\n', ' ') + '\n';
            std::fwrite(bytes.constData(), 1, bytes.size(), stdout);
            std::fflush(stdout);
        }
        m_busy = false;
    }

private:
    ClientDriver m_driver;
    QStringList m_queue;
    bool m_busy = false;
};

int runPeer(int argc, char** argv) {
    QApplication app(argc, argv);
    auto loop = std::make_unique<PeerLoopE2ePeer>();
    StdinReaderE2ePeer reader;
    QObject::connect(&reader, &StdinReaderE2ePeer::lineRead, loop.get(),
                     [raw = loop.get()](const QString& line) { raw->take(line); });
    QObject::connect(&reader, &StdinReaderE2ePeer::inputEnded, &app, &QCoreApplication::quit);
    reader.start();
    const int code = app.exec();
    loop.reset();
    std::fflush(stdout);
    // The reader may still block on stdin: the process ends without waiting for it.
    if (reader.isRunning()) std::_Exit(code);
    return code;
}

}  // namespace

LUMORA_TEST_ENTRY(runPeer)
#include "e2e_peer.moc"
