/*
 * Passes the application's calls on to the objects of the open chat screen. attach() has to come
 * first; it stores three guarded pointers, which turn null when their objects are destroyed. A
 * call made after that takes the same path as one before the first build.
 */
#include "ui/controller/kim_uikit_chat_controller.h"

#include "business_logic/kui_chat_separate_view_model.h"
#include "ui/controller/kui_kit_scroll_controller.h"
#include "ui/views/KIMUIKitChat/kim_uikit_input_text_field_controller.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcController, "lumora.kit.controller")
}

KIMUIKitChatController::KIMUIKitChatController(QObject* parent) : QObject(parent) {}

KIMUIKitChatController::~KIMUIKitChatController() = default;

// Takes no ownership, and each call replaces all three pointers, so calls that start later go to
// the newly attached chat.
void KIMUIKitChatController::attach(KUIChatSeparateViewModel* model,
                                    KIMUIKitInputTextFieldController* textFieldController,
                                    KUIKitScrollController* scrollController) {
    m_model = model;
    m_textFieldController = textFieldController;
    m_scrollController = scrollController;
}

QCoro::Task<KIMUIKitChatController::SendResult> KIMUIKitChatController::sendMessage(
    ChatMessage message) {
    if (!m_model) {
        qCWarning(lcController, "sendMessage before the chat screen was built");
        co_return ChatValueResult<ChatMessage>::failure(kNoModelCode, kNoModelDesc);
    }
    if (m_scrollController && m_scrollController->hasClients()) {
        m_scrollController->animateToNewest(kScrollToNewestMs);
    }
    // The copy fixes the model before the wait, so an attach() meanwhile does not change it; it
    // does not keep the model alive.
    const QPointer<KUIChatSeparateViewModel> model = m_model;
    co_return co_await model->sendMessageFromController(message);
}

// A missing model is only logged; the caller's task then ends without a result, as it does after a
// finished call.
QCoro::Task<> KIMUIKitChatController::clearHistory() {
    if (!m_model) {
        qCWarning(lcController, "clearHistory before the chat screen was built");
        co_return;
    }
    const QPointer<KUIChatSeparateViewModel> model = m_model;
    co_await model->clearHistory();
}

void KIMUIKitChatController::setInputTextField(const QString& text) {
    if (!m_textFieldController) {
        qCWarning(lcController, "setInputTextField before the chat screen was built");
        return;
    }
    m_textFieldController->setTextField(text);
}
