#pragma once

#include <QWidget>

// "外观设置": the rows to the font size and the chat background pages.
class AppearanceSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit AppearanceSettingsPage(QWidget* parent = nullptr);
};
