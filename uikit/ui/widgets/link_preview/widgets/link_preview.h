#pragma once

#include "base_widgets/kim_uikit_stateless_widget.h"
#include "theme/kui_default_colors.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <QPixmap>

class QLabel;

// The card of a link preview: the title (14 px, KUIColors::kDarkText, elided), then the picture (40
// x 40) beside the description (12 px, KUIColors::kWeakText); the title takes the description's
// place when the page has none. Padding 8, fill 0x19696969, corners 6. A click opens the preview's
// address. Nothing is drawn when the preview has no picture, title or description.
class LinkPreviewWidget : public KIMUIKitStatelessWidget {
    Q_OBJECT

public:
    static constexpr int kPadding = 8;
    static constexpr int kImageSize = 40;
    static constexpr int kRadius = 6;

    explicit LinkPreviewWidget(const LocalCustomDataModel& linkPreviewData,
                               QWidget* parent = nullptr);

    const LocalCustomDataModel& linkPreviewData() const { return m_data; }
    bool isEmptyCard() const { return m_data.isLinkPreviewEmpty(); }

    QLabel* titleLabel() const { return m_title; }
    QLabel* imageLabel() const { return m_image; }
    QLabel* descriptionLabel() const { return m_description; }

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void elideTitle();

    LocalCustomDataModel m_data;
    QLabel* m_title = nullptr;
    QLabel* m_image = nullptr;
    QLabel* m_description = nullptr;
    bool m_pressed = false;
};
