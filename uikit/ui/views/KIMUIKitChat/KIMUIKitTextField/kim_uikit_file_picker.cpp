#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_file_picker.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace {

KIMUIKitFilePicker::Override& filePickerOverrideSlot() {
    static KIMUIKitFilePicker::Override answer;
    return answer;
}

}  // namespace

void KIMUIKitFilePicker::setOverrideForTests(Override answer) {
    filePickerOverrideSlot() = std::move(answer);
}

void KIMUIKitFilePicker::useSystemFont(QWidget* dialog) {
    // The application's own text scale is for its pages; the system's dialog keeps the
    // system's size (its labels are laid out for it).
    dialog->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
}

QString KIMUIKitFilePicker::nameFilter(Kind kind) {
    const QString images = QStringLiteral("*.png *.jpg *.jpeg *.gif *.bmp *.webp *.heic");
    const QString videos = QStringLiteral("*.mp4 *.mov *.avi *.mkv *.flv *.wmv *.3gp *.webm");
    switch (kind) {
        case Kind::image:
            return QStringLiteral("图片 (%1)").arg(images);
        case Kind::video:
            return QStringLiteral("视频 (%1)").arg(videos);
        case Kind::media:
            return QStringLiteral("媒体 (%1 %2)").arg(images, videos);
        case Kind::any:
            break;
    }
    return QStringLiteral("* (*)");
}

QCoro::Task<std::optional<QString>> KIMUIKitFilePicker::pickFile(QWidget* parent, Kind kind) {
    if (filePickerOverrideSlot()) co_return filePickerOverrideSlot()(kind);
    QPointer<QFileDialog> dialog = new QFileDialog(parent);
    useSystemFont(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(nameFilter(kind));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    // GCC 12: named locals before co_await (see README, Contributing)
    auto finished = qCoro(dialog.data(), &QDialog::finished);
    const int result = co_await finished;
    if (!dialog) co_return std::nullopt;
    std::optional<QString> chosen;
    if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        chosen = dialog->selectedFiles().first();
    }
    dialog->deleteLater();
    co_return chosen;
}
