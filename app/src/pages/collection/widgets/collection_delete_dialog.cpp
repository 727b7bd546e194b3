#include "src/pages/collection/widgets/collection_delete_dialog.h"

#include "src/widgets/app_style.h"
#include "theme/kui_default_colors.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

void askCollectionDelete(QWidget* context, const QString& title,
                         std::function<void(bool)> answered) {
    auto* dialog = new QDialog(context->window(), Qt::FramelessWindowHint);
    dialog->setObjectName(QStringLiteral("collectionDeleteDialog"));
    dialog->setAttribute(Qt::WA_TranslucentBackground);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new QWidget(dialog);
    card->setObjectName(QStringLiteral("collectionDeleteCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(
        QStringLiteral("#collectionDeleteCard { background: white; border-radius: 12px; }"));
    card->setMinimumWidth(300);
    outer->addWidget(card);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 20, 16, 12);
    layout->setSpacing(16);
    auto* heading = new QLabel(title, card);
    heading->setObjectName(QStringLiteral("collectionDeleteTitle"));
    AppStyle::setFont(heading, 18, QFont::Medium);
    layout->addWidget(heading);
    auto* text = new QLabel(QStringLiteral("确定要删除这条收藏吗？"), card);
    AppStyle::setFont(text, 15);
    layout->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("取消"), card);
    cancel->setObjectName(QStringLiteral("collectionDeleteCancel"));
    auto* remove = new QPushButton(QStringLiteral("删除"), card);
    remove->setObjectName(QStringLiteral("collectionDeleteConfirm"));
    const QString flat = QStringLiteral(
        "QPushButton { color: %1; background: transparent; border: none; padding: 8px 12px; }");
    cancel->setStyleSheet(flat.arg(AppStyle::cssRgb(KUIColors::kMidGrey)));
    remove->setStyleSheet(flat.arg(QStringLiteral("#F44336")));
    for (QPushButton* button : {cancel, remove}) {
        AppStyle::setFont(button, 15);
        button->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(remove, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(
        dialog, &QDialog::finished, context,
        [answered = std::move(answered)](int result) { answered(result == QDialog::Accepted); });
    dialog->setModal(true);
    dialog->open();
}
