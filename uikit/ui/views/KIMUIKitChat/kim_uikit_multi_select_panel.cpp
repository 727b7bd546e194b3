/*
 * Builds the bar of multi-select actions and carries out what its buttons start. The form factor
 * read at construction picks both the layout and the path: on a phone a forward first passes
 * forwardBlocker and then opens as a page, on desktop it opens in a popup without those checks.
 * Deleting asks for confirmation on both. The selection itself lives in the chat's view model,
 * which the panel holds through a QPointer and checks before use, since dialogs and popups can
 * still be open when the model is gone.
 */
#include "ui/views/KIMUIKitChat/kim_uikit_multi_select_panel.h"

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_theme_view_model.h"
#include "business_logic/life_cycle/kim_callback.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/service_locator.h"
#include "ui/utils/kui_kit_navigator.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/widgets/forward_message_screen.h"
#include "ui/widgets/kui_kit_wide_popup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

enum class PanelIcon { forward, merge, remove, close };

// Draws at twice the logical size and sets the pixel ratio to 2, so the lines stay sharp on dense
// screens while the coordinates below run from 0 to `size`. At size 30 the pixmap is 60 by 60
// pixels and the pen 30 / 15 = 2 logical units wide; the shapes are fractions of the size and
// scale with it.
QIcon drawPanelIcon(PanelIcon kind, const QColor& colour, int size) {
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, size / 15.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double s = size;
    switch (kind) {
        case PanelIcon::forward:
            p.drawPolyline(
                QList<QPointF>{{s * 0.55, s * 0.2}, {s * 0.85, s * 0.45}, {s * 0.55, s * 0.7}});
            p.drawPolyline(
                QList<QPointF>{{s * 0.85, s * 0.45}, {s * 0.35, s * 0.45}, {s * 0.15, s * 0.8}});
            break;
        case PanelIcon::merge:
            p.drawRoundedRect(QRectF(s * 0.18, s * 0.18, s * 0.64, s * 0.64), s * 0.08, s * 0.08);
            p.drawLine(QPointF(s * 0.32, s * 0.4), QPointF(s * 0.68, s * 0.4));
            p.drawLine(QPointF(s * 0.32, s * 0.6), QPointF(s * 0.58, s * 0.6));
            break;
        case PanelIcon::remove:
            p.drawLine(QPointF(s * 0.2, s * 0.28), QPointF(s * 0.8, s * 0.28));
            p.drawPolyline(QList<QPointF>{{s * 0.27, s * 0.28},
                                          {s * 0.32, s * 0.85},
                                          {s * 0.68, s * 0.85},
                                          {s * 0.73, s * 0.28}});
            p.drawLine(QPointF(s * 0.42, s * 0.18), QPointF(s * 0.58, s * 0.18));
            break;
        case PanelIcon::close:
            p.drawLine(QPointF(s * 0.25, s * 0.25), QPointF(s * 0.75, s * 0.75));
            p.drawLine(QPointF(s * 0.75, s * 0.25), QPointF(s * 0.25, s * 0.75));
            break;
    }
    return QIcon(pixmap);
}

}  // namespace

MultiSelectPanel::MultiSelectPanel(KUIChatSeparateViewModel* model, int forwardLimit,
                                   ConvType conversationType, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_forwardLimit(forwardLimit),
      m_conversationType(conversationType) {
    setObjectName(QStringLiteral("multiSelectPanel"));
    // A plain QWidget subclass paints no style sheet background without this attribute. The sheet
    // below selects by object name, so the border is not repeated on the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    // Read once and kept: the layout and the button handlers both rely on this value, so they
    // cannot disagree later.
    m_isDesktop = KUIKitScreenUtils::getFormFactor(parent) == DeviceType::Desktop;
    KUITheme theme = KUITheme::defaultTheme();
    // The theme is read only here. Without a theme model the default theme is used, and colours a
    // theme leaves unset fall back to the fixed ones below.
    if (auto* themeModel = serviceLocator.get<KUIThemeViewModel>()) theme = themeModel->theme();
    const QColor background =
        theme.selectPanelBgColor.value_or(theme.primaryColor.value_or(QColor(Qt::white)));
    const QColor line = theme.weakDividerColor.value_or(QColor(0xE6, 0xE9, 0xEB));
    const QColor iconColour = theme.selectPanelTextIconColor.value_or(QColor(0x66, 0x66, 0x66));
    setStyleSheet(QStringLiteral("#multiSelectPanel{background:%1;border-top:1px solid %2;}")
                      .arg(background.name(), line.name()));
    // The core is looked up for each notice, not stored, so a notice raised while no core is
    // registered is simply dropped.
    onKIMCallback = [](const KIMCallback& notice) {
        if (auto* core = serviceLocator.get<CoreServicesImpl>()) core->callOnCallback(notice);
    };
    // handleForwardMessage goes through this member and does not call openForwardPage itself, so
    // replacing the member changes where a phone forward leads.
    onOpenForwardPage = [this](bool isMerge) { openForwardPage(isMerge); };

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 12, 0, 12);
    const int iconSize = m_isDesktop ? 30 : 40;
    // Makes one icon-over-label column and leaves placing it to the caller, because desktop and
    // phone space the columns differently. The captures are references to constructor locals, so
    // the lambda must not be stored or called after the constructor; only `onClick` is moved into
    // the connection and lives on.
    auto addAction = [&](const QString& name, const QString& label, PanelIcon icon,
                         QColor labelColour, std::function<void()> onClick) {
        auto* column = new QWidget(this);
        auto* box = new QVBoxLayout(column);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(4);
        auto* button = new QToolButton(column);
        button->setObjectName(name);
        button->setIcon(drawPanelIcon(icon, iconColour, iconSize));
        button->setIconSize(QSize(iconSize, iconSize));
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QToolButton::clicked, this, std::move(onClick));
        box->addWidget(button, 0, Qt::AlignHCenter);
        auto* text = new QLabel(label, column);
        QFont font = text->font();
        KUITextScale::setFont(text, font, 12);
        text->setStyleSheet(QStringLiteral("color:%1;").arg(labelColour.name()));
        box->addWidget(text, 0, Qt::AlignHCenter);
        return column;
    };
    const QColor labelColour = iconColour;
    QWidget* forward = addAction(QStringLiteral("multiForwardOneByOne"), QStringLiteral("逐条转发"),
                                 PanelIcon::forward,
                                 m_isDesktop ? QColor(0x64, 0x6A, 0x73) : labelColour, [this]() {
                                     if (m_isDesktop) {
                                         handleForwardMessageWide(false);
                                     } else {
                                         handleForwardMessage(false);
                                     }
                                 });
    QWidget* merge = addAction(QStringLiteral("multiForwardMerged"), QStringLiteral("合并转发"),
                               PanelIcon::merge, labelColour, [this]() {
                                   if (m_isDesktop) {
                                       handleForwardMessageWide(true);
                                   } else {
                                       handleForwardMessage(true);
                                   }
                               });
    QWidget* remove = addAction(QStringLiteral("multiDelete"), QStringLiteral("删除"),
                                PanelIcon::remove, labelColour, [this]() { handleDelete(); });
    // Desktop keeps the actions together in the middle with fixed gaps of 64 and adds a close
    // button; the phone row shares its free width evenly between the actions and has no close
    // button.
    if (m_isDesktop) {
        row->addStretch();
        row->addWidget(forward);
        row->addSpacing(64);
        row->addWidget(merge);
        row->addSpacing(64);
        row->addWidget(remove);
        row->addSpacing(64);
        auto* close = new QToolButton(this);
        close->setObjectName(QStringLiteral("multiSelectClose"));
        close->setIcon(drawPanelIcon(PanelIcon::close,
                                     theme.darkTextColor.value_or(QColor(0x44, 0x44, 0x44)), 24));
        close->setIconSize(QSize(24, 24));
        close->setAutoRaise(true);
        // Leaves multi-select mode without touching the messages.
        connect(close, &QToolButton::clicked, this, [this]() {
            if (m_model) m_model->updateMultiSelectStatus(false);
        });
        row->addWidget(close);
        row->addStretch();
    } else {
        row->addStretch();
        row->addWidget(forward);
        row->addStretch();
        row->addWidget(merge);
        row->addStretch();
        row->addWidget(remove);
        row->addStretch();
    }
}

void MultiSelectPanel::notify(const QString& text) {
    KIMCallback notice;
    notice.type = KIMCallbackType::INFO;
    notice.infoText = text;
    if (onKIMCallback) onKIMCallback(notice);
}

// Checks the selection in order, and the first message that may not be forwarded decides the
// notice; one that is both failed and a vote gives the failed notice. The result covers only hard
// stops: an exceeded limit still returns "" and is reported through `overLimit`, so a caller has
// to look at both.
QString MultiSelectPanel::forwardBlocker(bool isMerge, bool* overLimit) const {
    // Cleared before any return, so the caller never reads a value left from before the call.
    if (overLimit) *overLimit = false;
    if (!m_model) return kNothingSelected;
    const QList<ChatMessage> selected = m_model->getSelectedMessageList();
    if (selected.isEmpty()) return kNothingSelected;
    for (const ChatMessage& message : selected) {
        // The effective status: the kit's mark while the library has none (or marks a recall).
        const int status = !message.status.has_value() || message.uiStatus == 6
                               ? message.uiStatus.value_or(0)
                               : *message.status;
        // For example, a library status of 2 with a kit mark of 6 counts as 6, a missing status
        // with a mark of 3 as 3, and a message with neither as 0.
        if (status == static_cast<int>(MessageStatus::kSendFail)) return kFailedNotForwarded;
        if (KUIChatSeparateViewModel::isVoteMessage(message)) return kVoteNotForwarded;
    }
    // The limit itself is still allowed: with a limit of 30, 30 messages pass and 31 set the flag.
    // A merged forward has no limit here.
    if (!isMerge && selected.size() > m_forwardLimit && overLimit) *overLimit = true;
    return {};
}

// The blocker comes before the limit, so a selection that is too long and also holds a failed
// message gets the notice and not the dialog.
void MultiSelectPanel::handleForwardMessage(bool isMerge) {
    bool overLimit = false;
    const QString blocker = forwardBlocker(isMerge, &overLimit);
    if (!blocker.isEmpty()) {
        notify(blocker);
        return;
    }
    if (overLimit) {
        // open() returns at once and the box deletes itself on closing. Neither button has a
        // handler: both only close the box, and the selection stays so the user can reduce it or
        // merge.
        auto* box = new QMessageBox(this);
        box->setObjectName(QStringLiteral("forwardLimitDialog"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setText(kLimitTitle);
        box->addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
        box->addButton(QStringLiteral("取消"), QMessageBox::DestructiveRole);
        box->open();
        return;
    }
    if (onOpenForwardPage) onOpenForwardPage(isMerge);
}

ForwardMessageScreen* MultiSelectPanel::openForwardPage(bool isMerge) {
    // Copied into locals so that the page builder holds no pointer to this panel; the QPointer
    // turns null if the model dies before the page is built.
    const ConvType type = m_conversationType;
    const QPointer<KUIChatSeparateViewModel> model(m_model);
    // No page stack to show it on: nothing is built and the selection stays for another try.
    QWidget* shown = KUIKitNavigator::push(this, [isMerge, type, model]() -> QWidget* {
        return new ForwardMessageScreen(isMerge, type, model);
    });
    // Only the forward page closes with its back control here; what the host shows in place of
    // one that failed to build is the host's.
    auto* screen = qobject_cast<ForwardMessageScreen*>(shown);
    if (!screen) return nullptr;
    // The connection's context is the screen itself, so it ends with the page, whether or not this
    // panel still exists.
    const QPointer<ForwardMessageScreen> page(screen);
    connect(screen, &ForwardMessageScreen::popRequested, screen, [page]() {
        if (page) KUIKitNavigator::pop(page);
    });
    return screen;
}

// The button handlers drop the returned task; a QCoro task starts at the call and runs on without
// its handle, so the popup does not depend on the caller waiting.
QCoro::Task<> MultiSelectPanel::handleForwardMessageWide(bool isMerge) {
    QPointer<MultiSelectPanel> self(this);
    if (!m_model) co_return;
    QPointer<KUIChatSeparateViewModel> model(m_model);
    const ConvType type = m_conversationType;
    KUIKitPopupOptions options;
    options.title = QStringLiteral("转发");
    options.isDarkBackground = false;
    // Sized from the window at the moment of opening: a window of 1200 by 800 gives a popup of 600
    // by 640. Without a window the defaults of the options stay.
    if (QWidget* w = window()) {
        options.width = w->width() / 2;
        options.height = static_cast<int>(w->height() * 0.8);
    }
    // The screen does not exist yet when the options are filled in, so submit finds it through the
    // shared key at press time and does nothing if there is none.
    options.onSubmit = []() {
        if (ForwardMessageScreen* screen = forwardMessageScreenKey.currentState())
            screen->handleForwardMessage();
    };
    // Submitting leaves the popup open; closing is left to the screen, which gets the popup's
    // close function from the builder below.
    options.submitClosesPopup = false;
    KUIKitWidePopup::ContentBuilder builder = [model, isMerge,
                                               type](KUIKitWidePopup::ClosePopup close) {
        auto* holder = new QWidget;
        auto* box = new QVBoxLayout(holder);
        box->setContentsMargins(10, 0, 10, 0);
        box->addWidget(new ForwardMessageScreen(
            isMerge, type, model, [close]() { close(std::nullopt); }, &forwardMessageScreenKey,
            holder));
        return holder;
    };
    // GCC 12: named locals before co_await (see README, Contributing)
    QCoro::Task<std::optional<QVariant>> shown =
        KUIKitWidePopup::showPopupWindow(builder, this, options);
    co_await std::move(shown);
}

// Nothing is deleted until the user confirms; cancelling keeps both the selection and the mode.
void MultiSelectPanel::handleDelete() {
    if (!m_model) return;
    QPointer<KUIChatSeparateViewModel> model(m_model);
    // Runs only after the dialog is answered, so it holds its own guarded model pointer instead of
    // `this`. The messages are deleted before the mode is left, while the selection is still the
    // one the user confirmed.
    auto remove = [model]() {
        if (!model) return;
        model->deleteSelectedMsg();
        model->updateMultiSelectStatus(false);
    };
    if (m_isDesktop) {
        KUIKitWidePopup::showSecondaryConfirmDialog(this, remove, kDeleteConfirm, std::nullopt,
                                                    []() {});
        return;
    }
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("deleteSheet"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setText(kDeleteConfirm);
    QPushButton* yes = box->addButton(QStringLiteral("删除"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // Compares with the delete button because the signal fires for the cancel button too.
    connect(box, &QMessageBox::buttonClicked, this, [yes, remove](QAbstractButton* button) {
        if (button == yes) remove();
    });
    box->open();
}
