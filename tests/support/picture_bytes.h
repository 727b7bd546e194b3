#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

// `image` encoded ("PNG", "JPEG" ...), for the fake server to serve or a test to write out.
inline QByteArray encodedImage(const QImage& image, const char* format = "PNG") {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A picture of one colour, encoded.
inline QByteArray encodedPicture(const QSize& size, const char* format = "PNG",
                                 QColor colour = Qt::red) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return encodedImage(image, format);
}
