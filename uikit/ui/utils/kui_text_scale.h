#pragma once

#include <QFont>
#include <QObject>
#include <QString>

class QWidget;

// The one text scale every text is drawn at. Sizes in the code are given at the scale 1; the
// application sets the scale from the font-size setting (fontSize / 14) and every size goes
// through here: painters ask for a scaled font when they draw, widgets and style sheets declare
// their base size once and are re-applied when the scale changes, so an open screen follows at
// once.
class KUITextScale : public QObject {
    Q_OBJECT
public:
    // The font size the unscaled sizes are designed for.
    static constexpr double kDesignFontSize = 14;

    static KUITextScale& instance();

    // The font size when none is set.
    static constexpr double kDefaultFontSize = 16;

    // fontSize / 14.
    static double forFontSize(double fontSize);
    static double scale();
    // How much larger than at the default font size text is drawn now, never below 1: a box
    // whose width was chosen for text at the default size (a pane, a card) widens by it so
    // larger text keeps its room.
    static double growth();
    // `basePixels` times growth(), rounded.
    static int grown(double basePixels);
    // Re-applies every bound widget and style sheet, relays out and repaints every widget and
    // emits changed(); nothing happens when the scale stays the same.
    static void setScale(double scale);

    // `basePixels` at the current scale (or at `scale`), rounded, at least 1.
    static int pixels(double basePixels);
    static int pixels(double basePixels, double scale);
    // `font` at `basePixels` scaled (a painter's font).
    static QFont font(QFont font, double basePixels);
    // `sheet` with every "font-size: <n>px" scaled.
    static QString styleSheet(const QString& sheet);

    // Sets `font` at `basePixels` scaled on `widget`, and again at each scale change (keeping
    // what else the widget's font has then).
    static void setFont(QWidget* widget, const QFont& font, double basePixels);
    // The widget's own font at `basePixels`, bound the same way.
    static void setPixelSize(QWidget* widget, double basePixels);
    // Sets `sheet` with its font sizes scaled on `widget`, and again at each scale change.
    static void setStyleSheet(QWidget* widget, const QString& sheet);

signals:
    void changed();

private:
    KUITextScale() = default;
    void reapply();

    double m_scale = 1.0;
};
