#include "src/pages/collection/widgets/collection_delete_dialog.h"

#include "src/widgets/app_style.h"
#include "theme/kui_default_colors.h"
#include "ui/widgets/modal_route.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <optional>

void askCollectionDelete(QWidget* context, const QString& title,
                         std::function<void(bool)> answered) {
    // A layer of the window with its dim, as every dialog of the program: a native window
    // would stand off centre, undimmed, with black corners where no compositor runs.
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("collectionDeleteDialog"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(
        QStringLiteral("#collectionDeleteDialog { background: white; border-radius: 12px; }"));
    card->setMinimumWidth(300);
    card->setAccessibleName(title);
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
    KUIKitModalRoute* route = KUIKitModalRoute::open(context, card, KUIKitModalRoute::Options{});
    if (!route) {
        delete card;
        return;
    }
    // The answer comes at once, as the dialog goes (its caller slides the card back or on in
    // the same turn), and only once whichever way the dialog goes.
    auto pending = std::make_shared<std::function<void(bool)>>(std::move(answered));
    const QPointer<QWidget> asker(context);
    // Takes the answer out before the route closes, so that its close does not answer no.
    auto answer = [pending, asker](std::optional<bool> yes) {
        std::function<void(bool)> call = std::move(*pending);
        *pending = nullptr;
        return [call = std::move(call), asker, yes]() {
            if (call && asker) call(yes.value_or(false));
        };
    };
    const QPointer<KUIKitModalRoute> guard(route);
    QObject::connect(cancel, &QPushButton::clicked, route, [guard, answer]() {
        const auto answerNo = answer(false);
        if (guard) guard->close(false);
        answerNo();
    });
    QObject::connect(remove, &QPushButton::clicked, route, [guard, answer]() {
        const auto answerYes = answer(true);
        if (guard) guard->close(true);
        answerYes();
    });
    // The barrier, Escape or the window's end.
    QObject::connect(route, &KUIKitModalRoute::closed, route, [answer]() { answer(false)(); });
}
