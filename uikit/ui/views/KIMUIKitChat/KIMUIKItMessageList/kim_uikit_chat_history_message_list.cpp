#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_history_message_list.h"

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_self_info_view_model.h"
#include "business_logic/kui_theme_view_model.h"
#include "clock.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/service_locator.h"
#include "part_timer.h"
#include "ui/utils/kui_kit_screen_build.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/utils/message_utils.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/KIMUIKitTongue/kim_uikit_chat_history_message_list_tongue_container.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_message_hover_bar.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_phone_message_menu.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"
#include "ui/views/KIMUIKitChat/kim_uikit_input_text_field_controller.h"
#include "ui/widgets/keepalive_wrapper.h"
#include "ui/widgets/kui_scroll_bar.h"
#include "ui/widgets/list_avatar_painter.h"
#include "ui/widgets/merger_message_screen_element.h"
#include "ui/widgets/staggered_dots_wave.h"

#include <QApplication>
#include <QBackingStore>
#include <QBasicTimer>
#include <QGraphicsDropShadowEffect>
#include <QInputMethod>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVarLengthArray>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

using Item = KIMUIKitHistoryMessageListItem;

namespace {

constexpr int kLayoutMargin = 120;  // rows laid out beyond the visible area
constexpr int kMaxCachedGeometries = 400;
constexpr int kScrollIdleMs = 150;
// A row's antialiased edges may reach this far above it: a row just below a repainted area is
// painted with it. Below, every row ends in padding of its own.
constexpr int kPaintSpill = 4;

// Whether every whole pixel of the list is a whole number of device pixels.
bool wholePixelRatio(qreal dpr) {
    const int ratio = qRound(dpr);
    return ratio >= 1 && qFuzzyCompare(dpr, qreal(ratio));
}

// An ordinary row as a widget, for the application's row wrapper: it paints what the list
// would paint there and lets the pointer through to the list, which keeps the row's gestures.
class PaintedRowHost : public QWidget {
public:
    PaintedRowHost(std::function<void(QPainter*)> paintRow, QWidget* parent)
        : QWidget(parent), m_paintRow(std::move(paintRow)) {
        setObjectName(QStringLiteral("paintedRowHost"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        m_paintRow(&painter);
    }

private:
    std::function<void(QPainter*)> m_paintRow;
};

}  // namespace

KIMUIKitHistoryMessageList::KIMUIKitHistoryMessageList(KIMUIKitHistoryMessageListModel* model,
                                                       KIMUIKitHistoryMessageListParams params,
                                                       QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_params(std::move(params)),
      m_scrollIdle(new ClockTimer(this)),
      m_scrollBar(new KUIScrollBar(Qt::Vertical, this)),
      m_glide(new QVariantAnimation(this)),
      m_hoverBar(new KIMUIKitMessageHoverBar(this)),
      m_avatars(new ListAvatarPainter(this)),
      m_blinkTimer(new ClockTimer(this)),
      m_entryTimer(new ClockTimer(this)),
      m_longPress(new ClockTimer(this)) {
    setObjectName(QStringLiteral("historyMessageList"));
    setMouseTracking(true);
    m_scrollIdle->setSingleShot(true);
    m_scrollIdle->setInterval(kScrollIdleMs);
    connect(m_scrollIdle, &ClockTimer::timeout, this, [this]() { setScrolling(false); });
    connect(m_avatars, &ListAvatarPainter::pictureArrived, this, [this]() {
        m_avatarCache.clear();
        ++m_avatarGeneration;
        update();
    });
    m_hoverBar->installEventFilter(this);

    connect(m_scrollBar, &QScrollBar::actionTriggered, this, [this](int) {
        if (m_updatingScrollBar) return;
        const double top = m_scrollBar->maximum();
        setOffsetFromBottom(top - m_scrollBar->sliderPosition());
    });
    connect(m_glide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setOffsetFromBottom(value.toDouble()); });

    m_longPress->setInterval(kLongPressMs);
    m_longPress->setSingleShot(true);
    connect(m_longPress, &ClockTimer::timeout, this, [this]() { onLongPress(); });
    m_blinkTimer->setInterval(kBlinkTickMs);
    connect(m_blinkTimer, &ClockTimer::timeout, this, [this]() {
        m_blinkOn = m_blinkCounter % 2 == 1;
        if (m_blinkCounter <= 0) {
            m_blinkOn = false;
            m_blinkTimer->stop();
            m_blinkMsgID.clear();
        }
        --m_blinkCounter;
        update();
    });

    m_entryTimer->setInterval(kEntryTickMs);
    connect(m_entryTimer, &ClockTimer::timeout, this, [this]() { onEntryTick(); });
    // Rows of the opening pages show without the arrival animation.
    Clock::singleShot(kInitialPeriodMs, this, [this]() { m_initialPeriod = false; });

    KUIChatGlobalModel* global = model ? model->globalModel() : nullptr;
    KUIChatSeparateViewModel* vm = model ? model->chatModel() : nullptr;
    KIMUIKitHistoryMessageListTongueContainer::Hooks hooks;
    hooks.onScrollToIndexBySeq = [this](const QString& seq) {
        if (m_model) m_model->scrollToIndexBySeq(seq);
    };
    hooks.animateToBottom = [this](int ms) { animateToBottom(ms); };
    hooks.windowHeight = [this]() { return window() ? window()->height() : height(); };
    m_tongue = new KIMUIKitHistoryMessageListTongueContainer(global, vm, m_params.groupAtInfoList,
                                                             m_params.conversation, hooks, this);

    KUITheme theme = KUITheme::defaultTheme();
    if (auto* themeModel = serviceLocator.get<KUIThemeViewModel>()) theme = themeModel->theme();
    m_loadingDots = new StaggeredDotsWave(28, theme.weakTextColor.value_or(QColor(Qt::gray)), this);
    m_loadingDots->setObjectName(QStringLiteral("historyLoadingDots"));
    m_loadingDots->hide();

    if (m_model) {
        m_model->setConversation(m_params.conversation);
        connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex&, int first, int) { onRowsAboutToBeInserted(first); });
        connect(m_model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) { onRowsInserted(first, last); });
        connect(m_model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) { onRowsRemoved(first, last); });
        connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this]() {
            // A list stored anew at the newest end (a first page coming in during a stream)
            // keeps the view there; only the user's own scroll leaves it.
            m_wasAtBottom = listReachesNewest() && offsetFromBottom() < 1 && !m_isScrolling;
        });
        connect(m_model, &QAbstractItemModel::modelReset, this, [this]() { onModelReset(); });
        connect(m_model, &QAbstractItemModel::dataChanged, this, [this]() {
            m_positionsValid = false;
            update();
        });
        connect(m_model, &KIMUIKitHistoryMessageListModel::scrollRequested, this,
                [this](int row, ScrollType type) { scrollToRow(row, type); });
        connect(m_model, &KIMUIKitHistoryMessageListModel::glideToBottomRequested, this, [this]() {
            if (!m_isScrolling) animateToBottom(300);
        });
        connect(m_model, &KIMUIKitHistoryMessageListModel::loadingPlaceChanged, this, [this]() {
            m_loadingDots->setVisible(m_model->loadingPlace() == LoadingPlace::top);
        });
        connect(m_model, &KIMUIKitHistoryMessageListModel::kimCallback, this,
                [](const KIMCallback& notice) {
                    if (auto* core = serviceLocator.get<CoreServicesImpl>())
                        core->callOnCallback(notice);
                });
    }
    if (vm) {
        connect(vm, &KUIChatSeparateViewModel::changed, this, [this]() {
            KUIChatSeparateViewModel* chat = m_model ? m_model->chatModel() : nullptr;
            if (!chat) return;
            if (!chat->jumpMsgID().isEmpty() && chat->jumpMsgID() != m_blinkMsgID)
                startBlink(chat->jumpMsgID());
            // The application's rows are told whether they are the jump's target.
            if (hasRowBuilders() && chat->jumpMsgID() != m_rowJumpMsgID) {
                m_rowJumpMsgID = chat->jumpMsgID();
                if (m_syncingRows) {
                    m_rowsDirty = true;
                } else {
                    positionsChanged();
                }
            }
            // The chat's kind and mode are known only once it has started.
            if (chat->isMultiSelect() != m_env.isMultiSelect ||
                (chat->conversationType() == ConvType::group) != m_env.isGroupChat)
                updateEnvironment();
            update();
        });
    }
    if (auto* themeModel = serviceLocator.get<KUIThemeViewModel>()) {
        connect(themeModel, &KUIThemeViewModel::changed, this, [this]() {
            updateEnvironment();
            update();
        });
    }
    // Every row is measured and drawn again at the new text scale, the application's rows too.
    connect(&KUITextScale::instance(), &KUITextScale::changed, this, [this]() {
        m_wholeHeights.clear();
        updateEnvironment();
        positionsChanged();
        update();
    });
    updateEnvironment();
    rebuildHeights();
    if (m_model && m_model->rowCount() > 0) m_anchorKey = m_model->keyAt(0);
    if (m_params.initFindingMsg && m_model) m_model->initFinding(*m_params.initFindingMsg);
}

KIMUIKitHistoryMessageList::~KIMUIKitHistoryMessageList() {
    closeMenu();
    // Row widgets may call back into the list while they go: they go first, out of the hash.
    const QHash<QString, RowWidget> rowWidgets = std::exchange(m_rowWidgets, {});
    for (const RowWidget& rowWidget : rowWidgets) delete rowWidget.keeper.data();
    // Live widgets are children: they go with the view.
}

void KIMUIKitHistoryMessageList::setParams(KIMUIKitHistoryMessageListParams params) {
    const MessageItemBuilder& before = m_params.messageItemBuilder;
    const MessageItemBuilder& after = params.messageItemBuilder;
    const bool sameKindsOfRows =
        static_cast<bool>(before.wholeItemBuilder) == static_cast<bool>(after.wholeItemBuilder) &&
        static_cast<bool>(before.rowWrapperBuilder) == static_cast<bool>(after.rowWrapperBuilder);
    m_params = std::move(params);
    // The builders may make other rows now (the screen hands them over on every refresh): the
    // rows they made are made again, as when they scroll out of view and back, and those kept
    // alive there keep their widget and its state (a loading picture, a playing voice or video).
    for (auto it = m_rowWidgets.begin(); it != m_rowWidgets.end();) {
        if (sameKindsOfRows && !KeepAliveWrapper::mayRelease(it->keeper)) {
            ++it;
            continue;
        }
        releaseRowWidget(*it);
        it = m_rowWidgets.erase(it);
    }
    if (!sameKindsOfRows) m_wholeHeights.clear();
    if (m_model) m_model->setConversation(m_params.conversation);
    updateEnvironment();
    // The rows in view get their widgets again at once, not at the next scroll.
    positionsChanged();
}

// ---- environment and cache ----------------------------------------------------------------------

void KIMUIKitHistoryMessageList::updateEnvironment() {
    KIMUIKitRowEnvironment env;
    if (auto* themeModel = serviceLocator.get<KUIThemeViewModel>()) {
        env.theme = themeModel->theme();
    } else {
        env.theme = KUITheme::defaultTheme();
    }
    env.font = font();
    env.textScale = KUITextScale::scale();
    env.isDesktop = KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop;
    KUIChatSeparateViewModel* vm = m_model ? m_model->chatModel() : nullptr;
    env.isGroupChat = vm && vm->conversationType() == ConvType::group;
    env.isMultiSelect = vm && vm->isMultiSelect();
    env.showReactions = m_params.showReactions;
    env.screenWidth = window() ? window()->width() : width();
    env.chatConfig = vm ? vm->chatConfig() : KIMUIKitChatConfig::defaultConfig();
    env.messageItemBuilder = &m_params.messageItemBuilder;
    env.model = vm;
    env.globalModel = m_model ? m_model->globalModel() : nullptr;
    env.selfInfo = serviceLocator.get<KUISelfInfoViewModel>();
    env.viewport = this;
    env.jumpToMessage = [this](const ChatMessage& message) {
        if (m_model) m_model->scrollToIndex(message);
    };
    env.jumpToMessageStart = [this](const ChatMessage& message) {
        if (m_model) m_model->scrollToIndexBegin(message);
    };
    env.rowChanged = [self = QPointer<KIMUIKitHistoryMessageList>(this)](const QString& key,
                                                                         bool relayout) {
        if (self) self->onRowContentChanged(key, relayout);
    };
    m_env = std::move(env);
    m_scrollBar->setTheme(m_env.theme, groundColour());
    ++m_envGeneration;
    m_positionsValid = false;
    updateOpaque();
}

void KIMUIKitHistoryMessageList::updateOpaque() {
    // The list fills all of itself with its ground: when that hides what lies beneath, the
    // screens under it are not painted again for every frame of the list (an arrival's
    // animation, a scroll).
    setAttribute(Qt::WA_OpaquePaintEvent, m_groundOverride.value_or(groundColour()).alpha() == 255);
}

int KIMUIKitHistoryMessageList::rowsWidth() const {
    // An overlay bar (the phone form) stands over the rows' edge and takes no width from them.
    if (!m_scrollBar->isVisible() || m_scrollBar->isOverlay()) return width();
    return width() - m_scrollBar->width();
}

const KIMUIKitRowEnvironment& KIMUIKitHistoryMessageList::environment() {
    return m_env;
}

KIMUIKitHistoryMessageList::CachedRow& KIMUIKitHistoryMessageList::cachedRow(int row) {
    return cachedRow(row, m_model->keyAt(row));
}

KIMUIKitHistoryMessageList::CachedRow& KIMUIKitHistoryMessageList::cachedRow(int row,
                                                                             const QString& key) {
    const int width = rowsWidth();
    if (width != m_envWidth) {
        m_envWidth = width;
        ++m_envGeneration;
    }
    if (!m_model->shownList().isSameBuild(m_hashedList)) {
        m_hashedList = m_model->shownList();
        ++m_hashedGeneration;
    }
    const ChatMessage& message = m_model->messageAt(row);
    CachedRow& cached = m_cache[key];
    // A frame lays the same rows out again and again: their content is hashed once per list.
    const bool sameObject =
        cached.hashed == &message && cached.hashedGeneration == m_hashedGeneration;
    const size_t hash = sameObject ? cached.hash : Item::contentHash(message);
    cached.hashed = &message;
    cached.hashedGeneration = m_hashedGeneration;
    if (!cached.geometry || cached.hash != hash || cached.envGeneration != m_envGeneration) {
        if (cached.geometry) {
            *cached.geometry = Item::layout(message, m_env, std::max(100, width), key);
        } else {
            ++m_geometryCount;
            cached.geometry = std::make_shared<Item::Geometry>(
                Item::layout(message, m_env, std::max(100, width), key));
        }
        cached.hash = hash;
        cached.envGeneration = m_envGeneration;
        cached.height = cached.geometry->height;
        m_heights.set(row, cached.height);
        ++m_layoutCount;
        cached.laidOut = ++m_layoutSerial;
    }
    // A row the application builds whole is as tall as its widget; once it is not, its own
    // layout's height again.
    const auto whole =
        m_wholeHeights.isEmpty() ? m_wholeHeights.constEnd() : m_wholeHeights.constFind(key);
    const int height = whole != m_wholeHeights.constEnd() ? *whole : cached.geometry->height;
    if (cached.height != height) {
        cached.height = height;
        m_heights.set(row, height);
    }
    return cached;
}

void KIMUIKitHistoryMessageList::onRowContentChanged(const QString& key, bool relayout) {
    // Laid out again when next needed (the height stands until then), and a layer of the row
    // growing in is drawn again: nothing of the row shows what it showed before the request.
    const auto it = m_cache.find(key);
    if (it != m_cache.end()) {
        it->envGeneration = 0;
        ++it->changes;
    }
    m_positionsValid = false;
    update();
    // The height may change: the rows after it move. Requests come in bursts (every voice row
    // at the end of a playback) and from inside a layout or a paint: they are taken together,
    // once those are done.
    if (!relayout || m_relayoutQueued) return;
    m_relayoutQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            m_relayoutQueued = false;
            positionsChanged();
        },
        Qt::QueuedConnection);
}

int KIMUIKitHistoryMessageList::heightOf(int row) {
    // A layout pass asks for the same rows again and again (each of its rounds): one answer each,
    // taken at one moment of their animations.
    if (m_passHeights) {
        if (const std::optional<int> known = m_passHeights->find(row)) return *known;
    }
    const QString key = m_model->keyAt(row);
    CachedRow& cached = cachedRow(row, key);
    // Both animations are asked once per row ever (the sets only grow): the row's entry says so
    // without looking the key up in them again. Without the application's entry animation the
    // row is not in its set (one given later still asks it).
    if (!cached.animationsAsked) {
        if (!m_entryAsked.contains(key)) askEntryAnimation(row, key);
        if (!m_arrivalAsked.contains(key)) askArrivalAnimation(row, key);
        cached.animationsAsked = static_cast<bool>(m_params.messageItemBuilder.shouldAnimateEntry);
    }
    const int shown = shownHeight(key, cached.height);
    if (m_passHeights) m_passHeights->insert(row, shown);
    return shown;
}

// ---- entry animation ----------------------------------------------------------------------------

namespace {

double entryEaseOutQuad(double t) {
    return 1.0 - (1.0 - t) * (1.0 - t);
}

double arrivalEaseOutCubic(double t) {
    const double u = 1.0 - t;
    return 1.0 - u * u * u;
}

// Progress of an animation started at `start` (clock ms) lasting `durationMs`, after `curve`;
// nullopt once it has ended.
std::optional<double> progressOf(qint64 start, int durationMs, double (*curve)(double)) {
    const double t = static_cast<double>(Clock::instance().nowMs() - start) / durationMs;
    if (t >= 1.0) return std::nullopt;
    return curve(std::clamp(t, 0.0, 1.0));
}

}  // namespace

void KIMUIKitHistoryMessageList::askArrivalAnimation(int row, const QString& key) {
    m_arrivalAsked.insert(key);
    const ChatMessage& message = m_model->messageAt(row);
    const bool skip =
        arrivalSkippedNow() || m_initialPeriod || message.isSelf == std::optional<bool>(true);
    const QString stableId = KIMUIKitHistoryMessageListModel::stableId(message);
    if (skip || m_animatedMessageIds.contains(stableId)) return;
    const bool isSelfOrDivider = message.isSelf.value_or(true) ||
                                 message.elemType == static_cast<int>(ElemType::kTimeDivider);
    const qint64 nowSecs = Clock::instance().nowMs() / 1000;
    const bool recent =
        message.timestamp && std::abs(nowSecs - *message.timestamp) < kArrivalMaxAgeSecs;
    if (!recent && !(isSelfOrDivider && message.timestamp == std::optional<qint64>(0))) return;
    m_animatedMessageIds.insert(stableId);
    m_arrivalStart.insert(key, Clock::instance().nowMs());
    startEntryTimer();
}

bool KIMUIKitHistoryMessageList::arrivalSkippedNow() const {
    return m_isScrolling || offsetFromBottom() > kArrivalSkipOffset;
}

std::optional<double> KIMUIKitHistoryMessageList::arrivalProgress(int row) const {
    if (!m_model || row < 0 || row >= m_model->rowCount()) return std::nullopt;
    return arrivalProgressOf(m_model->keyAt(row));
}

std::optional<double> KIMUIKitHistoryMessageList::arrivalProgressOf(const QString& key) const {
    if (m_arrivalStart.isEmpty()) return std::nullopt;
    const auto it = m_arrivalStart.constFind(key);
    if (it == m_arrivalStart.constEnd() || arrivalSkippedNow()) return std::nullopt;
    return progressOf(*it, kArrivalAnimationMs, arrivalEaseOutCubic);
}

void KIMUIKitHistoryMessageList::askEntryAnimation(int row, const QString& key) {
    if (!m_params.messageItemBuilder.shouldAnimateEntry) return;
    m_entryAsked.insert(key);
    if (!m_params.messageItemBuilder.shouldAnimateEntry(m_model->messageAt(row))) return;
    m_entryStart.insert(key, Clock::instance().nowMs());
    startEntryTimer();
}

std::optional<double> KIMUIKitHistoryMessageList::entryProgress(int row) const {
    if (!m_model || row < 0 || row >= m_model->rowCount()) return std::nullopt;
    return entryProgressOf(m_model->keyAt(row));
}

std::optional<double> KIMUIKitHistoryMessageList::entryProgressOf(const QString& key) const {
    if (m_entryStart.isEmpty()) return std::nullopt;
    const auto it = m_entryStart.constFind(key);
    if (it == m_entryStart.constEnd()) return std::nullopt;
    const double t = static_cast<double>(Clock::instance().nowMs() - *it) /
                     MessageItemBuilder::kEntryAnimationMs;
    if (t >= 1.0) return std::nullopt;
    return entryEaseOutQuad(std::clamp(t, 0.0, 1.0));
}

int KIMUIKitHistoryMessageList::shownHeight(const QString& key, int fullHeight) {
    // The application's entry animation grows the row inside the kit's arrival animation: the
    // two factors multiply.
    double factor = 1.0;
    const auto entry = m_entryStart.constFind(key);
    if (entry != m_entryStart.constEnd())
        factor *= progressOf(*entry, MessageItemBuilder::kEntryAnimationMs, entryEaseOutQuad)
                      .value_or(1.0);
    const auto arrival = m_arrivalStart.constFind(key);
    if (arrival != m_arrivalStart.constEnd() && !arrivalSkippedNow())
        factor *= progressOf(*arrival, kArrivalAnimationMs, arrivalEaseOutCubic).value_or(1.0);
    if (factor >= 1.0) return fullHeight;
    return static_cast<int>(std::lround(fullHeight * factor));
}

// While the list's rows grow in it paints a frame every tick: anything else in its window that
// changes meanwhile (the conversation's row, a badge) is painted with the next frame, not in a
// paint and flush of its own. A frame that does not come within a tick lets the paint go.
class KIMUIKitHistoryMessageList::FramePacer : public QObject {
public:
    explicit FramePacer(QObject* parent) : QObject(parent) {}
    ~FramePacer() override {
        if (!m_window) return;
        m_window->removeEventFilter(this);
        // The window's painter waits for the request it sent: it comes again (not now, while
        // the list goes).
        if (m_held)
            QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest),
                                        Qt::LowEventPriority);
    }

    void start(QWidget* window) {
        if (m_window == window) return;
        stop();
        m_window = window;
        if (m_window) m_window->installEventFilter(this);
    }
    void stop() {
        if (m_window) m_window->removeEventFilter(this);
        paintHeld();
        m_window = nullptr;
    }
    // The list's frame: what is held is painted with it.
    void frame() {
        if (!m_window) return;
        m_held = true;
        paintHeld();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_window || event->type() != QEvent::UpdateRequest || m_passing)
            return false;
        m_held = true;
        if (!m_fallback.isActive()) m_fallback.start(kEntryTickMs, Qt::PreciseTimer, this);
        return true;
    }
    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() == m_fallback.timerId()) paintHeld();
    }

private:
    void paintHeld() {
        m_fallback.stop();
        if (!m_held || !m_window) return;
        m_held = false;
        const QScopedValueRollback passing(m_passing, true);
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(m_window, &request);
    }

    QPointer<QWidget> m_window;
    QBasicTimer m_fallback;
    bool m_held = false;
    bool m_passing = false;
};

void KIMUIKitHistoryMessageList::startEntryTimer() {
    if (!m_entryTimer->isActive()) m_entryTimer->start();
    if (!m_framePacer) m_framePacer = new FramePacer(this);
    m_framePacer->start(window());
}

void KIMUIKitHistoryMessageList::frameBefore(FrameBefore& into) const {
    into.rows.clear();
    into.ended.clear();
    if (!m_positionsValid || !m_model || !testAttribute(Qt::WA_OpaquePaintEvent)) return;
    into.rows.reserve(m_visible.size());
    for (const VisibleRow& v : std::as_const(m_visible))
        into.rows.append({m_model->keyAt(v.row), v});
}

void KIMUIKitHistoryMessageList::onEntryTick() {
    // What the backing store shows now, for moving what did not change.
    FrameBefore& before = m_tickBefore;
    frameBefore(before);
    const qint64 now = Clock::instance().nowMs();
    const auto dropEnded = [now, &before](QHash<QString, qint64>& starts, int durationMs) {
        for (auto it = starts.begin(); it != starts.end();) {
            if (now - *it >= durationMs) {
                before.ended.append(it.key());
                it = starts.erase(it);
            } else {
                ++it;
            }
        }
    };
    dropEnded(m_entryStart, MessageItemBuilder::kEntryAnimationMs);
    dropEnded(m_arrivalStart, kArrivalAnimationMs);
    // A row that has just grown in full is drawn from its layer once more, at full height and
    // opacity, then as any row.
    for (auto it = m_rowLayers.begin(); it != m_rowLayers.end();) {
        if (m_entryStart.contains(it.key()) || m_arrivalStart.contains(it.key()) ||
            before.ended.contains(it.key())) {
            ++it;
        } else {
            it = m_rowLayers.erase(it);
        }
    }
    const bool last = m_entryStart.isEmpty() && m_arrivalStart.isEmpty() && m_rowLayers.isEmpty();
    if (last) m_entryTimer->stop();
    positionsChanged(false);
    repaintFrame(before);
    if (m_framePacer) {
        m_framePacer->frame();
        if (last) m_framePacer->stop();
    }
}

void KIMUIKitHistoryMessageList::repaintFrame(const FrameBefore& before) {
    // A row growing in at the bottom pushes every row above it up by the same few pixels: those
    // pixels are moved, not painted again. Anything that does not fit that picture is painted
    // whole.
    const int h = height();
    int band = width();
    if (!m_scrollBar->isHidden()) {
        // The opaque bar beside the rows hides what lies under it; one over the rows would be
        // moved with them.
        if (m_scrollBar->isOverlay()) band = -1;
        band = std::min(band, m_scrollBar->x());
    }
    if (before.rows.isEmpty() || band <= 0 || !m_model || !testAttribute(Qt::WA_OpaquePaintEvent)) {
        update();
        return;
    }
    // The rows shown then and now go from the oldest to the newest, and rows keep their order:
    // one walk pairs each row with where it was.
    const qsizetype count = m_visible.size();
    QVarLengthArray<QString, 64> keys(count);
    QVarLengthArray<qsizetype, 64> was(count);
    for (qsizetype i = 0, next = 0; i < count; ++i) {
        keys[i] = m_model->keyAt(m_visible.at(i).row);
        was[i] = -1;
        for (qsizetype j = next; j < before.rows.size(); ++j) {
            if (before.rows.at(j).first == keys[i]) {
                was[i] = j;
                next = j + 1;
                break;
            }
        }
    }
    const QRect area(0, 0, band, h);
    // At a fractional pixel ratio a row's edge falls inside a device pixel that the rows on both
    // sides draw into: the move carries the half of such a pixel that the paint of a row beside
    // it leaves out. The moved rows' edges are painted over, all but what lies 1 px inside them.
    const bool wholeRatio = wholePixelRatio(devicePixelRatioF());
    QRegion stillInside;
    std::optional<int> dy;
    QRegion still;  // the moved rows, where they are now
    QRect moved;    // where they were and are
    QVarLengthArray<bool, 64> movedNow(count, false);
    QVarLengthArray<bool, 64> movedThen(before.rows.size(), false);
    for (qsizetype i = 0; i < count; ++i) {
        const VisibleRow& v = m_visible.at(i);
        const QString& key = keys[i];
        if (was[i] < 0) continue;
        const VisibleRow& old = before.rows.at(was[i]).second;
        if (old.height != v.height || m_entryStart.contains(key) || m_arrivalStart.contains(key) ||
            before.ended.contains(key))
            continue;
        const int shift = v.top - old.top;
        if (dy && *dy != shift) {
            update();
            return;
        }
        dy = shift;
        const QRect now = QRect(0, v.top, band, v.height) & area;
        const QRect then = QRect(0, old.top, band, old.height) & area;
        // Only what was on screen can be moved; the rest of the row is painted.
        still += now & then.translated(0, shift);
        if (!wholeRatio) stillInside += (now & then.translated(0, shift)).adjusted(0, 1, -1, -1);
        moved |= now | then;
        movedNow[i] = true;
        movedThen[was[i]] = true;
    }
    // What is painted: the other rows where they are drawn now and where they were drawn (a row
    // from its layer only over its painted part), and where no row is now.
    // The rows go down the view in order: the gaps between them are walked, not cut out of the
    // area row by row.
    QRegion changed;
    int covered = 0;
    for (const VisibleRow& v : std::as_const(m_visible)) {
        if (v.height <= 0) continue;
        if (v.top > covered) changed += QRect(0, covered, band, v.top - covered) & area;
        covered = std::max(covered, v.top + v.height);
    }
    if (covered < h) changed += QRect(0, covered, band, h - covered);
    const auto drawn = [&](const VisibleRow& v, QRect fromLayer) {
        return fromLayer.isNull() ? QRect(0, v.top, band, v.height) & area : fromLayer & area;
    };
    for (qsizetype i = 0; i < count; ++i) {
        if (!movedNow[i]) changed += drawn(m_visible.at(i), layerRect(keys[i], m_visible.at(i)));
    }
    for (qsizetype j = 0; j < before.rows.size(); ++j) {
        if (movedThen[j]) continue;
        const auto& [key, v] = before.rows.at(j);
        const auto layer = m_rowLayers.constFind(key);
        const QRect then = drawn(v, layer != m_rowLayers.constEnd() ? layer->shown : QRect());
        changed += then;
        // What lay in the moved band moved with it.
        if (dy && moved.intersects(then)) changed += then.translated(0, *dy) & area;
    }
    if (dy && *dy != 0 && !moved.isEmpty()) {
        // Widgets over the rows (a picture, the jump bubble, the hover bar) are not moved with
        // them: their pixels would be.
        for (QObject* child : children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (widget && widget != m_scrollBar && widget->isVisible() &&
                widget->geometry().intersects(moved)) {
                update();
                return;
            }
        }
        scroll(0, *dy, moved);
    }
    if (!wholeRatio) {
        update((changed + still) - stillInside);
        return;
    }
    update(changed - still);
}

QRect KIMUIKitHistoryMessageList::layerRect(const QString& key, const VisibleRow& v) const {
    const auto layer = m_rowLayers.constFind(key);
    if (layer == m_rowLayers.constEnd() || layer->image.isNull()) return {};
    const QRect image(layer->offset + QPoint(0, v.top),
                      (QSizeF(layer->image.size()) / layer->dpr).toSize());
    return image & QRect(0, v.top, width(), v.height);
}

const Item::Geometry& KIMUIKitHistoryMessageList::geometryOf(int row) {
    return *cachedRow(row).geometry;
}

void KIMUIKitHistoryMessageList::invalidateLayouts() {
    m_cache.clear();
    m_geometryCount = 0;
    rebuildHeights();
    m_positionsValid = false;
}

int KIMUIKitHistoryMessageList::cachedGeometryCount() const {
    return m_geometryCount;
}

void KIMUIKitHistoryMessageList::evictFarGeometries() {
    // Counted, not searched for: the cache holds a height for every row seen, and a step must
    // not walk them all.
    if (m_geometryCount <= kMaxCachedGeometries || !m_model) return;
    QSet<QString> keep;
    for (const VisibleRow& v : m_visible) keep.insert(m_model->keyAt(v.row));
    // Far rows keep their height only (the scroll extents need it); the layout is made again
    // when they come back. Once in a few hundred new layouts.
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->geometry && !keep.contains(it.key())) {
            it->geometry.reset();
            it->envGeneration = 0;
            --m_geometryCount;
        }
    }
}

int KIMUIKitHistoryMessageList::knownHeight(int row) const {
    const auto it = m_cache.constFind(m_model->keyAt(row));
    return it != m_cache.constEnd() && it->height > 0 ? it->height : kEstimatedRowHeight;
}

void KIMUIKitHistoryMessageList::rebuildHeights() {
    const int n = m_model ? m_model->rowCount() : 0;
    m_heights.reset(n, kEstimatedRowHeight);
    for (int r = 0; r < n; ++r) {
        const int h = knownHeight(r);
        if (h != kEstimatedRowHeight) m_heights.set(r, h);
    }
}

// ---- position -----------------------------------------------------------------------------------

void KIMUIKitHistoryMessageList::normaliseAnchor(int& a) {
    const int n = m_model->rowCount();
    // The anchor is the row across the viewport's bottom edge.
    while (m_anchorGap > 0 && a > 0) {
        --a;
        m_anchorGap -= heightOf(a);
    }
    // A row entirely below the bottom edge is no anchor; a row still growing in from zero
    // height at the edge is (the rows above move up as it grows).
    for (int h = heightOf(a); a < n - 1 && (m_anchorGap + h < 0 || (m_anchorGap + h == 0 && h > 0));
         h = heightOf(a)) {
        m_anchorGap += h;
        ++a;
    }
    m_anchorKey = m_model->keyAt(a);
}

void KIMUIKitHistoryMessageList::layoutPass() {
    const part_timer::Scope timed(part_timer::Part::layout);
    PassHeights heights;
    const QScopedValueRollback passHeights(m_passHeights, &heights);
    m_visible.clear();
    if (!m_model || m_model->rowCount() == 0) {
        m_positionsValid = true;
        return;
    }
    const int n = m_model->rowCount();
    const int h = height();
    int a = m_model->rowOfKey(m_anchorKey);
    if (a < 0) {
        a = 0;
        m_anchorGap = 0;
    }
    for (int iteration = 0; iteration < 4; ++iteration) {
        normaliseAnchor(a);
        m_visible.clear();
        const int anchorBottom = static_cast<int>(std::lround(h - m_anchorGap));
        const int anchorHeight = heightOf(a);
        // The rows above, walked upwards and then turned to go downwards as the rest.
        int top = anchorBottom - anchorHeight;
        for (int r = a + 1; r < n && top > -kLayoutMargin; ++r) {
            const int rh = heightOf(r);
            top -= rh;
            m_visible.append(VisibleRow{r, top, rh});
        }
        std::reverse(m_visible.begin(), m_visible.end());
        m_visible.append(VisibleRow{a, anchorBottom - anchorHeight, anchorHeight});
        int bottom = anchorBottom;
        for (int r = a - 1; r >= 0 && bottom < h + kLayoutMargin; --r) {
            const int rh = heightOf(r);
            m_visible.append(VisibleRow{r, bottom, rh});
            bottom += rh;
        }
        // Keep the newest row's bottom at the viewport's bottom and the oldest row's top at
        // its top; a chat shorter than the view sits at the top.
        int shift = 0;
        const VisibleRow& newest = m_visible.last();
        const VisibleRow& oldest = m_visible.first();
        if (newest.row == 0 && newest.top + newest.height < h)
            shift = h - (newest.top + newest.height);
        if (oldest.row == n - 1 && oldest.top + shift > 0) shift = -oldest.top;
        if (shift == 0) break;
        m_anchorGap -= shift;
    }
    m_positionsValid = true;
}

const QList<KIMUIKitHistoryMessageList::VisibleRow>& KIMUIKitHistoryMessageList::visibleRows() {
    if (!m_positionsValid) layoutPass();
    return m_visible;
}

double KIMUIKitHistoryMessageList::offsetFromBottom() const {
    if (!m_model || m_model->rowCount() == 0) return 0;
    const int a = m_model->rowOfKey(m_anchorKey);
    if (a < 0) return 0;
    return std::max(0.0, double(m_heights.prefix(a)) - m_anchorGap);
}

void KIMUIKitHistoryMessageList::positionsChanged(bool repaint) {
    m_reachedNewest = listReachesNewest();
    m_positionsValid = false;
    layoutPass();
    const double offset = offsetFromBottom();
    if (m_model) m_model->setViewState(offset, m_isScrolling);
    // The model may have released held-back rows: lay out again.
    if (!m_positionsValid) layoutPass();
    bool atMinimum = true;
    if (!m_visible.isEmpty()) {
        const VisibleRow& newest = m_visible.last();
        atMinimum = newest.row == 0 && newest.top + newest.height <= height() + 1;
    }
    // The bubble follows the offset, not content changes at a constant offset.
    if (!m_offsetReported || std::abs(offset - m_lastReportedOffset) > 0.5) {
        m_offsetReported = true;
        m_lastReportedOffset = offset;
        m_tongue->scrollHandler(offset, atMinimum);
    }
    if (m_model && !m_visible.isEmpty()) {
        if (m_visible.first().row == m_model->rowCount() - 1 &&
            m_visible.first().top + m_visible.first().height > 0)
            m_model->onOldestRowShown();
        if (m_visible.last().row == 0 && m_visible.last().top < height())
            m_model->onNewestRowShown();
    }
    if (hasRowBuilders() || !m_rowWidgets.isEmpty()) {
        // A built row's height is known once it is built: lay out again with it (a few rounds
        // at most, as rows that grow bring others into view).
        for (int round = 0; round < 3; ++round) {
            m_rowsDirty = false;
            if (!syncRowWidgets() && !m_rowsDirty) break;
            m_positionsValid = false;
            layoutPass();
        }
    }
    reportVisibleForReceipts();
    syncLiveWidgets();
    evictFarGeometries();
    updateScrollBar();
    if (!m_hoverKey.isEmpty()) placeHoverBar(m_model ? m_model->rowOfKey(m_hoverKey) : -1);
    Q_EMIT offsetChanged(offset);
    if (repaint) update();
}

void KIMUIKitHistoryMessageList::scrollBy(double dy) {
    if (!m_model || m_model->rowCount() == 0) return;
    if (!m_positionsValid) layoutPass();
    m_anchorGap -= dy;
    positionsChanged();
}

void KIMUIKitHistoryMessageList::setOffsetFromBottom(double offset) {
    if (!m_model || m_model->rowCount() == 0) return;
    m_anchorKey = m_model->keyAt(0);
    m_anchorGap = -std::max(0.0, offset);
    positionsChanged();
}

void KIMUIKitHistoryMessageList::animateToBottom(int durationMs) {
    m_glide->stop();
    const double from = offsetFromBottom();
    if (from <= 0) {
        setOffsetFromBottom(0);
        return;
    }
    m_glide->setDuration(durationMs);
    m_glide->setEasingCurve(durationMs == 300 ? QEasingCurve::OutCubic : QEasingCurve::InOutQuad);
    m_glide->setStartValue(from);
    m_glide->setEndValue(0.0);
    m_glide->start();
}

void KIMUIKitHistoryMessageList::scrollToRow(int row, ScrollType type) {
    if (!m_model || row < 0 || row >= m_model->rowCount()) return;
    const int rh = heightOf(row);
    m_anchorKey = m_model->keyAt(row);
    const int h = height();
    m_anchorGap = type == ScrollType::toIndex ? (h - rh) / 2.0 : h - rh;
    positionsChanged();
}

void KIMUIKitHistoryMessageList::setScrolling(bool scrolling) {
    if (m_isScrolling == scrolling) return;
    m_isScrolling = scrolling;
    if (m_model) m_model->setViewState(offsetFromBottom(), m_isScrolling);
    // Rows growing in are drawn at full size while a scroll runs.
    if (!m_arrivalStart.isEmpty()) m_positionsValid = false;
    if (!m_positionsValid) positionsChanged();
}

void KIMUIKitHistoryMessageList::updateScrollBar() {
    if (!m_model) return;
    // Known heights plus an estimate for rows never laid out (kept as running sums).
    const double total = double(m_heights.total());
    const int range = std::max(0, static_cast<int>(total) - height());
    m_updatingScrollBar = true;
    m_scrollBar->setRange(0, range);
    m_scrollBar->setPageStep(height());
    m_scrollBar->setValue(range - static_cast<int>(offsetFromBottom()));
    m_scrollBar->setVisible(range > 0);
    m_updatingScrollBar = false;
}

// ---- model changes -----------------------------------------------------------------------------

void KIMUIKitHistoryMessageList::onRowsAboutToBeInserted(int first) {
    m_insertBefore.reset();
    if (first != 0) return;
    // Rows coming in at the newest end grow in (or push the others up all alike): a frame, not a
    // whole repaint.
    FrameBefore before;
    frameBefore(before);
    if (!before.rows.isEmpty()) m_insertBefore = std::move(before);
    // While the shown list did not reach the newest message, rows on top are a newer page, not
    // arrivals: they go below what the user reads (the first unread message after a jump
    // there) instead of taking the view down to the page's newest.
    m_wasAtBottom = m_reachedNewest && offsetFromBottom() < 1 && !m_isScrolling;
}

bool KIMUIKitHistoryMessageList::listReachesNewest() const {
    KUIChatGlobalModel* global = m_model ? m_model->globalModel() : nullptr;
    return !global || global->getMessageListPosition(m_model->conversationID()) !=
                          HistoryMessagePosition::notShowLatest;
}

void KIMUIKitHistoryMessageList::onRowsInserted(int first, int last) {
    // Rows come in at either end; anything else is rare and counted again.
    const int k = last - first + 1;
    if (first == 0 || first == m_heights.count()) {
        if (first == 0) {
            m_heights.insertFront(k, kEstimatedRowHeight);
        } else {
            m_heights.insertBack(k, kEstimatedRowHeight);
        }
        for (int r = first; r <= last; ++r) {
            const int h = knownHeight(r);
            if (h != kEstimatedRowHeight) m_heights.set(r, h);
        }
    } else {
        rebuildHeights();
    }
    if (m_model->rowCount() > 0 && (m_anchorKey.isEmpty() || m_model->rowOfKey(m_anchorKey) < 0)) {
        m_anchorKey = m_model->keyAt(0);
        m_anchorGap = 0;
    } else if (first == 0 && m_wasAtBottom) {
        // At the newest end new rows show at once.
        m_anchorKey = m_model->keyAt(0);
        m_anchorGap = 0;
    }
    const std::optional<FrameBefore> before = std::exchange(m_insertBefore, std::nullopt);
    if (first == 0 && before) {
        positionsChanged(false);
        repaintFrame(*before);
        return;
    }
    positionsChanged();
}

void KIMUIKitHistoryMessageList::onRowsRemoved(int first, int last) {
    const int k = last - first + 1;
    if (last == m_heights.count() - 1) {
        m_heights.removeBack(k);
    } else if (first == 0) {
        m_heights.removeFront(k);
    } else {
        rebuildHeights();
    }
    m_positionsValid = false;
}

void KIMUIKitHistoryMessageList::onModelReset() {
    // The row read stays where it is, unless the view stood at the newest end: texts the rows
    // had not shown yet may be on top now, and they show as arrivals do.
    if (m_model->rowCount() > 0 && (m_wasAtBottom || m_model->rowOfKey(m_anchorKey) < 0)) {
        m_anchorKey = m_model->keyAt(0);
        m_anchorGap = 0;
    }
    m_receiptReported.clear();
    m_receiptsDone = {};
    // Rows of the old list may be gone: take the known heights again.
    rebuildHeights();
    positionsChanged();
}

bool KIMUIKitHistoryMessageList::keepsRowAlive(const ChatMessage& message) {
    return message.elemType == static_cast<int>(ElemType::kImage) ||
           message.elemType == static_cast<int>(ElemType::kSound) ||
           message.elemType == static_cast<int>(ElemType::kVideo);
}

int KIMUIKitHistoryMessageList::liveWidgetCount() const {
    int shown = 0;
    for (const LiveWidget& live : m_liveWidgets)
        if (live.wrapper && !live.wrapper->isHidden()) ++shown;
    return shown;
}

int KIMUIKitHistoryMessageList::keptLiveWidgetCount() const {
    return static_cast<int>(m_liveWidgets.size()) - liveWidgetCount();
}

void KIMUIKitHistoryMessageList::releaseLiveWidget(const LiveWidget& live) {
    if (live.widget) {
        // The renderer's own widget leaves the wrapper before the renderer disposes of it.
        live.widget->setParent(this);
        live.renderer->destroyLiveWidget(live.widget);
    }
    if (live.wrapper) live.wrapper->deleteLater();
}

void KIMUIKitHistoryMessageList::syncLiveWidgets() {
    // Renderers that need real widgets get one per visible row, placed over the content, inside
    // a keep-alive wrapper: rows of pictures, voice and video keep theirs (hidden) out of view,
    // so a loading picture or a playing voice or video goes on where it was when it comes back.
    QSet<QString> shown;
    if (m_model) {
        const QString jumpID = m_env.model ? m_env.model->jumpMsgID() : QString();
        for (const VisibleRow& v : m_visible) {
            if (v.top >= height() || v.top + v.height <= 0) continue;
            CachedRow& cached = cachedRow(v.row);
            const Item::Geometry& g = *cached.geometry;
            if (g.kind != Item::Kind::bubble || !g.renderer) continue;
            // Asked on every frame: a row that needs none is asked again only when what its
            // context is made of changed (its layout, the jump to it, its blink).
            const QString& msgID = m_model->messageAt(v.row).msgID;
            const LiveAnswer asked{cached.laidOut, isHighlighted(msgID),
                                   !msgID.isEmpty() && msgID == jumpID};
            if (cached.noLiveWidget == asked) continue;
            KIMUIKitMessageElementContext context = contextOf(v.row);
            if (!g.renderer->needsLiveWidget(context)) {
                cached.noLiveWidget = asked;
                continue;
            }
            cached.noLiveWidget.reset();
            const QString key = m_model->keyAt(v.row);
            // A row the application built itself shows its own widgets.
            if (m_wholeHeights.contains(key)) continue;
            const QRect area = g.bubble.translated(0, v.top);
            const bool keep = keepsRowAlive(m_model->messageAt(v.row));
            auto it = m_liveWidgets.find(key);
            if (it != m_liveWidgets.end() &&
                (it->widget.isNull() || it->wrapper.isNull() || it->renderer != g.renderer)) {
                releaseLiveWidget(*it);
                m_liveWidgets.erase(it);
                it = m_liveWidgets.end();
            }
            if (it == m_liveWidgets.end()) {
                QWidget* widget = g.renderer->createLiveWidget(context, g.content, this);
                if (!widget) continue;
                auto* wrapper = new KeepAliveWrapper(keep, widget, this);
                it = m_liveWidgets.insert(key, LiveWidget{g.renderer, widget, wrapper});
            } else {
                it->wrapper->setKeepAlive(keep);
                g.renderer->updateLiveWidget(it->widget, context, g.content);
            }
            it->wrapper->setGeometry(area);
            it->wrapper->show();
            shown.insert(key);
        }
    }
    for (auto it = m_liveWidgets.begin(); it != m_liveWidgets.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        const bool rowGone = !m_model || m_model->rowOfKey(it.key()) < 0;
        if (!rowGone && it->wrapper && it->widget && !KeepAliveWrapper::mayRelease(it->wrapper)) {
            it->wrapper->hide();
            ++it;
            continue;
        }
        releaseLiveWidget(*it);
        it = m_liveWidgets.erase(it);
    }
}

bool KIMUIKitHistoryMessageList::hasRowBuilders() const {
    return m_params.messageItemBuilder.wholeItemBuilder ||
           m_params.messageItemBuilder.rowWrapperBuilder;
}

QWidget* KIMUIKitHistoryMessageList::rowWidget(int row) const {
    if (!m_model || row < 0 || row >= m_model->rowCount()) return nullptr;
    const auto it = m_rowWidgets.constFind(m_model->keyAt(row));
    if (it == m_rowWidgets.constEnd() || !it->keeper || it->keeper->isHidden()) return nullptr;
    return it->shown;
}

int KIMUIKitHistoryMessageList::rowWidgetCount() const {
    int shown = 0;
    for (const RowWidget& rowWidget : m_rowWidgets)
        if (rowWidget.keeper && !rowWidget.keeper->isHidden()) ++shown;
    return shown;
}

void KIMUIKitHistoryMessageList::releaseRowWidget(const RowWidget& rowWidget) {
    if (!rowWidget.keeper) return;
    rowWidget.keeper->hide();
    rowWidget.keeper->deleteLater();
}

bool KIMUIKitHistoryMessageList::syncRowWidgets() {
    // Rows in view that the application builds (wholeItemBuilder) or wraps (rowWrapperBuilder)
    // get their widget over the row's rectangle; the list paints nothing under it. Dividers,
    // group tips and recall notices stay the list's own.
    const QScopedValueRollback syncing(m_syncingRows, true);
    const MessageItemBuilder& builders = m_params.messageItemBuilder;
    KUIChatSeparateViewModel* vm = m_model ? m_model->chatModel() : nullptr;
    const QString jumpMsgID = vm ? vm->jumpMsgID() : QString();
    const int rowWidth = rowsWidth();
    bool heightChanged = false;
    QSet<QString> shown;
    const QList<VisibleRow> visible = m_visible;
    for (const VisibleRow& v : visible) {
        if (!m_model || !hasRowBuilders()) break;
        if (v.top >= height() || v.top + v.height <= 0) continue;
        const ChatMessage message = m_model->messageAt(v.row);
        if (Item::kindOf(message, m_env.chatConfig) != Item::Kind::bubble) continue;
        const QString key = m_model->keyAt(v.row);
        const size_t hash = Item::contentHash(message);
        const bool isShowJump = !message.msgID.isEmpty() && message.msgID == jumpMsgID;
        auto it = m_rowWidgets.find(key);
        if (it != m_rowWidgets.end() &&
            (it->hash != hash || it->isShowJump != isShowJump || (it->whole && !it->content))) {
            releaseRowWidget(*it);
            m_rowWidgets.erase(it);
            it = m_rowWidgets.end();
        }
        if (it == m_rowWidgets.end()) {
            RowWidget made;
            made.hash = hash;
            made.isShowJump = isShowJump;
            if (builders.wholeItemBuilder) {
                const Item::Geometry& g = geometryOf(v.row);
                QWidget* defaultContent = nullptr;
                if (g.renderer) {
                    MergerMessageScreenElement::Options options;
                    options.theme = m_env.theme;
                    options.isDesktop = m_env.isDesktop;
                    options.maxWidth = std::max(1, g.bubble.width());
                    options.model = vm;
                    options.viewport = this;
                    defaultContent =
                        new MergerMessageScreenElement(message, g.renderer, options, this);
                }
                // The application's clear-jump takes effect at once (the kit's renderers wait).
                const QPointer<KIMUIKitHistoryMessageList> self(this);
                auto clearJump = [self]() {
                    KUIChatSeparateViewModel* chat =
                        self && self->m_model ? self->m_model->chatModel() : nullptr;
                    if (chat) chat->setJumpMsgID(QString());
                };
                QWidget* whole =
                    builders.wholeItemBuilder(message, defaultContent, m_env.jumpToMessage,
                                              isShowJump, clearJump, m_env.jumpToMessageStart);
                // The default content the builder did not take in goes.
                if (defaultContent && whole != defaultContent && defaultContent->parent() == this)
                    delete defaultContent;
                if (whole) {
                    made.content = whole;
                    made.whole = true;
                }
            }
            if (!made.whole && m_wholeHeights.remove(key)) {
                cachedRow(v.row);
                heightChanged = true;
            }
            if (!made.whole && builders.rowWrapperBuilder) {
                const QPointer<KIMUIKitHistoryMessageList> self(this);
                made.content = new PaintedRowHost(
                    [self, key](QPainter* painter) {
                        if (!self || !self->m_model) return;
                        const int row = self->m_model->rowOfKey(key);
                        if (row < 0) return;
                        self->paintRow(
                            painter, row, 0, self->heightOf(row), false,
                            painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
                    },
                    this);
            }
            if (made.content) {
                made.shown = made.content;
                if (builders.rowWrapperBuilder) {
                    QWidget* wrapped = builders.rowWrapperBuilder(message, made.content);
                    if (wrapped) made.shown = wrapped;
                }
                made.keeper = new KeepAliveWrapper(keepsRowAlive(message), made.shown.data(), this);
                made.keeper->setObjectName(QStringLiteral("rowWidget"));
                if (!made.whole) {
                    // Under the renderers' live widgets, and the pointer goes to the list.
                    made.keeper->setAttribute(Qt::WA_TransparentForMouseEvents);
                    made.shown->setAttribute(Qt::WA_TransparentForMouseEvents);
                }
                made.keeper->lower();
            }
            it = m_rowWidgets.insert(key, made);
        }
        shown.insert(key);
        if (it->whole && it->content) {
            QWidget* content = it->content;
            // Its height for the row's width, within the height limits it sets itself.
            const int wanted = content->hasHeightForWidth() ? content->heightForWidth(rowWidth)
                                                            : content->sizeHint().height();
            const int h =
                std::max(0, std::clamp(wanted, content->minimumHeight(), content->maximumHeight()));
            const auto known = m_wholeHeights.constFind(key);
            if (known == m_wholeHeights.constEnd() || *known != h) {
                m_wholeHeights.insert(key, h);
                cachedRow(v.row);
                heightChanged = true;
            }
        }
        if (it->keeper) {
            it->keeper->setGeometry(0, v.top, rowWidth, v.height);
            it->keeper->show();
        }
    }
    for (auto it = m_rowWidgets.begin(); it != m_rowWidgets.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        const bool rowGone = !m_model || m_model->rowOfKey(it.key()) < 0;
        if (!rowGone && hasRowBuilders() && it->keeper &&
            !KeepAliveWrapper::mayRelease(it->keeper)) {
            it->keeper->hide();
            ++it;
            continue;
        }
        releaseRowWidget(*it);
        it = m_rowWidgets.erase(it);
    }
    return heightChanged;
}

void KIMUIKitHistoryMessageList::reportVisibleForReceipts() {
    KUIChatSeparateViewModel* vm = m_model ? m_model->chatModel() : nullptr;
    if (!vm) return;
    // Asked on every frame: a run of rows of one shown list known to be done (told already, or
    // no bubble) is passed over without a look-up. Another list (other rows at those numbers)
    // or another environment (other kinds of rows) starts the run again.
    ReceiptsDone& done = m_receiptsDone;
    if (!m_model->shownList().isSameBuild(done.list) || done.envGeneration != m_envGeneration) {
        done.list = m_model->shownList();
        done.envGeneration = m_envGeneration;
        done.first = 0;
        done.last = -1;
    }
    const auto markDone = [&done](int row) {
        if (done.last < done.first) {
            done.first = done.last = row;
        } else if (row == done.first - 1) {
            done.first = row;
        } else if (row == done.last + 1) {
            done.last = row;
        }
    };
    const int h = height();
    for (const VisibleRow& v : m_visible) {
        const int top = std::max(0, v.top);
        const int bottom = std::min(h, v.top + v.height);
        if (v.height <= 0 || (bottom - top) * 100 <= v.height * 50) continue;
        if (v.row >= done.first && v.row <= done.last) continue;
        // The rows told already are passed over first.
        const QString key = m_model->keyAt(v.row);
        if (m_receiptReported.contains(key)) {
            markDone(v.row);
            continue;
        }
        const ChatMessage& message = m_model->messageAt(v.row);
        if (Item::kindOf(message, m_env.chatConfig) != Item::Kind::bubble) {
            markDone(v.row);
            continue;
        }
        // A row the application built itself has no visibility watcher (while it is built so).
        if (m_wholeHeights.contains(key)) continue;
        m_receiptReported.insert(key);
        markDone(v.row);
        vm->addToMessageReadReceiptList(message);
    }
}

// ---- jump blink ---------------------------------------------------------------------------------

void KIMUIKitHistoryMessageList::startBlink(const QString& msgID) {
    m_blinkMsgID = msgID;
    m_blinkCounter = 6;
    m_blinkOn = true;
    m_blinkTimer->start();
    update();
    QPointer<KIMUIKitHistoryMessageList> self(this);
    Clock::singleShot(100, this, [this, msgID]() {
        KUIChatSeparateViewModel* vm = m_model ? m_model->chatModel() : nullptr;
        if (vm && vm->jumpMsgID() == msgID) vm->setJumpMsgID(QString());
    });
}

bool KIMUIKitHistoryMessageList::isHighlighted(const QString& msgID) const {
    return m_blinkOn && !msgID.isEmpty() && msgID == m_blinkMsgID;
}

// ---- painting -----------------------------------------------------------------------------------

QColor KIMUIKitHistoryMessageList::groundColour() const {
    return m_env.theme.chatBgColor.value_or(QColor(Qt::white));
}

void KIMUIKitHistoryMessageList::setGroundOverride(std::optional<QColor> ground) {
    if (ground == m_groundOverride) return;
    m_groundOverride = std::move(ground);
    updateOpaque();
    update();
}

void KIMUIKitHistoryMessageList::paintEvent(QPaintEvent* event) {
    const part_timer::Scope timed(part_timer::Part::paint);
    QPainter painter(this);
    painter.fillRect(rect(), m_groundOverride.value_or(groundColour()));
    const QRegion& dirty = event->region();
    if (!m_model || m_model->rowCount() == 0) return;
    if (!m_positionsValid) layoutPass();
    QBackingStore* store = window()->backingStore();
    const bool toScreen = store && painter.paintEngine() &&
                          painter.paintEngine()->paintDevice() == store->paintDevice();
    // One device, one pixel ratio for every row of the paint.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    for (const VisibleRow& v : m_visible) {
        if (v.top >= height() || v.top + v.height <= 0) continue;
        if (v.height <= 0) continue;
        // Rows outside what is painted (a frame's moved rows, the strip under the scroll bar
        // beside them) are not drawn to be clipped away.
        if (!dirty.intersects(QRect(0, v.top - kPaintSpill, rowsWidth(), v.height + kPaintSpill)))
            continue;
        if (!m_rowWidgets.isEmpty()) {
            // The application's widget is the row there.
            const auto built = m_rowWidgets.constFind(m_model->keyAt(v.row));
            if (built != m_rowWidgets.constEnd() && built->keeper && !built->keeper->isHidden())
                continue;
        }
        paintRow(&painter, v.row, v.top, v.height, toScreen, dpr);
    }
}

void KIMUIKitHistoryMessageList::paintRow(QPainter* painter, int row, int top, int height,
                                          bool toScreen, qreal dpr) {
    const KUIChatSeparateViewModel* vm = m_model->chatModel();
    const ChatMessage& message = m_model->messageAt(row);
    const bool checked = vm && m_env.isMultiSelect && vm->checkedMessageMap().value(message.msgID);
    const bool highlighted = isHighlighted(message.msgID);
    // Most rows neither grow nor have a layer: they are not looked up by key at all.
    const bool mayGrow = !m_entryStart.isEmpty() || !m_arrivalStart.isEmpty() ||
                         (toScreen && !m_rowLayers.isEmpty());
    const QString key = mayGrow ? m_model->keyAt(row) : QString();
    const std::optional<double> appEntry = mayGrow ? entryProgressOf(key) : std::nullopt;
    const std::optional<double> arrival = mayGrow ? arrivalProgressOf(key) : std::nullopt;
    const bool growing = appEntry || arrival;
    // At a fractional pixel ratio the layer lands on the device's pixels up to half a pixel off
    // the row's own place: a row that has grown in is drawn in place, as it stays on the screen.
    if (!growing &&
        (!toScreen || !mayGrow || !m_rowLayers.contains(key) || !wholePixelRatio(dpr))) {
        Item::paint(painter, QPoint(0, top), message, geometryOf(row), m_env, checked, highlighted,
                    [this](QPainter* p, const QRect& box, const QString& url) {
                        paintAvatar(p, box, url);
                    });
        return;
    }
    // Growing in: the row's top part shows through its current height, fading in as a whole
    // (and once more in full when it has grown).
    const auto drawn = [&](const RowLayer& layer) {
        const CachedRow& cached = cachedRow(row, key);
        return layer.hash == cached.hash && layer.changes == cached.changes &&
               layer.envGeneration == m_envGeneration &&
               layer.avatarGeneration == m_avatarGeneration && layer.checked == checked &&
               layer.highlighted == highlighted && layer.dpr == dpr;
    };
    RowLayer fresh;
    RowLayer* layer = &fresh;
    if (toScreen) {
        auto it = m_rowLayers.find(key);
        if (it == m_rowLayers.end() || !drawn(*it))
            it = m_rowLayers.insert(key, drawRowLayer(row, checked, highlighted, dpr));
        layer = &*it;
    } else {
        fresh = drawRowLayer(row, checked, highlighted, dpr);
    }
    if (layer->image.isNull()) return;
    const QRect clip(0, top, width(), height);
    const QPoint at = layer->offset + QPoint(0, top);
    const QRect shown = QRect(at, (QSizeF(layer->image.size()) / dpr).toSize()) & clip;
    layer->shown = shown;
    const double opacity = appEntry.value_or(1.0) * arrival.value_or(1.0);
    // A painter with no clip and full opacity of its own (the list's) is put back as it was
    // without a saved state: a frame draws several rows this way.
    const bool plain = !painter->hasClipping() && painter->opacity() == 1.0;
    // At a whole pixel ratio the part of the layer inside the row is drawn on its own: the same
    // pixels as the whole layer clipped to the row, without setting and dropping a clip. At a
    // fractional one the clip's edge falls inside a pixel, so the clip draws it.
    const int ratio = qRound(dpr);
    if (plain && wholePixelRatio(dpr)) {
        if (shown.isEmpty()) return;
        painter->setOpacity(opacity);
        painter->drawImage(shown.topLeft(), layer->image,
                           QRect((shown.topLeft() - at) * ratio, shown.size() * ratio));
        painter->setOpacity(1.0);
        return;
    }
    if (!plain) painter->save();
    painter->setClipRect(clip);
    painter->setOpacity(opacity);
    painter->drawImage(at, layer->image);
    if (plain) {
        painter->setClipping(false);
        painter->setOpacity(1.0);
    } else {
        painter->restore();
    }
}

KIMUIKitHistoryMessageList::RowLayer KIMUIKitHistoryMessageList::drawRowLayer(int row, bool checked,
                                                                              bool highlighted,
                                                                              qreal dpr) {
    const ChatMessage& message = m_model->messageAt(row);
    const CachedRow& cached = cachedRow(row);
    RowLayer layer;
    layer.hash = cached.hash;
    // Taken before the content is drawn: a request the drawing brings makes it stale.
    layer.changes = cached.changes;
    layer.envGeneration = m_envGeneration;
    layer.avatarGeneration = m_avatarGeneration;
    layer.checked = checked;
    layer.highlighted = highlighted;
    layer.dpr = dpr;
    const QSize size = QSize(width(), cached.geometry->height) * dpr;
    if (size.isEmpty()) return layer;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // What a painter on the list starts with.
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    Item::paint(
        &painter, QPoint(0, 0), message, *cached.geometry, m_env, checked, highlighted,
        [this](QPainter* p, const QRect& box, const QString& url) { paintAvatar(p, box, url); });
    painter.end();
    // Only the painted part is kept: a frame blends that, not the row's empty width. At a
    // fractional pixel ratio a part would not land on whole pixels: the row is kept whole.
    layer.image = image;
    if (!wholePixelRatio(dpr)) return layer;
    const int ratio = qRound(dpr);
    // The painted bounds: the first and the last painted lines are searched whole, the lines
    // between only where they could widen the bounds.
    const int w = image.width();
    const int h = image.height();
    const auto lineAt = [&image](int y) {
        return reinterpret_cast<const QRgb*>(image.constScanLine(y));
    };
    const auto painted = [&](int y) {
        const QRgb* line = lineAt(y);
        return std::any_of(line, line + w, [](QRgb pixel) { return qAlpha(pixel) != 0; });
    };
    int first = 0;
    while (first < h && !painted(first)) ++first;
    if (first == h) {
        layer.image = QImage();
        return layer;
    }
    int last = h - 1;
    while (last > first && !painted(last)) --last;
    int left = w;
    int right = -1;
    for (int y = first; y <= last; ++y) {
        const QRgb* line = lineAt(y);
        for (int x = 0; x < left; ++x) {
            if (qAlpha(line[x]) != 0) {
                left = x;
                break;
            }
        }
        for (int x = w - 1; x > right; --x) {
            if (qAlpha(line[x]) != 0) {
                right = x;
                break;
            }
        }
    }
    // Whole logical pixels.
    const QRect logical(QPoint(left / ratio, first / ratio), QPoint(right / ratio, last / ratio));
    layer.image = image.copy(QRect(logical.topLeft() * ratio, logical.size() * ratio));
    layer.image.setDevicePixelRatio(dpr);
    layer.offset = logical.topLeft();
    return layer;
}

void KIMUIKitHistoryMessageList::resizeEvent(QResizeEvent*) {
    // On the phone form the bar stands over the rows' edge: the bubbles keep the full width.
    m_scrollBar->setOverlay(KUIScrollBar::overlays());
    const int sw = m_scrollBar->sizeHint().width();
    m_scrollBar->setGeometry(width() - sw, 0, sw, height());
    m_loadingDots->move((width() - m_loadingDots->width()) / 2, 8);
    m_env.screenWidth = window() ? window()->width() : width();
    ++m_envGeneration;
    positionsChanged();
    m_tongue->refresh();
}

void KIMUIKitHistoryMessageList::paintAvatar(QPainter* painter, const QRect& box,
                                             const QString& faceUrl) {
    // One picture per address and size, made once: a frame only copies it.
    const qreal dpr = devicePixelRatioF();
    const QString key = faceUrl + QLatin1Char('@') + QString::number(box.width());
    auto it = m_avatarCache.find(key);
    if (it == m_avatarCache.end()) {
        QPixmap picture(box.size() * dpr);
        picture.setDevicePixelRatio(dpr);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        m_avatars->paint(p, QRectF(QPointF(0, 0), QSizeF(box.size())), faceUrl, 1, std::nullopt,
                         m_env.theme);
        p.end();
        if (m_avatarCache.size() > 200) m_avatarCache.clear();
        it = m_avatarCache.insert(key, picture);
    }
    painter->drawPixmap(box.topLeft(), *it);
}

QRect KIMUIKitHistoryMessageList::rowRect(int row) {
    for (const VisibleRow& v : visibleRows())
        if (v.row == row) return QRect(0, v.top, width(), v.height);
    return {};
}

QRect KIMUIKitHistoryMessageList::bubbleRect(int row) {
    const QRect r = rowRect(row);
    if (r.isNull()) return {};
    return geometryOf(row).bubble.translated(0, r.top());
}

int KIMUIKitHistoryMessageList::rowAt(const QPoint& pos) {
    for (const VisibleRow& v : visibleRows())
        if (pos.y() >= v.top && pos.y() < v.top + v.height) return v.row;
    return -1;
}

KIMUIKitMessageElementContext KIMUIKitHistoryMessageList::contextOf(int row) {
    const ChatMessage& message = m_model->messageAt(row);
    const Item::Geometry& g = geometryOf(row);
    KIMUIKitMessageElementContext context = Item::contextFor(message, m_env, g.isSelf, g.requests);
    context.isHighlighted = isHighlighted(message.msgID);
    QPointer<KIMUIKitHistoryMessageList> self(this);
    context.clearJump = [self]() {
        if (!self) return;
        Clock::singleShot(100, self, [self]() {
            KUIChatSeparateViewModel* vm =
                self && self->m_model ? self->m_model->chatModel() : nullptr;
            if (vm) vm->setJumpMsgID(QString());
        });
    };
    return context;
}

// ---- input --------------------------------------------------------------------------------------

void KIMUIKitHistoryMessageList::wheelEvent(QWheelEvent* event) {
    const double dy = event->pixelDelta().isNull() ? event->angleDelta().y() / 120.0 * 60.0
                                                   : event->pixelDelta().y();
    setScrolling(true);
    m_scrollIdle->start();
    scrollBy(dy);
    event->accept();
}

void KIMUIKitHistoryMessageList::startLongPress(int row, LongPressTarget target,
                                                const QPoint& pos) {
    m_longPressTarget = target;
    m_longPressKey = m_model ? m_model->keyAt(row) : QString();
    m_pressPos = pos;
    m_longPress->start();
}

void KIMUIKitHistoryMessageList::onLongPress() {
    const LongPressTarget target = m_longPressTarget;
    m_longPressTarget = LongPressTarget::none;
    m_avatarTapPending = false;
    if (!m_model || target == LongPressTarget::none) return;
    // The pressed row, unless the list changed under the finger.
    int row = m_pressRow;
    if (row < 0 || row >= m_model->rowCount() || m_model->keyAt(row) != m_longPressKey)
        row = m_model->rowOfKey(m_longPressKey);
    if (row < 0) return;
    m_longPressFired = true;
    const ChatMessage message = m_model->messageAt(row);
    if (target == LongPressTarget::avatar) {
        if (m_params.onMentionSender)
            m_params.onMentionSender(message.sender, message.nickName.value_or(QString()));
        return;
    }
    // A long press passes no point: the menu is placed at the message.
    openToolTip(row, std::nullopt, false, false);
}

void KIMUIKitHistoryMessageList::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos);
    m_pressRow = row;
    m_longPress->stop();
    m_longPressTarget = LongPressTarget::none;
    m_longPressFired = false;
    m_avatarTapPending = false;
    if (row < 0) return;
    const QRect r = rowRect(row);
    const QPoint local = pos - r.topLeft();
    const Item::Geometry& g = geometryOf(row);
    const ChatMessage message = m_model->messageAt(row);
    KUIChatSeparateViewModel* vm = m_model->chatModel();
    if (g.kind == Item::Kind::recall) {
        if (!g.linkText.isEmpty() && g.linkRect.contains(local) &&
            event->button() == Qt::LeftButton && m_params.textFieldController) {
            m_params.textFieldController->setTextField(message.textElem ? message.textElem->text
                                                                        : QString());
        }
        return;
    }
    if (g.kind != Item::Kind::bubble) return;
    if (m_env.isMultiSelect && vm) {
        if (event->button() == Qt::LeftButton && !g.wholeRow)
            vm->setMessageItemChecked(message, !vm->checkedMessageMap().value(message.msgID));
        return;
    }
    if (g.avatar.contains(local)) {
        if (event->button() != Qt::LeftButton) return;  // a right click on it opens nothing
        // A long press on another user's avatar mentions them.
        if (!g.isSelf) startLongPress(row, LongPressTarget::avatar, pos);
        if (m_env.isDesktop || g.isSelf) {
            if (m_params.onTapAvatar)
                m_params.onTapAvatar(message.sender, event->globalPosition().toPoint(),
                                     message.msgID + QStringLiteral("_avatar"));
        } else {
            // On phones another user's avatar answers a tap, which a long press is not.
            m_avatarTapPending = true;
        }
        return;
    }
    if (g.mark == Item::Mark::failed && g.status.contains(local) &&
        event->button() == Qt::LeftButton) {
        showResendMsgFailDialog(message);
        return;
    }
    if (g.bubble.contains(local)) {
        m_lastTapDown = event->globalPosition().toPoint();
        if (event->button() == Qt::LeftButton && !m_env.isDesktop && m_params.enableMessageMenu)
            startLongPress(row, LongPressTarget::bubble, pos);
        if (event->button() == Qt::RightButton) {
            // The application's menu first; when it takes the click the kit's stays closed.
            const auto& secondary = m_params.messageItemBuilder.onSecondaryClick;
            if (secondary && secondary(event->globalPosition().toPoint(), message)) return;
            if (m_params.enableMessageMenu)
                openToolTip(row, event->globalPosition().toPoint(), false, false);
            return;
        }
        KIMUIKitElementPointerEvent e;
        e.type = KIMUIKitElementPointerEvent::Type::press;
        e.pos = event->position() - QPointF(g.bubble.topLeft() + r.topLeft());
        e.globalPos = event->globalPosition().toPoint();
        e.button = event->button();
        e.modifiers = event->modifiers();
        g.renderer->pointerEvent(e, g.content, contextOf(row));
    }
}

void KIMUIKitHistoryMessageList::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos);
    m_longPress->stop();
    m_longPressTarget = LongPressTarget::none;
    const bool longPressed = std::exchange(m_longPressFired, false);
    const bool avatarTap = std::exchange(m_avatarTapPending, false);
    // A long press is no tap: nothing under it is clicked.
    if (longPressed) return;
    if (row < 0 || row != m_pressRow || m_env.isMultiSelect) return;
    if (avatarTap && event->button() == Qt::LeftButton) {
        const QPoint local = pos - rowRect(row).topLeft();
        const ChatMessage message = m_model->messageAt(row);
        if (geometryOf(row).avatar.contains(local) && m_params.onTapAvatar)
            m_params.onTapAvatar(message.sender, QPoint(),
                                 message.msgID + QStringLiteral("_avatar"));
        return;
    }
    const QRect r = rowRect(row);
    const Item::Geometry& g = geometryOf(row);
    if (g.kind != Item::Kind::bubble) return;
    KIMUIKitMessageElementRenderer* renderer = g.renderer;
    KIMUIKitElementLayout content = g.content;
    QPoint origin = g.bubble.topLeft();
    if (!g.bubble.translated(r.topLeft()).contains(pos)) {
        // A strip under the bubble (the translation's links) takes the click on itself.
        renderer = nullptr;
        for (const Item::Geometry::Strip& strip : g.below) {
            if (!strip.rect.translated(r.topLeft()).contains(pos)) continue;
            renderer = strip.renderer;
            content = strip.layout;
            origin = strip.rect.topLeft();
            break;
        }
        if (renderer == nullptr) return;
    }
    KIMUIKitElementPointerEvent e;
    e.pos = event->position() - QPointF(origin + r.topLeft());
    e.globalPos = event->globalPosition().toPoint();
    e.button = event->button();
    e.modifiers = event->modifiers();
    e.type = KIMUIKitElementPointerEvent::Type::release;
    renderer->pointerEvent(e, content, contextOf(row));
    e.type = KIMUIKitElementPointerEvent::Type::click;
    renderer->pointerEvent(e, content, contextOf(row));
}

void KIMUIKitHistoryMessageList::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos);
    if (row < 0 || m_env.isMultiSelect || event->button() != Qt::LeftButton) return;
    const QRect r = rowRect(row);
    const Item::Geometry& g = geometryOf(row);
    if (g.kind != Item::Kind::bubble || !g.bubble.translated(r.topLeft()).contains(pos)) return;
    KIMUIKitElementPointerEvent e;
    e.type = KIMUIKitElementPointerEvent::Type::doubleClick;
    e.pos = event->position() - QPointF(g.bubble.topLeft() + r.topLeft());
    e.globalPos = event->globalPosition().toPoint();
    e.button = event->button();
    if (g.renderer->pointerEvent(e, g.content, contextOf(row))) return;
    if (KUIChatSeparateViewModel* vm = m_model->chatModel())
        vm->setRepliedMessage(m_model->messageAt(row));
}

void KIMUIKitHistoryMessageList::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if ((m_longPress->isActive() || m_avatarTapPending) &&
        (pos - m_pressPos).manhattanLength() > QApplication::startDragDistance()) {
        // A drag is neither a long press nor a tap.
        m_longPress->stop();
        m_longPressTarget = LongPressTarget::none;
        m_avatarTapPending = false;
    }
    updateHoverBar(pos);
    const int row = rowAt(pos);
    std::optional<Qt::CursorShape> shape;
    if (row >= 0) {
        const QRect r = rowRect(row);
        const Item::Geometry& g = geometryOf(row);
        const QPoint local = pos - r.topLeft();
        if (g.kind == Item::Kind::bubble && g.bubble.contains(local) && !m_env.isMultiSelect) {
            shape = g.renderer->cursorAt(QPointF(local - g.bubble.topLeft()), g.content,
                                         contextOf(row));
        } else if (g.kind == Item::Kind::recall && g.linkRect.contains(local)) {
            shape = Qt::PointingHandCursor;
        } else if (g.kind == Item::Kind::bubble && !m_env.isMultiSelect) {
            for (const Item::Geometry::Strip& strip : g.below) {
                if (!strip.rect.contains(local)) continue;
                shape = strip.renderer->cursorAt(QPointF(local - strip.rect.topLeft()),
                                                 strip.layout, contextOf(row));
                break;
            }
        } else if (g.kind == Item::Kind::bubble && g.mark == Item::Mark::failed &&
                   g.status.contains(local)) {
            shape = Qt::PointingHandCursor;
        }
    }
    if (shape) {
        setCursor(*shape);
    } else {
        unsetCursor();
    }
}

void KIMUIKitHistoryMessageList::leaveEvent(QEvent*) {
    hideHoverBarSoon();
}

bool KIMUIKitHistoryMessageList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_hoverBar && event->type() == QEvent::Leave) {
        const QPoint pos = mapFromGlobal(QCursor::pos());
        if (!rect().contains(pos)) hideHoverBarSoon();
    }
    if (watched == m_menuOverlay && event->type() == QEvent::MouseButtonPress) {
        closeMenu();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- hover bar ----------------------------------------------------------------------------------

void KIMUIKitHistoryMessageList::updateHoverBar(const QPoint& pos) {
    if (!m_env.isDesktop || !m_env.chatConfig.enableDesktopHoverBar) return;
    const int row = rowAt(pos);
    if (row < 0) {
        hideHoverBarSoon();
        return;
    }
    const ChatMessage& message = m_model->messageAt(row);
    const Item::Geometry& g = geometryOf(row);
    const bool waitingFile = message.elemType == static_cast<int>(ElemType::kFile) &&
                             m_env.globalModel && m_env.globalModel->isWaiting(message.msgID);
    if (g.kind != Item::Kind::bubble || waitingFile) {
        hideHoverBarSoon();
        return;
    }
    const QString key = m_model->keyAt(row);
    if (key == m_hoverKey && m_hoverBar->isVisible()) return;
    m_hoverKey = key;
    if (m_params.customMessageHoverBarOnDesktop) m_params.customMessageHoverBarOnDesktop(message);
    QList<MessageHoverControlItem> items;
    QPointer<KIMUIKitHistoryMessageList> self(this);
    if (m_params.showReactions) {
        items.append({KIMUIKitMessageHoverBar::kReactionName,
                      MessageHoverControlItem::Icon::reaction, [self, key](const QPoint& global) {
                          if (!self || !self->m_model) return;
                          self->openToolTip(self->m_model->rowOfKey(key), global, true, true);
                      }});
    }
    items.append({KIMUIKitMessageHoverBar::kMoreName, MessageHoverControlItem::Icon::more,
                  [self, key](const QPoint& global) {
                      if (!self || !self->m_model) return;
                      self->openToolTip(self->m_model->rowOfKey(key), global, true, false);
                  }});
    m_hoverBar->setItems(items, m_env.theme);
    m_hoverBar->rowKey = key;
    placeHoverBar(row);
}

void KIMUIKitHistoryMessageList::placeHoverBar(int row) {
    if (row < 0) {
        m_hoverBar->hide();
        m_hoverKey.clear();
        return;
    }
    const QRect bubble = bubbleRect(row);
    if (bubble.isNull()) {
        m_hoverBar->hide();
        return;
    }
    const Item::Geometry& g = geometryOf(row);
    const QSize size = m_hoverBar->sizeHint();
    const int y = std::min(bubble.top(), bubble.bottom() + 1 - 20 - size.height());
    const int x = g.isSelf ? bubble.left() - 4 - size.width() : bubble.right() + 1 + 4;
    m_hoverBar->setGeometry(QRect(QPoint(x, y), size));
    m_hoverBar->show();
    m_hoverBar->raise();
}

void KIMUIKitHistoryMessageList::hideHoverBarSoon() {
    if (m_hoverKey.isEmpty()) return;
    QToolTip::hideText();
    const QString key = m_hoverKey;
    Clock::singleShot(kHoverHideMs, this, [this, key]() {
        if (m_hoverKey != key) return;
        const QPoint pos = mapFromGlobal(QCursor::pos());
        if (m_hoverBar->geometry().contains(pos) && m_hoverBar->underMouse()) return;
        const int row = rect().contains(pos) && underMouse() ? rowAt(pos) : -1;
        if (row >= 0 && m_model && m_model->keyAt(row) == key) return;
        m_hoverBar->hide();
        m_hoverKey.clear();
    });
}

// ---- menu ---------------------------------------------------------------------------------------

void KIMUIKitHistoryMessageList::closeMenu() {
    QPointer<QWidget> overlay = m_menuOverlay;
    m_menuOverlay.clear();
    m_menuCard.clear();
    if (overlay) {
        overlay->hide();  // takes no pointer events from now on
        overlay->deleteLater();
    }
}

void KIMUIKitHistoryMessageList::openToolTip(int row, std::optional<QPoint> globalPos,
                                             bool fromHoverBar, bool startExpanded) {
    if (!m_model || row < 0 || row >= m_model->rowCount()) return;
    if (m_menuOverlay) {
        closeMenu();
        return;
    }
    const auto& hook = KIMUIKitMessageElementRegistry::instance().hooks().createMessageTooltip;
    QWidget* host = window();
    if (!hook || !host) return;
    const ChatMessage message = m_model->messageAt(row);
    const QSize screen = host->size();
    const int w = screen.width();
    const int h = screen.height();
    const int menuWidth = std::min(static_cast<int>(0.84 * w), 350);
    const bool isSelf = message.isSelf.value_or(true);
    // A row taller than the screen leaves no room beside it: a phone menu then opens at the
    // last press on it, as the desktop's does.
    const bool tall = !m_env.isDesktop && rowRect(row).height() + 350 > h;
    std::optional<QPoint> anchor = globalPos;
    if (!anchor && (fromHoverBar || m_env.isDesktop || tall)) anchor = m_lastTapDown;
    int x = anchor ? host->mapFromGlobal(*anchor).x() : menuWidth;
    x = isSelf ? std::max(x, menuWidth) : std::min(x, w - menuWidth);
    int y = anchor ? host->mapFromGlobal(*anchor).y() : h;
    y = std::min(y, h - 320);

    KIMUIKitMessageTooltipRequest request;
    request.message = message;
    request.model = m_model->chatModel();
    request.toolTipsConfig = m_params.toolTipsConfig ? &*m_params.toolTipsConfig : nullptr;
    request.mentionSenderOnReply = m_params.mentionSenderOnReply;
    request.onMentionSender = m_params.onMentionSender;
    request.selfMemberInfo = m_params.selfMemberInfo;
    request.isShowReactionPanel =
        message.elemType != static_cast<int>(ElemType::kCustom) && m_env.chatConfig.enableReactions;
    request.panelDown = true;
    request.startExpanded = startExpanded;
    request.fromHoverBar = fromHoverBar;
    request.globalPosition = anchor;
    const QRect bubble = bubbleRect(row);
    request.bubbleGlobalRect = QRect(mapToGlobal(bubble.topLeft()), bubble.size());
    QPointer<KIMUIKitHistoryMessageList> self(this);
    // A menu with nothing to show closes while it is built, before it is up.
    const auto closedWhileBuilt = std::make_shared<bool>(false);
    request.onCloseMenu = [self, closedWhileBuilt]() {
        *closedWhileBuilt = true;
        if (self) self->closeMenu();
    };
    request.onSelectReaction = [self, message](int codePoint) {
        if (!self) return;
        self->closeMenu();
        self->clickOnCurrentSticker(message, codePoint);
    };

    if (!m_env.isDesktop) {
        openPhoneMenu(row, request, anchor ? std::optional<QPoint>(QPoint(x, y)) : std::nullopt,
                      closedWhileBuilt);
        return;
    }

    // The overlay takes every click outside the card and closes the menu.
    auto* overlay = new QWidget(host);
    overlay->setObjectName(QStringLiteral("messageMenuOverlay"));
    overlay->setGeometry(host->rect());
    overlay->installEventFilter(this);
    auto* card = new QFrame(overlay);
    card->setObjectName(QStringLiteral("messageMenuCard"));
    const QColor background =
        m_env.theme.wideBackgroundColor.value_or(m_env.theme.white.value_or(QColor(Qt::white)));
    card->setStyleSheet(QStringLiteral("#messageMenuCard{background:%1;border:1px solid #dee0e3;"
                                       "border-radius:10px;}")
                            .arg(background.name()));
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 66));
    card->setGraphicsEffect(shadow);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(8, 8, 8, 8);
    // A menu that fails to build shows what the application shows in its place.
    QWidget* content =
        KUIKitScreenBuild::buildOptional([&hook, &request, card]() { return hook(request, card); });
    if (!content || *closedWhileBuilt) {
        overlay->deleteLater();
        return;
    }
    layout->addWidget(content);
    card->adjustSize();
    const int cardX = isSelf ? x - card->width() : x;
    card->move(std::clamp(cardX, 0, std::max(0, w - card->width())), y + 4);
    m_menuOverlay = overlay;
    m_menuCard = card;
    overlay->show();
    overlay->raise();
    card->setFocus();
}

void KIMUIKitHistoryMessageList::openPhoneMenu(int row, KIMUIKitMessageTooltipRequest request,
                                               std::optional<QPoint> point,
                                               const std::shared_ptr<bool>& closedWhileBuilt) {
    const auto& hook = KIMUIKitMessageElementRegistry::instance().hooks().createMessageTooltip;
    QWidget* host = window();
    if (!hook || !host) return;
    KIMUIKitPhoneMessageMenu::Request place;
    place.window = host->size();
    const QRect rowBox = rowRect(row);
    if (!rowBox.isEmpty()) place.row = QRect(mapTo(host, rowBox.topLeft()), rowBox.size());
    const QRect bubble = bubbleRect(row);
    place.target =
        bubble.isEmpty() ? place.row : QRect(mapTo(host, bubble.topLeft()), bubble.size());
    place.isSelf = request.message.isSelf.value_or(true);
    place.reactionPanelAllowed = request.isShowReactionPanel;
    place.point = point;
    place.fromHoverBar = request.fromHoverBar;
    if (const QInputMethod* input = QGuiApplication::inputMethod(); input && input->isVisible())
        place.keyboardInset = static_cast<int>(input->keyboardRectangle().height());
    const KIMUIKitPhoneMessageMenu::Placement placement = KIMUIKitPhoneMessageMenu::place(place);
    request.panelDown = !placement.panelUp;
    if (point) request.globalPosition = host->mapToGlobal(*point);
    QWidget* content =
        KUIKitScreenBuild::buildOptional([&hook, &request, host]() { return hook(request, host); });
    if (!content) return;
    if (*closedWhileBuilt) {
        content->deleteLater();
        return;
    }
    const QColor background =
        m_env.theme.wideBackgroundColor.value_or(m_env.theme.white.value_or(QColor(Qt::white)));
    auto* menu = new KIMUIKitPhoneMessageMenu(host, content, placement, background);
    QPointer<KIMUIKitHistoryMessageList> self(this);
    menu->onDismiss = [self]() {
        if (self) self->closeMenu();
    };
    m_menuOverlay = menu;
    m_menuCard = content;
    menu->show();
    menu->raise();
}

QCoro::Task<ChatResult> KIMUIKitHistoryMessageList::defaultClickOnSticker(ChatMessage message,
                                                                          int codePoint) {
    QPointer<KUIChatSeparateViewModel> vm(m_model ? m_model->chatModel() : nullptr);
    if (!vm) co_return ChatResult{-1, QStringLiteral("no chat")};
    // The newest stored copy: another client may have reacted meanwhile.
    if (std::optional<ChatMessage> stored = vm->storedMessage(message.msgID)) message = *stored;
    ChatMessage changed = message;
    changed.cloudCustomData =
        CloudCustomData::withToggledReaction(message.cloudCustomData, codePoint, vm->selfUserID());
    // GCC 12: named locals before co_await (see README, Contributing)
    QCoro::Task<ChatValueResult<MessageChangeInfo>> modifying = vm->modifyMessage(changed);
    const ChatValueResult<MessageChangeInfo> result = co_await std::move(modifying);
    if (vm && result.code == 0) {
        if (KUIChatGlobalModel* store = serviceLocator.get<KUIChatGlobalModel>()) {
            // GCC 12: named locals before co_await (see README, Contributing)
            QCoro::Task<> storing = store->onMessageModified(changed, vm->conversationID());
            co_await std::move(storing);
        }
    }
    co_return result.result();
}

QCoro::Task<bool> KIMUIKitHistoryMessageList::clickOnCurrentSticker(ChatMessage message,
                                                                    int codePoint) {
    QPointer<KIMUIKitHistoryMessageList> self(this);
    for (int attempt = 0; attempt < kMaxReactionTries; ++attempt) {
        co_await Clock::sleep(50);
        if (!self) co_return false;
        const auto& hook = KIMUIKitMessageElementRegistry::instance().hooks().clickOnSticker;
        ChatResult result;
        if (hook) {
            // GCC 12: named locals before co_await (see README, Contributing)
            QCoro::Task<ChatResult> trying =
                hook(message, codePoint, m_model ? m_model->chatModel() : nullptr);
            result = co_await std::move(trying);
        } else {
            // GCC 12: named locals before co_await (see README, Contributing)
            QCoro::Task<ChatResult> trying = defaultClickOnSticker(message, codePoint);
            result = co_await std::move(trying);
        }
        if (!self) co_return result.code == 0;
        if (result.code == 0) co_return true;
    }
    co_return false;
}

void KIMUIKitHistoryMessageList::showResendMsgFailDialog(const ChatMessage& message) {
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("resendDialog"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setText(QStringLiteral("您确定要重发这条消息么？"));
    QPushButton* ok = box->addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("resendConfirm"));
    QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::DestructiveRole);
    cancel->setObjectName(QStringLiteral("resendCancel"));
    QPointer<KIMUIKitHistoryMessageList> self(this);
    connect(box, &QMessageBox::buttonClicked, this, [self, ok, message](QAbstractButton* button) {
        if (button != ok || !self || !self->m_model) return;
        KUIChatSeparateViewModel* vm = self->m_model->chatModel();
        if (!vm) return;
        MessageUtils::handleMessageError(vm->reSendFailMessage(vm->conversationID(), message));
    });
    box->open();
}
