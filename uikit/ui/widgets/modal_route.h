#pragma once

#include "deferred.h"

#include <QColor>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class KUIKitOverlayEntry;
class QAbstractButton;

// A modal layer over the whole window: a barrier that takes every pointer event, with one content
// widget in the middle (dialogs) or along the bottom edge (bottom sheets). It completes its
// result once, with the value handed to close(), or with none when the barrier, Escape or the
// window's end dismisses it.
class KUIKitModalRoute : public QWidget {
    Q_OBJECT
public:
    enum class Placement { center, bottom };

    struct Options {
        // The toolkit's usual dialog barrier: black at 54 %.
        QColor barrierColor = QColor::fromRgba(0x8A000000);
        bool barrierDismissible = true;
        // Whether Escape dismisses the route.
        bool escapeDismissible = true;
        Placement placement = Placement::center;
    };

    // Opens a route over the window of `context` with `content` (taken over); nullptr without
    // context.
    static KUIKitModalRoute* open(QWidget* context, QWidget* content, const Options& options);

    QWidget* content() const { return m_content; }
    bool isClosed() const { return m_closed; }

    // Closes the route with `value` (the first close wins; later calls do nothing).
    void close(std::optional<QVariant> value = std::nullopt);
    // A click on `button` (in the content) closes the route with `value`.
    void closeOnClick(QAbstractButton* button, std::optional<QVariant> value = std::nullopt);
    // Runs before a dismissal by the barrier or Escape closes the route.
    void setOnDismiss(std::function<void()> onDismiss) { m_onDismiss = std::move(onDismiss); }

    // Completes with the close value; await it at most once.
    QCoro::Task<std::optional<QVariant>> result() const;

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    KUIKitModalRoute(QWidget* content, const Options& options);
    ~KUIKitModalRoute() override;

    void dismiss();
    void placeContent();

    QPointer<QWidget> m_content;
    QPointer<KUIKitOverlayEntry> m_entry;
    QPointer<QWidget> m_previousFocus;
    Options m_options;
    std::function<void()> m_onDismiss;
    Deferred<std::optional<QVariant>> m_result;
    bool m_closed = false;
    bool m_pressOnBarrier = false;
};
