#pragma once

#include <QWidget>

#include <functional>

class Navigator;

// Shown in place of a screen that could not be built: a white area with an error icon, "抱歉，应用
// 遇到了一些问题" and "错误详情已记录，请尝试重启应用". The error itself goes to the log. As a page
// of its own over another, Escape leaves it: it has no control of its own to go back with.
class ErrorScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("抱歉，应用遇到了一些问题");
    static inline const QString kDetail = QStringLiteral("错误详情已记录，请尝试重启应用");

    explicit ErrorScreen(QWidget* parent = nullptr);

    // Builds a screen with `factory`; when it throws, logs the error at level e and returns an
    // ErrorScreen instead.
    static QWidget* build(const std::function<QWidget*()>& factory);
    // Hands this build to the kit, for the content it builds outside a page move (popups, menus).
    static void installKitHost();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The navigator whose top page this is, above another; nullptr otherwise (a pane, the root).
    Navigator* pushedOn() const;
};
