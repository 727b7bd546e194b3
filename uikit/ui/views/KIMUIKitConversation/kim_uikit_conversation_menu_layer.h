#pragma once

#include <QPointer>
#include <QWidget>

// The content of the right-click menu's overlay: transparent over the whole window, the menu at
// its anchor; a press anywhere outside the menu asks to close it.
class KIMUIKitConversationMenuLayer : public QWidget {
    Q_OBJECT
public:
    explicit KIMUIKitConversationMenuLayer(QWidget* parent = nullptr);

    // Takes `menu` over and puts its top-left corner at `anchor` (layer coordinates).
    void setMenu(QWidget* menu, const QPoint& anchor);
    QWidget* menu() const { return m_menu; }

Q_SIGNALS:
    void outsideTapped();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget> m_menu;
};
