#pragma once

#include "business_logic/kui_chat_separate_view_model.h"
#include "records/chat_message.h"
#include "records/chat_result.h"
#include "ui/controller/kui_kit_scroll_controller.h"
#include "ui/views/KIMUIKitChat/kim_uikit_input_text_field_controller.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

// The application's handle on an embedded kit chat screen. At every build the screen attaches
// the open chat's view model, its input box's controller and its message list's scroll
// controller; the application's calls go through them. A call before the first build is a usage
// error: it is logged and answers a failure (or nothing).
class KIMUIKitChatController : public QObject {
    Q_OBJECT
public:
    using SendResult = std::optional<ChatValueResult<ChatMessage>>;
    static constexpr int kNoModelCode = -1;
    static inline const QString kNoModelDesc = QStringLiteral("chat screen not built yet");
    static constexpr int kScrollToNewestMs = 200;

    explicit KIMUIKitChatController(QObject* parent = nullptr);
    ~KIMUIKitChatController() override;

    // Called by the kit chat screen at every build.
    void attach(KUIChatSeparateViewModel* model,
                KIMUIKitInputTextFieldController* textFieldController,
                KUIKitScrollController* scrollController);
    KUIChatSeparateViewModel* model() const { return m_model; }
    KIMUIKitInputTextFieldController* textFieldController() const { return m_textFieldController; }
    KUIKitScrollController* scrollController() const { return m_scrollController; }

    // Sends a message the application created itself. When the list is attached to a scroll
    // view it first starts scrolling it to the newest message (200 ms, not waited for).
    QCoro::Task<SendResult> sendMessage(ChatMessage message);
    // Empties the open chat's stored list after the life cycle's confirmation; nothing is
    // deleted on the service.
    QCoro::Task<> clearHistory();
    // Puts `text` into the input box, caret at its end, and focuses it.
    void setInputTextField(const QString& text);

private:
    QPointer<KUIChatSeparateViewModel> m_model;
    QPointer<KIMUIKitInputTextFieldController> m_textFieldController;
    QPointer<KUIKitScrollController> m_scrollController;
};
