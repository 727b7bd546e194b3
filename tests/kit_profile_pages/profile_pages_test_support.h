#pragma once

#include "test_screenshot.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_profile_widget.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPalette>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

// A shown top-level window at the given size that has decided the form factor before any page
// asks for it (wider than 900: the desktop).
inline std::unique_ptr<QWidget> makePageWindow(int width = 1200, int height = 800) {
    KUIKitScreenUtils::resetForTests();
    KIMUIKitProfileWidget::resetForTests();
    auto window = std::make_unique<QWidget>();
    window->setObjectName(QStringLiteral("pageWindow"));
    window->resize(width, height);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    window->show();
    [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(window.get());
    KUIKitScreenUtils::getFormFactor(window.get());
    return window;
}

// Puts `page` into the window, filling it.
inline void placePage(QWidget* window, QWidget* page) {
    page->setParent(window);
    window->layout()->addWidget(page);
    page->show();
    QApplication::processEvents();
}

// The visible labels under `root` showing exactly `text`.
inline QList<QLabel*> labelsWithText(QWidget* root, const QString& text) {
    QList<QLabel*> found;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->text() == text && label->isVisibleTo(root)) found.append(label);
    }
    return found;
}
