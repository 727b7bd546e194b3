#pragma once

#include <QByteArray>

namespace lumora::server::crypto {

QByteArray hmacSha256(const QByteArray& key, const QByteArray& data);
QByteArray sha256(const QByteArray& data);
QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations,
                        int length);
// Bytes from the operating system's cryptographic source.
QByteArray randomBytes(int count);
// Compares without an early exit, so the time taken says nothing about where they differ.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);

}  // namespace lumora::server::crypto
