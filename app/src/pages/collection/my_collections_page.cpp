#include "src/pages/collection/my_collections_page.h"

#include "src/pages/collection/widgets/collection_delete_dialog.h"
#include "src/pages/collection/widgets/collection_tile.h"
#include "src/pages/collection/widgets/scale_button.h"
#include "src/provider/collection_provider.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/progress_spinner.h"
#include "src/widgets/tinted_icon.h"
#include "utils/toast_utils.h"

#include <QCheckBox>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr QRgb kPageBackgroundMyCollections = 0xFFF5F5F5;
constexpr QRgb kRedAccentMyCollections = 0xFFFF5252;
constexpr QRgb kBlueMyCollections = 0xFF2196F3;

QString meIconMyCollections(const QString& name) {
    return QStringLiteral(":/assets/me/%1.svg").arg(name);
}

// A row's drag handle: hands press, moves and release to the page.
class DragHandleMyCollectionsPage : public QLabel {
public:
    DragHandleMyCollectionsPage(MyCollectionsPage* page, int index, QWidget* parent)
        : QLabel(parent), m_page(page), m_index(index) {
        setObjectName(QStringLiteral("collectionDragHandle"));
        setPixmap(tintedIcon(meIconMyCollections(QStringLiteral("drag_handle")), 20,
                             QColor(0xFF9E9E9E), devicePixelRatioF()));
        setFixedSize(24, 24);
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && m_page) m_page->beginRowDrag(m_index);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (m_page) m_page->moveRowDrag(event->globalPosition().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && m_page)
            m_page->endRowDrag(event->globalPosition().toPoint());
    }

private:
    QPointer<MyCollectionsPage> m_page;
    int m_index;
};

// A card that the user can swipe away to the left, over a red box with a delete icon; whether
// it goes is asked by `onSwiped`, otherwise it slides back.
class SwipeRowMyCollectionsPage : public QWidget {
public:
    static constexpr qreal kSwipeShare = 0.4;

    SwipeRowMyCollectionsPage(QWidget* card, std::function<void()> onSwiped)
        : m_card(card), m_onSwiped(std::move(onSwiped)) {
        setObjectName(QStringLiteral("collectionSwipeRow"));
        m_card->setParent(this);
        for (QWidget* part : m_card->findChildren<QWidget*>()) part->installEventFilter(this);
        m_card->installEventFilter(this);
    }
    QSize sizeHint() const override { return m_card->sizeHint() + QSize(32, 12); }
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }
    int offset() const { return m_offset; }
    void slideBack() {
        m_offset = 0;
        placeCard();
        update();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() == Qt::LeftButton) {
                    m_pressX = mouse->globalPosition().x();
                    m_swiping = false;
                }
                return false;
            }
            case QEvent::MouseMove: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                if (!(mouse->buttons() & Qt::LeftButton) || m_pressX < 0) return false;
                const int moved = int(mouse->globalPosition().x() - m_pressX);
                if (!m_swiping && moved < -10) m_swiping = true;
                if (m_swiping) {
                    // Right to left only.
                    m_offset = qMin(0, moved);
                    placeCard();
                    update();
                    return true;
                }
                return false;
            }
            case QEvent::MouseButtonRelease: {
                const bool swiped = m_swiping;
                m_pressX = -1;
                m_swiping = false;
                if (!swiped) return false;
                if (-m_offset > width() * kSwipeShare) {
                    m_onSwiped();
                } else {
                    slideBack();
                }
                return true;
            }
            default:
                return false;
        }
    }
    void resizeEvent(QResizeEvent*) override { placeCard(); }
    void paintEvent(QPaintEvent*) override {
        if (m_offset == 0) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect().adjusted(16, 6, -16, -6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(kRedAccentMyCollections));
        painter.drawRoundedRect(box, 12, 12);
        const QPixmap icon = tintedIcon(meIconMyCollections(QStringLiteral("delete")), 28,
                                        Qt::white, devicePixelRatioF());
        painter.drawPixmap(QPointF(box.right() - 20 - 28, box.center().y() - 14), icon);
    }

private:
    void placeCard() {
        m_card->setGeometry(rect().adjusted(16, 6, -16, -6).translated(m_offset, 0));
    }

    QWidget* m_card;
    std::function<void()> m_onSwiped;
    qreal m_pressX = -1;
    bool m_swiping = false;
    int m_offset = 0;
};

QString chipStyleMyCollectionsPage(bool selected) {
    return selected ? QStringLiteral(
                          "QPushButton { background: #2196F3; color: white;"
                          " font-weight: 600; border: none; border-radius: 16px;"
                          " padding: 6px 14px; }")
                    : QStringLiteral(
                          "QPushButton { background: #F5F5F5;"
                          " color: rgba(0,0,0,0.87); border: none;"
                          " border-radius: 16px; padding: 6px 14px; }");
}

}  // namespace

MyCollectionsPage::MyCollectionsPage(QWidget* parent)
    : QWidget(parent),
      m_search(new QLineEdit(this)),
      m_chips(new QWidget(this)),
      m_scroll(new QScrollArea(this)),
      m_listHost(new QWidget),
      m_rows(new QVBoxLayout(m_listHost)),
      m_empty(new QWidget(this)),
      m_bottomBar(nullptr),
      m_batchButton(new QPushButton(QStringLiteral("批量"), this)),
      m_dropLine(new QFrame(m_listHost)) {
    setObjectName(QStringLiteral("myCollectionsPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#myCollectionsPage { background: #F5F5F5; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new PageAppBar(QStringLiteral("我的收藏"), this);
    m_batchButton->setObjectName(QStringLiteral("collectionBatchButton"));
    m_batchButton->setFlat(true);
    m_batchButton->setCursor(Qt::PointingHandCursor);
    m_batchButton->setFont(AppStyle::font(15));
    m_batchButton->setStyleSheet(
        QStringLiteral("QPushButton { color: #2196F3; border: none; padding: 6px 12px; }"));
    connect(m_batchButton, &QPushButton::clicked, this, &MyCollectionsPage::toggleBatchMode);
    bar->addAction(m_batchButton);
    layout->addWidget(bar);

    auto* searchStrip = new QWidget(this);
    searchStrip->setObjectName(QStringLiteral("collectionSearchStrip"));
    searchStrip->setAttribute(Qt::WA_StyledBackground);
    searchStrip->setStyleSheet(QStringLiteral("#collectionSearchStrip { background: white; }"));
    auto* searchRow = new QHBoxLayout(searchStrip);
    searchRow->setContentsMargins(16, 8, 16, 8);
    m_search->setObjectName(QStringLiteral("collectionSearch"));
    m_search->setPlaceholderText(kSearchHint);
    m_search->setFont(AppStyle::font(14));
    m_search->setStyleSheet(
        QStringLiteral("QLineEdit { background: #F5F5F5; border: none; border-radius: 18px; "
                       "padding: 8px 12px; }"));
    m_search->addAction(QIcon(tintedIcon(meIconMyCollections(QStringLiteral("search")), 20,
                                         QColor(0xFF9E9E9E), devicePixelRatioF())),
                        QLineEdit::LeadingPosition);
    searchRow->addWidget(m_search);
    layout->addWidget(searchStrip);
    connect(m_search, &QLineEdit::textChanged, this,
            [](const QString& text) { CollectionProvider::instance().search(text); });

    auto* chipStrip = new QScrollArea(this);
    chipStrip->setObjectName(QStringLiteral("collectionChipStrip"));
    chipStrip->setFixedHeight(50);
    chipStrip->setFrameShape(QFrame::NoFrame);
    chipStrip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipStrip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipStrip->setWidgetResizable(true);
    chipStrip->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget"
                       " { background: white; }"));
    auto* chipRow = new QHBoxLayout(m_chips);
    chipRow->setContentsMargins(16, 8, 16, 8);
    chipRow->setSpacing(8);
    for (const auto& [category, text] : collectionCategories()) {
        auto* chip = new QPushButton(text, m_chips);
        chip->setObjectName(QStringLiteral("collectionChip"));
        chip->setProperty("category", int(category));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setFont(AppStyle::font(14));
        const CollectionCategory picked = category;
        connect(chip, &QPushButton::clicked, this,
                [picked]() { CollectionProvider::instance().setCategory(picked); });
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    chipStrip->setWidget(m_chips);
    layout->addWidget(chipStrip);
    layout->addSpacing(8);

    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->addStretch(1);
    auto* inbox = new QLabel(m_empty);
    inbox->setPixmap(tintedIcon(meIconMyCollections(QStringLiteral("inbox")), 80,
                                QColor(0xFFE0E0E0), devicePixelRatioF()));
    inbox->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(inbox);
    emptyColumn->addSpacing(16);
    auto* emptyText = new QLabel(kEmptyText, m_empty);
    emptyText->setObjectName(QStringLiteral("collectionEmptyText"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setFont(AppStyle::font(16));
    emptyText->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch(1);
    layout->addWidget(m_empty, 1);

    m_scroll->setObjectName(QStringLiteral("collectionList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget"
                       " { background: transparent; }"));
    m_rows->setContentsMargins(0, 0, 0, 20);
    m_rows->setSpacing(0);
    m_scroll->setWidget(m_listHost);
    layout->addWidget(m_scroll, 1);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &MyCollectionsPage::onScroll);

    m_dropLine->setObjectName(QStringLiteral("collectionDropLine"));
    m_dropLine->setStyleSheet(QStringLiteral("background: #2196F3;"));
    m_dropLine->setFixedHeight(2);
    m_dropLine->hide();

    m_bottomBar = buildBatchBottomBar();
    layout->addWidget(m_bottomBar);
    m_bottomBar->hide();

    connect(&CollectionProvider::instance(), &CollectionProvider::changed, this, [this]() {
        rebuildChips();
        rebuildList();
    });
    rebuildChips();
    rebuildList();
}

void MyCollectionsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_loadedOnce) return;
    m_loadedOnce = true;
    CollectionProvider::instance().loadCollections(true);
}

bool MyCollectionsPage::canReorder() const {
    const CollectionProvider& provider = CollectionProvider::instance();
    return provider.currentCategory() == CollectionCategory::all &&
           provider.searchKeyword().isEmpty();
}

void MyCollectionsPage::toggleBatchMode() {
    m_isBatchMode = !m_isBatchMode;
    m_selectedIds.clear();
    m_batchButton->setText(m_isBatchMode ? QStringLiteral("完成") : QStringLiteral("批量"));
    m_bottomBar->setVisible(m_isBatchMode);
    rebuildList();
}

void MyCollectionsPage::rebuildChips() {
    const CollectionCategory current = CollectionProvider::instance().currentCategory();
    for (auto* chip : m_chips->findChildren<QPushButton*>(QStringLiteral("collectionChip"))) {
        const bool selected = chip->property("category").toInt() == int(current);
        chip->setStyleSheet(chipStyleMyCollectionsPage(selected));
        chip->setProperty("selected", selected);
    }
}

void MyCollectionsPage::rebuildList() {
    CollectionProvider& provider = CollectionProvider::instance();
    const QList<CollectionModel>& shown = provider.displayCollections();
    const bool empty = shown.isEmpty() && !provider.isLoading();
    m_empty->setVisible(empty);
    m_scroll->setVisible(!empty);
    const int keep = m_scroll->verticalScrollBar()->value();
    for (QWidget* row : m_rowWidgets) {
        row->hide();
        row->deleteLater();
    }
    m_rowWidgets.clear();
    while (QLayoutItem* item = m_rows->takeAt(0)) delete item;
    for (int i = 0; i < shown.size(); ++i) {
        QWidget* row = m_isBatchMode ? buildBatchItem(shown.at(i), i) : buildItem(shown.at(i), i);
        row->setProperty("collectionId", shown.at(i).id);
        m_rows->addWidget(row);
        m_rowWidgets.append(row);
    }
    if (provider.hasMore()) {
        // Stands whenever more pages may exist; it is no place to drag to or from.
        auto* loading = new QWidget(m_listHost);
        loading->setObjectName(QStringLiteral("loading_indicator"));
        auto* centre = new QHBoxLayout(loading);
        centre->setContentsMargins(0, 12, 0, 12);
        centre->addStretch(1);
        centre->addWidget(new ProgressSpinner(28, loading));
        centre->addStretch(1);
        m_rows->addWidget(loading);
        m_rowWidgets.append(loading);
    }
    m_rows->addStretch(1);
    m_listHost->adjustSize();
    m_scroll->verticalScrollBar()->setValue(keep);
    updateBatchButton();
}

QWidget* MyCollectionsPage::buildItem(const CollectionModel& collection, int index) {
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("collectionCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(
        QStringLiteral("#collectionCard { background: white; border-radius: 12px; }"));
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 13));
    card->setGraphicsEffect(shadow);
    auto* trailing = new QWidget;
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailingRow->setSpacing(8);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* date = new QLabel(formatDate(collection.create_time), trailing);
    date->setObjectName(QStringLiteral("collectionDate"));
    date->setFont(AppStyle::font(12));
    date->setStyleSheet(QStringLiteral("color: #BDBDBD;"));
    date->setAlignment(Qt::AlignRight);
    column->addWidget(date, 0, Qt::AlignRight);
    if (!collection.source_type.isEmpty()) {
        auto* source =
            new QLabel(collection.source_type == QLatin1String("group") ? QStringLiteral("群聊")
                                                                        : QStringLiteral("私聊"),
                       trailing);
        source->setObjectName(QStringLiteral("collectionSource"));
        source->setFont(AppStyle::font(10));
        source->setStyleSheet(QStringLiteral(
            "background: #F5F5F5; color: #9E9E9E; border-radius: 4px; padding: 1px 4px;"));
        column->addWidget(source, 0, Qt::AlignRight);
    }
    trailingRow->addLayout(column);
    if (canReorder())
        trailingRow->addWidget(new DragHandleMyCollectionsPage(this, index, trailing));
    auto* tile = new CollectionTile(
        collection, []() {}, nullptr, trailing, false, card);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->addWidget(tile);
    const QString id = collection.id;
    return new SwipeRowMyCollectionsPage(card, [this, id]() { swipeDelete(id); });
}

QWidget* MyCollectionsPage::buildBatchItem(const CollectionModel& collection, int index) {
    auto* row = new QWidget;
    auto* outer = new QHBoxLayout(row);
    outer->setContentsMargins(16, 4, 16, 4);
    auto* box = new QWidget(row);
    box->setObjectName(QStringLiteral("collectionBatchBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(
        QStringLiteral("#collectionBatchBox { background: white; border-radius: 12px; }"));
    outer->addWidget(box);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(8, 0, 16, 0);
    line->setSpacing(0);
    auto* check = new QCheckBox(box);
    check->setObjectName(QStringLiteral("collectionCheck"));
    check->setChecked(m_selectedIds.contains(collection.id));
    const QString id = collection.id;
    connect(check, &QCheckBox::toggled, this, [this, id](bool on) { onItemSelect(id, on); });
    line->addWidget(check);
    QPointer<QCheckBox> guard(check);
    auto* tile = new CollectionTile(
        collection,
        [guard]() {
            if (guard) guard->toggle();
        },
        nullptr, nullptr, true, box);
    line->addWidget(tile, 1);
    if (canReorder()) {
        line->addWidget(new DragHandleMyCollectionsPage(this, index, box));
    } else {
        auto* handle = new QLabel(box);
        handle->setPixmap(tintedIcon(meIconMyCollections(QStringLiteral("drag_handle")), 20,
                                     QColor(0xFF9E9E9E), devicePixelRatioF()));
        line->addWidget(handle);
    }
    return row;
}

QWidget* MyCollectionsPage::buildBatchBottomBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("collectionBatchBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#collectionBatchBar { background: white; }"));
    bar->setFixedHeight(60);
    auto* shadow = new QGraphicsDropShadowEffect(bar);
    shadow->setBlurRadius(4);
    shadow->setOffset(0, -2);
    shadow->setColor(QColor(0, 0, 0, 31));
    bar->setGraphicsEffect(shadow);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 16, 8);
    m_batchDelete = new QPushButton(bar);
    m_batchDelete->setObjectName(QStringLiteral("collectionBatchDelete"));
    m_batchDelete->setIcon(QIcon(tintedIcon(meIconMyCollections(QStringLiteral("delete")), 20,
                                            Qt::white, devicePixelRatioF())));
    m_batchDelete->setFont(AppStyle::font(15));
    m_batchDelete->setCursor(Qt::PointingHandCursor);
    m_batchDelete->setStyleSheet(QStringLiteral(
        "QPushButton { background: #FF5252; color: white; border: none; border-radius: 8px;"
        " padding: 10px; } QPushButton:disabled { background: #FFBDBD; }"));
    connect(m_batchDelete, &QPushButton::clicked, this, [this]() { deleteSelected(); });
    row->addWidget(m_batchDelete);
    return bar;
}

void MyCollectionsPage::updateBatchButton() {
    if (!m_batchDelete) return;
    m_batchDelete->setText(QStringLiteral("删除 (%1)").arg(m_selectedIds.size()));
    m_batchDelete->setEnabled(!m_selectedIds.isEmpty());
}

void MyCollectionsPage::onItemSelect(const QString& id, bool selected) {
    if (selected) {
        if (!m_selectedIds.contains(id)) m_selectedIds.append(id);
    } else {
        m_selectedIds.removeAll(id);
    }
    updateBatchButton();
}

QCoro::Task<> MyCollectionsPage::deleteSelected() {
    if (m_selectedIds.isEmpty()) co_return;
    const QPointer<MyCollectionsPage> guard(this);
    const QStringList ids = m_selectedIds;
    co_await CollectionProvider::instance().batchDeleteCollections(ids);
    if (!guard) co_return;
    m_selectedIds.clear();
    updateBatchButton();
    rebuildList();
}

void MyCollectionsPage::swipeDelete(const QString& id) {
    askCollectionDelete(this, QStringLiteral("确认删除"), [this, id](bool yes) {
        if (yes) {
            deleteSwiped(id);
        } else {
            slideBack(id);
        }
    });
}

QCoro::Task<> MyCollectionsPage::deleteSwiped(QString id) {
    const QPointer<MyCollectionsPage> guard(this);
    const bool deleted = co_await CollectionProvider::instance().deleteCollection(id);
    if (deleted) ToastUtils::toast(kDeletedText);
    if (guard && !deleted) slideBack(id);
}

void MyCollectionsPage::slideBack(const QString& id) {
    // The card slides back and stays.
    for (QWidget* row : m_rowWidgets) {
        if (row->property("collectionId").toString() != id) continue;
        if (auto* swipe = dynamic_cast<SwipeRowMyCollectionsPage*>(row)) swipe->slideBack();
    }
}

void MyCollectionsPage::onScroll(int value) {
    QScrollBar* bar = m_scroll->verticalScrollBar();
    if (value >= bar->maximum() - kPagingReachPx) CollectionProvider::instance().loadCollections();
}

int MyCollectionsPage::gapAt(const QPoint& globalPos) const {
    const int y = m_listHost->mapFromGlobal(globalPos).y();
    const int count = int(CollectionProvider::instance().collections().size());
    int gap = 0;
    for (int i = 0; i < qMin(count, int(m_rowWidgets.size())); ++i) {
        const QRect box = m_rowWidgets.at(i)->geometry();
        if (y > box.center().y()) gap = i + 1;
    }
    return gap;
}

void MyCollectionsPage::beginRowDrag(int index) {
    if (!canReorder()) return;
    m_dragFrom = index;
}

void MyCollectionsPage::moveRowDrag(const QPoint& globalPos) {
    if (m_dragFrom < 0) return;
    const int gap = gapAt(globalPos);
    int y = 0;
    if (gap < m_rowWidgets.size()) {
        y = m_rowWidgets.at(gap)->geometry().top();
    } else if (!m_rowWidgets.isEmpty()) {
        y = m_rowWidgets.at(gap - 1)->geometry().bottom();
    }
    m_dropLine->setGeometry(16, qMax(0, y - 1), m_listHost->width() - 32, 2);
    m_dropLine->show();
    m_dropLine->raise();
    m_scroll->ensureVisible(0, m_listHost->mapFromGlobal(globalPos).y(), 0, 40);
}

void MyCollectionsPage::endRowDrag(const QPoint& globalPos) {
    m_dropLine->hide();
    const int from = m_dragFrom;
    m_dragFrom = -1;
    if (from < 0) return;
    dropRow(from, gapAt(globalPos));
}

void MyCollectionsPage::dropRow(int oldIndex, int newIndex) {
    if (!canReorder()) return;
    const int count = int(CollectionProvider::instance().collections().size());
    if (count == 0) return;
    oldIndex = qBound(0, oldIndex, count - 1);
    newIndex = qBound(0, newIndex, count);
    if (newIndex == oldIndex || newIndex == oldIndex + 1) return;
    CollectionProvider::instance().reorderCollections(oldIndex, newIndex);
}

QString MyCollectionsPage::formatDate(qint64 createTime, const QDateTime& now) {
    if (createTime == 0) return {};
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(createTime * 1000).toLocalTime();
    if (at.date() == now.toLocalTime().date()) return at.toString(QStringLiteral("HH:mm"));
    return at.toString(QStringLiteral("yyyy-MM-dd"));
}
