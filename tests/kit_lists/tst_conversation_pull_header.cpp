// The phone conversation list's pull header follows the theme's primary colour: each change puts
// a new header in the old one's place and frees the old header with its layout item. Under
// AddressSanitizer the test also asks the leak checker whether the replacements left anything
// behind (its own program, so no other test's memory is counted).

#include "test_main.h"
#include "theme/kui_theme.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation.h"
#include "ui/widgets/customize_ball_pulse_header.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define LUMORA_PULL_HEADER_LEAK_CHECK 1
#endif

namespace {

// Opens the theme rebuild, which the kit runs itself on a theme change.
class ThemedConversationList : public KIMUIKitConversation {
public:
    using KIMUIKitConversation::KIMUIKitConversation;
    void rebuildWith(const QColor& primary) {
        KUIKitBuildValue value{KUITheme::defaultTheme()};
        value.theme.primaryColor = primary;
        kuiBuild(value);
    }
};

}  // namespace

class ConversationPullHeaderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { KUIKitScreenUtils::resetForTests(); }
    void cleanup() { KUIKitScreenUtils::resetForTests(); }
    void aColourChangeReplacesTheHeaderAndFreesTheOldOne();
};

void ConversationPullHeaderTest::aColourChangeReplacesTheHeaderAndFreesTheOldOne() {
#ifdef LUMORA_PULL_HEADER_LEAK_CHECK
    // What the list is made of is not under test; only what the rebuilds below leave behind.
    __lsan_disable();
#endif
    auto window = std::make_unique<QWidget>();
    window->resize(400, 800);
    KUIKitScreenUtils::getFormFactor(window.get());
    auto* list = new ThemedConversationList({}, window.get());
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(list);
    window->show();
    QCoreApplication::processEvents();
    // The first change frees the item made with the list, which was made while not watched.
    list->rebuildWith(QColor(0xFF00AA00));
#ifdef LUMORA_PULL_HEADER_LEAK_CHECK
    __lsan_enable();
#endif

    const QList<QColor> colours{QColor(0xFFAA0000), QColor(0xFF00AA00), QColor(0xFFAA0000)};
    for (const QColor& colour : colours) {
        QPointer<BallPulseHeaderWidget> old = list->refreshHeader();
        QVERIFY(old);
        QLayout* pageLayout = old->parentWidget()->layout();
        const int items = pageLayout->count();
        list->rebuildWith(colour);
        QVERIFY(!old);
        QVERIFY(list->refreshHeader());
        QCOMPARE(pageLayout->count(), items);
        QCOMPARE(pageLayout->itemAt(0)->widget(), list->refreshHeader());
    }
    // The same colour again keeps the header.
    QPointer<BallPulseHeaderWidget> kept = list->refreshHeader();
    list->rebuildWith(colours.last());
    QCOMPARE(list->refreshHeader(), kept.data());

    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
#ifdef LUMORA_PULL_HEADER_LEAK_CHECK
    QCOMPARE(__lsan_do_recoverable_leak_check(), 0);
#endif
}

LUMORA_TEST_MAIN(ConversationPullHeaderTest)
#include "tst_conversation_pull_header.moc"
