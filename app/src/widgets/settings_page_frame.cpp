/*
 * Builds the common skeleton of a settings page. build() must come first, as addLoadingBody()
 * appends its stack to the column build() returns, below the bar.
 */
#include "settings_page_frame.h"

#include "app_style.h"
#include "page_app_bar.h"
#include "progress_spinner.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace SettingsPageFrame {

QVBoxLayout* build(QWidget* page, const QString& objectName, PageAppBar* bar) {
    page->setObjectName(objectName);
    // A child widget does not paint its palette's window colour unless this is on.
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, AppStyle::weakBackground());
    page->setPalette(palette);

    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bar->setParent(page);
    column->addWidget(bar);
    return column;
}

QStackedWidget* addLoadingBody(QWidget* page, QVBoxLayout* column) {
    auto* body = new QStackedWidget(page);
    column->addWidget(body, 1);
    auto* loadingPage = new QWidget(body);
    auto* loadingLayout = new QVBoxLayout(loadingPage);
    auto* spinner = new ProgressSpinner(36, loadingPage);
    spinner->setObjectName(QStringLiteral("loadingIndicator"));
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    // The first page added to an empty stack becomes current, so the spinner shows without an
    // explicit switch.
    body->addWidget(loadingPage);
    return body;
}

}  // namespace SettingsPageFrame
