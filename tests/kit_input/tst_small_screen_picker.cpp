// The system's file picker on a phone-sized screen (420 x 860): opened from "照片" of the "+"
// panel it fits the screen, and the picture chosen in it is sent.

#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_self_info_view_model.h"
#include "data_services/service_locator.h"
#include "kit_fixture.h"
#include "manual_clock.h"
#include "test_main.h"
#include "test_screenshot.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_more_panel.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Plays one user's path from the "+" panel to a delivered picture on an offscreen phone screen.
// The platform is configured before the application exists, init() signs Alice in and adds Bob as
// a peer, and the test opens the picker, measures it, types a path and waits for Bob's listener to
// record the message. The clock, session, model and window are built in that order and torn down
// in reverse, because the later ones use the earlier.
const QString kAliceSmallScreen = QStringLiteral("alice");
const QString kBobSmallScreen = QStringLiteral("bob");

// The offscreen platform with one screen of a phone's size, set up before the application.
void usePhoneScreenSmallScreen() {
    // The process id keeps two runs at the same time from overwriting each other's screen
    // description.
    const QString path = QDir::temp().filePath(
        QStringLiteral("lumora-phone-screen-%1.json").arg(QCoreApplication::applicationPid()));
    QFile config(path);
    if (config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        config.write(R"({"screens": [{"name": "phone", "x": 0, "y": 0, "width": 420,)"
                     R"( "height": 860, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    // Qt reads this variable while the application object is constructed, so setting it later has
    // no effect. The QFile closes when the function returns, so the JSON is fully written by then.
    qputenv("QT_QPA_PLATFORM", QStringLiteral("offscreen:configfile=%1").arg(path).toLocal8Bit());
}

}  // namespace

class TestSmallScreenPicker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch());
        KitFixture::useMessageKey();
        m_session = std::make_unique<KitFixture>();
        QVERIFY(m_session->signIn(kAliceSmallScreen));
        // The fixture takes ownership of the listener; the test later gets it back through
        // peerListener().
        QVERIFY(m_session->addPeer(kBobSmallScreen, QStringLiteral("bob nick"),
                                   std::make_unique<RecordingMessageListener>()));
        QTRY_COMPARE(serviceLocator.get<KUISelfInfoViewModel>()->selfUserID(), kAliceSmallScreen);
        KUIKitScreenUtils::resetForTests();
    }
    void cleanup() {
        // The window goes first because it is the parent of the panel, which holds a bare pointer
        // to the model. QtTest also calls cleanup() after a failed check, so the members may still
        // be null here, which reset() accepts.
        m_window.reset();
        m_model.reset();
        m_session.reset();
        m_clock.reset();
        KUIKitScreenUtils::resetForTests();
    }

    void photoPickerFitsTheScreenAndSends() {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Proves that the screen description took effect; on a larger default screen the fit
        // checks below would prove nothing.
        QCOMPARE(screen.size(), QSize(420, 860));
        m_window = std::make_unique<QWidget>();
        m_window->setGeometry(screen);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QCOMPARE(KUIKitScreenUtils::getFormFactor(m_window.get()), DeviceType::Mobile);
        m_model = std::make_unique<KUIChatSeparateViewModel>();
        m_model->initForEachConversation(ConvType::c2c, kBobSmallScreen);
        // Moves the manual clock past the model's setup delay instead of sleeping through it.
        m_clock->advance(KUIChatSeparateViewModel::kSetupDelayMs);
        auto* panel = new MorePanel(kBobSmallScreen, ConvType::c2c, std::nullopt, m_model.get(),
                                    m_window.get());
        panel->show();
        // The directory is removed when the method returns, so the picture stays readable until
        // Bob has received the message.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("photo.png"));
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(path, "PNG"));

        panel->onFeatureTap(QStringLiteral("photo"));
        // Turns null if the dialog is deleted, which lets the wait after the click accept both a
        // hidden and a destroyed dialog.
        QPointer<QFileDialog> dialog;
        // The lookup is repeated on each poll, since the dialog may appear only after some passes
        // of the event loop.
        QTRY_VERIFY((dialog = m_window->findChild<QFileDialog*>()) && dialog->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
        QVERIFY2(screen.contains(dialog->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(dialog->frameGeometry().x())
                                .arg(dialog->frameGeometry().y())
                                .arg(dialog->frameGeometry().width())
                                .arg(dialog->frameGeometry().height())));
        // Every control of it lies on the screen.
        for (QWidget* part : dialog->findChildren<QWidget*>()) {
            // Hidden parts may have no final geometry, and parts that are windows themselves are
            // placed apart from the dialog.
            if (!part->isVisible() || part->isWindow()) continue;
            // A part's position is relative to its parent, so it is mapped to the screen first. A
            // button 60 wide at x 380 would end at 440 and fail on the 420 wide screen.
            const QRect onScreen(part->mapToGlobal(QPoint(0, 0)), part->size());
            QVERIFY2(screen.contains(onScreen), qPrintable(part->objectName()));
        }
        QVERIFY(saveTestScreenshot(dialog.data(), QStringLiteral("phone_photo_picker_420x860")));

        // The user types the picture's path and presses "Open".
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        QVERIFY(name && buttons);
        QTest::keyClicks(name, path);
        QPushButton* open = nullptr;
        // The button is found by its role, so the test doesn't depend on the label's language.
        for (QAbstractButton* button : buttons->buttons()) {
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                open = qobject_cast<QPushButton*>(button);
        }
        QVERIFY(open);
        QTRY_VERIFY(open->isEnabled());
        QTest::mouseClick(open, Qt::LeftButton);
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        // The unchecked cast holds because init() registered a RecordingMessageListener for Bob.
        auto* bob =
            static_cast<RecordingMessageListener*>(m_session->peerListener(kBobSmallScreen));
        QTRY_COMPARE(bob->messages.size(), 1);
        QCOMPARE(bob->messages.first().elemType, int(ElemType::kImage));
    }

private:
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<KitFixture> m_session;
    std::unique_ptr<KUIChatSeparateViewModel> m_model;
    std::unique_ptr<QWidget> m_window;
};

LUMORA_TEST_MAIN_WRAPPER(TestSmallScreenPicker, usePhoneScreenSmallScreen(); QTEST_MAIN_SETUP())
#include "tst_small_screen_picker.moc"
