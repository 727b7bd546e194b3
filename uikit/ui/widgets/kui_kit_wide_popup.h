#pragma once

#include "theme/kui_theme.h"

#include <QPoint>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The named parameters of KUIKitWidePopup::showPopupWindow. Build one as a local and pass it.
struct KUIKitPopupOptions {
    qreal borderRadius = 16;
    std::optional<int> width;   // none: the content's width
    std::optional<int> height;  // none: the content's height
    // true: a border on the box and, floating, a dark backdrop; false: a light popup (no border;
    // a shadow when floating).
    bool isDarkBackground = true;
    // none: a modal dialog in the middle of the window; given: a floating layer with the box's
    // top-left corner at this point of the window.
    std::optional<QPoint> offset;
    // A dialog's barrier dims the window; false keeps the window as it is (a tap on it still
    // closes the dialog).
    bool dimsWindow = true;
    std::function<void()> onCancel;   // given: a "取消" button
    std::function<void()> onConfirm;  // given: a "确定" button
    // Given: the title bar's close control becomes a submit control that runs it.
    std::function<void()> onSubmit;
    // The submit control's face (a check mark when unset); the popup takes the widget over.
    std::function<QWidget*()> submitWidget;
    std::optional<KUITheme> theme;
    std::optional<QString> title;  // given: a title bar and a divider
    // Whether the submit control also closes the popup. A host whose submit first asks the user
    // keeps it open (false) and closes it through closePopup once the answer is yes.
    bool submitClosesPopup = true;
};

// The kit's desktop popups: a box with an optional title bar and button row around content the
// caller builds, shown as a modal dialog over the window or as a floating layer at a point, plus
// a yes/no dialog and a picture-or-video dialog. Every popup is a child of the window, raised
// over it. One static open flag keeps to one dialog at a time: a dialog asked for while a popup
// is open is refused; a floating popup replaces the floating one that is open.
class KUIKitWidePopup {
public:
    using ClosePopup = std::function<void(std::optional<QVariant> value)>;
    using ContentBuilder = std::function<QWidget*(ClosePopup closePopup)>;

    // Texts of the button row and the media dialog (translated).
    static QString cancelText();
    static QString confirmText();
    static QString openInNewWindowText();

    // Shows a popup over the window of `context`. A dialog completes with the value handed to
    // closePopup (none when it is closed any other way); a floating popup, and a refused call,
    // complete at once with none. The content is built through KUIKitScreenBuild: what the
    // application shows in place of content that fails to build fills the box.
    static QCoro::Task<std::optional<QVariant>> showPopupWindow(ContentBuilder builder,
                                                                QWidget* context,
                                                                KUIKitPopupOptions options = {});

    // Clears the open flag and removes the open floating popup; an open dialog stays.
    static void resetStatus();

    // A 350 x 120 dialog with an information mark and `text`, "确定" always and "取消" only with
    // `onCancel`; both close the dialog before running their callback.
    static QCoro::Task<std::optional<QVariant>> showSecondaryConfirmDialog(
        QWidget* context, std::function<void()> onConfirm, const QString& text,
        std::optional<KUITheme> theme = std::nullopt, std::function<void()> onCancel = {});

    // What showMedia shows for a pair of sources.
    struct MediaSource {
        QString source;  // local path or address (query included)
        bool isLocal = false;
        bool isVideo = false;

        bool operator==(const MediaSource&) const = default;
    };
    // A local path that is given and not empty wins over the address; the media is a video when
    // the extension of the path (of an address: of its path alone, without query or fragment)
    // is one of .mp4 .avi .mov .flv .wmv in any case.
    static MediaSource mediaSourceOf(const std::optional<QString>& mediaLocalPath,
                                     const std::optional<QString>& mediaURL);

    // Shows the picture or video in a dialog of its own (outside the open flag) with the link
    // "在新窗口中打开" under it. Completes once the dialog is on screen with none, or with the
    // player's error when a video cannot be opened (then no dialog shows).
    static QCoro::Task<std::optional<QString>> showMedia(QWidget* context,
                                                         std::function<void()> onOpenInNewWindow,
                                                         std::optional<QString> mediaLocalPath,
                                                         std::optional<QString> mediaURL);

    static bool isShowing();

    // The application's hard close, for page changes and logout: clears the flag and removes
    // every popup shown through this class, the open dialog included.
    static void closeWidePopup();
    // Shows `content` as a plain dialog after closing whatever is open (the application's own
    // pages). The popup takes the content over.
    static void showPopup(QWidget* host, QWidget* content);
    // Closes the popup of this class that holds `content` (a dialog or a floating popup) and
    // clears the open flag when it was that popup's; false when `content` sits in none.
    static bool closePopupOf(const QWidget* content);
    // The layer of the open dialog, else of the open floating popup; nullptr when none is open.
    static QWidget* currentPopup();
};
