#pragma once

#include "theme/kui_theme.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;

// The white rounded box of the application's search strips (the search page and the narrow
// entry): a search glyph, the text field and, while the field holds more than blanks, a clear
// button. The field is the caller's when one is given; it then outlives the box.
class SearchFieldBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 40;
    static constexpr int kRadius = 10;
    static constexpr int kPadding = 12;
    static constexpr int kGlyphSize = 18;
    static constexpr int kGlyphGap = 8;
    static constexpr int kTextSize = 14;
    static inline const QString kHint = QStringLiteral("搜索");

    explicit SearchFieldBox(QLineEdit* field = nullptr, QWidget* parent = nullptr);
    ~SearchFieldBox() override;

    QLineEdit* field() const { return m_field; }
    QToolButton* clearButton() const { return m_clear; }
    bool ownsField() const { return m_ownsField; }

    // Colours from the set: the box in its white, glyphs and hint in the weak text colour, the
    // typed text in its text colour (else its black, else black).
    void applyTheme(const KUITheme& theme);

Q_SIGNALS:
    // The clear button emptied the field.
    void cleared();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateClearButton();

    QPointer<QLineEdit> m_field;
    bool m_ownsField;
    QLabel* m_glyph;
    QToolButton* m_clear;
    QColor m_fill = Qt::white;
};
