#pragma once

#include "theme/kui_theme.h"

#include <QListView>

class KIMUIKitSearchResultDelegate;
class KIMUIKitSearchResultModel;

// The scrolling list of a search screen: paints only the visible rows through its delegate and
// reports taps. A tap on a row with an action runs it; a tap anywhere else in the list (a folder
// header, the space between folders, below the last row) is reported as a tap on the result
// area. Every press first reports `pressed`, so the screen can take the keyboard focus away.
class KIMUIKitSearchResultView : public QListView {
    Q_OBJECT
public:
    KIMUIKitSearchResultView(KIMUIKitSearchResultModel* model, bool desktop,
                             QWidget* parent = nullptr);

    KIMUIKitSearchResultModel* resultModel() const { return m_model; }
    KIMUIKitSearchResultDelegate* resultDelegate() const { return m_delegate; }
    void setTheme(const KUITheme& theme);
    // The on-screen rectangle of a row, for tests that tap it.
    QRect rowRect(int row) const;

Q_SIGNALS:
    void pressed();
    void resultAreaTapped();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    KIMUIKitSearchResultModel* m_model;
    KIMUIKitSearchResultDelegate* m_delegate;
    int m_pressedRow = -1;
};
