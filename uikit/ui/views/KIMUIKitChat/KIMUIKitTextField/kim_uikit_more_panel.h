#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "business_logic/conv_type.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_more_panel_config.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class KUIChatSeparateViewModel;
class QGridLayout;

// One entry of the more panel.
struct MorePanelItem {
    QString title;
    QString id;
    QString icon;  // resource of the picture
};

// The phone attachment panel: "照片" (a picture or video) and "文件" (any file, under 100 MiB).
class MorePanel : public KIMUIKitState {
    Q_OBJECT
public:
    static constexpr int kHeight = 248;
    static inline const QString kTooLargeNotice = QStringLiteral("文件大小超出了限制");

    MorePanel(QString conversationID, ConvType type, std::optional<MorePanelConfig> config,
              KUIChatSeparateViewModel* model, QWidget* parent = nullptr);

    QList<MorePanelItem> itemList() const;
    // Horizontal room between items on a screen `width` wide.
    static double itemSpacingFor(double width);
    void onFeatureTap(const QString& id);
    QCoro::Task<> sendImageMessage();
    QCoro::Task<> sendFile();

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QGridLayout* m_grid = nullptr;
    QString m_conversationID;
    ConvType m_type;
    MorePanelConfig m_config;
    QPointer<KUIChatSeparateViewModel> m_model;
};
