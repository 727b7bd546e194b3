#include "http/request_guard.h"

#include "server_clock.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace lumora::server {

namespace {

// Time a refused connection gets to take its answer before it is cut.
constexpr int kRefusalLingerMs = 5000;
// A refused body up to this size is still read (and dropped) before the connection closes, so
// that a client busy sending it gets to read the refusal; a larger one is cut off at once.
constexpr qint64 kMaxDrainBytes = 16 * 1024 * 1024;
// Digits of a Content-Length beyond which no limit of ours could allow it.
constexpr qsizetype kMaxLengthDigits = 15;

QByteArray reasonPhrase(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 429:
            return "Too Many Requests";
        case 408:
            return "Request Timeout";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return "Error";
    }
}

// Where the head ends (just past its empty line), or -1. A line ends in LF or CRLF, as for
// QHttpServer's parser, so that both see the same head.
qsizetype headEnd(const QByteArray& bytes, qsizetype from) {
    for (qsizetype i = std::max<qsizetype>(from, 0); i < bytes.size(); ++i) {
        if (bytes.at(i) != '\n') continue;
        if (i + 1 < bytes.size() && bytes.at(i + 1) == '\n') return i + 2;
        if (i + 2 < bytes.size() && bytes.at(i + 1) == '\r' && bytes.at(i + 2) == '\n')
            return i + 3;
    }
    return -1;
}

RequestHead parseHead(const QByteArray& head) {
    RequestHead result;
    const QList<QByteArray> lines = head.split('\n');
    bool first = true;
    std::optional<QByteArray> length;
    for (QByteArray line : lines) {
        if (line.endsWith('\r')) line.chop(1);
        if (first) {
            first = false;
            const QList<QByteArray> parts = line.split(' ');
            if (!parts.isEmpty()) result.method = parts.at(0);
            if (parts.size() > 1) result.path = QUrl(QString::fromLatin1(parts.at(1))).path();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            if (length && *length != value) result.lengthUnusable = true;
            length = value;
        } else if (name == "transfer-encoding") {
            result.lengthUnusable = true;
        } else if (name == "x-encrypt") {
            result.encrypted = value == "1";
        }
    }
    if (length) {
        const bool digits =
            !length->isEmpty() && std::all_of(length->begin(), length->end(),
                                              [](char c) { return c >= '0' && c <= '9'; });
        if (!digits) {
            result.lengthUnusable = true;
        } else if (length->size() > kMaxLengthDigits) {
            result.lengthBeyondRange = true;
        } else {
            result.contentLength = length->toLongLong();
        }
    }
    return result;
}

}  // namespace

RequestGuard::RequestGuard(QTcpSocket* socket, QObject* reader, qint64 maxHeadBytes, Judge judge,
                           std::function<void()> firstHead, const ServerClock& clock)
    : QObject(socket),
      m_socket(socket),
      m_reader(reader),
      m_maxHeadBytes(maxHeadBytes),
      m_judge(std::move(judge)),
      m_firstHead(std::move(firstHead)),
      m_clock(clock),
      m_lastActivityMs(clock.nowMs()) {}

bool RequestGuard::expireIfDue(const RequestTimeouts& timeouts, const QByteArray& timeoutResponse) {
    if (m_state == State::Refused || !m_sawHead) return false;
    const qint64 now = m_clock.nowMs();
    if (m_state == State::Body) {
        const qint64 allowedMs =
            timeouts.bodySecs * 1000 + m_bodyLength * 1000 / timeouts.bodyMinBytesPerSec;
        if (now - m_bodyStartMs < allowedMs) return false;
        refuse(timeoutResponse, 0);
        return true;
    }
    if (!m_head.isEmpty()) {
        if (now - m_headStartMs < timeouts.headSecs * 1000) return false;
        refuse(timeoutResponse, 0);
        return true;
    }
    // Between requests: idle once the last answer is out.
    if (m_socket->bytesToWrite() > 0) {
        m_lastActivityMs = now;
        return false;
    }
    if (now - m_lastActivityMs < timeouts.idleSecs * 1000) return false;
    closeIdle();
    return true;
}

bool RequestGuard::isIdle() const {
    return m_sawHead && m_state == State::Head && m_head.isEmpty() &&
           m_socket->bytesToWrite() == 0 && m_socket->bytesAvailable() == 0;
}

void RequestGuard::closeIdle() {
    m_state = State::Refused;
    m_drainLeft = -1;
    QObject::disconnect(m_socket, &QIODevice::readyRead, m_reader, nullptr);
    m_socket->disconnectFromHost();
    QTimer::singleShot(kRefusalLingerMs, m_socket, [socket = m_socket] { socket->abort(); });
}

void RequestGuard::before() {
    const qint64 available = m_socket->bytesAvailable();
    if (m_state == State::Refused) {
        drain();
        return;
    }
    const qint64 fresh = available - m_unreadSeen;
    m_unreadSeen = available;
    if (fresh <= 0) return;
    m_lastActivityMs = m_clock.nowMs();
    // Most of a body needs only counting.
    if (m_state == State::Body && fresh <= m_bodyLeft) {
        m_bodyLeft -= fresh;
        if (m_bodyLeft == 0) m_state = State::Head;
        return;
    }
    feed(m_socket->peek(available).mid(available - fresh));
}

void RequestGuard::after() {
    if (m_state != State::Refused) m_unreadSeen = m_socket->bytesAvailable();
}

void RequestGuard::feed(QByteArray input) {
    qsizetype at = 0;
    while (at < input.size() && m_state != State::Refused) {
        if (m_state == State::Body) {
            const qint64 take = std::min<qint64>(m_bodyLeft, input.size() - at);
            m_bodyLeft -= take;
            at += take;
            if (m_bodyLeft == 0) m_state = State::Head;
            continue;
        }
        const qsizetype before = m_head.size();
        if (before == 0) m_headStartMs = m_clock.nowMs();
        m_head.append(input.constData() + at, input.size() - at);
        at = input.size();
        // Empty lines ahead of a request line are allowed and skipped.
        qsizetype skipped = 0;
        while (m_head.startsWith("\r\n") || m_head.startsWith('\n')) {
            const qsizetype n = m_head.startsWith('\n') ? 1 : 2;
            m_head.remove(0, n);
            skipped += n;
        }
        const qsizetype end = headEnd(m_head, before - skipped - 2);
        if ((end < 0 && m_head.size() > m_maxHeadBytes) || end > m_maxHeadBytes) {
            RequestHead tooLarge;
            tooLarge.headTooLarge = true;
            refuse(m_judge(tooLarge).value_or(QByteArray()), 0);
            break;
        }
        if (end < 0 || !judgeHead(end)) break;
        // What followed the head is its body, or the next request.
        input = m_head.mid(end);
        at = 0;
        // A large head must not keep its buffer for the life of the connection.
        m_head = QByteArray();
    }
}

bool RequestGuard::judgeHead(qsizetype end) {
    const RequestHead head = parseHead(m_head.left(end));
    m_sawHead = true;
    ++m_requestsSeen;
    if (m_firstHead) std::exchange(m_firstHead, nullptr)();
    if (const auto refusal = m_judge(head)) {
        // What is still unread of the head counts as drained too: rather too much than too
        // little, as the client closes once it has its answer.
        const bool drainable =
            !head.lengthUnusable && !head.lengthBeyondRange && head.contentLength <= kMaxDrainBytes;
        refuse(*refusal, drainable ? head.contentLength + end : 0);
        return false;
    }
    m_bodyLeft = head.contentLength;
    m_bodyLength = head.contentLength;
    m_bodyStartMs = m_clock.nowMs();
    m_state = m_bodyLeft > 0 ? State::Body : State::Head;
    return true;
}

void RequestGuard::refuse(const QByteArray& response, qint64 drainBytes) {
    m_state = State::Refused;
    m_head.clear();
    m_drainLeft = drainBytes;
    // The reader never sees this request; what it holds of its head is dropped with the socket.
    QObject::disconnect(m_socket, &QIODevice::readyRead, m_reader, nullptr);
    m_socket->setReadBufferSize(m_maxHeadBytes);
    m_socket->write(response);
    QTimer::singleShot(kRefusalLingerMs, m_socket, [socket = m_socket] { socket->abort(); });
    drain();
}

void RequestGuard::drain() {
    const qint64 skipped = m_socket->skip(m_socket->bytesAvailable());
    if (m_drainLeft < 0) return;  // closing already
    m_drainLeft -= std::max<qint64>(skipped, 0);
    if (m_drainLeft <= 0) {
        m_drainLeft = -1;
        m_socket->disconnectFromHost();
    }
}

QByteArray RequestGuard::closingResponse(int status, const QByteArray& contentType,
                                         const QByteArray& body,
                                         const QList<QPair<QByteArray, QByteArray>>& headers) {
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                          "\r\nContent-Type: " + contentType +
                          "\r\nContent-Length: " + QByteArray::number(body.size()) +
                          "\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers) response += name + ": " + value + "\r\n";
    response += "\r\n";
    response += body;
    return response;
}

}  // namespace lumora::server
