// Not a test: renders the profile pages' building blocks into PNG files to look at
// (kit_profile_pages_gallery OUTPUT_DIR).

#include "data_services/service_locator.h"
#include "profile_pages_test_support.h"
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_operation_item.h"
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_profile_userinfo_card/kim_uikit_profile_userinfo_card.h"
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_profile_widget.h"

#include <QApplication>
#include <QDir>
#include <QVBoxLayout>

#include <memory>

namespace {

// The user card, the settings rows and the member area of the desktop form.
void renderBlocks(const QString& dir) {
    // The window has to come first: makePageWindow resets the cached form factor and settles it
    // again, before the widgets below are built.
    const std::unique_ptr<QWidget> window = makePageWindow(900, 700);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    UserInfo info;
    info.userID = QStringLiteral("u_1001");
    info.nickName = QStringLiteral("张三");
    info.selfSignature = QStringLiteral("今天也要好好学习");
    column->addWidget(new KIMUIKitProfileUserInfoCard(info));
    column->addWidget(
        KIMUIKitProfileWidget::operationDivider(QColor(0xE5, 0xE6, 0xE9), QMargins(0, 4, 0, 4), 1));
    column->addWidget(KIMUIKitProfileWidget::nicknameBar(QStringLiteral("张三")));
    column->addWidget(KIMUIKitProfileWidget::genderBar(1));
    column->addWidget(KIMUIKitProfileWidget::birthdayBar(20240229));
    // The braces pass empty arguments, which is enough for a still picture where nothing is
    // clicked.
    column->addWidget(KIMUIKitProfileWidget::messageDisturb(true, {}));
    column->addWidget(KIMUIKitProfileWidget::pinConversationBar(false, {}));
    KIMUIKitOperationItem::Options options;
    options.type = KIMUIKitOperationItem::kSwitchType;
    options.isUseCheckedBoxOnWide = true;
    options.operationValue = true;
    options.operationDescription = QStringLiteral("全员禁言开启后，只允许群主和管理员发言。");
    column->addWidget(new KIMUIKitOperationItem(false, QStringLiteral("全员禁言"), options));
    column->addWidget(KIMUIKitProfileWidget::addAndDeleteAreaWide({}, 3, false, {}, {}, {}));
    // The stretch takes the leftover height, so the blocks keep their own heights at the top
    // instead of spreading over the page.
    column->addStretch(1);
    // placePage hands the page to the window, which deletes it later, and runs the pending events
    // so that the layout is done before the grab.
    placePage(window.get(), page);
    // QPixmap::save creates no directories, so main makes the output directory before it calls
    // this.
    window->grab().save(dir + QStringLiteral("/profile_blocks_desktop.png"));
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
    // before that. The offscreen plugin needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp");
    QDir().mkpath(dir);
    // The services exist before the first widget is built and are reset after renderBlocks has
    // returned, when its window and all the blocks in it are already destroyed.
    setupServiceLocator();
    renderBlocks(dir);
    resetServiceLocator();
    return 0;
}
