/*
 * Drives the full-window picture viewer through opening, zooming, panning, sliding away, copying,
 * saving and closing. Most tests open an ImageScreen over a host window, wait until the picture is
 * loaded, then send real mouse and key events or call the gesture handlers of GesturedImage
 * directly, which gives exact numbers without timing. Pictures come from files written once at the
 * start or from a local server that lives as long as the test object. The service locator, the
 * pixmap cache and the save file chooser are shared state and are set anew around each test. Tests
 * that depend on delays use a ManualClock instead of real time.
 */
#include "data_services/service_locator.h"
#include "fake_http_server.h"
#include "manual_clock.h"
#include "picture_bytes.h"
#include "test_await.h"
#include "test_main.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/gestured_image.h"
#include "ui/widgets/image_cache.h"
#include "ui/widgets/image_screen.h"
#include "ui/widgets/image_slide_page.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPixmapCache>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <qcoro/qcorotask.h>

// Lets ImageSource be used as a test data column, which stores its values as QVariant. It has to
// stand outside any namespace.
Q_DECLARE_METATYPE(ImageSource)

namespace {

bool near(qreal a, qreal b) {
    // An absolute tolerance, because the scales come out of repeated multiplication; 0.9 * 0.9,
    // for example, need not equal 0.81 to the last bit.
    return std::abs(a - b) < 1e-6;
}

// Drags the left button across `widget` in small steps, pausing between them.
void drag(QWidget* widget, QPoint from, QPoint by, int steps = 12, int pauseMs = 15) {
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    for (int i = 1; i <= steps; ++i) {
        // Multiplies before dividing, so that rounding to whole pixels does not add up over the
        // steps. With by = (0, 120) and 12 steps, each move is 10 pixels. The pause sets the speed
        // the viewer measures.
        QTest::mouseMove(widget, from + by * i / steps, pauseMs);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, {}, from + by, pauseMs);
}

}  // namespace

class ImageScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_server.listen());
        // The viewer uses the shared ImageCache, so its directory is moved into the temporary one
        // before the first picture loads.
        ImageCache::instance().setCacheDirectory(m_dir.filePath("cache"));
        m_squarePng = m_dir.filePath("square.png");
        QImage square(1000, 1000, QImage::Format_RGB32);
        square.fill(Qt::darkCyan);
        QVERIFY(square.save(m_squarePng));
        m_widePng = m_dir.filePath("wide.png");
        QImage wide(4000, 1000, QImage::Format_RGB32);
        wide.fill(Qt::darkGreen);
        QVERIFY(wide.save(m_widePng));
        m_jpeg = encodedPicture(QSize(300, 200), "JPEG", QColor(0xFF3366CC));
        m_server.setReply("/pic.jpg", {200, "image/jpeg", m_jpeg});
        // Carries a good JPEG body, so a test that expects failure here depends on the status
        // alone.
        m_server.setReply("/gone.jpg", {404, "image/jpeg", m_jpeg});
    }
    void init() {
        setupServiceLocator();
        QPixmapCache::clear();
        // An empty function takes away a chooser set earlier.
        ImageScreen::setSaveFileChooser({});
    }
    void cleanup() {
        // The chooser outlives a single test, and saveAsWritesTheBytes sets one that captures its
        // locals by reference, so it must be gone before they could be used again.
        ImageScreen::setSaveFileChooser({});
        resetServiceLocator();
    }

    void fitScale_data() {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<QSizeF>("picture");
        QTest::addColumn<qreal>("fit");
        // The fit scale is the larger aspect ratio over the smaller, so it is at least 1. The
        // square picture is first shown as 900 x 900; times 16/9 it becomes 1600 wide and covers
        // the window.
        QTest::newRow("wide window, square picture")
            << QSizeF(1600, 900) << QSizeF(1000, 1000) << 16.0 / 9;
        QTest::newRow("same aspect ratio") << QSizeF(1600, 900) << QSizeF(800, 450) << 1.0;
        QTest::newRow("tall window, square picture")
            << QSizeF(900, 1600) << QSizeF(1000, 1000) << 16.0 / 9;
        // 4000 x 1000 is first shown as 1600 x 400; times 2.25 it is 3600 x 900 and reaches the
        // full height.
        QTest::newRow("wide picture in a wide window")
            << QSizeF(1600, 900) << QSizeF(4000, 1000) << 4.0 / (16.0 / 9);
        // A picture without a size would give an endless zoom.
        QTest::newRow("no picture size") << QSizeF(800, 600) << QSizeF() << 1.0;
    }
    void fitScale() {
        QFETCH(QSizeF, window);
        QFETCH(QSizeF, picture);
        QFETCH(qreal, fit);
        QVERIFY(near(ImageScreen::fitScale(window, picture), fit));
    }

    void suggestedFileName_data() {
        QTest::addColumn<ImageSource>("source");
        QTest::addColumn<QString>("name");
        QTest::newRow("address with a query")
            << ImageSource::network("https://a.com/x/pic.jpg?size=big") << "pic.jpg";
        // With nothing after the last slash there is no name to take, so the fixed one is used.
        QTest::newRow("address ending in a slash")
            << ImageSource::network("https://a.com/") << "image.png";
        QTest::newRow("file") << ImageSource::file("/tmp/photos/b.png") << "b.png";
        // An asset gets the fixed name as well, although its path ends in a file name.
        QTest::newRow("asset") << ImageSource::asset("images/default_c2c_head.svg") << "image.png";
    }
    void suggestedFileName() {
        QFETCH(ImageSource, source);
        QFETCH(QString, name);
        QCOMPARE(ImageScreen::suggestedFileName(source), name);
    }

    void layoutOfTheButtons_data() {
        QTest::addColumn<bool>("withDownload");
        QTest::newRow("without download") << false;
        QTest::newRow("with download") << true;
    }
    void layoutOfTheButtons() {
        QFETCH(bool, withDownload);
        QWidget window;
        window.resize(1000, 800);
        window.show();
        ImageScreen::DownloadFn download;
        // An empty function means no download button; this one finishes at once, since only the
        // button's presence and place matter.
        if (withDownload) download = []() -> QCoro::Task<> { co_return; };
        QPointer<ImageScreen> screen =
            ImageScreen::open(&window, ImageSource::file(m_squarePng), "tag", download);
        QCOMPARE(screen->geometry(), window.rect());
        // The buttons are 48 square, 10 from the side and 50 from the bottom: 800 - 50 - 48 = 702.
        QCOMPARE(screen->closeButton()->geometry(), QRect(10, 800 - 50 - 48, 48, 48));
        QCOMPARE(screen->closeButton()->iconSize(), QSize(30, 30));
        QCOMPARE(screen->downloadButton() != nullptr, withDownload);
        if (withDownload) {
            QCOMPARE(screen->downloadButton()->geometry(), QRect(1000 - 10 - 48, 702, 48, 48));
        }
        window.resize(1200, 700);
        // Compared right after the resize, so the screen and its buttons must follow the window
        // without waiting.
        QCOMPARE(screen->geometry(), window.rect());
        QCOMPARE(screen->closeButton()->geometry(), QRect(10, 700 - 98, 48, 48));
    }

    void doubleClickZoomsToTheFitScaleAndBack() {
        QWidget window;
        window.resize(1600, 900);
        window.show();
        QPointer<ImageScreen> screen =
            ImageScreen::open(&window, ImageSource::file(m_squarePng), "tag");
        QTRY_COMPARE(screen->pictureState(), ImageScreen::PictureState::Loaded);
        QVERIFY(near(screen->currentFitScale(), 16.0 / 9));
        QCOMPARE(screen->doubleTapScales().last(), screen->currentFitScale());
        // Both limits grow with the fit scale: 2 * 16/9 is the largest scale that stays, 2.5 *
        // 16/9 the largest reached while a gesture lasts. pinchLimits shows the two at work.
        QCOMPARE(screen->gestureConfig().maxScale, 2 * 16.0 / 9);
        QCOMPARE(screen->gestureConfig().animationMaxScale, 2.5 * 16.0 / 9);
        GesturedImage* image = screen->gesturedImage();
        QVERIFY(image);
        QTest::mouseDClick(image, Qt::LeftButton, {}, QPoint(800, 450));
        // The zoom is animated, hence the polling here and after the second double click.
        QTRY_VERIFY(near(image->gestureDetails().totalScale, 16.0 / 9));
        QVERIFY(screen);  // a double click does not close
        QTest::mouseDClick(image, Qt::LeftButton, {}, QPoint(800, 450));
        QTRY_VERIFY(near(image->gestureDetails().totalScale, 1.0));
        // A single click closes only after a wait for a possible second one. 400 ms is longer than
        // the 300 that closingInputs advances, so a close wrongly left pending would show by now.
        QTest::qWait(400);
        QVERIFY(screen && !screen->isClosing());
    }

    void aPictureOfTheWindowsShapeDoesNotZoom() {
        QWidget window;
        window.resize(1000, 1000);
        window.show();
        QPointer<ImageScreen> screen =
            ImageScreen::open(&window, ImageSource::file(m_squarePng), "tag");
        QTRY_COMPARE(screen->pictureState(), ImageScreen::PictureState::Loaded);
        // Window and picture are both square, so the fit scale is 1 and a double click has nothing
        // to zoom to.
        QCOMPARE(screen->currentFitScale(), 1.0);
        screen->handleDoubleTap(screen->gesturedImage());
        // Leaves time for an animation that should not happen to move the scale.
        QTest::qWait(250);
        QCOMPARE(screen->gesturedImage()->gestureDetails().totalScale, 1.0);
    }

    void wheelSteps_data() {
        QTest::addColumn<QList<qreal>>("deltas");
        QTest::addColumn<qreal>("scale");
        // Each step multiplies the scale by 1.1 or 0.9, whatever was reached before: twice up
        // gives 0.9 * 0.9 = 0.81.
        QTest::newRow("down enlarges") << QList<qreal>{100} << 1.1;
        QTest::newRow("up shrinks") << QList<qreal>{-100} << 0.9;
        QTest::newRow("twice up") << QList<qreal>{-100, -100} << 0.81;
        // 0.9 three times gives 0.729, below the lower limit of 0.8, so the picture returns to
        // 0.8. That return is why the scale is polled.
        QTest::newRow("three times up springs back") << QList<qreal>{-100, -100, -100} << 0.8;
    }
    void wheelSteps() {
        QFETCH(QList<qreal>, deltas);
        QFETCH(qreal, scale);
        GesturedImage* image = openImage(QSize(1600, 900));
        for (qreal d : deltas) image->handleWheel(QPointF(800, 450), QPointF(0, d));
        QTRY_VERIFY2(near(image->gestureDetails().totalScale, scale),
                     qPrintable(QString::number(image->gestureDetails().totalScale)));
    }

    void aMouseWheelNotchZooms() {
        GesturedImage* image = openImage(QSize(1600, 900));
        // Covers the way from a Qt wheel event to the handler, which wheelSteps leaves out. The
        // sign turns round: an angle of -120, one notch down, enlarges just as a positive delta
        // passed to handleWheel() does.
        QWheelEvent down(QPointF(800, 450), image->mapToGlobal(QPointF(800, 450)), QPoint(),
                         QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(image, &down);
        QVERIFY(near(image->gestureDetails().totalScale, 1.1));
    }

    void pinchLimits_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<qreal>("factor");
        QTest::addColumn<qreal>("during");
        QTest::addColumn<qreal>("after");
        // During the pinch the scale is held at 0.6 instead of 0.5; letting go brings it back to
        // 0.8.
        QTest::newRow("shrinks to 0.6, back to 0.8") << QSize(1000, 1000) << 0.5 << 0.6 << 0.8;
        // A 2000 x 1000 window gives a fit scale of 2, so the limits are 2.5 * 2 = 5 during the
        // pinch and 2 * 2 = 4 after it.
        QTest::newRow("fit 2: up to 5, back to 4") << QSize(2000, 1000) << 6.0 << 5.0 << 4.0;
        QTest::newRow("within the range stays") << QSize(1000, 1000) << 1.5 << 1.5 << 1.5;
    }
    void pinchLimits() {
        QFETCH(QSize, window);
        QFETCH(qreal, factor);
        QFETCH(qreal, during);
        QFETCH(qreal, after);
        GesturedImage* image = openImage(window);
        // QRect::center() rounds to whole pixels and gives (499, 499) for 1000 x 1000; QRectF
        // gives the true (500, 500).
        const QPointF centre = QRectF(image->rect()).center();
        image->handlePointerDown(centre);
        image->handleScaleStart(centre);
        image->handleScaleUpdate(centre, QPointF(), factor);
        QVERIFY(near(image->gestureDetails().totalScale, during));
        // Until the gesture ends the scale may lie outside its lasting range; the end starts the
        // way back.
        image->handleScaleEnd(QPointF());
        QTRY_VERIFY(near(image->gestureDetails().totalScale, after));
    }

    void draggingDownCloses() {
        QWidget window;
        window.resize(1000, 800);
        window.show();
        QPointer<ImageScreen> screen =
            ImageScreen::open(&window, ImageSource::file(m_squarePng), 1);
        QTRY_COMPARE(screen->pictureState(), ImageScreen::PictureState::Loaded);
        QSignalSpy closed(screen.data(), &ImageScreen::closed);
        // 10 pixels every 40 ms is at most about 250 pixels a second, below the 301 that closes in
        // theSlidePagesRule. The 120 pixels of distance, past the 100 that still stays, are what
        // closes the screen.
        drag(screen->gesturedImage(), QPoint(500, 300), QPoint(0, 120), 12, 40);
        QTRY_COMPARE(closed.size(), 1);
        // The screen deletes itself after closing; the QPointer turns null when it does.
        QTRY_VERIFY(!screen);
    }

    void aShortSidewaysDragReturns() {
        QWidget window;
        window.resize(1000, 800);
        window.show();
        QPointer<ImageScreen> screen =
            ImageScreen::open(&window, ImageSource::file(m_squarePng), 1);
        QTRY_COMPARE(screen->pictureState(), ImageScreen::PictureState::Loaded);
        ImageSlidePage* page = screen->slidePage();
        GesturedImage* image = screen->gesturedImage();
        image->handlePointerDown(QPointF(500, 400));
        image->handleScaleStart(QPointF(500, 400));
        for (int i = 1; i <= 8; ++i) {
            // The handler takes the pointer's position and the movement since the last call: eight
            // steps of 10 make the offset of 80. The factor of 1.0 makes it a plain drag.
            image->handleScaleUpdate(QPointF(500 + 10 * i, 400), QPointF(10, 0), 1.0);
        }
        QCOMPARE(page->slideOffset(), QPointF(80, 0));
        QVERIFY(page->displayScale() < 1.0);
        // 80 sideways is under a sixth of the window's diagonal (about 213) and the release is
        // slow, so the page returns instead of closing.
        image->handleScaleEnd(QPointF(50, 0));
        QVERIFY(page->isResetting());
        QVERIFY(!screen->isClosing());
        // Drags while it returns are ignored.
        image->handleScaleUpdate(QPointF(600, 400), QPointF(20, 0), 1.0);
        // The drag of 20 above must neither stop the return nor shift where it ends.
        QTRY_COMPARE(page->slideOffset(), QPointF(0, 0));
        QCOMPARE(page->displayScale(), 1.0);
        QTRY_VERIFY(!page->isSliding());
        QVERIFY(screen && !screen->isClosing());
    }

    void theSlidePagesRule_data() {
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<QPointF>("velocity");
        QTest::addColumn<bool>("closes");
        // Speed closes only downwards: 301 does it after just 30 pixels, while 900 upwards does
        // not.
        QTest::newRow("fast downwards") << QPointF(0, 30) << QPointF(0, 301) << true;
        QTest::newRow("fast upwards stays") << QPointF(0, -30) << QPointF(0, -900) << false;
        QTest::newRow("far sideways") << QPointF(220, 0) << QPointF() << true;  // > 1280/6
        // The distance downwards has to be more than 100, so 100 itself stays and 101 closes.
        // Sideways the limit is a sixth of the diagonal: the 1000 x 800 window has about 1280,
        // which gives 213.
        QTest::newRow("100 down stays") << QPointF(0, 100) << QPointF() << false;
        QTest::newRow("101 down closes") << QPointF(0, 101) << QPointF() << true;
    }
    void theSlidePagesRule() {
        QFETCH(QPointF, offset);
        QFETCH(QPointF, velocity);
        QFETCH(bool, closes);
        QWidget window;
        window.resize(1000, 800);
        window.show();
        QPointer<ImageScreen> screen =
            ImageScreen::open(&window, ImageSource::file(m_squarePng), 1);
        QTRY_COMPARE(screen->pictureState(), ImageScreen::PictureState::Loaded);
        // slide() and endSlide() go straight to the page, so offset and velocity are exact and no
        // mouse timing is involved.
        screen->slidePage()->slide(offset);
        screen->slidePage()->endSlide(velocity);
        QCOMPARE(screen->isClosing(), closes);
        QCOMPARE(screen->slidePage()->isLeaving(), closes);
    }

    void theBackgroundFadesOnlyInATallWindow_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("fades");
        QTest::newRow("taller than wide") << QSize(600, 900) << true;
        QTest::newRow("wider than tall") << QSize(900, 600) << false;
    }
    void theBackgroundFadesOnlyInATallWindow() {
        QFETCH(QSize, window);
        QFETCH(bool, fades);
        QWidget host;
        host.resize(window);
        host.show();
        QPointer<ImageScreen> screen = ImageScreen::open(&host, ImageSource::file(m_squarePng), 1);
        QTRY_COMPARE(screen->pictureState(), ImageScreen::PictureState::Loaded);
        ImageSlidePage* page = screen->slidePage();
        QCOMPARE(page->backgroundOpacity(), 1.0);
        page->slide(QPointF(0, 54));
        // The opacity falls with the distance over half the diagonal. For 600 x 900 the diagonal
        // is about 1081.7, so 54 pixels give 1 - 54 / 540.8, about 0.9. In the wide window it
        // stays at 1.
        const qreal expected = fades ? 1 - 54 / (page->diagonal() / 2) : 1.0;
        QVERIFY(near(page->backgroundOpacity(), expected));
        // While the page is leaving the background is fully clear in both windows, whatever the
        // offset.
        page->setLeaving(true);
        QCOMPARE(page->backgroundOpacity(), 0.0);
    }

    void aWidePictureIsPannedUntilItsEdgeThenSlides() {
        GesturedImage* image = openImage(QSize(1000, 800), m_widePng);
        // openImage() returns only the picture view, so the screen is looked up from the host
        // window that holds both.
        ImageScreen* screen =
            qobject_cast<ImageScreen*>(image->window()->findChild<ImageScreen*>());
        // Zoomed in: 4000 x 1000 fits as 1000 x 250; at 4 it covers the view.
        image->handleDoubleTap(4.0, QPointF(500, 400));
        QVERIFY(near(image->gestureDetails().totalScale, 4.0));
        QVERIFY(image->gestureDetails().coversHorizontally);
        QVERIFY(!image->gestureDetails().boundaryLeft);
        // Zoomed around the middle, the 4000 wide picture starts at 500 - 2000 = -1500.
        const qreal left = image->layoutRect().left();
        QVERIFY(left < 0);
        image->handlePointerDown(QPointF(500, 400));
        image->handleScaleStart(QPointF(500, 400));
        qreal x = 500;
        // Rightward steps pan the picture until its left edge is held...
        for (int i = 0; i < 400 && !image->gestureDetails().boundaryLeft; ++i) {
            x += 20;
            image->handleScaleUpdate(QPointF(x, 400), QPointF(20, 0), 1.0);
        }
        QVERIFY(image->gestureDetails().boundaryLeft);
        QCOMPARE(image->layoutRect().left(), 0.0);
        // All the movement so far went into the picture, none into the page.
        QCOMPARE(screen->slidePage()->slideOffset(), QPointF());
        // ...then they move the slide page.
        image->handleScaleUpdate(QPointF(x + 20, 400), QPointF(20, 0), 1.0);
        // Once the edge is held the whole step of 20 goes to the page, and the picture itself
        // stays put.
        QCOMPARE(screen->slidePage()->slideOffset(), QPointF(20, 0));
        QCOMPARE(image->layoutRect().left(), 0.0);
    }

    void aZoomedPictureHeldAtItsTopSlidesDown() {
        GesturedImage* image = openImage(QSize(1000, 800), m_squarePng);
        ImageScreen* screen = image->window()->findChild<ImageScreen*>();
        // 1000 x 1000 fits as 800 x 800; zoomed to 1.5 around the top it is held at the top.
        image->handleDoubleTap(1.5, QPointF(500, 0));
        // At 1.5 the picture is 1200 high in a view of 800, so it covers the height and could be
        // panned; being at its top is what lets a downward drag reach the page.
        QVERIFY(image->gestureDetails().coversVertically);
        QVERIFY(image->gestureDetails().boundaryTop);
        image->handleScaleStart(QPointF(500, 300));
        // The first step after the zoom pans (the picture stays held at the top).
        image->handleScaleUpdate(QPointF(500, 302), QPointF(0, 2), 1.0);
        QVERIFY(!screen->slidePage()->isSliding());
        QVERIFY(image->gestureDetails().boundaryTop);
        image->handleScaleUpdate(QPointF(500, 308), QPointF(0, 6), 1.0);
        QVERIFY(screen->slidePage()->isSliding());
        // Only the second step counts: the offset is 6, not 2 + 6.
        QCOMPARE(screen->slidePage()->slideOffset(), QPointF(0, 6));
    }

    void aFlickGlidesOn() {
        GesturedImage* image = openImage(QSize(1000, 800), m_squarePng);
        // At 2.0 the picture is 1600 wide in a view of 1000, which leaves 300 to move on either
        // side. The pan and the glide together need 110, so no edge cuts them short.
        image->handleDoubleTap(2.0, QPointF(500, 400));
        const QPointF before = image->gestureDetails().offset;
        image->handleScaleStart(QPointF(500, 400));
        image->handleScaleUpdate(QPointF(490, 400), QPointF(-10, 0), 1.0);
        const QPointF panned = image->gestureDetails().offset;
        QCOMPARE(panned, before + QPointF(-10, 0));
        image->handleScaleEnd(QPointF(-800, 0));
        QVERIFY(image->isAnimating());
        QTRY_VERIFY(!image->isAnimating());
        // A release at 800 pixels a second carries the picture 100 further in the same direction.
        QCOMPARE(image->gestureDetails().offset, panned + QPointF(-100, 0));
        // A slow release does not glide.
        image->handleScaleStart(QPointF(500, 400));
        image->handleScaleUpdate(QPointF(505, 400), QPointF(5, 0), 1.0);
        // 399 pixels a second is slow enough that no animation may start.
        image->handleScaleEnd(QPointF(399, 0));
        QVERIFY(!image->isAnimating());
    }

    void aResizeResetsTheZoom() {
        QWidget window;
        window.resize(1000, 800);
        window.show();
        QPointer<ImageScreen> screen =
            ImageScreen::open(&window, ImageSource::file(m_squarePng), 1);
        QTRY_COMPARE(screen->pictureState(), ImageScreen::PictureState::Loaded);
        // Zooms around a point away from the middle, so that both the scale and the offset have
        // something to lose in the resize.
        screen->gesturedImage()->handleDoubleTap(2.0, QPointF(100, 100));
        window.resize(1100, 800);
        QCOMPARE(screen->gesturedImage()->gestureDetails().totalScale, 1.0);
        QCOMPARE(screen->gesturedImage()->gestureDetails().offset, QPointF());
    }

    void closingInputs_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("escape") << "escape";
        QTest::newRow("close button") << "button";
        QTest::newRow("single click") << "click";
    }
    void closingInputs() {
        QFETCH(QString, how);
        // Declared first so that it outlives the window and the screen on it.
        ManualClock clock;
        QWidget window;
        window.resize(800, 600);
        window.show();
        QPointer<ImageScreen> screen =
            ImageScreen::open(&window, ImageSource::file(m_squarePng), 1);
        QTRY_COMPARE(screen->pictureState(), ImageScreen::PictureState::Loaded);
        QSignalSpy closed(screen.data(), &ImageScreen::closed);
        if (how == "escape") {
            QTest::keyClick(screen.data(), Qt::Key_Escape);
        } else if (how == "button") {
            QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
        } else {
            QTest::mouseClick(screen->gesturedImage(), Qt::LeftButton, {}, QPoint(400, 300));
            // The click alone must not close, since it could be the first half of a double click.
            // Advancing the clock by 300 ends that wait without real time passing.
            QVERIFY(!screen->isClosing());  // waits for a possible second click
            clock.advance(300);
        }
        QTRY_COMPARE(closed.size(), 1);
    }

    void aPictureThatFailsStillCloses() {
        QWidget window;
        window.resize(800, 600);
        window.show();
        QPointer<ImageScreen> screen = ImageScreen::open(
            &window, ImageSource::network(m_server.url("/gone.jpg").toString()), 1);
        QTRY_COMPARE(screen->pictureState(), ImageScreen::PictureState::Failed);
        // There is no picture view after a failure, so closing must not depend on one.
        QVERIFY(!screen->gesturedImage());
        QSignalSpy closed(screen.data(), &ImageScreen::closed);
        QTest::keyClick(screen.data(), Qt::Key_Escape);
        // Compared without polling: with no picture, Escape has to close within the key press
        // itself.
        QCOMPARE(closed.size(), 1);
    }

    void theRightClickMenu() {
        QWidget window;
        window.resize(800, 600);
        window.show();
        QPointer<ImageScreen> screen =
            ImageScreen::open(&window, ImageSource::file(m_squarePng), 1);
        QTRY_COMPARE(screen->pictureState(), ImageScreen::PictureState::Loaded);
        // The right button must open the menu and not count as the click that closes the screen,
        // which the last check confirms.
        QTest::mouseClick(screen->gesturedImage(), Qt::RightButton, {}, QPoint(300, 300));
        QMenu* menu = screen->contextMenu();
        QTRY_VERIFY(menu->isVisible());
        QStringList texts;
        for (QAction* action : menu->actions()) texts.append(action->text());
        QCOMPARE(texts, (QStringList{"复制", "另存为..."}));
        // Hidden by hand, so the popup does not stay open and catch the input of later tests.
        menu->hide();
        QVERIFY(!screen->isClosing());
    }

    void copyPutsTheDecodedPicture_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");  // empty: nothing is copied
        QTest::newRow("2xx JPEG") << "/pic.jpg" << QSize(300, 200);
        QTest::newRow("404") << "/gone.jpg" << QSize();
    }
    void copyPutsTheDecodedPicture() {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        // A known text on the clipboard makes both outcomes visible: it must still be there after
        // a failure and be gone after a copy.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // The screen is neither opened over a window nor shown; copying needs only its source.
        ImageScreen screen(ImageSource::network(m_server.url(path).toString()), 1);
        await(screen.handleCopy());
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (size.isEmpty()) {
            QCOMPARE(clipboard->text(), QStringLiteral("before"));
            return;
        }
        QCOMPARE(clipboard->image().size(), size);
        QVERIFY(clipboard->mimeData()->hasImage());
        QVERIFY(clipboard->text().isEmpty());
    }

    void saveAsWritesTheBytes_data() {
        QTest::addColumn<ImageSource>("source");
        QTest::addColumn<QString>("suggested");  // "" = the chooser is never asked
        QTest::addColumn<bool>("cancel");
        // The query is added so that the row also shows it being left out of the suggested name.
        // The server is already listening here, because initTestCase runs before the data
        // functions.
        QTest::newRow("2xx address")
            << ImageSource::network(m_server.url("/pic.jpg").toString() + "?size=big") << "pic.jpg"
            << false;
        // The bytes are fetched before the user is asked, so a failing address must never bring up
        // the chooser.
        QTest::newRow("404 address")
            << ImageSource::network(m_server.url("/gone.jpg").toString()) << "" << false;
        QTest::newRow("asset") << ImageSource::asset("images/close.svg") << "image.png" << false;
        QTest::newRow("cancelled")
            << ImageSource::network(m_server.url("/pic.jpg").toString()) << "pic.jpg" << true;
    }
    void saveAsWritesTheBytes() {
        QFETCH(ImageSource, source);
        QFETCH(QString, suggested);
        QFETCH(bool, cancel);
        // The name holds the row's tag, and an old file is removed first, because the directory is
        // shared by all rows.
        const QString target =
            m_dir.filePath(QStringLiteral("saved-%1").arg(QTest::currentDataTag()));
        QFile::remove(target);
        QStringList asked;
        // Takes the place of the file dialog. It records the title and the suggested name, and an
        // empty path stands for a cancelled dialog.
        ImageScreen::setSaveFileChooser([&](QWidget*, const QString& title, const QString& name) {
            asked.append(title + "|" + name);
            return cancel ? QString() : target;
        });
        ImageScreen screen(source, 1);
        await(screen.handleSaveAs());
        if (suggested.isEmpty()) {
            QVERIFY(asked.isEmpty());
            QVERIFY(!QFile::exists(target));
            return;
        }
        QCOMPARE(asked, QStringList{"另存为|" + suggested});
        QCOMPARE(QFile::exists(target), !cancel);
        if (cancel) return;
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Fetches the bytes again to compare with the file. For an address they must also equal
        // the JPEG as served, so nothing was encoded anew.
        const std::optional<QByteArray> bytes = await(screen.getImageBytes());
        QVERIFY(bytes);
        QCOMPARE(written.readAll(), *bytes);
        if (source.kind == ImageSource::Kind::Network) QCOMPARE(*bytes, m_jpeg);
    }

    void theDownloadButtonShowsTheLoadingBox() {
        ManualClock clock;
        QWidget window;
        window.resize(800, 600);
        window.show();
        bool finish = false;
        int runs = 0;
        // The coroutine reaches finish and runs through the captures of this lambda, so the
        // callable that was invoked has to stay alive until the coroutine ends.
        const auto download = [&finish, &runs]() -> QCoro::Task<> {
            ++runs;
            while (!finish) co_await Clock::sleep(10);
        };
        QPointer<ImageScreen> screen =
            ImageScreen::open(&window, ImageSource::file(m_squarePng), 1, download);
        QTRY_COMPARE(screen->pictureState(), ImageScreen::PictureState::Loaded);
        // Zooms first, so that the return to scale 1 after the click can be seen.
        screen->gesturedImage()->handleDoubleTap(2.0, QPointF(10, 10));
        QTest::mouseClick(screen->downloadButton(), Qt::LeftButton);
        QCOMPARE(runs, 1);
        QVERIFY(screen->isLoading());
        QVERIFY(screen->findChild<QWidget*>("imageScreenLoading")->isVisible());
        QCOMPARE(screen->gesturedImage()->gestureDetails().totalScale, 1.0);  // rebuilt
        finish = true;
        // Wakes the 10 ms sleep, after which the loop sees finish and the download ends.
        clock.advance(10);
        QVERIFY(screen->isLoading());
        // The loading box stays for 200 ms after the download is done: still there at 199, gone
        // one later.
        clock.advance(199);
        QVERIFY(screen->isLoading());
        clock.advance(1);
        QVERIFY(!screen->isLoading());
        QVERIFY(!screen->findChild<QWidget*>("imageScreenLoading")->isVisible());
    }

    void anAvatarOpensTheViewerOfItsPicture() {
        QWidget window;
        window.resize(800, 600);
        // With no picture of its own the avatar shows the fallback for its type, and the viewer
        // must open that same asset.
        auto* avatar =
            new Avatar(QString(), Avatar::Options{.isShowBigWhenClick = true, .type = 2}, &window);
        avatar->setGeometry(20, 20, 40, 40);
        window.show();
        QTest::mouseClick(avatar, Qt::LeftButton);
        auto* screen = window.findChild<ImageScreen*>();
        QVERIFY(screen);
        QCOMPARE(screen->imageProvider(), ImageSource::asset(Avatar::fallbackAsset(2)));
        QCOMPARE(screen->heroTag().toString(), QString());
        QVERIFY(screen->hero()->rectTween().has_value());
        // The flight into the viewer starts from the avatar's own place in the window, so the
        // picture seems to grow out of it.
        QCOMPARE(screen->hero()->rectTween()->first, QRectF(20, 20, 40, 40));
        QTRY_COMPARE(screen->pictureState(), ImageScreen::PictureState::Loaded);
        QTRY_VERIFY(!screen->hero()->isFlying());
    }

private:
    // A viewer over a window of `size` showing a file; its picture view once loaded.
    GesturedImage* openImage(const QSize& size, const QString& path = {}) {
        auto* window = new QWidget;
        window->setAttribute(Qt::WA_DeleteOnClose);
        m_windows.emplace_back(window);
        window->resize(size);
        window->show();
        ImageScreen* screen =
            ImageScreen::open(window, ImageSource::file(path.isEmpty() ? m_squarePng : path), 1);
        // Waits for the picture view itself, which exists only once loading has worked; null comes
        // back if it does not appear within the default timeout of qWaitFor().
        if (!QTest::qWaitFor([screen]() { return screen->gesturedImage() != nullptr; })) {
            return nullptr;
        }
        return screen->gesturedImage();
    }

    QTemporaryDir m_dir;
    QString m_squarePng;
    QString m_widePng;
    QByteArray m_jpeg;
    FakeHttpServer m_server;
    // Keeps the windows of openImage() after it returns, since the picture view it hands out lives
    // inside one of them.
    std::vector<std::unique_ptr<QWidget>> m_windows;
};

LUMORA_TEST_MAIN(ImageScreenTest)
#include "tst_image_screen.moc"
