/*
 * Holds one process-wide list of sticker packages; replacing it always emits changed(), even when
 * the new list equals the old.
 */
#include "custom_sticker_package_data.h"

CustomStickerPackageData::CustomStickerPackageData(QObject* parent) : QObject(parent) {}

CustomStickerPackageData& CustomStickerPackageData::instance() {
    static CustomStickerPackageData data;
    return data;
}

void CustomStickerPackageData::setStickerPackageList(const QList<CustomStickerPackage>& list) {
    m_stickerPackageList = list;
    Q_EMIT changed();
}
