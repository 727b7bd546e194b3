/*
 * Builds a popup box around caller-supplied content and shows it either as a modal dialog or, when
 * an offset is given, as a floating layer that can be dragged; confirmation and media dialogs are
 * built on the same widgets. showPopupWindow() has buildBox() assemble the box, places it, and
 * then fills the PopupHandle through which the box's buttons close it. File-level state tracks one
 * open flag, one dialog and one floating layer: a second dialog is refused while the flag is set,
 * whereas a floating popup resets the state and takes over. Media dialogs stay outside this state.
 */
#include "ui/widgets/kui_kit_wide_popup.h"

#include "base_widgets/drop_shadow.h"
#include "theme/color.h"
#include "theme/kui_default_colors.h"
#include "ui/utils/kui_kit_screen_build.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/widgets/drag_widget.h"
#include "ui/widgets/media_dialog_view.h"
#include "ui/widgets/modal_route.h"
#include "ui/widgets/overlay_entry.h"
#include "ui/widgets/tinted_svg.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

constexpr QRgb kTitleBarColor = 0xFFF5F6F7;
constexpr QRgb kDarkBackdrop = 0x7F000000;
constexpr int kTitleBarHeight = 50;
constexpr int kTitleRadius = 16;

// The static state: the open flag and the floating popup's layer; the open dialog is kept for
// the application's hard close.
bool g_isShowing = false;
// QPointers turn null when their widget is destroyed, so a popup that goes away by itself leaves
// no dangling pointer here.
QPointer<KUIKitOverlayEntry> g_overlayEntry;
QPointer<KUIKitModalRoute> g_dialog;

// The source text is the lookup key within this context, and it is also what shows when no
// translation is found; changing a text at its call site detaches it from its translations.
QString translate(const char* text) {
    return QCoreApplication::translate("KUIKitWidePopup", text);
}

// Takes the colour as a pointer to a KUITheme member, so one function serves every slot. The
// fallback is used both when there is no theme and when the theme leaves that slot unset.
QColor themeColor(const std::optional<KUITheme>& theme, std::optional<QColor> KUITheme::*slot,
                  QRgb fallback) {
    if (theme && (*theme).*slot) return *((*theme).*slot);
    return QColor::fromRgba(fallback);
}

// A task that finishes at once with no value. showPopupWindow() is not a coroutine itself, so it
// needs a ready task to return from its early exits.
QCoro::Task<std::optional<QVariant>> readyNone() {
    co_return std::nullopt;
}

// Where a popup sits once it is shown; closePopup reaches it through this.
struct PopupHandle {
    QPointer<KUIKitModalRoute> route;
    QPointer<KUIKitOverlayEntry> entry;

    // A popup has either a route or an entry, so at most one branch acts. The value reaches a
    // dialog's result; a floating layer has no result and drops it. Once the widget is gone both
    // pointers are null and another call does nothing.
    void close(std::optional<QVariant> value) const {
        if (route) route->close(std::move(value));
        if (entry) entry->remove();
    }
};

// The light grey bar at the top of a titled box: square bottom corners, 16 at the top.
class PopupTitleBar : public QWidget {
public:
    explicit PopupTitleBar(QWidget* parent) : QWidget(parent) { setFixedHeight(kTitleBarHeight); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF r = rect();
        // Runs clockwise from the bottom left. Qt measures angles counter-clockwise, so the sweep
        // of -90 from 180 goes from the left edge to the top, and the one from 90 goes from the
        // top to the right edge.
        path.moveTo(r.left(), r.bottom() + 1);
        path.lineTo(r.left(), r.top() + kTitleRadius);
        path.arcTo(QRectF(r.left(), r.top(), 2 * kTitleRadius, 2 * kTitleRadius), 180, -90);
        path.lineTo(r.right() + 1 - kTitleRadius, r.top());
        path.arcTo(
            QRectF(r.right() + 1 - 2 * kTitleRadius, r.top(), 2 * kTitleRadius, 2 * kTitleRadius),
            90, -90);
        path.lineTo(r.right() + 1, r.bottom() + 1);
        path.closeSubpath();
        painter.fillPath(path, QColor::fromRgba(kTitleBarColor));
    }
};

// The box of a popup: fill, corners and border as asked, title bar, divider, content, buttons.
class PopupBox : public QWidget {
public:
    PopupBox(const KUIKitPopupOptions& options, bool floating, QWidget* parent = nullptr)
        : QWidget(parent),
          m_radius(options.borderRadius),
          m_fill(themeColor(options.theme, &KUITheme::wideBackgroundColor, KUIColors::kWhite)) {
        setObjectName(QStringLiteral("kuiKitPopupBox"));
        if (options.isDarkBackground) {
            m_border =
                themeColor(options.theme, &KUITheme::weakBackgroundColor, KUIColors::kBorderGrey);
        }
        // The shadow belongs to floating boxes on a light ground; with a dark background the box
        // gets the border above instead.
        if (floating && !options.isDarkBackground) {
            DropShadow::Spec shadow;
            shadow.color = QColor::fromRgba(KUIColors::kMidGrey);
            shadow.offset = QPointF(3, 3);
            shadow.blurRadius = 10;
            shadow.cornerRadius = m_radius;
            DropShadow::attach(this, shadow);
        }
        if (options.width) setFixedWidth(*options.width);
        if (options.height) setFixedHeight(*options.height);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 2 px pen is centred on the rectangle's edge, so an inset of 1 keeps the whole border
        // inside the widget. buildBox() insets the content by the same 2 px.
        const qreal inset = m_border ? 1.0 : 0.0;
        const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        painter.setBrush(m_fill);
        painter.setPen(m_border ? QPen(*m_border, 2) : Qt::NoPen);
        painter.drawRoundedRect(r, m_radius, m_radius);
    }

private:
    qreal m_radius;
    QColor m_fill;
    std::optional<QColor> m_border;
};

// Keeps the content inside the box's rounded corners: a content that fills its own ground
// square would stand out past the curve where it meets a corner of the box. Corners the content
// does not reach (a title bar or a button row in between) stay as they are.
class PopupCornerClip : public QObject {
public:
    PopupCornerClip(QWidget* content, QWidget* box, qreal radius)
        : QObject(content), m_content(content), m_box(box), m_radius(radius) {
        content->installEventFilter(this);
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The box is watched too, because its size decides whether the content reaches the bottom
        // corners even when the content itself has not moved. Returning false lets the events go
        // on to their widgets.
        if ((watched == m_content || watched == m_box) &&
            (event->type() == QEvent::Resize || event->type() == QEvent::Move ||
             event->type() == QEvent::LayoutRequest))
            clip();
        return false;
    }

private:
    void clip() {
        // geometry() is relative to the parent, so the comparison with the box's rect holds only
        // while the content is a direct child of the box.
        const QRect inBox = m_content->geometry();
        const QRect room = m_box->rect();
        const int inset = inBox.left() - room.left();
        // A curve further in needs a smaller radius to stay parallel to the box's: 16 with a 2 px
        // border gives 14.
        const qreal radius = std::max<qreal>(0, m_radius - inset);
        // The left inset stands for the border width, and a side counts as touching when its gap
        // is no larger. Below a title bar and divider the gap is at least 51, so the top corners
        // stay square.
        const bool top = inBox.top() - room.top() <= inset;
        const bool bottom = room.bottom() - inBox.bottom() <= inset;
        if (radius <= 0 || (!top && !bottom)) {
            m_content->clearMask();
            return;
        }
        // Square where the content meets no corner of the box.
        const QRectF r(QPointF(0, 0), QSizeF(m_content->size()));
        QPainterPath shape;
        // Winding fill makes the overlapping shapes a union. With the odd-even rule, the half
        // rectangles added below would cut holes where they overlap the rounded one.
        shape.setFillRule(Qt::WindingFill);
        shape.addRoundedRect(r, radius, radius);
        if (!top) shape.addRect(QRectF(r.left(), r.top(), r.width(), r.height() / 2));
        if (!bottom) shape.addRect(QRectF(r.left(), r.center().y(), r.width(), r.height() / 2));
        // A mask limits drawing and mouse input alike, and it also clips the content's child
        // widgets, which painting rounded corners would not do.
        m_content->setMask(QRegion(shape.simplified().toFillPolygon().toPolygon()));
    }

    QWidget* m_content;
    QWidget* m_box;
    qreal m_radius;
};

QPushButton* makeRowButton(const QString& objectName, const QString& text, bool outlined,
                           const QColor& textColor, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    // Half of this height is the 18 px corner radius in the style below, which gives the button
    // fully round ends; change the two together.
    button->setFixedHeight(36);
    button->setMinimumWidth(72);
    const QString border =
        outlined ? QStringLiteral("1px solid %1").arg(kuiCssRgb(KUIColors::kOutlineGrey))
                 : QStringLiteral("none");
    const QString fill = outlined ? QStringLiteral("transparent") : QStringLiteral("#EEF3FC");
    KUITextScale::setStyleSheet(
        button, QStringLiteral("QPushButton { border: %1; border-radius: 18px;"
                               " background: %2; color: %3; padding: 0 20px;"
                               " font-size: 14px; }"
                               "QPushButton:hover { background: %4; }")
                    .arg(border, fill, textColor.name(QColor::HexArgb),
                         outlined ? kuiCssRgb(KUIColors::kGreyFill) : QStringLiteral("#E1EAFA")));
    return button;
}

// Returns a box without a parent that the caller must place. The options are needed only during
// this call, because the click handlers copy the callbacks they use. The handle is shared with
// those handlers before it points anywhere, so closing takes effect only after showPopupWindow()
// has placed the box and filled it.
QWidget* buildBox(const KUIKitWidePopup::ContentBuilder& builder, const KUIKitPopupOptions& options,
                  bool floating, const std::shared_ptr<PopupHandle>& handle) {
    // Owned here until it is built: a content build that throws takes the box with it.
    auto owned = std::make_unique<PopupBox>(options, floating);
    PopupBox* box = owned.get();
    auto* column = new QVBoxLayout(box);
    // Inside the border, so that the content never covers it.
    const int inset = options.isDarkBackground ? 2 : 0;
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(0);

    // The flag is cleared before closing and thus before the caller's cancel or confirm callback
    // runs, so that callback may open another dialog without being refused.
    auto closeWithout = [handle]() {
        g_isShowing = false;
        handle->close(std::nullopt);
    };

    if (options.title) {
        auto* bar = new PopupTitleBar(box);
        bar->setObjectName(QStringLiteral("kuiKitPopupTitleBar"));
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(20, 0, 12, 0);
        auto* title = new QLabel(*options.title, bar);
        title->setObjectName(QStringLiteral("kuiKitPopupTitle"));
        QFont font = title->font();
        KUITextScale::setFont(title, font, 18);
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText,
                         themeColor(options.theme, &KUITheme::darkTextColor, KUIColors::kDarkText));
        title->setPalette(palette);
        row->addWidget(title, 1);

        auto* control = new QToolButton(bar);
        control->setObjectName(QStringLiteral("kuiKitPopupTitleControl"));
        control->setCursor(Qt::PointingHandCursor);
        control->setAutoRaise(true);
        control->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 4px; }"));
        const QColor iconColor = QColor::fromRgba(KUIColors::kDarkText);
        // The options choose the control: no onSubmit gives a cross, onSubmit with a submitWidget
        // gives the caller's own face, and onSubmit alone gives a check mark.
        if (!options.onSubmit) {
            control->setProperty("kind", QStringLiteral("close"));
            control->setIcon(QIcon(kuiTintedSvg(QStringLiteral(":/images/popup/close.svg"),
                                                QSize(22, 22), iconColor, 2.0)));
            control->setIconSize(QSize(22, 22));
        } else if (options.submitWidget) {
            control->setProperty("kind", QStringLiteral("custom"));
            QWidget* face = options.submitWidget();
            if (face) {
                auto* faceLayout = new QHBoxLayout(control);
                faceLayout->setContentsMargins(0, 0, 0, 0);
                face->setParent(control);
                // The face lies on top of the button and would otherwise take the clicks meant for
                // it.
                face->setAttribute(Qt::WA_TransparentForMouseEvents);
                faceLayout->addWidget(face);
                // A tool button works out its size hint from its icon and text, not from a layout
                // placed inside it, so the room for the face is reserved by hand: a 30 x 20 face
                // gives at least 38 x 28.
                control->setMinimumSize(face->sizeHint() + QSize(8, 8));
            }
        } else {
            control->setProperty("kind", QStringLiteral("check"));
            control->setIcon(QIcon(kuiTintedSvg(QStringLiteral(":/images/popup/check.svg"),
                                                QSize(22, 22), iconColor, 2.0)));
            control->setIconSize(QSize(22, 22));
        }
        const auto onSubmit = options.onSubmit;
        // A plain cross always closes. With a submit callback, submitClosesPopup decides, so a
        // form can stay open after a submit.
        const bool submitCloses = !onSubmit || options.submitClosesPopup;
        QObject::connect(control, &QToolButton::clicked, control,
                         [onSubmit, submitCloses, handle]() {
                             // The submit runs while the popup is still open.
                             if (onSubmit) onSubmit();
                             if (!submitCloses) return;
                             g_isShowing = false;
                             handle->close(std::nullopt);
                         });
        row->addWidget(control, 0, Qt::AlignVCenter);
        column->addWidget(bar);

        auto* divider = new QWidget(box);
        divider->setObjectName(QStringLiteral("kuiKitPopupDivider"));
        divider->setFixedHeight(1);
        divider->setAutoFillBackground(true);
        QPalette dividerPalette = divider->palette();
        dividerPalette.setColor(
            QPalette::Window,
            themeColor(options.theme, &KUITheme::weakDividerColor, KUIColors::kWeakDivider));
        divider->setPalette(dividerPalette);
        column->addWidget(divider);
    }

    // This object ends with buildBox(), so content that wants to close the popup later has to keep
    // a copy of it and not a reference. A copy shares the handle and stays usable.
    KUIKitWidePopup::ClosePopup closePopup = [handle](std::optional<QVariant> value) {
        g_isShowing = false;
        handle->close(std::move(value));
    };
    // Content that fails to build shows what the application shows in its place.
    QWidget* content =
        builder
            ? KUIKitScreenBuild::build([&builder, &closePopup]() { return builder(closePopup); })
            : nullptr;
    if (content) {
        content->setParent(box);
        // Only a box fixed in both directions stretches its content over the free height.
        // Otherwise the content gets no stretch and the spacer added below takes up spare height.
        const bool fills = options.width && options.height;
        column->addWidget(content, fills ? 1 : 0);
        new PopupCornerClip(content, box, options.borderRadius);
    }
    if (!(options.width && options.height)) column->addStretch(0);

    if (options.onCancel || options.onConfirm) {
        auto* buttons = new QWidget(box);
        buttons->setObjectName(QStringLiteral("kuiKitPopupButtonRow"));
        auto* row = new QHBoxLayout(buttons);
        row->setContentsMargins(16, 8, 16, 16);
        row->setSpacing(12);
        row->addStretch(1);
        if (const auto onCancel = options.onCancel) {
            auto* cancel = makeRowButton(
                QStringLiteral("kuiKitPopupCancel"), KUIKitWidePopup::cancelText(), true,
                themeColor(options.theme, &KUITheme::weakTextColor, KUIColors::kBlack), buttons);
            QObject::connect(cancel, &QPushButton::clicked, cancel, [closeWithout, onCancel]() {
                closeWithout();
                onCancel();
            });
            row->addWidget(cancel);
        }
        if (const auto onConfirm = options.onConfirm) {
            auto* confirm = makeRowButton(
                QStringLiteral("kuiKitPopupConfirm"), KUIKitWidePopup::confirmText(), false,
                themeColor(options.theme, &KUITheme::primaryColor, KUIColors::kPrimary), buttons);
            QObject::connect(confirm, &QPushButton::clicked, confirm, [closeWithout, onConfirm]() {
                closeWithout();
                onConfirm();
            });
            row->addWidget(confirm);
        }
        column->addWidget(buttons);
    }
    // Everything is built, so ownership passes to the caller as a plain pointer.
    return owned.release();
}

// The confirmation dialog's one row: the information mark and the text.
QWidget* confirmContent(const QString& text, const QColor& markColor) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("kuiKitConfirmContent"));
    auto* row = new QHBoxLayout(content);
    // No bottom margin, because the button row below brings its own 8 px at the top.
    row->setContentsMargins(24, 24, 24, 0);
    row->setSpacing(10);
    auto* mark = new QLabel(content);
    mark->setObjectName(QStringLiteral("kuiKitConfirmMark"));
    mark->setPixmap(
        kuiTintedSvg(QStringLiteral(":/images/popup/info.svg"), QSize(22, 22), markColor, 2.0));
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* label = new QLabel(text, content);
    label->setObjectName(QStringLiteral("kuiKitConfirmText"));
    label->setWordWrap(true);
    QFont font = label->font();
    KUITextScale::setFont(label, font, 15);
    row->addWidget(label, 1, Qt::AlignTop);
    return content;
}

}  // namespace

QString KUIKitWidePopup::cancelText() {
    return translate("取消");
}

QString KUIKitWidePopup::confirmText() {
    return translate("确定");
}

QString KUIKitWidePopup::openInNewWindowText() {
    return translate("在新窗口中打开");
}

// The whole body runs within the call, so the popup is up on return even if the caller never
// awaits the task. A dialog's task yields the value it was closed with; a floating popup's task is
// already finished and empty.
QCoro::Task<std::optional<QVariant>> KUIKitWidePopup::showPopupWindow(ContentBuilder builder,
                                                                      QWidget* context,
                                                                      KUIKitPopupOptions options) {
    if (!context) return readyNone();
    const bool floating = options.offset.has_value();
    // Refused before buildBox(), so the builder does not run and no content is created for a popup
    // that cannot show.
    if (!floating && g_isShowing) return readyNone();
    // This removes an earlier floating layer and clears the flag; a dialog that is open is not
    // closed by it.
    if (floating && (g_isShowing || g_overlayEntry)) resetStatus();

    auto handle = std::make_shared<PopupHandle>();
    // The flag is set once the box is built: a build that throws leaves no popup marked open.
    QWidget* box = buildBox(builder, options, floating, handle);
    g_isShowing = true;

    if (floating) {
        // The callback lets the drag area close the popup in the same order as the buttons do:
        // flag first, then the handle.
        auto* area = new KUIKitDragArea(
            box, options.offset,
            [handle]() {
                g_isShowing = false;
                handle->close(std::nullopt);
            },
            options.isDarkBackground ? std::optional<QColor>(QColor::fromRgba(kDarkBackdrop))
                                     : std::nullopt);
        KUIKitOverlayEntry* entry = KUIKitOverlayEntry::insert(context, area);
        handle->entry = entry;
        g_overlayEntry = entry;
        return readyNone();
    }

    KUIKitModalRoute::Options routeOptions;
    // The barrier is still there, merely invisible.
    if (!options.dimsWindow) routeOptions.barrierColor = Qt::transparent;
    KUIKitModalRoute* route = KUIKitModalRoute::open(context, box, routeOptions);
    // Barrier and Escape clear the flag before the dialog goes.
    route->setOnDismiss([]() { g_isShowing = false; });
    handle->route = route;
    g_dialog = route;
    return route->result();
}

// Removes the floating layer but leaves an open dialog alone; closeWidePopup() is the call that
// closes both.
void KUIKitWidePopup::resetStatus() {
    g_isShowing = false;
    if (g_overlayEntry) g_overlayEntry->remove();
    g_overlayEntry = nullptr;
}

QCoro::Task<std::optional<QVariant>> KUIKitWidePopup::showSecondaryConfirmDialog(
    QWidget* context, std::function<void()> onConfirm, const QString& text,
    std::optional<KUITheme> theme, std::function<void()> onCancel) {
    KUIKitPopupOptions options;
    options.isDarkBackground = false;
    options.width = 350;
    // Of these 120 px the button row takes 8 + 36 + 16 = 60, which leaves 60 for the mark and the
    // text.
    options.height = 120;
    // The button row always shows "确定"; the dialog runs the caller's callback after closing.
    options.onConfirm = onConfirm ? std::move(onConfirm) : []() {};
    // Left empty, this gives a dialog without a cancel button, since buildBox() adds each button
    // only for a callback that is set.
    options.onCancel = std::move(onCancel);
    const QColor markColor = themeColor(theme, &KUITheme::primaryColor, KUIColors::kPrimary);
    return showPopupWindow(
        [text, markColor](const ClosePopup&) { return confirmContent(text, markColor); }, context,
        options);
}

// Decides between video and picture by the file extension alone; nothing is opened. An unknown or
// missing extension counts as a picture, and with neither a path nor an address the source is an
// empty string.
KUIKitWidePopup::MediaSource KUIKitWidePopup::mediaSourceOf(
    const std::optional<QString>& mediaLocalPath, const std::optional<QString>& mediaURL) {
    MediaSource media;
    // An empty local path is no file: the address is used then.
    media.isLocal = mediaLocalPath && !mediaLocalPath->isEmpty();
    media.source = media.isLocal ? *mediaLocalPath : mediaURL.value_or(QString());
    QString path;
    // Local paths bypass QUrl, which would read a drive letter as a scheme and cut a file name at
    // '?' or '#'. For an address that cut is wanted: one ending in "clip.MP4?x=1" yields
    // "clip.MP4", then ".mp4", a video.
    if (media.isLocal) {
        path = media.source;
    } else {
        const QUrl url(media.source);
        path = url.isValid() && !url.scheme().isEmpty() ? url.path() : media.source;
    }
    // Searching the dot in the last segment alone keeps a folder such as "v1.2" from passing for
    // an extension.
    const QString lastSegment = path.section(QLatin1Char('/'), -1);
    const int dot = lastSegment.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot >= 0 ? lastSegment.mid(dot).toLower() : QString();
    static const QStringList kVideoExtensions = {QStringLiteral(".mp4"), QStringLiteral(".avi"),
                                                 QStringLiteral(".mov"), QStringLiteral(".flv"),
                                                 QStringLiteral(".wmv")};
    media.isVideo = kVideoExtensions.contains(extension);
    return media;
}

// The result is an error text, or nothing once the dialog is open; the task does not wait for the
// dialog to close. The parameters other than the context are taken by value so that they survive
// the suspension below.
QCoro::Task<std::optional<QString>> KUIKitWidePopup::showMedia(
    QWidget* context, std::function<void()> onOpenInNewWindow,
    std::optional<QString> mediaLocalPath, std::optional<QString> mediaURL) {
    const QPointer<QWidget> guard(context);
    if (!guard) co_return QStringLiteral("no window");
    const MediaSource media = mediaSourceOf(mediaLocalPath, mediaURL);
    const QSize window = context->window()->size();
    // A 1000 x 800 window allows 850 x 656. The size is read before the wait, so resizing the
    // window meanwhile does not change it.
    const QSize limit(int(window.width() * 0.85), int(window.height() * 0.82));

    QWidget* view = nullptr;
    if (media.isVideo) {
        auto* video = new MediaVideoView(media.source, media.isLocal, limit);
        const std::optional<QString> error = co_await video->initialize();
        // The context may have been destroyed during the wait, so the guard is checked again. The
        // video has no parent yet and must be deleted here.
        if (error || !guard) {
            delete video;
            co_return error ? error : std::optional<QString>(QStringLiteral("no window"));
        }
        view = video;
    } else {
        view = new MediaPictureView(media.source, media.isLocal, limit);
    }

    auto* dialog = new MediaDialogContent(view, std::move(onOpenInNewWindow));
    KUIKitModalRoute::Options routeOptions;
    KUIKitModalRoute* route = KUIKitModalRoute::open(guard, dialog, routeOptions);
    QObject::connect(dialog, &MediaDialogContent::closeRequested, route,
                     [route]() { route->close(); });
    // However the dialog goes, its player stops with it.
    QObject::connect(route, &KUIKitModalRoute::closed, dialog, &MediaDialogContent::release);
    co_return std::nullopt;
}

bool KUIKitWidePopup::isShowing() {
    return g_isShowing;
}

// Unlike resetStatus(), this closes the tracked dialog as well. With no popup open it merely
// resets the state.
void KUIKitWidePopup::closeWidePopup() {
    if (g_dialog) g_dialog->close();
    g_dialog = nullptr;
    resetStatus();
}

// Takes ownership of the content, which is deleted if there is no host to show it on.
void KUIKitWidePopup::showPopup(QWidget* host, QWidget* content) {
    // Clearing the flag first matters: otherwise showPopupWindow() could refuse, its builder would
    // never run, and the content would be left without an owner.
    closeWidePopup();
    if (!host || !content) {
        delete content;
        return;
    }
    KUIKitPopupOptions options;
    showPopupWindow([content](const ClosePopup&) { return content; }, host, options);
}

// Climbs from the content's parent and closes the nearest enclosing dialog or layer, so with
// nested popups the inner one goes. The shared state changes only if that popup is the tracked
// one; a media dialog, for instance, closes without touching the flag. Returns false if the
// content is null or in no popup.
bool KUIKitWidePopup::closePopupOf(const QWidget* content) {
    for (QWidget* w = content ? content->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* route = qobject_cast<KUIKitModalRoute*>(w)) {
            if (route == g_dialog) g_isShowing = false;
            route->close();
            return true;
        }
        if (auto* entry = qobject_cast<KUIKitOverlayEntry*>(w)) {
            if (entry == g_overlayEntry) {
                g_isShowing = false;
                g_overlayEntry = nullptr;
            }
            entry->remove();
            return true;
        }
    }
    return false;
}

QWidget* KUIKitWidePopup::currentPopup() {
    // The buttons close a dialog without clearing g_dialog, so a closed route may still be found
    // here and must not count as the current popup.
    if (g_dialog && !g_dialog->isClosed()) return g_dialog;
    return g_overlayEntry;
}
