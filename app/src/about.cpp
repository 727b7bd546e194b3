/*
 * Builds a settings page with two tappable rows, one showing the program's version and one
 * starting an update check. Taps on the version row also feed a small counter that, after enough
 * quick taps in a row, pushes the app lock settings page. The counter and the time of the last tap
 * are the only state kept between taps.
 */
#include "src/about.h"

#include "clock.h"
#include "managers/update_manager.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/widgets/app_style.h"
#include "src/widgets/custom_operation_item.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/settings_page_frame.h"
#include "src/widgets/tap_area.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "view/app_lock_setting.h"

#include <QVBoxLayout>

About::About(QWidget* parent) : QWidget(parent) {
    auto* bar = new PageAppBar(QStringLiteral("关于我们"));
    bar->setBoldTitle(true);
    QVBoxLayout* layout = SettingsPageFrame::build(this, QStringLiteral("aboutPage"), bar);
    layout->addSpacing(10);
    CustomOperationItem::Args version;
    version.title = QStringLiteral("版本号");
    version.value = versionText();
    version.kind = CustomOperationItem::kArrow;
    version.showArrow = false;
    auto* versionRow = new TapArea(new CustomOperationItem(version), [this]() { tapVersion(); });
    versionRow->setObjectName(QStringLiteral("aboutVersionRow"));
    layout->addWidget(versionRow);
    CustomOperationItem::Args update;
    update.title = QStringLiteral("检查更新");
    update.kind = CustomOperationItem::kArrow;
    update.showArrow = true;
    auto* updateRow = new TapArea(new CustomOperationItem(update),
                                  [this]() { UpdateManager::instance().checkUpdate(this, true); });
    updateRow->setObjectName(QStringLiteral("aboutUpdateRow"));
    layout->addWidget(updateRow);
    layout->addSpacing(10);
    layout->addStretch(1);
    if (KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, AppStyle::theme().wideBackgroundColor.value_or(
                                               AppStyle::weakBackground()));
        setPalette(palette);
    }
}

QString About::versionText() const {
    return UpdateManager::currentVersion();
}

bool About::tapVersion() {
    const qint64 now = Clock::instance().nowMs();
    // The limit applies to the gap between neighbouring taps, not to the whole series. Taps at 0,
    // 900, 1800, 2700 and 3600 ms open the page on the fifth, although they span 3.6 seconds. A
    // gap of exactly 1000 ms still counts; 1001 ms starts again at one.
    if (now - m_lastTapMs > kTapGapMs) m_tapCount = 0;
    ++m_tapCount;
    m_lastTapMs = now;
    if (m_tapCount < kTapsToOpen) return false;
    // Starting from zero means a sixth quick tap does not push a second page; five more are
    // needed.
    m_tapCount = 0;
    NeighbourPageRouting::pushPage(
        this, []() -> QWidget* { return new AppLockSettingPage; },
        QStringLiteral("/appLockSetting"));
    return true;
}
