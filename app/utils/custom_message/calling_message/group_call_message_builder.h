#pragma once

#include "theme/kui_theme.h"
#include "utils/custom_message/calling_message_data_provider.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;

// A group call record: its text centred and wrapping, size 12, weight 500, in the weak text
// colour, inside the list's grey tips frame; no bubble. A hidden record draws nothing.
class GroupCallMessageItem {
public:
    static constexpr int kFontPixelSize = 12;

    explicit GroupCallMessageItem(const CallingMessageDataProvider& provider);

    bool isEmpty() const { return m_hidden; }
    QString text() const { return m_text; }
    static QColor textColor(const KUITheme& theme);
    static QFont font(const QFont& base);

    // The frame and its vertical margins; the row centres it.
    QSize sizeFor(const QFont& base, int maxWidth) const;
    void paint(QPainter* painter, const QRect& rect, const QFont& base,
               const KUITheme& theme) const;

private:
    QString m_text;
    bool m_hidden = false;
};
