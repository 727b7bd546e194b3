#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;
class SettingsGroup;

// "外观设置": the rows to the font size and the chat background pages.
class AppearanceSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit AppearanceSettingsPage(QWidget* parent = nullptr);

private:
    void applyTheme();

    QVBoxLayout* m_column = nullptr;
    QPointer<SettingsGroup> m_group;
};
