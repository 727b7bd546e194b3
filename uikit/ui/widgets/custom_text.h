#pragma once

#include "base_widgets/kim_uikit_state.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

// One line of text that is too wide for its space loses characters from its middle, marked with
// "...", so that its end stays readable: for a file name the three characters before the last
// dot and the extension stay. The shortened text is worked out once, when the view is first
// shown; later changes of text or width keep that result.
class CustomText : public KIMUIKitState {
    Q_OBJECT

public:
    static inline const QString kEllipsis = QStringLiteral("...");

    CustomText(const QString& text, qreal width, const QFont& font, const QColor& colour,
               int maxLines = 1, QWidget* parent = nullptr);

    // The text as shortened for `width`, or nullopt when the text fits as it is.
    static std::optional<QString> countTextSize(const QString& text, qreal width,
                                                const QFont& font);

    QString text() const { return m_text; }
    // What the view draws: the shortened text once computed, else the full text.
    QString shownText() const { return m_displayText.value_or(m_text); }
    std::optional<QString> displayText() const { return m_displayText; }

    void setText(const QString& text);
    void setWidth(qreal width);

    QSize sizeHint() const override;

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    qreal m_width;
    QColor m_colour;
    int m_maxLines;
    bool m_computed = false;
    std::optional<QString> m_displayText;
};
