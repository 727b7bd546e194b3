/*
 * Tests the unread badge, the keep-alive wrapper, the ball pulse refresh header and the VIP glow
 * text. The badge tests compare whole pictures, with a plain text layout as the reference or with
 * the window's backing store against a full grab. The pulse tests step a ManualClock instead of
 * waiting, and let the event loop run where a state has to reach the widget first. The text scale
 * is shared, so a test that sets it puts it back through a scope guard.
 */
#include "business_logic/kui_theme_view_model.h"
#include "data_services/service_locator.h"
#include "manual_clock.h"
#include "test_main.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/widgets/customize_ball_pulse_header.h"
#include "ui/widgets/keepalive_wrapper.h"
#include "ui/widgets/unread_message.h"
#include "ui/widgets/vip_glow_animation.h"

#include <QApplication>
#include <QBackingStore>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

using Sizes = QList<qreal>;

Sizes sizesOf(const BallPulseHeaderWidget& header) {
    return {header.ballSize1(), header.ballSize2(), header.ballSize3()};
}

const QColor kBadgeFill(0xFFFF584C);

// A badge on a white ground, drawn by `draw` into `canvas` at the device pixel ratio `dpr`.
QImage badgePicture(QSize canvas, qreal dpr, const std::function<void(QPainter&)>& draw) {
    // A canvas of 40 x 30 at ratio 2 becomes 80 x 60 device pixels. The ratio is set before the
    // painter starts, so `draw` works in logical coordinates.
    QImage picture(canvas * dpr, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    draw(painter);
    return picture;
}

// The badge as its text laid out afresh into the circle shows it.
void paintBadgeByLayout(QPainter& painter, const QRectF& box, int count, const QFont& baseFont) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kBadgeFill);
    painter.drawEllipse(box);
    const QString text = UnreadMessage::generateUnreadText(count);
    QFont font = baseFont;
    font.setPixelSize(KUITextScale::pixels(UnreadMessage::fontPixelSize(text)));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, text);
}

// A ground that differs from pixel to pixel, so a badge over it that is repainted without what
// lies under it shows.
class StripedGround : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, Qt::yellow);
        gradient.setColorAt(1, Qt::darkBlue);
        painter.fillRect(rect(), gradient);
    }
};

// What the window shows on the screen: its backing store, as far as it was repainted.
QImage shownOnScreen(QWidget& window) {
    QBackingStore* store = window.backingStore();
    // Only a raster backing store paints into a QImage. On another one the cast gives null, and
    // the empty image returned here matches no grab, so the comparison fails instead of passing
    // unseen.
    auto* image = store ? dynamic_cast<QImage*>(store->paintDevice()) : nullptr;
    if (!image) return {};
    // Cropped to the window in device pixels. The common format matters because QImage treats
    // pictures of different formats as unequal.
    return image->copy(QRect(QPoint(0, 0), window.size() * image->devicePixelRatio()))
        .convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class SmallWidgetsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { setupServiceLocator(); }
    void cleanup() { resetServiceLocator(); }

    // 99 and 100 are the edge where the text turns into "99+". The size falls with the text's
    // length: 11 for one character, 9 for two, 7 for three.
    void unreadText_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("fontSize");
        QTest::newRow("7") << 7 << "7" << 11;
        QTest::newRow("42") << 42 << "42" << 9;
        QTest::newRow("99") << 99 << "99" << 9;
        QTest::newRow("100") << 100 << "99+" << 7;
        QTest::newRow("5000") << 5000 << "99+" << 7;
        QTest::newRow("0") << 0 << "0" << 11;
    }
    void unreadText() {
        QFETCH(int, count);
        QFETCH(QString, text);
        QFETCH(int, fontSize);
        QCOMPARE(UnreadMessage::generateUnreadText(count), text);
        QCOMPARE(UnreadMessage::fontPixelSize(text), fontSize);
    }

    void unreadBadgeColours() {
        UnreadMessage badge(3, 18, 18);
        QCOMPARE(badge.size(), QSize(18, 18));
        QCOMPARE(badge.fillColour(), QColor(0xFFFF584C));
        QCOMPARE(badge.textColour(), QColor(Qt::white));
        // A theme without the slots falls back to 0xFFFF584C.
        serviceLocator.get<KUIThemeViewModel>()->setTheme(KUITheme{});
        QCOMPARE(badge.fillColour(), QColor(0xFFFF584C));
    }

    // Zero still has the text "0", as unreadText shows, so leaving it out is up to the painting.
    // The badge with 5 must differ, or a badge that never drew text would pass too.
    void aZeroBadgeIsAPlainDot() {
        UnreadMessage zero(0, 10, 10);
        UnreadMessage five(5, 10, 10);
        const QImage dot = zero.grab().toImage();
        // The circle is filled all through: no white text in the middle.
        QCOMPARE(dot.pixelColor(5, 5), QColor(0xFFFF584C));
        QVERIFY(five.grab().toImage() != dot);
    }

    // The count drawn from what an earlier paint kept shows as the text laid out afresh shows
    // it, at every text size, in the rail's widget and in a list row's box (anywhere, at any
    // pixel ratio, in a circle too small for it); also right after the same text was drawn in
    // another font or size.
    void unreadBadgeTextAsLaidOutAfresh_data() {
        QTest::addColumn<double>("fontSize");
        QTest::addColumn<int>("count");
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<qreal>("dpr");
        for (const double size : {12.0, 16.0, 26.0}) {
            for (const int count : {7, 42, 150}) {
                QTest::addRow("rail at %d, %d", int(size), count)
                    << size << count << QRectF(0, 0, 16, 16) << 1.0;
                // At ratio 2 the box starts at device pixel 21 across and 6.5 down, so its top
                // edge falls between pixels and a wrongly rounded text position would show.
                QTest::addRow("row at %d, %d", int(size), count)
                    << size << count << QRectF(10.5, 3.25, 17.5, 17.5) << 2.0;
                // A text wider than its circle is cut to the circle's box.
                QTest::addRow("small circle at %d, %d", int(size), count)
                    << size << count << QRectF(1.5, 2.5, 11, 11) << 1.0;
            }
        }
    }
    void unreadBadgeTextAsLaidOutAfresh() {
        QFETCH(double, fontSize);
        QFETCH(int, count);
        QFETCH(QRectF, box);
        QFETCH(qreal, dpr);
        // The scale is static, and a failing QCOMPARE returns from the function at once; the guard
        // puts the old scale back on that way out too.
        const double scaleBefore = KUITextScale::scale();
        const auto restore = qScopeGuard([&]() { KUITextScale::setScale(scaleBefore); });
        const QSize canvas(40, 30);
        QFont base = QApplication::font();
        QFont bold = base;
        bold.setBold(true);
        // The same text drawn just before in another font, and at another size.
        KUITextScale::setScale(KUITextScale::forFontSize(fontSize));
        // The picture is thrown away: the call is there for what paint keeps, which must not be
        // taken for the later text in the base font.
        badgePicture(canvas, dpr, [&](QPainter& p) {
            UnreadMessage::paint(p, box, count, kBadgeFill, Qt::white, bold);
        });
        // For 12 this draws at 16, so a kept text found by its string and font alone would come
        // back in the wrong size.
        KUITextScale::setScale(KUITextScale::forFontSize(fontSize + 4));
        badgePicture(canvas, dpr, [&](QPainter& p) {
            UnreadMessage::paint(p, box, count, kBadgeFill, Qt::white, base);
        });
        KUITextScale::setScale(KUITextScale::forFontSize(fontSize));
        const QImage expected = badgePicture(
            canvas, dpr, [&](QPainter& p) { paintBadgeByLayout(p, box, count, base); });
        for (int paint = 0; paint < 2; ++paint) {
            const QImage shown = badgePicture(canvas, dpr, [&](QPainter& p) {
                UnreadMessage::paint(p, box, count, kBadgeFill, Qt::white, base);
            });
            QCOMPARE(shown, expected);
        }
        if (box.topLeft() == QPointF(0, 0) && dpr == 1.0) {
            UnreadMessage badge(count, box.width(), box.height());
            const QImage widget = badgePicture(badge.size(), dpr, [&](QPainter& p) {
                badge.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
            });
            const QImage laidOut = badgePicture(badge.size(), dpr, [&](QPainter& p) {
                // The widget grows its circle with the text scale, while the static paint takes
                // its box as given, so only here is the box multiplied by growth().
                const QSizeF shown = box.size() * KUITextScale::growth();
                paintBadgeByLayout(p, QRectF(QPointF(0, 0), shown), count, badge.font());
            });
            QCOMPARE(widget, laidOut);
        }
    }

    // A shown badge whose count changes shows what a badge drawn afresh with the new count shows,
    // over the same ground, at either circle size and with larger text: a count whose text reads
    // as the last one repaints nothing, any other shows.
    void unreadBadgeCountChangeShowsAsDrawnAfresh_data() {
        QTest::addColumn<qreal>("side");
        QTest::addColumn<double>("fontSize");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        // Eleven changes at two sides and two font sizes make 44 rows. 9 to 10 also changes the
        // font size, 0 to 1 turns a dot into a number, and 100 to 150 keeps "99+".
        const QList<std::pair<int, int>> changes{{5, 6},   {9, 10},   {10, 9},   {42, 43},
                                                 {98, 99}, {99, 100}, {100, 99}, {0, 1},
                                                 {1, 0},   {7, 88},   {100, 150}};
        for (const qreal side : {16.0, 18.0}) {
            for (const double fontSize : {16.0, 26.0}) {
                for (const auto& [from, to] : changes) {
                    QTest::addRow("%d px at %d, %d to %d", int(side), int(fontSize), from, to)
                        << side << fontSize << from << to;
                }
            }
        }
    }
    void unreadBadgeCountChangeShowsAsDrawnAfresh() {
        QFETCH(qreal, side);
        QFETCH(double, fontSize);
        QFETCH(int, from);
        QFETCH(int, to);
        const double scaleBefore = KUITextScale::scale();
        const auto restore = qScopeGuard([&]() { KUITextScale::setScale(scaleBefore); });
        KUITextScale::setScale(KUITextScale::forFontSize(fontSize));
        StripedGround window;
        window.setFixedSize(40, 36);
        auto* badge = new UnreadMessage(from, side, side, &window);
        badge->move(7, 9);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The screen must first agree with a grab at the old count; otherwise a late first paint
        // could hide that setCount asked for no repaint.
        QTRY_COMPARE(shownOnScreen(window),
                     window.grab().toImage().convertToFormat(QImage::Format_RGB32));
        badge->setCount(to);
        // grab draws the whole window anew into its own pixmap, while the backing store changes
        // only where an update was asked for. A missing or too small update therefore leaves old
        // pixels that differ here.
        const QImage afresh = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QTRY_COMPARE(shownOnScreen(window), afresh);
    }

    void keepAliveFlag() {
        auto* row = new QLabel(QStringLiteral("row"));
        KeepAliveWrapper wrapper(true, row);
        QCOMPARE(wrapper.child(), row);
        // mayRelease takes a plain widget pointer: the wrapper says no while its flag is set, and
        // a QLabel, which has no such flag, may go, as the last line checks.
        QVERIFY(!KeepAliveWrapper::mayRelease(&wrapper));
        QSignalSpy changed(&wrapper, &KeepAliveWrapper::keepAliveChanged);
        wrapper.setKeepAlive(true);
        QCOMPARE(changed.size(), 0);
        wrapper.setKeepAlive(false);
        QCOMPARE(changed.size(), 1);
        QVERIFY(KeepAliveWrapper::mayRelease(&wrapper));
        QLabel plain;
        QVERIFY(KeepAliveWrapper::mayRelease(&plain));
    }

    void theBallsPulseFromTheFirstPull() {
        // The clock is declared first and so outlives the header and the balls. Each advance(200)
        // is one step of the pulse with no real waiting.
        ManualClock clock;
        CustomizeBallPulseHeader header(Qt::blue);
        QCOMPARE(header.extent(), 70.0);
        QCOMPARE(header.triggerDistance(), 70.0);
        std::unique_ptr<BallPulseHeaderWidget> balls(
            header.contentBuilder(RefreshIndicatorState::Idle, 0, 70, 70, false));
        QVERIFY(!balls->isAnimating());
        QCOMPARE(sizesOf(*balls), (Sizes{0, 0, 0}));

        // The result is not needed: it is the widget from the first call that reacts to the
        // header's new state, and QTRY_VERIFY gives it time to do so.
        header.contentBuilder(RefreshIndicatorState::Pulling, 10, 70, 70, false);
        QTRY_VERIFY(balls->isAnimating());
        QCOMPARE(sizesOf(*balls), (Sizes{4, 11, 18}));
        // The pulse repeats after four steps, 800 ms: the fourth is the opening frame {4, 11, 18}
        // again and the fifth equals the first. Hence phase 2 below, after one round and one step.
        const QList<Sizes> steps{{11, 4, 11}, {18, 11, 4}, {11, 18, 11}, {4, 11, 18}, {11, 4, 11}};
        for (const Sizes& step : steps) {
            clock.advance(200);
            QCOMPARE(sizesOf(*balls), step);
        }
        QCOMPARE(balls->phase(), 2);

        // Armed and refreshing keep the pulse.
        header.contentBuilder(RefreshIndicatorState::Armed, 80, 70, 70, false);
        // Lets the event loop run before the clock moves. The next frame is {18, 11, 4}, the one
        // after {11, 4, 11}, so Armed goes on with the pulse instead of restarting it.
        QTest::qWait(1);
        clock.advance(200);
        QCOMPARE(sizesOf(*balls), (Sizes{18, 11, 4}));

        // Done: gone within one step, and the next pull starts over.
        header.contentBuilder(RefreshIndicatorState::Done, 0, 70, 70, false);
        QTRY_VERIFY(!balls->isAnimating());
        clock.advance(200);
        QCOMPARE(sizesOf(*balls), (Sizes{0, 0, 0}));
        QCOMPARE(balls->phase(), 1);
        clock.advance(1000);
        QCOMPARE(clock.pendingTimerCount(), 0);
        header.contentBuilder(RefreshIndicatorState::Pulling, 5, 70, 70, false);
        QTRY_COMPARE(sizesOf(*balls), (Sizes{4, 11, 18}));
        clock.advance(200);
        QCOMPARE(sizesOf(*balls), (Sizes{11, 4, 11}));
    }

    // The last argument wins over the state: even while Pulling, the header is empty and its
    // centre pixel, (100, 35) of 200 x 70, stays fully transparent.
    void nothingMoreShowsNothing() {
        CustomizeBallPulseHeader header(Qt::blue);
        std::unique_ptr<BallPulseHeaderWidget> balls(
            header.contentBuilder(RefreshIndicatorState::Pulling, 10, 70, 70, true));
        QVERIFY(balls->isEmptyHeader());
        QVERIFY(!balls->isAnimating());
        balls->resize(200, 70);
        const QImage picture = balls->grab().toImage();
        QCOMPARE(picture.pixelColor(100, 35).alpha(), 0);
    }

    void aStepAfterTheHeaderIsGoneChangesNothing() {
        ManualClock clock;
        CustomizeBallPulseHeader header(Qt::blue);
        // A QPointer, as the test deletes the widget itself while the header lives on. One timer
        // is pending then, and 200 ms later none may be left.
        QPointer<BallPulseHeaderWidget> balls(
            header.contentBuilder(RefreshIndicatorState::Refreshing, 70, 70, 70, false));
        QVERIFY(balls->isAnimating());
        QCOMPARE(clock.pendingTimerCount(), 1);
        delete balls.data();
        clock.advance(200);
        QCOMPARE(clock.pendingTimerCount(), 0);
    }

    void theGlowPausesWhileTheListIsFlung() {
        QFont font;
        font.setPixelSize(16);
        VIPGlowAnimation glow(QStringLiteral("VIP 群聊"), font, QColor(0xFF333333));
        glow.show();
        QVERIFY(glow.isControllerRunning());
        QVERIFY(glow.isAnimating());
        // Deferring and hiding both stop the controller; lifting the deferral starts it again
        // while the glow is shown.
        glow.setDeferred(true);
        QTRY_VERIFY(!glow.isControllerRunning());
        QVERIFY(!glow.isAnimating());
        glow.setDeferred(false);
        QTRY_VERIFY(glow.isControllerRunning());
        glow.hide();
        QTRY_VERIFY(!glow.isControllerRunning());
    }

    void theGlowGradient() {
        QFont font;
        font.setPixelSize(16);
        VIPGlowAnimation withColour(QStringLiteral("群"), font, QColor(0xFF333333));
        VIPGlowAnimation withoutColour(QStringLiteral("群"), font);
        QCOMPARE(withoutColour.baseColor(), QColor(Qt::black));
        const QRectF box(0, 0, 100, 20);
        // The band is one box wide and starts at value times width: 0.5 x 100 = 50, so it ends at
        // 150. At -1 it would run from -100 to 0, left of the box, and at 2 from 200 to 300, right
        // of it.
        const QLinearGradient gradient = withColour.gradient(0.5, box);
        QCOMPARE(gradient.start(), QPointF(50, 0));
        QCOMPARE(gradient.finalStop(), QPointF(150, 0));
        const QGradientStops stops = gradient.stops();
        QCOMPARE(stops.size(), 6);
        const QList<QColor> colours{QColor(0xFF333333), QColor(0xFFB8860B), QColor(0xFFDAA520),
                                    QColor(0xFFB8860B), QColor(0xFFE6C15A), QColor(0xFF333333)};
        for (int i = 0; i < 6; ++i) {
            // Six stops at even distance, 0, 0.2, 0.4 and so on to 1. The base colour stands at
            // both ends, so the band runs out into the colour of the text.
            QCOMPARE(stops.at(i).first, i / 5.0);
            QCOMPARE(stops.at(i).second, colours.at(i));
        }
        QCOMPARE(withoutColour.gradient(-1, box).stops().first().second, QColor(Qt::black));
        QVERIFY(withColour.animationValue() >= -1.0 && withColour.animationValue() <= 2.0);
    }
};

LUMORA_TEST_MAIN(SmallWidgetsTest)
#include "tst_small_widgets.moc"
