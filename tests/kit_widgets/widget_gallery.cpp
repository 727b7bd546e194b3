// Renders the shared widgets offscreen into PNG files for looking at them:
//   QT_QPA_PLATFORM=offscreen kit_widgets_gallery OUTPUT_DIR

#include "data_services/service_locator.h"
#include "fake_http_server.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/custom_text.h"
#include "ui/widgets/customize_ball_pulse_header.h"
#include "ui/widgets/extended_wrap/extended_wrap.h"
#include "ui/widgets/image_cache.h"
#include "ui/widgets/image_screen.h"
#include "ui/widgets/image_slide_page.h"
#include "ui/widgets/link_preview/widgets/link_preview.h"
#include "ui/widgets/link_preview/widgets/link_text.h"
#include "ui/widgets/unread_message.h"
#include "ui/widgets/vip_glow_animation.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

QString g_dir;

// Lets the event loop run for 50 ms after showing, so that layout and pending events settle before
// the grab. A window already shown may be passed again, as imageScreen does.
void save(QWidget& widget, const QString& name) {
    widget.show();
    QTest::qWait(50);
    widget.grab().save(QDir(g_dir).filePath(name + ".png"));
}

// The second family steps in where the first is not installed. A pixel size keeps the text the
// same whatever the screen's resolution setting.
QFont appFont(int pixels) {
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(pixels);
    return font;
}

// The colour goes into the palette's Window role, which autoFillBackground paints. The widget has
// no parent, so the caller owns it; the callers here hold it in a unique_ptr.
QWidget* page(int width, int height, QColor background = Qt::white) {
    auto* widget = new QWidget;
    widget->resize(width, height);
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, background);
    widget->setPalette(palette);
    return widget;
}

// Draws a landscape and returns it as PNG bytes, so the fake servers have a picture to send
// without a file on disk.
QByteArray photo(const QSize& size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0xFF4A90D9));
    sky.setColorAt(1, QColor(0xFFBFE3FF));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(0xFF3C8D2F));
    painter.setPen(Qt::NoPen);
    // Whole-number sums: at 200 x 200 the hill is an ellipse in the rectangle from (-50, 133), 300
    // x 200 in size, of which only the top shows, and the sun sits at (150, 50) with radius 16.
    painter.drawEllipse(
        QRect(-size.width() / 4, size.height() * 2 / 3, size.width() * 3 / 2, size.height()));
    painter.setBrush(QColor(0xFFFFD54F));
    painter.drawEllipse(QPoint(size.width() * 3 / 4, size.height() / 4), size.width() / 12,
                        size.width() / 12);
    // The painter has to let go of the image before it is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void avatars(FakeHttpServer& tlsServer) {
    std::unique_ptr<QWidget> host(page(420, 110));
    // setParent hands the avatar to the host, which deletes it. The host has no layout, so the
    // position is set by hand, and it is still hidden, so the avatars appear with it in save.
    auto place = [&host](Avatar* avatar, int x, int size) {
        avatar->setParent(host.get());
        avatar->setGeometry(x, 30, size, size);
    };
    place(new Avatar(QString()), 20, 40);
    place(new Avatar(QString(), Avatar::Options{.type = 2}), 80, 40);
    place(new Avatar(QString(), Avatar::Options{.onlineStatus = UserStatus{"a", 1, {}}}), 140, 40);
    place(new Avatar(QString(), Avatar::Options{.onlineStatus = UserStatus{"b", 2, {}}}), 200, 40);
    place(new Avatar(QString(), Avatar::Options{.borderRadius = BorderRadius::all(4), .type = 2}),
          260, 48);
    place(new Avatar(tlsServer.url("/face.png").toString()), 330, 56);
    QTest::qWait(500);
    save(*host, "avatar");
}

void badges() {
    std::unique_ptr<QWidget> host(page(220, 60));
    auto* row = new QHBoxLayout(host.get());
    row->addWidget(new UnreadMessage(7, 16, 16));
    row->addWidget(new UnreadMessage(42, 18, 18));
    row->addWidget(new UnreadMessage(100, 18, 18));
    row->addWidget(new UnreadMessage(0, 10, 10));
    save(*host, "unread_message");
}

void pulseHeader() {
    // Declared before the host, so it is destroyed after the balls, which the host owns.
    CustomizeBallPulseHeader header(QColor(0xFF147AFF));
    std::unique_ptr<QWidget> host(page(300, 70, QColor(0xFFF2F3F5)));
    BallPulseHeaderWidget* balls =
        header.contentBuilder(RefreshIndicatorState::Refreshing, 70, 70, 70, false, host.get());
    balls->setGeometry(0, 0, 300, 70);
    // This runs on real time: with save's 50 ms about 500 ms pass, which at 200 ms a step is the
    // frame two steps in, {18, 11, 4} in the widget tests.
    QTest::qWait(450);
    save(*host, "customize_ball_pulse_header");
}

void customText() {
    std::unique_ptr<QWidget> host(page(260, 130));
    auto* column = new QVBoxLayout(host.get());
    // clang-format 14 cannot settle on one layout for the ZWJ emoji line.
    // clang-format off
    const QStringList names{QStringLiteral("abcdefghijklmnopqrstuvwxyz.pdf"),
                            QStringLiteral("项目计划书最终版本修订稿第三版.docx"),
                            QStringLiteral("👨‍👩‍👧‍👦旅行照片合集二零二四年夏天👨‍👩‍👧‍👦🎉.png"),
                            QStringLiteral("短名.pdf")};
    // clang-format on
    for (const QString& name : names) {
        column->addWidget(new CustomText(name, 200, appFont(14), QColor(0xFF333333)));
    }
    save(*host, "text_size");
}

void vipGlow() {
    std::unique_ptr<QWidget> host(page(260, 130));
    auto* column = new QVBoxLayout(host.get());
    for (int ms : {500, 900, 1200}) {
        auto* glow = new VIPGlowAnimation(QStringLiteral("王者荣耀 VIP 交流群"), appFont(16),
                                          QColor(0xFF333333));
        column->addWidget(glow);
        // Finds the animation as a child object of the glow. It is paused before its time is set,
        // so that it does not run on from there while the other rows are built.
        auto* controller = glow->findChild<QVariantAnimation*>();
        controller->pause();
        controller->setCurrentTime(ms);
    }
    save(*host, "vip_glow_animation");
}

// The text has one link followed by a full stop and one with a query, where a link's end is easy
// to get wrong. The two cards show a full preview and a title alone.
void links(FakeHttpServer& server) {
    std::unique_ptr<QWidget> host(page(380, 230, QColor(0xFFF2F3F5)));
    auto* column = new QVBoxLayout(host.get());
    column->addWidget(new LinkText(QStringLiteral(
        "看看这个 www.example.com/docs/start. 还有 https://lumora.chat/download?from=app 哦")));
    LocalCustomDataModel full;
    full.url = QStringLiteral("https://lumora.chat");
    full.title = QStringLiteral("Lumora 即时通讯 - 下载桌面客户端");
    full.description = QStringLiteral(
        "安全、快速的即时通讯：单聊、群聊、表情、文件与语音消息，"
        "支持 Windows 桌面。");
    full.image = server.url("/face.png").toString();
    auto* card = new LinkPreviewWidget(full);
    card->setFixedWidth(320);
    column->addWidget(card);
    LocalCustomDataModel titleOnly;
    titleOnly.url = QStringLiteral("www.example.com");
    titleOnly.title = QStringLiteral("Example Domain");
    auto* second = new LinkPreviewWidget(titleOnly);
    second->setFixedWidth(320);
    column->addWidget(second);
    QTest::qWait(500);
    save(*host, "link_preview");
}

QLabel* pill(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(appFont(12));
    label->setStyleSheet(QStringLiteral("color: #666666;"));
    return label;
}

void extendedWrap() {
    std::unique_ptr<QWidget> host(page(260, 150));
    auto* column = new QVBoxLayout(host.get());
    QList<QWidget*> names;
    for (const QString& name :
         QStringList{"张三", "李四", "王五", "赵六", "孙七", "周八", "吴九", "郑十"}) {
        names.append(pill(name + QStringLiteral("、")));
    }
    // Eight names of three full-width characters at 12 pixels need about 288 pixels, so they
    // cannot share one line of 160, and the closing pill has a reason to appear.
    auto* frame = new QWidget;
    frame->setFixedWidth(160);
    frame->setStyleSheet(QStringLiteral("background: #EEF3FF;"));
    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(new ExtendedWrap(names, 1, 2, 0, pill(QStringLiteral("...共8人"))));
    column->addWidget(frame);
    QList<QWidget*> emoji;
    for (const QString& e : QStringList{"😀", "😂", "👍", "❤️", "🎉", "😮", "😢", "🙏", "🔥", "👏",
                                        "🤔", "😡", "🌹", "💯", "🥳", "😎"}) {
        auto* label = new QLabel(e);
        label->setFont(appFont(22));
        emoji.append(label);
    }
    auto* grid = new QWidget;
    grid->setFixedWidth(200);
    auto* gridLayout = new QVBoxLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->addWidget(new ExtendedWrap(emoji, 2, 8, 4));
    column->addWidget(grid);
    save(*host, "extended_wrap");
}

// Each block has its own window, so one scene's screen is gone before the next opens.
void imageScreen(FakeHttpServer& server) {
    {
        std::unique_ptr<QWidget> window(page(1600, 900, QColor(0xFFF2F3F5)));
        window->show();
        ImageScreen::open(window.get(), ImageSource::network(server.url("/photo.png").toString()),
                          1, []() -> QCoro::Task<> { co_return; });
        QTest::qWait(600);
        save(*window, "image_screen");
        auto* screen = window->findChild<ImageScreen*>();
        // The photo should have arrived by now, so the loading widget is found by its object name
        // and shown by hand.
        screen->findChild<QWidget*>("imageScreenLoading")->show();
        QTest::qWait(300);
        save(*window, "image_screen_loading");
    }
    {
        std::unique_ptr<QWidget> window(page(600, 900, QColor(0xFFF2F3F5)));
        auto* label = new QLabel(QStringLiteral("聊天页面"), window.get());
        label->setFont(appFont(28));
        label->move(40, 40);
        window->show();
        ImageScreen* screen = ImageScreen::open(
            window.get(), ImageSource::network(server.url("/photo.png").toString()), 1);
        QTest::qWait(600);
        // Moves the page directly by 40 across and 180 down instead of sending mouse events; the
        // label on the window gives something to recognise behind it.
        screen->slidePage()->slide(QPointF(40, 180));
        QTest::qWait(50);
        save(*window, "image_screen_dragged");
    }
    {
        std::unique_ptr<QWidget> window(page(800, 600));
        window->show();
        // main sets no reply for /missing.png, so this load has no picture to show.
        ImageScreen::open(window.get(), ImageSource::network(server.url("/missing.png").toString()),
                          1);
        QTest::qWait(400);
        save(*window, "image_screen_failed");
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    g_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    // Saving a pixmap does not create directories, so the folder has to exist before the first
    // save.
    QDir().mkpath(g_dir);
    QFont font = appFont(14);
    QApplication::setFont(font);
    setupServiceLocator();
    FakeHttpServer server;
    server.listen();
    server.setReply("/face.png", {200, "image/png", photo(QSize(200, 200))});
    server.setReply("/photo.png", {200, "image/png", photo(QSize(1200, 800))});
    FakeHttpServer tlsServer;
    tlsServer.listenTestTls();
    tlsServer.setReply("/face.png", {200, "image/png", photo(QSize(200, 200))});
    // The test authority is added to the default ones, and the cache must get it before avatars
    // asks for its first picture; otherwise the TLS server's certificate would not be accepted.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(FakeHttpServer::testCaCertificates());
    ImageCache::instance().setTlsConfiguration(tls);
    avatars(tlsServer);
    badges();
    pulseHeader();
    customText();
    vipGlow();
    links(server);
    extendedWrap();
    imageScreen(server);
    // By now the host widgets are destroyed, each inside its own function, so none outlives the
    // services.
    resetServiceLocator();
    return 0;
}
