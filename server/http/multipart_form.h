#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace lumora::server {

struct MultipartPart {
    QString name;                     // form field name
    std::optional<QString> fileName;  // present for file parts
    QByteArray contentType;           // as sent, a hint only
    QByteArray data;
};

// A multipart/form-data body taken apart (RFC 7578). Malformed input gives nullopt, never a
// partial result.
class MultipartForm {
public:
    static std::optional<QList<MultipartPart>> parse(const QByteArray& contentType,
                                                     const QByteArray& body);
    // The boundary parameter of a multipart/form-data content type; empty when there is none.
    static QByteArray boundaryOf(const QByteArray& contentType);

    static constexpr int kMaxParts = 16;
};

}  // namespace lumora::server
