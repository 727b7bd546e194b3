#pragma once

#include "base_widgets/kim_uikit_stateless_widget.h"
#include "records/user_records.h"
#include "ui/widgets/image_source.h"

#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;
class QPainterPath;

// Corner radii of a rounded picture; radii larger than the box allows shrink together, so the
// default 50 makes the usual small avatars circles.
struct BorderRadius {
    qreal topLeft = 50;
    qreal topRight = 50;
    qreal bottomRight = 50;
    qreal bottomLeft = 50;

    static BorderRadius all(qreal radius) { return {radius, radius, radius, radius}; }
    // The outline of `box` with these corners.
    QPainterPath path(const QRectF& box) const;

    bool operator==(const BorderRadius&) const = default;
};

// The named arguments of an avatar.
struct AvatarOptions {
    std::optional<BorderRadius> borderRadius;  // absent: all corners 50
    bool isFromLocalAsset = false;             // faceUrl names an asset of the application
    bool isShowBigWhenClick = false;           // a tap opens the picture full-screen
    std::optional<UserStatus> onlineStatus;    // drives the status dot
    int type = 1;                              // 1 a person, anything else a group
};

// The picture of a user or a group: the face URL through the network image cache (decoded at
// 100 px wide, no fade-in), else a built-in head picture; an optional online-status dot; a tap
// can open the picture full-screen. The widget takes the size its parent gives it.
class Avatar : public KIMUIKitStatelessWidget {
    Q_OBJECT

public:
    using Options = AvatarOptions;

    // What the picture currently shows.
    enum class PictureState { Loading, Network, Asset, Fallback };

    static constexpr int kStatusDotSize = 12;
    static constexpr int kStatusDotBorder = 2;
    static constexpr int kStatusDotOverhang = 4;  // beyond the right and bottom edges

    explicit Avatar(const QString& faceUrl, const Options& options = {}, QWidget* parent = nullptr);
    explicit Avatar(const QString& faceUrl, QWidget* parent) : Avatar(faceUrl, Options{}, parent) {}
    ~Avatar() override;

    // Shows another picture (rows reuse their avatar).
    void setFaceUrl(const QString& faceUrl);
    void setOnlineStatus(const std::optional<UserStatus>& status);
    void setOptions(const Options& options);

    QString faceUrl() const { return m_faceUrl; }
    const Options& options() const { return m_options; }
    PictureState pictureState() const { return m_state; }

    // The picture shown (null while a network picture loads).
    QPixmap getImageWidget() const { return m_picture; }
    // The same picture as a source for the full-screen viewer.
    ImageSource getImageProvider() const;

    // The built-in picture of a type: ":/images/default_c2c_head.svg" for 1, the group head
    // otherwise.
    static QString fallbackAsset(int type);
    static QPixmap fallbackPixmap(int type, const QSize& size);
    // Whether the status dot shows, and its fill colour.
    static bool hasStatusDot(const std::optional<UserStatus>& status);
    static QColor statusDotColor(const UserStatus& status, const KUITheme& theme);

    // Painting shared with list delegates that draw avatars without widgets: the picture
    // covering `box`, clipped to the corners; the dot sits beyond `box`'s right and bottom edges.
    static void paintPicture(QPainter& painter, const QRectF& box, const QPixmap& picture,
                             const BorderRadius& radius);
    static void paintStatusDot(QPainter& painter, const QRectF& box, const QColor& fill);
    static QRectF statusDotRect(const QRectF& box);

Q_SIGNALS:
    // The picture was tapped (only with isShowBigWhenClick).
    void clicked();

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void loadPicture();
    void updateDot();
    void openViewer();

    QString m_faceUrl;
    Options m_options;
    PictureState m_state = PictureState::Fallback;
    QPixmap m_picture;
    QColor m_dotColor;
    quint64 m_generation = 0;
    bool m_pressed = false;
    // The dot overhangs the avatar, so it is drawn by a small widget on the avatar's parent.
    QPointer<QWidget> m_dot;
};
