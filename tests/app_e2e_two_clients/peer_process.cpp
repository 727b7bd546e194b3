#include "peer_process.h"

#include "client_driver.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcessEnvironment>
#include <QTimer>

#include <cstdio>

PeerProcess::~PeerProcess() {
    stop();
}

bool PeerProcess::start(QString* error) {
    if (!m_home.isValid()) {
        *error = QStringLiteral("no temporary home");
        return false;
    }
    const QString root = m_home.path();
    for (const char* sub : {"config", "data", "cache", "runtime"}) {
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
    }
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Its secrets apart from the first client's, in the session's keyring.
    const QString service =
        env.value(QStringLiteral("LUMORA_SECURE_STORAGE_SERVICE"), QStringLiteral("Lumora-test"));
    env.insert(QStringLiteral("LUMORA_SECURE_STORAGE_SERVICE"), service + QStringLiteral("-peer"));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this]() { readOutput(); });
    m_process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("e2e_peer")});
    if (!m_process.waitForStarted(10000)) {
        *error = QStringLiteral("the child did not start: ") + m_process.errorString();
        return false;
    }
    return true;
}

void PeerProcess::readOutput() {
    m_buffer += m_process.readAllStandardOutput();
    for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (line.startsWith(kReplyMark)) {
            m_replies << QString::fromUtf8(line.mid(kReplyMark.size()));
        } else if (!line.isEmpty()) {
            std::fprintf(stderr, "[peer] %s\n", line.constData());
        }
    }
}

void PeerProcess::send(const QStringList& command) {
    m_process.write(ClientDriver::encode(command).toUtf8() + '\n');
}

QString PeerProcess::reply(int ms) {
    if (m_replies.isEmpty() && isRunning()) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &loop, [this, &loop]() {
            readOutput();
            if (!m_replies.isEmpty()) loop.quit();
        });
        QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        deadline.start(ms);
        loop.exec();
    }
    if (m_replies.isEmpty()) {
        return isRunning() ? QStringLiteral("fail no reply in %1 ms").arg(ms)
                           : QStringLiteral("fail the peer ended (%1)").arg(m_process.exitCode());
    }
    return m_replies.takeFirst();
}

QString PeerProcess::call(const QStringList& command, int ms) {
    send(command);
    return reply(ms);
}

void PeerProcess::stop() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.write("quit\n");
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
