#pragma once

#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_tap_row.h"

#include <QString>

#include <functional>

class QPainter;

// The row that asks for more results: a search icon (weak text colour), the text (16 px on the
// phone, 14 px on the desktop), an expand-more icon and a thin divider under it.
class KIMUIKitSearchShowALl : public KIMUIKitSearchTapRow {
    Q_OBJECT
public:
    KIMUIKitSearchShowALl(std::function<void()> onClick, const QString& text,
                          QWidget* parent = nullptr);

    const QString& text() const { return m_text; }

    static int height(const QFont& base, bool desktop);
    static void paint(QPainter& painter, const QRect& rect, const QString& text,
                      const KUITheme& theme, bool desktop, bool pressed);

    QSize sizeHint() const override;

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    KUITheme m_theme;
    bool m_desktop;
};
