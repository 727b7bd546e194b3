// Scroll bars on the phone form: thin bars over the content's edge, without arrow buttons, that
// take no width from what they scroll (text fields, pages, lists and their section bands); the
// desktop form keeps the style's bars beside the content.

#include "data_services/service_locator.h"
#include "test_main.h"
#include "test_screenshot.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/widgets/az_list_view_container.h"
#include "ui/widgets/contact_list.h"
#include "ui/widgets/kui_scroll_bar.h"

#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace {

FriendInfo friendPhoneBars(int i) {
    FriendInfo info;
    info.userID = QStringLiteral("u%1").arg(i);
    info.userProfile.userID = info.userID;
    info.userProfile.nickName = QStringLiteral("%1 friend %2").arg(QChar('a' + i % 26)).arg(i);
    return info;
}

// A scrolling widget of the kind named, with more content than its height shows: the widget to
// lay out and the scroll area in it.
std::pair<QWidget*, QAbstractScrollArea*> overflowingPhoneBars(const QString& kind,
                                                               QWidget* parent) {
    if (kind == QStringLiteral("text field")) {
        auto* field = new QPlainTextEdit(parent);
        QStringList lines;
        for (int i = 0; i < 120; ++i) lines.append(QStringLiteral("公告第 %1 行").arg(i));
        field->setPlainText(lines.join(QLatin1Char('\n')));
        return {field, field};
    }
    if (kind == QStringLiteral("page")) {
        auto* page = new QScrollArea(parent);
        page->setWidgetResizable(true);
        auto* body = new QWidget;
        body->setMinimumHeight(3000);
        page->setWidget(body);
        return {page, page};
    }
    QList<FriendInfo> friends;
    for (int i = 0; i < 40; ++i) friends.append(friendPhoneBars(i));
    auto* list = new ContactList(friends, {}, parent);
    return {list, list->listContainer()->view()};
}

bool hasArrowButtonsPhoneBars(QScrollBar* bar) {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.pageStep = bar->pageStep();
    option.sliderPosition = bar->sliderPosition();
    option.subControls = QStyle::SC_All;
    for (const QStyle::SubControl sub :
         {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine}) {
        const QRect button = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, sub, bar);
        if (button.width() > 0 && button.height() > 0) return true;
    }
    return false;
}

}  // namespace

class PhoneScrollBarsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;

    QWidget* window(QSize size) {
        m_window = std::make_unique<QWidget>();
        m_window->resize(size);
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_window->show();
        [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(m_window.get());
        KUIKitScreenUtils::getFormFactor(m_window.get());
        return m_window.get();
    }

private Q_SLOTS:
    void init() {
        KUIKitScreenUtils::resetForTests();
        setupServiceLocator();
    }
    void cleanup() {
        m_window.reset();
        resetServiceLocator();
        KUIKitScreenUtils::resetForTests();
    }

    void barsOverTheContent_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("phone");
        for (const char* kind : {"text field", "page", "list"}) {
            QTest::addRow("%s, phone", kind) << QString::fromLatin1(kind) << true;
            QTest::addRow("%s, desktop", kind) << QString::fromLatin1(kind) << false;
        }
    }
    void barsOverTheContent() {
        QFETCH(QString, kind);
        QFETCH(bool, phone);
        QWidget* host = window(phone ? QSize(420, 860) : QSize(1000, 700));
        QCOMPARE(KUIKitScreenUtils::storedFormFactor(),
                 std::optional(phone ? DeviceType::Mobile : DeviceType::Desktop));
        const auto [shown, area] = overflowingPhoneBars(kind, host);
        host->layout()->addWidget(shown);
        QCoreApplication::processEvents();
        QScrollBar* bar = area->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QTRY_VERIFY(bar->isVisible());
        const int inner = area->width() - 2 * area->frameWidth();
        if (phone) {
            QCOMPARE(area->viewport()->width(), inner);
            QVERIFY(!hasArrowButtonsPhoneBars(bar));
        } else {
            // The desktop's bar stands beside the content.
            QCOMPARE(area->viewport()->width(), inner - bar->width());
        }
    }

    // The letter bands of a list reach the window's right edge on a phone.
    void sectionBandsReachTheRightEdge() {
        QWidget* host = window(QSize(420, 860));
        QList<FriendInfo> friends;
        for (int i = 0; i < 40; ++i) friends.append(friendPhoneBars(i));
        auto* list = new ContactList(friends, {}, host);
        host->layout()->addWidget(list);
        QTRY_VERIFY(!list->isProcessing());
        QTRY_VERIFY(list->listContainer()->view()->verticalScrollBar()->maximum() > 0);
        QListView* view = list->listContainer()->view();
        // The layout may still be on its way on a busy machine: wait for it, not for luck.
        QTRY_COMPARE(view->viewport()->mapTo(host, QPoint(view->viewport()->width(), 0)).x(),
                     host->width());
        // The second band (the first is pinned at the top), one pixel in from the right edge,
        // has the band's fill, not the bar's track or the page behind it.
        const QRect secondRow = view->visualRect(view->model()->index(1, 0));
        const QImage shot = host->grab().toImage();
        saveTestScreenshot(host, QStringLiteral("phone_section_bands_420"));
        const QPoint inBand = view->viewport()->mapTo(host, QPoint(0, secondRow.top() + 10));
        const QColor left(shot.pixel(20, inBand.y()));
        const QColor right(shot.pixel(host->width() - 1, inBand.y()));
        QCOMPARE(right, left);
    }
};

LUMORA_TEST_MAIN(PhoneScrollBarsTest)
#include "tst_phone_scroll_bars.moc"
