#pragma once

#include "theme/kui_theme.h"

#include <QColor>
#include <QScrollBar>

// The kit's scroll bar: a slim track in the colour of the ground it stands on and a rounded
// handle taken from the theme, without arrow buttons. It paints itself with solid fills, so a
// scroll step costs a few small rectangles on the UI thread (a style's gradients and
// antialiased shapes over the bar's height go through the raster engine's thread pool).
class KUIScrollBar : public QScrollBar {
    Q_OBJECT
public:
    static constexpr int kWidth = 8;
    static constexpr int kHandleWidth = 6;
    static constexpr int kMinHandleLength = 24;

    struct Colours {
        QColor track;
        QColor handle;
        QColor handleActive;  // hovered or dragged
    };
    // The colours on `ground` (the surface the bar stands on): the handle mixes the theme's
    // weak text colour into the ground, so it reads in light and dark themes alike.
    static Colours coloursFor(const KUITheme& theme, const QColor& ground);

    explicit KUIScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // On the phone form scroll bars are thin overlays, as phones draw them: they stand over the
    // content's edge instead of taking width from it, and have no arrow buttons. True once the
    // form factor is known to be the phone's. (This bar has no arrow buttons anywhere; beside a
    // scroll area it keeps its slim track in the ground's colour.)
    static bool overlays();
    // Wraps the application's style (once) so that every scroll area asks overlays() whether
    // its bars stand over the content (the style's transient bars); called when the phone
    // form is decided.
    static void installOverlayStyle();

    // A bar its owner places over the content's edge: no track, only the handle.
    void setOverlay(bool overlay);
    bool isOverlay() const { return m_overlay; }
    // Whether the bar is the style's transient one (the phone form's): drawn by the style at the
    // style's width, it shows while the content moves and fades out when idle, as every other
    // bar of that form.
    bool fades() const { return m_fades; }

    void setColours(const Colours& colours);
    void setTheme(const KUITheme& theme, const QColor& ground) {
        setColours(coloursFor(theme, ground));
    }
    const Colours& colours() const { return m_colours; }
    // The handle's box in the bar's coordinates.
    QRect handleRect() const;

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Reads the style's transient hint again (the form factor may have been decided since).
    void followStyle();

    Colours m_colours;
    bool m_hovered = false;
    bool m_overlay = false;
    bool m_fades = false;
};
