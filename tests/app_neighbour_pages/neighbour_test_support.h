#pragma once

#include "app_server_env.h"
#include "src/contact/avatar_upload.h"
#include "src/navigator.h"
#include "src/pages/cross_platform/wide_screen/home_page_wide_screen.h"
#include "test_screenshot.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_profile_widget.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "utils/toast_utils.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// The application signed in on the in-process server, with what the contact and profile pages
// keep between tests cleared: the shown toasts and the avatar picker a test put in.
struct NeighbourServerEnv : AppServerEnv {
    bool start() {
        if (!AppServerEnv::start()) return false;
        ToastUtils::resetForTests();
        AvatarUpload::setPickerForTests({});
        return true;
    }
    ~NeighbourServerEnv() { AvatarUpload::setPickerForTests({}); }
};

// The root navigator as the main window holds it, with one page at its bottom: a plain page, or
// the desktop home (which makes the home live for the pages that look for it).
class NeighbourWindow {
public:
    // `desktop` false: the phone form, decided on the window's own (narrow) size.
    explicit NeighbourWindow(bool withHome, int width = 800, int height = 600,
                             bool desktop = true) {
        KUIKitScreenUtils::resetForTests();
        KIMUIKitProfileWidget::resetForTests();
        m_navigator = std::make_unique<Navigator>();
        // The desktop form factor is decided on a wide window before any page asks.
        if (desktop) {
            m_navigator->resize(1200, 800);
        } else {
            m_navigator->resize(width, height);
        }
        m_navigator->show();
        [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(m_navigator.get());
        KUIKitScreenUtils::getFormFactor(m_navigator.get());
        m_navigator->resize(width, height);
        setNavigatorKey(m_navigator.get());
        if (withHome) {
            m_base = new HomePageWideScreen;
        } else {
            m_base = new QWidget;
            m_base->setObjectName(QStringLiteral("basePage"));
            auto* layout = new QVBoxLayout(m_base);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        m_navigator->push(m_base, QStringLiteral("/base"));
        QApplication::processEvents();
    }

    ~NeighbourWindow() {
        KUIKitWidePopup::closeWidePopup();
        setNavigatorKey(nullptr);
    }

    Navigator* navigator() const { return m_navigator.get(); }
    QWidget* base() const { return m_base; }

    // Puts `page` into the bottom page (a part of it, as the homes embed pages).
    void embed(QWidget* page) {
        if (!m_base->layout()) new QVBoxLayout(m_base);
        page->setParent(m_base);
        m_base->layout()->addWidget(page);
        page->show();
        QApplication::processEvents();
    }

    // Pushes `page` as a page of its own.
    void push(QWidget* page) {
        m_navigator->push(page, QStringLiteral("/test"));
        QApplication::processEvents();
    }

    template <class Page>
    Page* top() const {
        return qobject_cast<Page*>(m_navigator->currentPage());
    }

private:
    std::unique_ptr<Navigator> m_navigator;
    QWidget* m_base = nullptr;
};

// Saves a picture of `widget` as <name>.png in LUMORA_SCREENSHOT_DIR, when that is set.
inline void saveNeighbourShot(QWidget* widget, const QString& name) {
    saveTestScreenshot(widget, name);
}

// The visible labels under `root` showing exactly `text`.
inline QList<QLabel*> neighbourLabels(QWidget* root, const QString& text) {
    QList<QLabel*> found;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->text() == text && label->isVisibleTo(root)) found.append(label);
    }
    return found;
}
