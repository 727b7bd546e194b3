/*
 * Supplies the page that takes the place of a screen whose factory threw or returned nothing.
 * build() runs the factory, logs the failure and hands back this page, and installKitHost() sends
 * the kit's own builds through the same path. Once shown as the top page above another, it takes
 * the keyboard focus so that Escape reaches it and removes it from its navigator.
 */
#include "error_screen.h"

#include "src/navigator.h"
#include "src/widgets/app_style.h"
#include "ui/utils/kui_kit_screen_build.h"
#include "utils/log_utils.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The outlined error icon: a red ring with an exclamation mark.
class ErrorIcon : public QWidget {
public:
    explicit ErrorIcon(QWidget* parent) : QWidget(parent) { setFixedSize(48, 48); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor red(0xF4, 0x43, 0x36);
        QPen pen(red, 4);
        p.setPen(pen);
        // The 4 pixel pen is centred on the edge of the rectangle, so the ring reaches from 2 to
        // 46 and stays inside the 48 pixel widget.
        p.drawEllipse(QRectF(4, 4, 40, 40));
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(24, 14), QPointF(24, 27));
        // The dot is filled without an outline; the 4 pixel pen would grow its radius from 2.5 to
        // 4.5.
        p.setPen(Qt::NoPen);
        p.setBrush(red);
        p.drawEllipse(QPointF(24, 34), 2.5, 2.5);
    }
};

}  // namespace

ErrorScreen::ErrorScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("errorScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->addStretch(1);
    auto* icon = new ErrorIcon(this);
    outer->addWidget(icon, 0, Qt::AlignHCenter);
    outer->addSpacing(16);
    auto* title = new QLabel(kTitle, this);
    title->setObjectName(QStringLiteral("errorTitle"));
    AppStyle::setFont(title, 18, QFont::Bold);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 221);"));  // 0xDD000000
    outer->addWidget(title);
    outer->addSpacing(8);
    auto* detail = new QLabel(kDetail, this);
    detail->setObjectName(QStringLiteral("errorDetail"));
    AppStyle::setFont(detail, 14);
    detail->setAlignment(Qt::AlignCenter);
    detail->setStyleSheet(QStringLiteral("color: #757575;"));
    outer->addWidget(detail);
    outer->addStretch(1);
    setFocusPolicy(Qt::StrongFocus);
}

Navigator* ErrorScreen::pushedOn() const {
    Navigator* navigator = Navigator::of(this);
    // A pane inside a page can find a navigator too, but is not its current page, and a root page
    // cannot be popped; both give nullptr, so they neither grab the focus nor react to Escape.
    return navigator && navigator->canPop() && navigator->currentPage() == this ? navigator
                                                                                : nullptr;
}

void ErrorScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The page below is hidden: its focus is gone with it.
    if (pushedOn()) setFocus();
}

void ErrorScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (Navigator* navigator = pushedOn()) {
            navigator->remove(this);
            // The key ends here; the base handler would ignore it and let it travel on to the
            // parent.
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

QWidget* ErrorScreen::build(const std::function<QWidget*()>& factory) {
    try {
        // A null page counts as a failure as well: it is logged and control falls through to the
        // return at the bottom.
        if (QWidget* page = factory()) return page;
        LogUtils::e(QStringLiteral("Screen build failed: no screen"));
    } catch (const std::exception& error) {
        LogUtils::e(QStringLiteral("Screen build failed: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        LogUtils::e(QStringLiteral("Screen build failed"));
    }
    // Made without a parent, so the caller has to put it into a window or delete it.
    return new ErrorScreen();
}

void ErrorScreen::installKitHost() {
    KUIKitScreenBuild::setHost(
        [](const KUIKitScreenBuild::Builder& build) { return ErrorScreen::build(build); });
}
