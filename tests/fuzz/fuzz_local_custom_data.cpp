// A message's local custom data (link preview, translation, picture aspect ratio). It is
// written on this device, but from a preview of someone else's page and kept in the store.
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<LocalCustomDataModel> model = LocalCustomDataModel::fromText(text);
    if (model) {
        if (LocalCustomDataModel::fromText(model->toString()) != model) std::abort();
        (void)model->isLinkPreviewEmpty();
    }
    (void)LocalCustomDataModel::withTranslation(text, QStringLiteral("译文"));
    if (const auto withPreview = LocalCustomDataModel::withLinkPreview(
            text, LocalCustomDataModel{QStringLiteral("d"), {}, QStringLiteral("u"), {}, {}}))
        (void)LocalCustomDataModel::fromText(*withPreview);
    const QString withRatio = LocalCustomDataModel::withImageAspectRatio(text, 1.5);
    if (LocalCustomDataModel::imageAspectRatio(withRatio) != 1.5) std::abort();
    (void)LocalCustomDataModel::imageAspectRatio(text);
    return 0;
}
