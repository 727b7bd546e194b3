/*
 * Checks which picture an avatar ends up with: the network face, a local asset or the fallback of
 * its type, and also its status dot, its click signal and the avatars painted in lists. One TLS
 * server and one cache directory serve the whole run, and ImageCache is pointed at both before the
 * first test. The service locator and QPixmapCache are renewed around each test row, while the
 * cache directory keeps its contents. Network results arrive through the event loop, so those
 * tests poll with QTRY macros; the others compare straight after construction.
 */
#include "data_services/service_locator.h"
#include "fake_http_server.h"
#include "picture_bytes.h"
#include "test_main.h"
#include "ui/utils/normalize_media_url.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/image_cache.h"
#include "ui/widgets/list_avatar_painter.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Grabs the widget as it would be painted now; the centre lies clear of rounded corners and edges.
QColor centreColour(QWidget& widget) {
    const QImage image = widget.grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

}  // namespace

class AvatarTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_server.listenTestTls());
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // The test CA is added to the default ones, so the server's certificate verifies without
        // switching any check off.
        tls.addCaCertificates(FakeHttpServer::testCaCertificates());
        ImageCache::instance().setTlsConfiguration(tls);
        ImageCache::instance().setCacheDirectory(m_dir.path());
        // This is the only path given a picture. PNG is lossless, so tests can compare with pure
        // blue exactly.
        m_server.setReply("/face.png",
                          {200, "image/png", encodedPicture(QSize(300, 300), "PNG", Qt::blue)});
    }
    void cleanupTestCase() {
        // Closes the cache's TLS connections while the TLS backend is still there.
        ImageCache::instance().setTlsConfiguration(QSslConfiguration::defaultConfiguration());
    }
    // Runs before every data row, not just every function. QPixmapCache is shared by the whole
    // process, so a pixmap left by one row could otherwise serve the next.
    void init() {
        setupServiceLocator();
        QPixmapCache::clear();
    }
    void cleanup() { resetServiceLocator(); }

    void noFaceUrlShowsTheFallbackOfTheType_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("asset");
        QTest::newRow("person") << 1 << ":/images/default_c2c_head.svg";
        QTest::newRow("group") << 2 << ":/images/default_group_head.svg";
        // Type 1 alone gets the person picture; a value that is neither 1 nor 2 falls to the group
        // one.
        QTest::newRow("other value") << 3 << ":/images/default_group_head.svg";
    }
    void noFaceUrlShowsTheFallbackOfTheType() {
        QFETCH(int, type);
        QFETCH(QString, asset);
        Avatar avatar(QString(), Avatar::Options{.type = type});
        // No event loop has run yet, so the fallback must be in place as soon as the constructor
        // returns.
        QCOMPARE(avatar.pictureState(), Avatar::PictureState::Fallback);
        QCOMPARE(Avatar::fallbackAsset(type), asset);
        QCOMPARE(avatar.getImageProvider(), ImageSource::asset(asset));
        QVERIFY(!avatar.getImageWidget().isNull());
        QCOMPARE(avatar.getImageWidget().toImage(),
                 Avatar::fallbackPixmap(type, QSize(100, 100)).toImage());
    }

    void aFaceUrlLoadsInItsSecureForm_data() {
        QTest::addColumn<QString>("address");
        // Data functions run after initTestCase(), so the server already listens and its port is
        // known.
        const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(m_server.url("/").port());
        QTest::newRow("https") << "https://" + hostPort + "/face.png";
        // The port speaks TLS only, so this row can load only if the scheme is changed to https
        // before the request.
        QTest::newRow("plain http upgraded") << "http://" + hostPort + "/face.png";
        QTest::newRow("protocol-relative") << "//" + hostPort + "/face.png";
    }
    void aFaceUrlLoadsInItsSecureForm() {
        QFETCH(QString, address);
        const int before = m_server.hits("/face.png");
        QWidget host;
        // The host owns the avatar and deletes it when it leaves the scope.
        auto* avatar = new Avatar(address, &host);
        avatar->setGeometry(10, 10, 40, 40);
        host.resize(60, 60);
        host.show();
        QTRY_COMPARE(avatar->pictureState(), Avatar::PictureState::Network);
        QCOMPARE(avatar->getImageWidget().width(), ImageCache::kAvatarDecodeWidth);
        // An upper bound, since all three rows lead to the same address and the cache directory is
        // not emptied between them: a later row may need no request. What must not happen is one
        // avatar asking twice.
        QVERIFY(m_server.hits("/face.png") <= before + 1);
        QCOMPARE(avatar->getImageProvider().kind, ImageSource::Kind::Network);
        QVERIFY(avatar->getImageProvider().value.startsWith("https://"));
        QCOMPARE(centreColour(*avatar), QColor(Qt::blue));
    }

    void aFaceUrlThatFailsShowsTheFallback_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("type");
        QTest::newRow("missing, person") << "/missing.png" << 1;
        QTest::newRow("missing, group") << "/missing.png" << 2;
    }
    void aFaceUrlThatFailsShowsTheFallback() {
        QFETCH(QString, path);
        QFETCH(int, type);
        Avatar avatar(m_server.url(path).toString(), Avatar::Options{.type = type});
        // The failure is known only after the server has answered, hence the polling. The picture
        // must then match the type, as it does when no address is given.
        QTRY_COMPARE(avatar.pictureState(), Avatar::PictureState::Fallback);
        QCOMPARE(avatar.getImageWidget().toImage(),
                 Avatar::fallbackPixmap(type, QSize(100, 100)).toImage());
    }

    void aLocalFaceUrlIsNeverRead_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("file scheme") << "file:///etc/hostname";
        QTest::newRow("absolute path") << "/etc/hostname";
        // This row names the group picture while the test expects that of type 1, so an address
        // that was read after all would show up in the comparison.
        QTest::newRow("resource") << "qrc:/images/default_group_head.svg";
    }
    void aLocalFaceUrlIsNeverRead() {
        QFETCH(QString, address);
        Avatar avatar(address);
        QCOMPARE(avatar.pictureState(), Avatar::PictureState::Fallback);
        QCOMPARE(avatar.getImageWidget().toImage(),
                 Avatar::fallbackPixmap(1, QSize(100, 100)).toImage());
    }

    void anAssetFaceUrlShowsTheAsset() {
        Avatar avatar(QStringLiteral("images/default_group_head.svg"),
                      Avatar::Options{.isFromLocalAsset = true});
        // The asset flag decides here: a path passed with it gives the Asset state, whereas the
        // local addresses above, passed without it, end in Fallback.
        QCOMPARE(avatar.pictureState(), Avatar::PictureState::Asset);
        QVERIFY(!avatar.getImageWidget().isNull());
        QCOMPARE(avatar.getImageProvider(),
                 ImageSource::asset(QStringLiteral("images/default_group_head.svg")));
    }

    void theStatusDotFollowsTheStatus_data() {
        QTest::addColumn<int>("statusType");  // -1: no status given
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("absent") << -1 << false << QColor();
        QTest::newRow("unset") << 0 << false << QColor();
        QTest::newRow("online") << 1 << true << QColor(0xFF4CAF50);
        QTest::newRow("offline") << 2 << true << QColor(0xFF9E9E9E);
    }
    void theStatusDotFollowsTheStatus() {
        QFETCH(int, statusType);
        QFETCH(bool, shown);
        QFETCH(QColor, colour);
        Avatar::Options options;
        // -1 leaves the option empty, which is a different case from a status whose type is 0;
        // neither may show a dot.
        if (statusType >= 0) options.onlineStatus = UserStatus{"u1", statusType, std::nullopt};
        QWidget host;
        host.setAutoFillBackground(true);
        auto* avatar = new Avatar(QString(), options, &host);
        avatar->setGeometry(10, 10, 40, 40);
        host.resize(70, 70);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto* dot = host.findChild<QWidget*>("avatarStatusDot");
        // A dot that was never created and one that is hidden both count as not shown; the null
        // test has to come first.
        QCOMPARE(dot != nullptr && dot->isVisible(), shown);
        if (!shown) return;
        // 12 x 12, reaching 4 beyond the avatar's right and bottom edges.
        QCOMPARE(dot->geometry(), QRect(42, 42, 12, 12));
        const QImage picture = host.grab().toImage();
        // The middle of the dot: 42 + 6 = 48.
        QCOMPARE(picture.pixelColor(48, 48), colour);
        // The dot's columns run from 42 to 53, so the 2 px border on the right is columns 52 and
        // 53.
        QCOMPARE(picture.pixelColor(52, 48), QColor(Qt::white));  // the 2 px border
    }

    void aTapOpensTheViewerOnlyWhenAsked_data() {
        QTest::addColumn<bool>("showBig");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }
    void aTapOpensTheViewerOnlyWhenAsked() {
        QFETCH(bool, showBig);
        Avatar avatar(QString(), Avatar::Options{.isShowBigWhenClick = showBig});
        avatar.resize(40, 40);
        avatar.show();
        QSignalSpy clicked(&avatar, &Avatar::clicked);
        QTest::mouseClick(&avatar, Qt::LeftButton);
        // The signal is what is counted, and mouseClick() delivers the event directly, so no
        // waiting is needed.
        QCOMPARE(clicked.size(), showBig ? 1 : 0);
    }

    // A list row's avatar painted again after the media host rewrite changed is fetched from
    // the host the address now leads to.
    void aListAvatarFollowsTheMediaHostRewrite() {
        // The .invalid domain is reserved and does not resolve, so the picture can only come once
        // the host is rewritten. The port is already the test server's.
        const QString address = QStringLiteral("https://faces.generic.invalid:%1/face.png")
                                    .arg(m_server.url("/").port());
        // The rewrite is global, and a failing check returns early from the function; the guard
        // clears it on that path too.
        const auto restore = qScopeGuard([]() { setMediaHostRewrite({}, {}); });
        ListAvatarPainter avatars;
        // Each call paints afresh on a white image. There is no widget to repaint itself when the
        // picture arrives, so the polling below calls this again until the centre turns blue. The
        // inner block ends the painter before the pixel is read.
        const auto paintedCentre = [&avatars, &address]() {
            QImage image(40, 40, QImage::Format_ARGB32);
            image.fill(Qt::white);
            {
                QPainter painter(&image);
                avatars.paint(painter, QRectF(0, 0, 40, 40), address, 1, std::nullopt,
                              KUITheme::defaultTheme());
            }
            return image.pixelColor(20, 20);
        };
        QVERIFY(paintedCentre() != QColor(Qt::blue));

        setMediaHostRewrite(QStringLiteral("faces.generic.invalid"), QStringLiteral("127.0.0.1"));
        // The picture comes over a local connection; a busy machine may take a while.
        QTRY_COMPARE_WITH_TIMEOUT(paintedCentre(), QColor(Qt::blue), 30000);
    }

private:
    QTemporaryDir m_dir;
    FakeHttpServer m_server;
};

LUMORA_TEST_MAIN(AvatarTest)
#include "tst_avatar.moc"
