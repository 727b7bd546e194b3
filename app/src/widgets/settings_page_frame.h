#pragma once

#include <QString>

class PageAppBar;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

// The frame of the account and security pages: the page in the colour set's weak background, the
// app bar on top and below it the body the page adds.
namespace SettingsPageFrame {

// Names `page`, fills it and puts `bar` at the top of its column, which it returns for the body.
QVBoxLayout* build(QWidget* page, const QString& objectName, PageAppBar* bar);

// Adds a body that shows the turning indicator ("loadingIndicator", index 0) until the page
// switches to the content it adds as index 1.
QStackedWidget* addLoadingBody(QWidget* page, QVBoxLayout* column);

}  // namespace SettingsPageFrame
