#pragma once

#include "base_widgets/kim_uikit_state.h"

#include <QPointer>
#include <QString>

class QLabel;
class QPushButton;

// The title bar of the kit's phone pages: the title centred in 17 px, a leading and a trailing
// control, all in the theme's app bar text colour on its app bar colour (the primary colour
// when the theme has none).
class KUIKitPageTitleBar : public KIMUIKitState {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    explicit KUIKitPageTitleBar(const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QLabel* titleLabel() const { return m_title; }

    // A text button in the leading area, `width` wide.
    QPushButton* setLeadingText(const QString& objectName, const QString& text, int width);
    // A back arrow in the leading area.
    QPushButton* setLeadingBack(const QString& objectName);
    QPushButton* setTrailingText(const QString& objectName, const QString& text, int minWidth);

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    QPushButton* makeButton(const QString& objectName);

    QLabel* m_title;
    QWidget* m_leading;
    QWidget* m_trailing;
    QPointer<QPushButton> m_back;
    QList<QPointer<QPushButton>> m_textButtons;
};
