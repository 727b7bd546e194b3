#pragma once

#include "business_logic/conv_type.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

class ForwardMessageScreen;
class KUIChatSeparateViewModel;
struct KIMCallback;

// Takes the input box's place while the chat is in multi-select mode: forward the selected
// messages one by one or merged, delete them, and on desktop leave the mode.
class MultiSelectPanel : public QWidget {
    Q_OBJECT
public:
    static inline const QString kNothingSelected = QStringLiteral("请选择要操作的消息！");
    static inline const QString kFailedNotForwarded = QStringLiteral("发送失败消息不支持转发！");
    static inline const QString kVoteNotForwarded = QStringLiteral("投票消息不支持转发！");
    static inline const QString kLimitTitle = QStringLiteral("转发消息过多，暂不支持逐条转发");
    static inline const QString kDeleteConfirm = QStringLiteral("确定删除已选消息");

    MultiSelectPanel(KUIChatSeparateViewModel* model, int forwardLimit, ConvType conversationType,
                     QWidget* parent = nullptr);

    bool isDesktop() const { return m_isDesktop; }
    // The phone checks of a forward: the notice that stops it, "" when it may go on (and the
    // limit dialog is asked for with `overLimit`).
    QString forwardBlocker(bool isMerge, bool* overLimit) const;

    // The paths of the buttons.
    void handleForwardMessage(bool isMerge);
    QCoro::Task<> handleForwardMessageWide(bool isMerge);
    void handleDelete();
    // Notices go to the application through the kit core (tests may replace it).
    std::function<void(const KIMCallback&)> onKIMCallback;
    // A phone forward page is asked for; by default the forward picker opens as a page on the
    // page stack of the window (openForwardPage).
    std::function<void(bool isMerge)> onOpenForwardPage;
    // Pushes the forward picker page; nullptr when there is no page stack to show it on or the
    // page failed to build (the host then shows what stands in its place).
    ForwardMessageScreen* openForwardPage(bool isMerge);

private:
    void notify(const QString& text);

    QPointer<KUIChatSeparateViewModel> m_model;
    int m_forwardLimit;
    ConvType m_conversationType;
    bool m_isDesktop = true;
};
