// multipart/form-data bodies of uploads: the content type is the input's first line, the body
// the rest. A form is taken apart whole or refused.
#include "http/multipart_form.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype cut = input.indexOf('\n');
    const QByteArray contentType = cut < 0 ? input : input.left(cut);
    const QByteArray body = cut < 0 ? QByteArray() : input.mid(cut + 1);
    using lumora::server::MultipartForm;
    (void)MultipartForm::boundaryOf(contentType);
    const auto parts = MultipartForm::parse(contentType, body);
    if (parts) {
        if (parts->size() > MultipartForm::kMaxParts) std::abort();
        qsizetype bytes = 0;
        for (const auto& part : *parts) bytes += part.data.size();
        if (bytes > body.size()) std::abort();
    }
    return 0;
}
