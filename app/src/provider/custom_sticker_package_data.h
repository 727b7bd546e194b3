#pragma once

#include "custom_sticker_package.h"

#include <QList>
#include <QObject>

// The application's own sticker packages (empty until the start-up step fills them).
class CustomStickerPackageData : public QObject {
    Q_OBJECT
public:
    explicit CustomStickerPackageData(QObject* parent = nullptr);
    static CustomStickerPackageData& instance();

    const QList<CustomStickerPackage>& stickerPackageList() const { return m_stickerPackageList; }
    // Replaces the list and notifies.
    void setStickerPackageList(const QList<CustomStickerPackage>& list);

Q_SIGNALS:
    void changed();

private:
    QList<CustomStickerPackage> m_stickerPackageList;
};
