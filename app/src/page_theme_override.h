#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

// The colours a page lays over the views it holds, as a local theme would: the kit draws from
// its own colour set, but every plain Qt part inside (labels, scroll areas, line edits, item
// views) draws from the palette it inherits, and this is that palette.
//
// Roles: the scaffold is the window background (QPalette::Window), the canvas the background
// of views and text areas (Base), the card the background of raised content (AlternateBase);
// the colour scheme fills the accents (Highlight, HighlightedText), the surface (Button) and the
// text on surfaces (WindowText, Text, ButtonText), white on dark and black on light.
struct PageThemeOverride {
    QColor scaffold;
    QColor canvas;
    QColor card;
    bool dark = false;
    QColor surface;

    // The scheme's primary colour: the default swatch's blue.
    static inline const QColor kPrimary = QColor(0xFF2196F3);

    QPalette applied(QPalette palette) const;
    // Sets the palette on `widget`, so every child without a palette of its own inherits it.
    void applyTo(QWidget* widget) const;
};
