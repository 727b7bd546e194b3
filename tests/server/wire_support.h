#pragma once

// Small pieces shared by the programs that talk to the server on raw sockets or run it as a
// process: a WebSocket frame header as a client writes it, a free port, random key material.

#include <QByteArray>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QtEndian>

// The header of one masked client frame announcing `length` bytes; the mask is zero, so the
// payload follows as it is.
inline QByteArray webSocketFrameHeader(quint64 length, quint8 opcode = 0x1) {
    QByteArray header;
    header.append(char(0x80 | opcode));
    if (length < 126) {
        header.append(char(0x80 | length));
    } else if (length <= 0xFFFF) {
        header.append(char(0x80 | 126));
        uchar be[2];
        qToBigEndian(quint16(length), be);
        header.append(reinterpret_cast<const char*>(be), 2);
    } else {
        header.append(char(0x80 | 127));
        uchar be[8];
        qToBigEndian(length, be);
        header.append(reinterpret_cast<const char*>(be), 8);
    }
    return header + QByteArray(4, '\0');
}

inline quint16 freeLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline QByteArray randomBase64(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& c : raw) c = char(QRandomGenerator::system()->bounded(256));
    return raw.toBase64();
}
