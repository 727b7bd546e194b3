#include "ui/views/KIMUIKitConversation/kim_uikit_conversation.h"

#include "business_logic/kui_conversation_view_model.h"
#include "business_logic/kui_friendship_view_model.h"
#include "business_logic/kui_group_listener_model.h"
#include "clock.h"
#include "data_services/service_locator.h"
#include "theme/kui_default_colors.h"
#include "ui/controller/kim_uikit_conversation_controller.h"
#include "ui/utils/kui_kit_screen_build.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation_delegate.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation_list_model.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation_menu_layer.h"
#include "ui/widgets/customize_ball_pulse_header.h"
#include "ui/widgets/list_avatar_painter.h"
#include "ui/widgets/overlay_entry.h"
#include "ui/widgets/uniform_row_list_view.h"

#include <QHBoxLayout>
#include <QListView>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <exception>

namespace {
Q_LOGGING_CATEGORY(lcConversationList, "lumora.kit.conversation")

constexpr int kDragThresholdConversation = 10;
constexpr qreal kMaxPull = 140;

// Fetches a group's VIP map through the host's loader; a loader that fails counts as no map.
QCoro::Task<std::optional<QVariantMap>> loadVip(ConversationVipInfoLoader loader, QString groupID) {
    std::optional<QVariantMap> info;
    try {
        QCoro::Task<std::optional<QVariantMap>> lookup = loader(groupID);
        // GCC 12: named locals before co_await (see README, Contributing)
        std::optional<QVariantMap> answer = co_await std::move(lookup);
        info = std::move(answer);
    } catch (const std::exception& error) {
        qCWarning(lcConversationList).noquote()
            << QStringLiteral("VIP info fetch error: ") + QString::fromUtf8(error.what());
    } catch (...) {
        qCWarning(lcConversationList).noquote() << QStringLiteral("VIP info fetch error: unknown");
    }
    co_return info;
}

}  // namespace

KIMUIKitConversation::KIMUIKitConversation(KIMUIKitConversationOptions options, QWidget* parent)
    : KIMUIKitState(parent),
      m_options(std::move(options)),
      m_controller(m_options.controller),
      m_model(serviceLocator.get<KUIConversationViewModel>()),
      m_friendship(serviceLocator.get<KUIFriendShipViewModel>()),
      m_groupEvents(serviceLocator.get<KUIGroupListenerModel>()),
      m_desktop(KUIKitScreenUtils::getFormFactor(parent) == DeviceType::Desktop),
      m_listModel(new KIMUIKitConversationListModel(m_model, this)),
      m_avatars(new ListAvatarPainter(this)),
      m_delegate(new KIMUIKitConversationDelegate(this, m_avatars)),
      m_stack(new QStackedLayout(this)),
      m_listPage(new QWidget(this)),
      m_view(new UniformRowListView(m_listPage)),
      m_glow(new QVariantAnimation(this)),
      m_timeTick(new ClockTimer(this)) {
    setObjectName(QStringLiteral("kimUIKitConversation"));
    if (m_controller) m_controller->setModel(m_model);
    if (m_options.conversationCollector) m_listModel->setCollector(m_options.conversationCollector);

    auto* pageLayout = new QVBoxLayout(m_listPage);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    if (!m_desktop) {
        m_refreshHeaderSpec =
            std::make_unique<CustomizeBallPulseHeader>(QColor(KUIColors::kPrimary));
        m_refreshHeader = m_refreshHeaderSpec->contentBuilder(
            RefreshIndicatorState::Idle, 0, CustomizeBallPulseHeader::kTriggerDistance, 0, false,
            m_listPage);
        m_refreshHeader->setFixedHeight(0);
        pageLayout->addWidget(m_refreshHeader);
    }
    pageLayout->addWidget(m_view);

    m_view->setObjectName(QStringLiteral("conversationListView"));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setModel(m_listModel);
    m_view->setItemDelegate(m_delegate);
    m_view->setRepeatedChangeInterval(kRowRepeatMs);
    m_view->viewport()->installEventFilter(this);
    m_view->verticalScrollBar()->setSingleStep(KIMUIKitConversationItem::kDesktopRowHeight / 2);

    m_stack->addWidget(m_listPage);

    m_glow->setStartValue(-1.0);
    m_glow->setEndValue(2.0);
    m_glow->setDuration(2000);
    m_glow->setLoopCount(-1);
    connect(m_glow, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_delegate->setGlowValue(value.toReal());
        // Only the titles that glow are drawn again, never the whole list.
        bool any = false;
        const QRect area = m_view->viewport()->rect();
        for (QModelIndex index = m_view->indexAt(area.topLeft()); index.isValid();
             index = index.siblingAtRow(index.row() + 1)) {
            const QRect rect = m_view->visualRect(index);
            if (rect.top() > area.bottom()) break;
            const auto* layout =
                m_delegate->cachedLayout(m_listModel->conversationIDAt(index.row()));
            if (layout && layout->titleStyle.glow) {
                any = true;
                m_view->viewport()->update(layout->title.translated(rect.topLeft()));
            }
        }
        if (!any) m_glow->stop();
    });
    connect(m_delegate, &KIMUIKitConversationDelegate::glowingRowPainted, this, [this]() {
        if (m_glow->state() != QAbstractAnimation::Running && isVisible()) m_glow->start();
    });
    connect(m_delegate, &KIMUIKitConversationDelegate::lastRowPainted, this,
            &KIMUIKitConversation::requestNextPage);

    m_timeTick->setInterval(kTimeRefreshMs);
    connect(m_timeTick, &ClockTimer::timeout, m_view->viewport(), qOverload<>(&QWidget::update));
    m_timeTick->start();

    connect(m_listModel, &KIMUIKitConversationListModel::conversationContentChanged, this,
            [this](const QString& id) { m_delegate->invalidate(id); });
    connect(m_avatars, &ListAvatarPainter::pictureArrived, m_view->viewport(),
            qOverload<>(&QWidget::update));
    if (m_model) {
        connect(m_model, &KUIConversationViewModel::changed, this,
                &KIMUIKitConversation::onModelChanged);
    }
    if (m_friendship) {
        connect(m_friendship, &KUIFriendShipViewModel::userStatusListChanged, this, [this]() {
            m_view->viewport()->update();
            handleGroupEvent();
        });
    }
    if (m_groupEvents) {
        connect(m_groupEvents, &KUIGroupListenerModel::changed, this,
                &KIMUIKitConversation::handleGroupEvent);
    }
    updateEmptyState();
    handleScrollRequest();
    handleGroupEvent();
}

KIMUIKitConversation::~KIMUIKitConversation() {
    closeMenu();
}

QPoint KIMUIKitConversation::menuPosition(const QPoint& global, const QSize& screen) {
    QPoint anchor = global;
    if (anchor.x() + kMenuWidth > screen.width()) anchor.setX(screen.width() - 150);
    if (anchor.y() + kMenuHeight > screen.height()) anchor.setY(screen.height() - 210);
    return anchor;
}

QWidget* KIMUIKitConversation::emptyView() const {
    return m_stack->currentWidget() == m_listPage ? nullptr : m_emptyView.data();
}

void KIMUIKitConversation::kuiBuild(const KUIKitBuildValue& value) {
    m_theme = value.theme;
    m_delegate->invalidateAll();
    QPalette palette = m_view->palette();
    palette.setColor(QPalette::Base, m_theme.wideBackgroundColor.value_or(QColor(Qt::white)));
    m_view->setPalette(palette);
    if (m_refreshHeaderSpec && m_theme.primaryColor &&
        m_refreshHeaderSpec->primaryColor() != *m_theme.primaryColor) {
        // The pull header takes the theme's primary colour.
        auto* layout = static_cast<QVBoxLayout*>(m_listPage->layout());
        m_refreshHeaderSpec = std::make_unique<CustomizeBallPulseHeader>(*m_theme.primaryColor);
        auto* header = m_refreshHeaderSpec->contentBuilder(
            RefreshIndicatorState::Idle, 0, CustomizeBallPulseHeader::kTriggerDistance, 0, false,
            m_listPage);
        header->setFixedHeight(qRound(m_pullExtent));
        // The layout hands back the old header's item, which is ours to free.
        delete layout->replaceWidget(m_refreshHeader, header);
        delete m_refreshHeader;
        m_refreshHeader = header;
    }
    m_view->viewport()->update();
}

// ---- rows

KIMUIKitConversationItem::Params KIMUIKitConversation::itemParams(const ChatConversation& c) const {
    KIMUIKitConversationItem::Params p;
    p.faceUrl = c.faceUrl;
    p.nickName = c.showName;
    p.lastMsg = c.lastMessage;
    p.unreadCount = c.unreadCount;
    p.groupAtInfoList = c.groupAtInfoList;
    p.draftText = c.draftText;
    p.draftTimestamp = c.draftTimestamp;
    p.isDisturb = c.groupType.value_or(QString()) != QStringLiteral("Meeting") && c.recvOpt != 0;
    p.lastMessageBuilder = m_options.lastMessageBuilder;
    if (m_options.isShowOnlineStatus && c.userID && !c.userID->isEmpty()) {
        UserStatus status;
        status.userID = *c.userID;
        if (m_friendship) {
            for (const UserStatus& s : m_friendship->userStatusList()) {
                if (s.userID == *c.userID) {
                    status = s;
                    break;
                }
            }
        }
        p.onlineStatus = status;
    }
    p.convType = c.type;
    const auto& selected = m_model ? m_model->selectedConversation() : std::nullopt;
    p.isSelected = selected && selected->conversationID == c.conversationID;
    p.groupID = c.groupID;
    p.vipInfoLoader = m_options.vipInfoLoader;
    return p;
}

QColor KIMUIKitConversation::surfaceColor(const ChatConversation& c) const {
    const auto& selected = m_model ? m_model->selectedConversation() : std::nullopt;
    if (m_desktop && selected && selected->conversationID == c.conversationID) {
        return m_theme.conversationItemChooseBgColor.value_or(QColor(KUIColors::kChosenBackground));
    }
    if (c.isPinned)
        return m_theme.conversationItemPinedBgColor.value_or(QColor(KUIColors::kWeakBackground));
    return m_theme.conversationItemBgColor.value_or(QColor(0xFFF5F5F5));
}

std::optional<QVariantMap> KIMUIKitConversation::vipInfo(
    const std::optional<QString>& groupID) const {
    if (!groupID || groupID->isEmpty()) return std::nullopt;
    const auto it = m_vipInfo.constFind(*groupID);
    if (it != m_vipInfo.constEnd()) return *it;
    m_vipInfo.insert(*groupID, std::nullopt);
    if (!m_options.vipInfoLoader) return std::nullopt;
    ++m_vipLookups;
    auto* self = const_cast<KIMUIKitConversation*>(this);
    const QString id = *groupID;
    QCoro::connect(loadVip(m_options.vipInfoLoader, id), self,
                   [self, id](std::optional<QVariantMap> info) { self->onVipLoaded(id, info); });
    // A loader that answers at once has stored its map already.
    return m_vipInfo.value(id);
}

void KIMUIKitConversation::refreshRow(const QString& conversationID) {
    m_delegate->invalidate(conversationID);
    m_view->viewport()->update();
}

void KIMUIKitConversation::onVipLoaded(const QString& groupID, std::optional<QVariantMap> info) {
    m_vipInfo.insert(groupID, std::move(info));
    m_delegate->invalidateAll();
    m_view->viewport()->update();
}

// ---- model notifications

void KIMUIKitConversation::onModelChanged() {
    updateEmptyState();
    handleScrollRequest();
    handleGroupEvent();
    if (m_refreshing && m_model && !m_model->isLoadingPage()) finishRefresh();
    // A row whose conversation changed is repainted through its own dataChanged (a message
    // arriving changes one row, twice with its unread count); every row at once only when the
    // chosen conversation, whose colour they all depend on, is another.
    const auto& selected = m_model ? m_model->selectedConversation() : std::nullopt;
    const QString selectedID = selected ? selected->conversationID : QString();
    if (!m_paintedSelection || *m_paintedSelection != selectedID) {
        m_paintedSelection = selectedID;
        m_view->viewport()->update();
    }
}

void KIMUIKitConversation::updateEmptyState() {
    const bool empty = m_listModel->rowCount() == 0;
    if (!empty) {
        if (m_stack->currentWidget() != m_listPage) m_stack->setCurrentWidget(m_listPage);
        return;
    }
    if (!m_emptyView) {
        QWidget* view = m_options.emptyBuilder ? m_options.emptyBuilder() : nullptr;
        if (!view) view = new QWidget;
        view->setParent(this);
        m_emptyView = view;
        m_stack->addWidget(view);
    }
    m_stack->setCurrentWidget(m_emptyView);
}

void KIMUIKitConversation::handleScrollRequest() {
    if (!m_model) return;
    const std::optional<ChatConversation>& request = m_model->scrollToConversation();
    if (!request) return;
    if (!request->conversationID.isEmpty()) {
        const int row = m_listModel->rowOfConversation(request->conversationID);
        if (row >= 0) {
            m_view->scrollTo(m_listModel->index(row), QAbstractItemView::PositionAtTop);
        }
    }
    m_model->clearScrollToConversation();
}

void KIMUIKitConversation::handleGroupEvent() {
    if (!m_groupEvents) return;
    const std::optional<NeedUpdate> event = m_groupEvents->needUpdate();
    if (!event) return;
    m_groupEvents->clearNeedUpdate();
    const QString* name = std::get_if<QString>(&event->data);
    const QString groupName = name ? *name : KUIGroupListenerModel::kFallbackGroupName;
    KIMCallback notice;
    notice.type = KIMCallbackType::INFO;
    if (event->updateType == UpdateType::groupDismissed) {
        notice.infoText = groupName + kDismissedSuffix;
    } else if (event->updateType == UpdateType::kickedFromGroup) {
        notice.infoText = kKickedPrefix + groupName;
    } else {
        return;
    }
    onKIMCallback(notice);
}

void KIMUIKitConversation::requestNextPage() {
    if (m_pageRequestQueued) return;
    m_pageRequestQueued = true;
    // Not from inside a paint: the page may change the rows.
    QTimer::singleShot(0, this, [this]() {
        m_pageRequestQueued = false;
        if (!m_model || !m_model->haveMoreData() || m_listModel->rowCount() == 0) return;
        if (m_controller) m_controller->loadData();
    });
}

void KIMUIKitConversation::reapplyCollector() {
    m_listModel->rebuild();
    updateEmptyState();
    m_view->viewport()->update();
}

// ---- taps and the menu

void KIMUIKitConversation::tapConversation(const ChatConversation& conversation) {
    if (m_options.onTapItem) m_options.onTapItem(conversation);
    if (m_controller && m_controller->model()) {
        m_controller->setSelectedConversation(conversation);
    } else if (m_model) {
        m_model->setSelectedConversation(conversation);
    }
}

void KIMUIKitConversation::secondaryTapConversation(const ChatConversation& conversation,
                                                    const QPoint& global) {
    tapConversation(conversation);
    // The context ends the wait when the list goes away: then no menu opens.
    Clock::singleShot(kMenuDelayMs, this,
                      [this, conversation, global]() { openMenu(conversation, global); });
}

void KIMUIKitConversation::openMenu(const ChatConversation& conversation, const QPoint& global) {
    closeMenu();
    if (!m_options.secondaryMenuBuilder) return;
    const QSize screenSize = screen() ? screen()->geometry().size() : QSize(1920, 1080);
    const QPoint anchor = menuPosition(global, screenSize);
    QPointer<KIMUIKitConversation> self(this);
    const auto build = [this, &conversation, self]() -> QWidget* {
        return m_options.secondaryMenuBuilder(conversation, [self]() {
            if (self) self->closeMenu();
        });
    };
    // Built before its layer goes up: a build that throws leaves no empty layer behind.
    QWidget* content = KUIKitScreenBuild::buildOptional(build);
    if (!content) content = new QWidget;
    auto* layer = new KIMUIKitConversationMenuLayer;
    KUIKitOverlayEntry* entry = KUIKitOverlayEntry::insert(this, layer);
    if (!entry) {
        delete layer;
        delete content;
        return;
    }
    m_menuEntry = entry;
    connect(layer, &KIMUIKitConversationMenuLayer::outsideTapped, this,
            &KIMUIKitConversation::closeMenu);
    content->setObjectName(content->objectName().isEmpty() ? QStringLiteral("conversationMenu")
                                                           : content->objectName());
    layer->setMenu(content, window()->mapFromGlobal(anchor));
    m_menuContent = content;
}

void KIMUIKitConversation::closeMenu() {
    if (m_menuEntry) m_menuEntry->remove();
    m_menuEntry = nullptr;
    m_menuContent = nullptr;
}

QWidget* KIMUIKitConversation::menu() const {
    return m_menuEntry && !m_menuEntry->isRemoved() ? m_menuContent.data() : nullptr;
}

// ---- swipe actions (phones)

qreal KIMUIKitConversation::swipeExtentRatio(int actionCount) {
    if (actionCount <= 2) return 0.5;
    if (actionCount == 3) return 0.77;
    return 1.0;
}

int KIMUIKitConversation::swipeOffset(const QString& conversationID) const {
    return !m_desktop && conversationID == m_swipedID ? m_swipeOffset : 0;
}

void KIMUIKitConversation::buildSwipePane(const ChatConversation& conversation, int rowWidth) {
    if (m_swipePane) m_swipePane->deleteLater();
    const QList<ConversationItemSlidePanel> actions =
        m_options.itemSlidableBuilder ? m_options.itemSlidableBuilder(conversation)
                                      : QList<ConversationItemSlidePanel>{};
    auto* pane = new QWidget(m_view->viewport());
    pane->setObjectName(QStringLiteral("conversationSwipePane"));
    auto* layout = new QHBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const ConversationItemSlidePanel& action : actions) {
        auto* button = new QPushButton(action.label, pane);
        button->setObjectName(QStringLiteral("conversationSwipeAction"));
        button->setFlat(true);
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; "
                                             "border: none; border-radius: 0; }")
                                  .arg(action.backgroundColor.name(QColor::HexArgb)));
        const std::function<void()> onPressed = action.onPressed;
        connect(button, &QPushButton::clicked, this, [this, onPressed]() {
            closeSwipe();
            if (onPressed) onPressed();
        });
        layout->addWidget(button, 1);
    }
    pane->setProperty("fullWidth", qRound(rowWidth * swipeExtentRatio(actions.size())));
    m_swipePane = pane;
}

void KIMUIKitConversation::placeSwipePane() {
    if (!m_swipePane) return;
    const int row = m_listModel->rowOfConversation(m_swipedID);
    if (row < 0 || m_swipeOffset <= 0) {
        m_swipePane->hide();
        return;
    }
    const QRect rect = m_view->visualRect(m_listModel->index(row));
    m_swipePane->setGeometry(rect.right() + 1 - m_swipeOffset, rect.top(), m_swipeOffset,
                             rect.height());
    m_swipePane->show();
    m_swipePane->raise();
}

void KIMUIKitConversation::openSwipe(const QString& conversationID) {
    const int row = m_listModel->rowOfConversation(conversationID);
    if (m_desktop || row < 0) return;
    if (m_swipedID != conversationID || !m_swipePane) {
        m_swipedID = conversationID;
        buildSwipePane(m_listModel->conversationAt(row), m_view->viewport()->width());
    }
    m_swipeOffset = m_swipePane->property("fullWidth").toInt();
    placeSwipePane();
    m_view->viewport()->update();
}

void KIMUIKitConversation::closeSwipe() {
    m_swipedID.clear();
    m_swipeOffset = 0;
    if (m_swipePane) {
        m_swipePane->hide();
        m_swipePane->deleteLater();
    }
    m_view->viewport()->update();
}

// ---- pull-to-refresh (phones)

void KIMUIKitConversation::setPullExtent(qreal extent) {
    m_pullExtent = std::clamp<qreal>(extent, 0, kMaxPull);
    if (!m_refreshHeader) return;
    m_refreshHeader->setFixedHeight(qRound(m_pullExtent));
    const RefreshIndicatorState state = m_refreshing ? RefreshIndicatorState::Refreshing
                                        : m_pullExtent >= CustomizeBallPulseHeader::kTriggerDistance
                                            ? RefreshIndicatorState::Armed
                                        : m_pullExtent > 0 ? RefreshIndicatorState::Pulling
                                                           : RefreshIndicatorState::Idle;
    // The header is as tall as the extent it is told, so it follows the pull.
    m_refreshHeaderSpec->linkNotifier()->set(state, m_pullExtent, false);
}

void KIMUIKitConversation::pullToRefresh(qreal distance) {
    if (m_desktop) return;
    setPullExtent(distance);
    if (m_pullExtent < CustomizeBallPulseHeader::kTriggerDistance) {
        setPullExtent(0);
        return;
    }
    m_refreshing = true;
    setPullExtent(CustomizeBallPulseHeader::kExtent);
    if (m_model) {
        m_model->refresh();
    } else {
        finishRefresh();
    }
}

void KIMUIKitConversation::finishRefresh() {
    m_refreshing = false;
    setPullExtent(0);
    if (m_refreshHeaderSpec) {
        m_refreshHeaderSpec->linkNotifier()->set(RefreshIndicatorState::Done, 0, false);
    }
}

// ---- pointer

bool KIMUIKitConversation::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view->viewport() && handleViewportMouse(event)) return true;
    return KIMUIKitState::eventFilter(watched, event);
}

bool KIMUIKitConversation::handleViewportMouse(QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease) {
        if (type == QEvent::Resize || type == QEvent::LayoutRequest) placeSwipePane();
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint pos = mouse->position().toPoint();
    const QModelIndex index = m_view->indexAt(pos);

    if (type == QEvent::MouseButtonPress) {
        m_pressPos = pos;
        m_pressID = index.isValid() ? m_listModel->conversationIDAt(index.row()) : QString();
        m_dragging = false;
        m_pulling = false;
        if (mouse->button() == Qt::RightButton) {
            if (index.isValid()) {
                secondaryTapConversation(m_listModel->conversationAt(index.row()),
                                         mouse->globalPosition().toPoint());
            }
            return true;
        }
        // A tap while a row's actions show closes them and does nothing else.
        if (!m_swipedID.isEmpty()) {
            closeSwipe();
            m_pressID.clear();
            return true;
        }
        return false;
    }

    if (type == QEvent::MouseMove) {
        if (!(mouse->buttons() & Qt::LeftButton) || m_desktop || m_pressID.isEmpty()) return false;
        const QPoint delta = pos - m_pressPos;
        if (!m_dragging && !m_pulling) {
            if (delta.x() < -kDragThresholdConversation &&
                std::abs(delta.x()) > std::abs(delta.y())) {
                m_dragging = true;
                m_swipedID = m_pressID;
                const int row = m_listModel->rowOfConversation(m_pressID);
                if (row >= 0) {
                    buildSwipePane(m_listModel->conversationAt(row), m_view->viewport()->width());
                }
            } else if (delta.y() > kDragThresholdConversation &&
                       m_view->verticalScrollBar()->value() == 0) {
                m_pulling = true;
            }
        }
        if (m_dragging && m_swipePane) {
            const int full = m_swipePane->property("fullWidth").toInt();
            m_swipeOffset = std::clamp(-delta.x(), 0, full);
            placeSwipePane();
            m_view->viewport()->update();
            return true;
        }
        if (m_pulling) {
            setPullExtent(delta.y());
            return true;
        }
        return false;
    }

    // Release.
    if (mouse->button() != Qt::LeftButton) return false;
    if (m_dragging) {
        m_dragging = false;
        const int full = m_swipePane ? m_swipePane->property("fullWidth").toInt() : 0;
        if (full > 0 && m_swipeOffset * 2 >= full) {
            openSwipe(m_swipedID);
        } else {
            closeSwipe();
        }
        return true;
    }
    if (m_pulling) {
        m_pulling = false;
        pullToRefresh(m_pullExtent);
        return true;
    }
    if (!m_pressID.isEmpty() && index.isValid() &&
        m_listModel->conversationIDAt(index.row()) == m_pressID) {
        tapConversation(m_listModel->conversationAt(index.row()));
    }
    m_pressID.clear();
    return false;
}
