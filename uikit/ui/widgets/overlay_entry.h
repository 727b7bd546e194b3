#pragma once

#include <QPointer>
#include <QWidget>

// One layer over a whole top-level window: the kit's popups, cards and menus are children of the
// window raised above everything else, never windows of their own. The layer follows the
// window's size and holds one content widget that fills it.
class KUIKitOverlayEntry : public QWidget {
    Q_OBJECT
public:
    // A new layer on top of the window that encloses `context` (nullptr without context).
    static KUIKitOverlayEntry* insert(QWidget* context, QWidget* content = nullptr);

    // Takes ownership; the content fills the layer.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    // Hides the layer at once and deletes it later; safe to call more than once.
    void remove();
    bool isRemoved() const { return m_removed; }

Q_SIGNALS:
    // Emitted once, when remove() runs or the layer is destroyed with its window.
    void removed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    explicit KUIKitOverlayEntry(QWidget* window);
    ~KUIKitOverlayEntry() override;

    QPointer<QWidget> m_content;
    bool m_removed = false;
};
