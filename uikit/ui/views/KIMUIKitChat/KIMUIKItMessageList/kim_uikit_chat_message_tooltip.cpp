/*
 * Builds and runs the menu for one chat message, as a desktop card or a phone grid of cells. Each
 * rebuild gathers facts about the message, the group and the user's role, lets the rules turn them
 * into entries, adds the application's own entries, then lays everything out. Painting and mouse
 * handling work from the resulting lists of entries and rectangles, which are matched by index, so
 * a change to the entries must be followed by a new layout. A pressed entry runs its own callback
 * or hands over to a separate actions object that can outlive the menu. The target's mute state
 * arrives asynchronously and triggers another rebuild.
 */
#include "kim_uikit_chat_message_tooltip.h"

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_self_info_view_model.h"
#include "clock.h"
#include "data_services/service_locator.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/KIMUIKitMessageReaction/kim_uikit_message_reaction_select_emoji.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_element_painter.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

using Rules = KIMUIKitMessageTooltipRules;

namespace {

constexpr int kCardPadding = 8;
constexpr int kPhonePaddingX = 8;
constexpr int kPhonePaddingY = 4;
constexpr int kDesktopLabelPx = 12;
constexpr int kPhoneLabelPx = 10;

// Layout, size hint and painting all take their font from here. If one of them used another size,
// the measured width would no longer fit the painted label.
QFont labelFont(int px) {
    QFont font;
    font.setPixelSize(KUITextScale::pixels(px));
    return font;
}

// Three quarters of the screen width, capped at kMaxWidth: a 360 px screen gives 270, while 1280,
// also the fallback when there is no screen, gives 960 and is cut to 350.
int screenMaxWidth() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->geometry().width() : 1280;
    return std::min(static_cast<int>(screenWidth * 0.75), KIMUIKitMessageTooltip::kMaxWidth);
}

}  // namespace

// The order matters: form factor, user ID, backend and file state feed the panel and the first
// rebuildItems, so they are set before it. The mute query comes after that first rebuild, so the
// menu has entries without waiting for the answer.
KIMUIKitMessageTooltip::KIMUIKitMessageTooltip(Options options, QWidget* parent)
    : KIMUIKitState(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("messageTooltip"));
    m_isDesktop =
        m_options.isDesktop.value_or(KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop);
    if (m_options.selfUserID) {
        m_selfUserID = *m_options.selfUserID;
    } else if (auto* selfInfo = serviceLocator.get<KUISelfInfoViewModel>()) {
        m_selfUserID = selfInfo->selfUserID();
    }
    m_backend = m_options.backend;
    // m_ownBackend is filled only when the caller gave no backend. activate later tests it to
    // decide whether the backend may be passed on to the actions.
    if (m_backend == nullptr) {
        m_ownBackend = std::make_unique<KIMUIKitMessageTooltipBackend>();
        m_backend = m_ownBackend.get();
    }
    // Checked once here and reused by later rebuilds, so a file that arrives while the menu is
    // open does not change this fact.
    m_hasLocalFile = Rules::hasFile(m_options.message);
    m_isReactionPanelExpanded = m_options.startExpanded;
    if (m_options.showReactionPanel) {
        // Both panel callbacks hold a guarded pointer, so a call that comes after the menu is
        // destroyed does nothing.
        const QPointer<KIMUIKitMessageTooltip> self(this);
        m_panel = new KIMUIKitMessageReactionEmojiSelectPanel(
            [self](int codePoint) {
                if (self && self->m_options.onSelectReaction)
                    self->m_options.onSelectReaction(codePoint);
            },
            m_isReactionPanelExpanded,
            [self](bool expanded) {
                if (!self) return;
                // The flag must change before rebuildItems, because layoutContent reads it to
                // decide whether the entries are placed at all.
                self->m_isReactionPanelExpanded = expanded;
                self->m_panel->setExpanded(expanded);
                self->rebuildItems();
            },
            m_isDesktop, this);
    }
    if (!m_isDesktop && m_options.toolTipsConfig.extraWidgetBuilder) {
        m_extraView = m_options.toolTipsConfig.extraWidgetBuilder(m_options.message,
                                                                  m_options.onCloseMenu, this);
        if (m_extraView) m_extraView->setParent(this);
    }
    // The model is a raw pointer that is read again on each rebuild, so it has to outlive the
    // menu. The connection itself ends with the menu, which is its context object.
    if (m_options.model != nullptr) {
        connect(m_options.model, &KUIChatSeparateViewModel::changed, this,
                &KIMUIKitMessageTooltip::rebuildItems);
    }
    rebuildItems();
    loadTargetMuteStatus();
    kimBuild();
}

KIMUIKitMessageTooltip::~KIMUIKitMessageTooltip() = default;

// The member info given in the options wins over the model's. An empty result means the role is
// unknown, which is different from an ordinary member.
std::optional<int> KIMUIKitMessageTooltip::selfRole() const {
    if (m_options.selfMemberInfo) return m_options.selfMemberInfo->role;
    if (m_options.model != nullptr && m_options.model->selfMemberInfo())
        return m_options.model->selfMemberInfo()->role;
    return std::nullopt;
}

// A desktop menu may own a panel and still not show it: there the panel appears only if the menu
// was opened expanded. On the phone an existing panel is always shown.
bool KIMUIKitMessageTooltip::panelShown() const {
    return m_panel != nullptr && (!m_isDesktop || m_options.startExpanded);
}

// Runs at construction, on each model change, when the panel expands or collapses and when the
// mute state changes. It therefore recomputes everything from current state and must stay
// repeatable.
void KIMUIKitMessageTooltip::rebuildItems() {
    KUIChatSeparateViewModel* model = m_options.model;
    const ChatMessage& message = m_options.message;
    const bool isGroupChat = model != nullptr && model->conversationType() == ConvType::group;
    const std::optional<GroupInfo> groupInfo = model ? model->groupInfo() : std::nullopt;
    Rules::Facts facts;
    facts.message = message;
    facts.isDesktop = m_isDesktop;
    facts.hasLocalFile = m_hasLocalFile;
    facts.canManageGroupMembers = Rules::canManageGroupMembers(isGroupChat, selfRole(), groupInfo);
    facts.targetUserID = Rules::targetUserID(message, m_selfUserID);
    // Empty until loadTargetMuteStatus has its answer or an action has reported a new value.
    facts.targetMuteUntil = m_targetMuteUntil;
    facts.isVoteMessage = KUIChatSeparateViewModel::isVoteMessage(message);
    facts.mentionOnReply = model ? model->chatConfig().mentionSenderOnReplyFor(message)
                                 : m_options.mentionSenderOnReply;
    facts.adminCanRecall = Rules::isAdminCanRecall(
        model ? model->chatConfig().adminRecallByModify : false, selfRole());
    facts.nowMs = Clock::instance().nowMs();

    QList<MessageToolTipItem> items = Rules::builtInItems(facts);
    // Collected before the switches are applied, so an ID still counts as built-in when
    // applySwitches drops its entry. An application entry that reuses such an ID gets the kit's
    // icon prefix and, without an onClick, the built-in action.
    m_builtInIDs.clear();
    for (const MessageToolTipItem& entry : items) m_builtInIDs.insert(entry.id);
    items = Rules::applySwitches(std::move(items), m_options.toolTipsConfig);
    if (m_options.toolTipsConfig.additionalItemsBuilder) {
        items.append(
            m_options.toolTipsConfig.additionalItemsBuilder(message, m_options.onCloseMenu));
    }
    m_items = items;
    const bool hasExtra =
        !m_isDesktop && static_cast<bool>(m_options.toolTipsConfig.extraWidgetBuilder);
    if (!m_closing && Rules::isEmptyMenu(!m_items.isEmpty(), m_isDesktop, m_panel != nullptr,
                                         m_options.startExpanded, hasExtra)) {
        // A menu with nothing to show never stays open.
        m_closing = true;
        if (m_options.onCloseMenu) m_options.onCloseMenu();
    }
    // Layout comes first because it sets the minimum height, which sizeHint reads when
    // updateGeometry makes the parent layout ask again.
    layoutContent();
    updateGeometry();
    update();
}

void KIMUIKitMessageTooltip::kuiBuild(const KUIKitBuildValue& value) {
    m_background = value.theme.wideBackgroundColor.value_or(value.theme.white.value_or(Qt::white));
    m_textColor = value.theme.darkTextColor.value_or(Qt::black);
    update();
}

// Walks down the widget with y as the running top edge, placing panel, divider and entries in the
// order the panel position asks for. The final y becomes the minimum height, so every block has to
// add its own height to it.
void KIMUIKitMessageTooltip::layoutContent() {
    const int pad = m_isDesktop ? kCardPadding : kPhonePaddingX;
    const int padY = m_isDesktop ? kCardPadding : kPhonePaddingY;
    const int innerWidth = std::max(0, (width() > 0 ? width() : sizeHint().width()) - 2 * pad);
    int y = padY;
    // Cleared up front so that skipped entries leave no old rectangles behind, which would still
    // be painted and react to presses.
    m_itemRects.clear();
    m_dividerRect = QRect();
    const bool showPanel = panelShown();
    if (m_panel) m_panel->setVisible(showPanel);
    const auto placePanel = [&]() {
        // The height is asked for at the width the panel is about to get, since its content may
        // wrap differently at another width.
        const int h = m_panel->heightForWidth(innerWidth);
        m_panel->setGeometry(pad, y, innerWidth, h);
        y += h;
    };
    const bool up = m_options.reactionPanelPosition == SelectEmojiPanelPosition::up;
    if (showPanel && up) {
        placePanel();
        if (!m_isDesktop && !m_isReactionPanelExpanded) {
            // The 13 px are a 6 px gap, the 1 px line and another 6 px gap.
            m_dividerRect = QRect(pad, y + 6, innerWidth, 1);
            y += 13;
        }
    }
    // A shown, expanded panel takes the place of the entries. m_itemRects then stays empty while
    // m_items keeps its content, which is why the loops elsewhere check both sizes.
    if (!m_isReactionPanelExpanded || !showPanel) {
        if (m_isDesktop) {
            const QFontMetrics fm(labelFont(kDesktopLabelPx));
            int widest = 0;
            for (const MessageToolTipItem& entry : m_items)
                widest = std::max(widest, kIconSize + 8 + fm.horizontalAdvance(entry.label));
            for (int i = 0; i < m_items.size(); ++i) {
                // All rows get the width of the widest label. A row is 20 + 2 * 6 = 32 px high, so
                // three entries add 96 to y.
                m_itemRects.append(QRect(pad, y, widest + 2 * kDesktopRowPadding,
                                         kIconSize + 2 * kDesktopRowPadding));
                y += kIconSize + 2 * kDesktopRowPadding;
            }
        } else {
            const int cellHeight = 6 + kIconSize + 4 + 14 + 6;
            const int spacing = showPanel ? 12 : 4;
            int x = pad;
            for (int i = 0; i < m_items.size(); ++i) {
                // The x > pad test keeps the first cell of a row in place even if it is too wide,
                // so no empty rows arise. At width 350 the inner width is 334: with the panel,
                // cells start every 56 px and six fit, the sixth ending at 332 of 342; without it
                // they start every 48 px and seven fit.
                if (x > pad && x + kPhoneCellWidth > pad + innerWidth) {
                    x = pad;
                    y += cellHeight + 8;
                }
                m_itemRects.append(QRect(x, y, kPhoneCellWidth, cellHeight));
                x += kPhoneCellWidth + spacing;
            }
            // The loop adds to y only when it wraps, so the last row's height is added here.
            if (!m_items.isEmpty()) y += cellHeight;
            // The application's own view follows the entries.
            if (m_extraView) {
                // Asked at the width it is about to get: its size hint follows the width it
                // had, which for a new child is Qt's small default.
                const int h = std::max(m_extraView->hasHeightForWidth()
                                           ? m_extraView->heightForWidth(innerWidth)
                                           : m_extraView->sizeHint().height(),
                                       0);
                m_extraView->setGeometry(pad, y, innerWidth, h);
                m_extraView->show();
                y += h;
            }
        }
    }
    if (showPanel && !up) {
        if (!m_isDesktop && !m_isReactionPanelExpanded) {
            m_dividerRect = QRect(pad, y + 6, innerWidth, 1);
            y += 13;
        }
        placePanel();
    }
    // This is how the computed height leaves the method: sizeHint takes its height from the
    // minimum height.
    setMinimumHeight(y + padY);
}

QSize KIMUIKitMessageTooltip::sizeHint() const {
    const int maxWidth = screenMaxWidth();
    int width = maxWidth;
    // Only a desktop card without a panel shrinks to its labels. A 40 px label gives 20 + 8 + 40 =
    // 68, plus 12 row padding and 16 card padding, so 96; layoutContent subtracts the same 16
    // again.
    if (m_isDesktop && !panelShown()) {
        const QFontMetrics fm(labelFont(kDesktopLabelPx));
        int widest = 0;
        for (const MessageToolTipItem& entry : m_items)
            widest = std::max(widest, kIconSize + 8 + fm.horizontalAdvance(entry.label));
        width = std::min(maxWidth, widest + 2 * kDesktopRowPadding + 2 * kCardPadding);
    }
    return QSize(width, std::max(minimumHeight(), 20));
}

void KIMUIKitMessageTooltip::resizeEvent(QResizeEvent* event) {
    KIMUIKitState::resizeEvent(event);
    // Panel height, phone wrapping and row positions depend on the width, so each resize needs a
    // new layout.
    layoutContent();
}

QRect KIMUIKitMessageTooltip::itemRect(const QString& id) const {
    for (int i = 0; i < m_items.size() && i < m_itemRects.size(); ++i)
        if (m_items[i].id == id) return m_itemRects[i];
    return QRect();
}

void KIMUIKitMessageTooltip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_isDesktop) {
        // The card stops short of the right and bottom edges so that its shadow, shifted by 2 px,
        // still falls inside the widget and is not clipped.
        const QRectF card = QRectF(rect()).adjusted(1, 1, -4, -4);
        QPainterPath shadow;
        shadow.addRoundedRect(card.translated(2, 2), 10, 10);
        painter.fillPath(shadow, QColor(0xBE, 0xBE, 0xBE, 0x66));
        QPainterPath path;
        path.addRoundedRect(card, 10, 10);
        painter.fillPath(path, m_background);
        painter.setPen(QPen(QColor(0xDE, 0xE0, 0xE3), 1));
        painter.drawPath(path);
    } else {
        painter.fillRect(rect(), m_background);
    }
    if (!m_dividerRect.isEmpty()) painter.fillRect(m_dividerRect, QColor(0, 0, 0, 31));
    for (int i = 0; i < m_items.size() && i < m_itemRects.size(); ++i) {
        const MessageToolTipItem& entry = m_items[i];
        const QRect r = m_itemRects[i];
        QRect iconRect;
        QRect labelRect;
        if (m_isDesktop) {
            iconRect = QRect(r.left() + kDesktopRowPadding, r.top() + kDesktopRowPadding, kIconSize,
                             kIconSize);
            // QRect::right() is left + width - 1, so adding 9 leaves the 8 px gap that the width
            // calculation in layoutContent assumes.
            labelRect =
                QRect(iconRect.right() + 9, r.top(), r.right() - iconRect.right() - 9, r.height());
            painter.setFont(labelFont(kDesktopLabelPx));
        } else {
            iconRect = QRect(r.center().x() - kIconSize / 2, r.top() + 6, kIconSize, kIconSize);
            // Mirrors the cell height in layoutContent: 6 above the icon, 20 icon, 4 gap, 14
            // label, 6 below, 50 in all. Change both together.
            labelRect = QRect(r.left(), iconRect.bottom() + 5, r.width(), 14);
            painter.setFont(labelFont(kPhoneLabelPx));
        }
        // Built-in entries use the kit's icons, the application's entries its own.
        const QString prefix =
            m_builtInIDs.contains(entry.id) ? QStringLiteral(":/kit/") : QStringLiteral(":/");
        const QIcon icon(prefix + entry.iconAsset);
        // An icon made from a path with no file behind it can still be non-null, so the available
        // sizes are checked too.
        if (!icon.isNull() && !icon.availableSizes().isEmpty()) {
            icon.paint(&painter, iconRect);
        } else {
            // No picture packaged: a plain mark in the label colour.
            painter.setPen(QPen(m_textColor, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(iconRect).adjusted(3, 3, -3, -3), 3, 3);
        }
        painter.setPen(m_textColor);
        painter.drawText(labelRect,
                         (m_isDesktop ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter,
                         entry.label);
    }
}

// Takes a copy of what an action needs at the moment of the press, since the menu may be gone
// while the action is still running.
KIMUIKitMessageTooltipActions::Context KIMUIKitMessageTooltip::actionContext() {
    KIMUIKitMessageTooltipActions::Context context;
    context.message = m_options.message;
    context.model = m_options.model;
    context.globalModel = serviceLocator.get<KUIChatGlobalModel>();
    context.selfMemberInfo = m_options.selfMemberInfo;
    context.selfUserID = m_selfUserID;
    context.isDesktop = m_isDesktop;
    context.mentionSenderOnReply = m_options.mentionSenderOnReply;
    context.onMentionSender = m_options.onMentionSender;
    context.onCloseMenu = m_options.onCloseMenu;
    const QPointer<KIMUIKitMessageTooltip> self(this);
    // The actions report after the menu has closed (a mute or removal answers later): their
    // notices go straight to the kit core, not through this view.
    const std::function<void(const KIMCallback&)> sink = m_options.onNotice;
    context.notify = [sink](const QString& text) {
        if (!sink) {
            KIMUIKitElementPainter::notifyInfo(text);
            return;
        }
        KIMCallback notice;
        notice.type = KIMCallbackType::INFO;
        notice.infoText = text;
        sink(notice);
    };
    // The window rather than the menu anchors the dialogs, because onTap asks for the menu to
    // close before it opens any of them.
    context.context = window();
    // The guard matters here: a mute can finish after the menu is destroyed, and then there is
    // nothing to update.
    context.setTargetMuteUntil = [self](qint64 muteUntil) {
        if (!self) return;
        self->m_targetMuteUntil = muteUntil;
        self->rebuildItems();
    };
    // Fixes the time of the press, so later checks in the action do not shift while it waits for
    // answers.
    context.nowMs = Clock::instance().nowMs();
    return context;
}

// Looks among the current entries, so an unknown ID does nothing and the first of two equal IDs
// wins. The actions get nullptr in place of the menu's own backend, which dies with the menu, and
// then create one themselves; a backend supplied by the caller is passed on and must outlive them.
void KIMUIKitMessageTooltip::activate(const QString& id) {
    for (const MessageToolTipItem& entry : m_items) {
        if (entry.id != id) continue;
        // An entry's own callback comes before the built-in action. Returning straight after it
        // keeps the loop away from m_items, which the callback may have caused to be rebuilt.
        if (entry.onClick) {
            entry.onClick();
            return;
        }
        if (!m_builtInIDs.contains(id)) return;
        // The actions outlive the menu (they may still run after it closed): parented to the
        // application, deleted when done.
        auto* actions = new KIMUIKitMessageTooltipActions(
            actionContext(), m_ownBackend ? nullptr : m_backend, QCoreApplication::instance());
        // The application may delete its children before the task ends, so the cleanup checks that
        // the object still exists.
        const QPointer<KIMUIKitMessageTooltipActions> guard(actions);
        actions->onTap(id).then([guard]() {
            if (guard) guard->deleteLater();
        });
        return;
    }
}

void KIMUIKitMessageTooltip::mousePressEvent(QMouseEvent* event) {
    // Entries react on press, not on release.
    for (int i = 0; i < m_items.size() && i < m_itemRects.size(); ++i) {
        if (!m_itemRects[i].contains(event->position().toPoint())) continue;
        event->accept();
        activate(m_items[i].id);
        return;
    }
    KIMUIKitState::mousePressEvent(event);
}

// Fetches how long the target is muted, but only when the user may manage members and both group
// and target are known; otherwise no request is sent. Callers do not wait for it.
QCoro::Task<> KIMUIKitMessageTooltip::loadTargetMuteStatus() {
    KUIChatSeparateViewModel* model = m_options.model;
    const bool isGroupChat = model != nullptr && model->conversationType() == ConvType::group;
    const auto groupInfo = model ? model->groupInfo() : std::nullopt;
    if (!Rules::canManageGroupMembers(isGroupChat, selfRole(), groupInfo)) co_return;
    const auto groupID = Rules::currentGroupID(m_options.message, groupInfo);
    const auto target = Rules::targetUserID(m_options.message, m_selfUserID);
    if (!groupID || !target) co_return;
    const QPointer<KIMUIKitMessageTooltip> self(this);
    // GCC 12: named locals before co_await (see README, Contributing)
    const QList<QString> ids{*target};
    const auto result = co_await m_backend->getGroupMembersInfo(*groupID, ids);
    // The menu may be destroyed or hidden during the wait, so this check must come before any
    // member is touched. An answer that arrives while the menu is not visible is dropped.
    if (!self || !self->isVisible()) co_return;
    // A failed or empty answer leaves the mute state unknown and the entries as they are, without
    // a notice.
    if (!result.ok() || !result.data || result.data->isEmpty()) co_return;
    m_targetMuteUntil = result.data->first().muteUntil;
    rebuildItems();
}
