#pragma once

#include "theme/kui_default_colors.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace korvane {

// One button of an action sheet and the answer it gives.
struct ActionSheetAction {
    QString objectName;
    QString text;
    QVariant value;
    // The text's colour; none: the sheet's blue.
    std::optional<QColor> colour;
};

// The bottom action sheet of the forwarding steps: a card with an optional message over its
// actions, and the cancel button in a card of its own below it. The sheet is as wide as the
// window's shorter side less 16 pixels, centred along the bottom edge, over a dimmed window.
class ForwardActionSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kActionHeight = 57;
    static constexpr int kEdgePadding = 8;
    static constexpr int kCornerRadius = 14;
    static constexpr QRgb kActionColour = KUIColors::kActionBlue;

    struct Options {
        std::optional<QString> message;
        QColor messageColour = QColor::fromRgba(KUIColors::kWeakText);
        int messagePixelSize = 14;
        QList<ActionSheetAction> actions;
        QString cancelText = QStringLiteral("取消");
        // What "取消" answers; none when it is left unset.
        std::optional<QVariant> cancelValue;
        // The cancel text's colour; none: the sheet's blue.
        std::optional<QColor> cancelColour;
        // Dark cards (the dark theme) instead of the light ones.
        bool dark = false;
    };

    explicit ForwardActionSheet(Options options, QWidget* parent = nullptr);

    // Shows the sheet over the window of `context` and completes with the answer of the button
    // the user pressed, or none when the sheet was dismissed otherwise (barrier, Escape, the
    // window going away).
    static QCoro::Task<std::optional<QVariant>> show(QWidget* context, Options options);

    // The sheet now open over the window of `context`, or nullptr.
    static ForwardActionSheet* openSheet(const QWidget* context);

    QPushButton* actionButton(const QString& objectName) const;
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* messageLabel() const { return m_message; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    // A button was pressed (nullopt: the cancel button without a value, or a tap beside the
    // cards).
    void answered(std::optional<QVariant> value);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool isBesideCards(const QPoint& pos) const;
    int sheetWidth(int width) const;
    void placeCards();

    Options m_options;
    QWidget* m_group = nullptr;
    QWidget* m_cancelCard = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_cancel = nullptr;
    QList<QPushButton*> m_actions;
    bool m_pressBeside = false;
};

}  // namespace korvane
