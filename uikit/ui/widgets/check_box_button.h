#pragma once

#include "base_widgets/kim_uikit_stateless_widget.h"

#include <functional>

class QPainter;

// The kit's round check box: a 22 px circle with a white 11 px check mark, filled with the
// theme's primary colour when checked, white with a grey ring when not, grey when disabled.
class CheckBoxButton : public KIMUIKitStatelessWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 22;

    explicit CheckBoxButton(bool isChecked, std::function<void(bool)> onChanged = {},
                            bool disabled = false, bool onlyShow = false,
                            QWidget* parent = nullptr);

    bool isChecked() const { return m_isChecked; }
    void setChecked(bool checked);

    // Draws the box into `rect` (the same picture in list rows that paint their check boxes).
    static void paint(QPainter* painter, const QRectF& rect, bool isChecked, bool disabled,
                      const KUITheme& theme);

    QSize sizeHint() const override { return QSize(kSide, kSide); }

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_isChecked;
    std::function<void(bool)> m_onChanged;
    bool m_disabled;
    bool m_onlyShow;
    KUITheme m_theme;
};
