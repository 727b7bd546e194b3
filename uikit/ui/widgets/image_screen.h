#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "ui/widgets/gestured_image.h"
#include "ui/widgets/image_hero.h"
#include "ui/widgets/image_source.h"

#include <QByteArray>
#include <QPixmap>
#include <QPointer>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QMenu;
class QPushButton;
class QVariantAnimation;
class ImageSlidePage;

// One picture over the whole window: zoom (pinch, wheel, double click), pan, drag it away to
// close, copy or save it from the right-click menu, close with the button, Escape or a single
// click; with a download callback, a second button downloads it. It lies over the window as a
// child overlay (the page below shows through its background while the picture is dragged).
class ImageScreen : public KIMUIKitState {
    Q_OBJECT

public:
    using DownloadFn = std::function<QCoro::Task<>()>;
    // Asks where to save: returns the chosen path, "" when cancelled.
    using SaveFileChooser =
        std::function<QString(QWidget* parent, const QString& title, const QString& suggested)>;

    enum class PictureState { Loading, Loaded, Failed };

    static constexpr int kButtonSize = 48;
    static constexpr int kButtonIconSize = 30;
    static constexpr int kButtonSideMargin = 10;
    static constexpr int kButtonBottomMargin = 50;
    static constexpr int kDoubleTapMs = 150;
    static constexpr int kFlightMs = 300;
    static constexpr int kLoadingClearMs = 200;

    ImageScreen(const ImageSource& imageProvider, const QVariant& heroTag,
                DownloadFn downloadFn = {}, QWidget* parent = nullptr);
    ~ImageScreen() override;

    // Shows a viewer over `context`'s window and gives it the keyboard focus; when `source` is
    // given the picture flies out of it (and back into it on closing).
    static ImageScreen* open(QWidget* context, const ImageSource& imageProvider,
                             const QVariant& heroTag, DownloadFn downloadFn = {},
                             std::optional<HeroWidget::Source> source = std::nullopt);

    // The zoom a double click goes to: the ratio of the window's and the picture's aspect
    // ratios, at least 1.
    static qreal fitScale(const QSizeF& window, const QSizeF& picture);
    // The name "另存为..." suggests: after the address's last "/" (up to a "?"), the file's
    // name, else "image.png".
    static QString suggestedFileName(const ImageSource& source);
    static void setSaveFileChooser(SaveFileChooser chooser);

    // Leaving mode and away (the closing flight first when there is one).
    void close();
    bool isClosing() const { return m_closing; }

    // The picture's bytes: fetched again for an address (a 2xx reply only), read for a file or
    // an asset; nullopt otherwise and on any failure.
    QCoro::Task<std::optional<QByteArray>> getImageBytes();
    // Puts the decoded picture on the clipboard.
    QCoro::Task<> handleCopy();
    // Asks for a path and writes the bytes there.
    QCoro::Task<> handleSaveAs();
    // What the download button does.
    QCoro::Task<> handleDownload();

    GestureConfig gestureConfig() const;
    // The picture view's double click: animates to the fit scale, or back to 1.
    void handleDoubleTap(GesturedImage* image);
    QList<qreal> doubleTapScales() const { return m_doubleTapScales; }

    const ImageSource& imageProvider() const { return m_source; }
    QVariant heroTag() const { return m_heroTag; }
    PictureState pictureState() const { return m_pictureState; }
    qreal currentFitScale() const { return m_fitScale; }
    bool isLoading() const { return m_loading; }
    GesturedImage* gesturedImage() const { return m_image; }
    ImageSlidePage* slidePage() const { return m_slidePage; }
    HeroWidget* hero() const { return m_hero; }
    QPushButton* closeButton() const { return m_closeButton; }
    QPushButton* downloadButton() const { return m_downloadButton; }
    QMenu* contextMenu() const { return m_menu; }

Q_SIGNALS:
    void closed();

protected:
    // Closed as a widget (its window ends the layers over it): it ends as close() does, at once.
    void closeEvent(QCloseEvent* event) override;
    void kuiBuild(const KUIKitBuildValue& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void loadPicture();
    void showPicture(const QPixmap& picture);
    void showFailure();
    void layoutChildren();
    void rebuilt();
    void setLoading(bool loading);
    bool decideSlideEnd(const QPointF& velocity) const;
    void startFlight(bool closing);
    QRectF pictureRect() const;

    ImageSource m_source;
    QVariant m_heroTag;
    DownloadFn m_downloadFn;
    std::optional<HeroWidget::Source> m_heroSource;

    PictureState m_pictureState = PictureState::Loading;
    QPixmap m_picture;
    qreal m_fitScale = 1.0;
    QList<qreal> m_doubleTapScales{1.0, 2.0};
    bool m_loading = false;
    bool m_closing = false;

    ImageSlidePage* m_slidePage;
    HeroWidget* m_hero;
    QPointer<GesturedImage> m_image;
    QWidget* m_progress;  // while the picture loads
    QWidget* m_failure;   // when it could not be loaded
    QPushButton* m_closeButton;
    QPushButton* m_downloadButton = nullptr;
    QWidget* m_loadingBox;
    QMenu* m_menu;
    QVariantAnimation* m_doubleTapAnimation;
    QMetaObject::Connection m_doubleTapListener;
    QVariantAnimation* m_flight;
};
