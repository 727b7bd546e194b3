#pragma once

#include "base_widgets/kim_uikit_state.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>

#include <optional>
#include <utility>

class QHBoxLayout;
class QLabel;
class QPushButton;

// The one bar on top of a page, for the kit's phone pages and the application's pages alike: a
// leading control at the left, the title centred on the whole bar (clear of the controls on both
// sides) and trailing controls at the right, 56 px high.
//
// Its colours: by default the theme's app bar text colour on its app bar colour (the primary
// colour when the theme has none), rebuilt on every theme change. A page that takes its colours
// from elsewhere overrides kuiBuild() and calls setColours(); a gradient (setGradient) replaces
// the background and turns the title and the kit's controls white. The title is 17 px in the
// label's own face unless setTitleFont() gives another.
class KUIKitPageTitleBar : public KIMUIKitState {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    explicit KUIKitPageTitleBar(const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    QLabel* titleLabel() const { return m_title; }
    void setTitleFont(const QFont& font);
    // `font` at `basePixels` (given at the text scale 1), following the text scale.
    void setTitleFont(const QFont& font, double basePixels);

    // Any control in the leading area (4 px from the left edge) or the trailing area (8 px from
    // the right edge, 4 px apart); each is kept at its own size and centred on the bar's height.
    void addLeading(QWidget* control);
    void addTrailing(QWidget* control);

    // The kit's controls: a text button in the leading area, `width` wide; a back arrow in the
    // leading area; a text button in the trailing area, at least `minWidth` wide. They are in the
    // bar's text colour.
    QPushButton* setLeadingText(const QString& objectName, const QString& text, int width);
    QPushButton* setLeadingBack(const QString& objectName);
    QPushButton* setTrailingText(const QString& objectName, const QString& text, int minWidth);

    void setColours(const QColor& background, const QColor& text);
    // A left-to-right gradient behind the bar, the title and the kit's controls in white.
    void setGradient(const QColor& from, const QColor& to);
    bool hasGradient() const { return m_gradient.has_value(); }
    // The colour of the title and the controls.
    QColor textColour() const { return m_text; }

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    // Called whenever the text colour changes, for controls a subclass adds itself.
    virtual void textColourChanged(const QColor& text);
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    QPushButton* makeButton(const QString& objectName);
    void applyTextColour(const QColor& text);
    void placeParts();

    QLabel* m_title;
    QList<QPointer<QWidget>> m_leading;
    QWidget* m_trailing;
    QHBoxLayout* m_trailingLayout;
    QColor m_background;
    QColor m_text;
    std::optional<std::pair<QColor, QColor>> m_gradient;
    bool m_titleFontGiven = false;
    QPointer<QPushButton> m_back;
    QList<QPointer<QPushButton>> m_textButtons;
};
