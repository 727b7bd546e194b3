#pragma once

#include "base_widgets/kim_uikit_stateless_widget.h"
#include "business_logic/conv_type.h"
#include "records/conversation_records.h"
#include "theme/kui_theme.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <qcoro/qcorotask.h>

class KUIChatSeparateViewModel;

// Files dropped onto a chat: a confirmation listing them, then one file message each, in drop
// order. A drop holding a folder is refused as a whole.
//
// The drop's paths are the platform's; a file is named by its base name (never the whole
// local path). Returns once the confirmation is shown.
QCoro::Task<> sendFileWithConfirmation(QWidget* context, ChatConversation conversation,
                                       ConvType conversationType, QStringList droppedFiles,
                                       QPointer<KUIChatSeparateViewModel> model, KUITheme theme);
// Sends the files one after another, each waiting for the previous result.
QCoro::Task<> sendFiles(QStringList droppedFiles, QPointer<KUIChatSeparateViewModel> model,
                        ChatConversation conversation, ConvType conversationType);
// "发送给" + show name, or "群聊" / `otherwise` when the conversation has none.
QString sendToTitle(const ChatConversation& conversation, const QString& otherwise);

// The overlay laid over a chat while files are dragged over it.
class KIMUIKitSendFile : public KIMUIKitStatelessWidget {
    Q_OBJECT
public:
    explicit KIMUIKitSendFile(ChatConversation conversation, QWidget* parent = nullptr);

    QString text() const;
    // Another chat took this one's place while files are dragged over it.
    void setConversation(ChatConversation conversation);

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ChatConversation m_conversation;
    KUITheme m_theme;
};

// The one drop area of a chat: installed on the chat's widget, it shows the overlay while local
// files are dragged over it, removes it when they leave, and on a drop removes it and asks to
// send them. It takes every file drop that reaches the widget (the input field leaves file drops
// alone), so one drop is handled once.
class KIMUIKitFileDropArea : public QObject {
    Q_OBJECT
public:
    KIMUIKitFileDropArea(QWidget* host, KUIChatSeparateViewModel* model,
                         ChatConversation conversation, ConvType conversationType);

    // Another chat in the same place (the overlay, when shown, follows it).
    void setConversation(ChatConversation conversation, ConvType conversationType);
    void setModel(KUIChatSeparateViewModel* model);
    KIMUIKitSendFile* overlay() const { return m_overlay; }
    // Local file paths of a drop, in drop order.
    static QStringList localPathsOf(const class QMimeData* data);

Q_SIGNALS:
    void filesDropped(const QStringList& paths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showOverlay();
    void hideOverlay();

    QPointer<QWidget> m_host;
    QPointer<KUIChatSeparateViewModel> m_model;
    ChatConversation m_conversation;
    ConvType m_type;
    QPointer<KIMUIKitSendFile> m_overlay;
};
