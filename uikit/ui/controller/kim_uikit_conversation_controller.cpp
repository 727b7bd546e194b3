/*
 * Forwards the application's calls to the conversation list's view model, once setModel() has
 * handed it over. Each operation first asks checkModel(), which logs a refused call by name, and
 * then answers in its own kind: a failure result, nullopt, an empty list or nothing. Pinning,
 * deleting and clearing are coroutines that wait for the model's answer.
 */
#include "ui/controller/kim_uikit_conversation_controller.h"

#include "business_logic/kui_conversation_view_model.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcControllerConversationController, "lumora.kit.controller")
}

KIMUIKitConversationController::KIMUIKitConversationController(QObject* parent) : QObject(parent) {}

// The model is held by a guarded pointer, so this also fails after the model has been destroyed.
bool KIMUIKitConversationController::checkModel(const char* operation) const {
    if (m_model) return true;
    qCWarning(lcControllerConversationController,
              "%s before the conversation list attached its model", operation);
    return false;
}

void KIMUIKitConversationController::loadData() {
    if (!checkModel("loadData")) return;
    m_model->loadData(kLoadCount);
}

void KIMUIKitConversationController::reloadData() {
    if (!checkModel("reloadData")) return;
    m_model->refresh();
}

QCoro::Task<ChatResult> KIMUIKitConversationController::pinConversation(QString conversationID,
                                                                        bool isPinned) {
    if (!checkModel("pinConversation")) co_return ChatResult{kNoModelCode, kNoModelDesc};
    const QPointer<KUIConversationViewModel> model = m_model;
    co_return co_await model->pinConversation(conversationID, isPinned);
}

QCoro::Task<ChatResult> KIMUIKitConversationController::deleteConversation(QString conversationID) {
    if (!checkModel("deleteConversation")) co_return ChatResult{kNoModelCode, kNoModelDesc};
    const QPointer<KUIConversationViewModel> model = m_model;
    co_return co_await model->deleteConversation(conversationID);
}

QCoro::Task<std::optional<ChatResult>> KIMUIKitConversationController::clearHistoryMessage(
    ChatConversation conversation) {
    // Unlike pinning and deleting, a missing model gives nullopt here, the same answer as a
    // missing type or ID.
    if (!checkModel("clearHistoryMessage")) co_return std::nullopt;
    const int type = conversation.type;
    if (type == 0) co_return std::nullopt;
    const std::optional<QString> id =
        type == toInt(ConversationType::kC2C) ? conversation.userID : conversation.groupID;
    // An unset ID and an empty one count alike. A type 1 conversation with only a groupID stops
    // here, since the group ID is not tried in its place.
    if (!id || id->isEmpty()) co_return std::nullopt;
    const QPointer<KUIConversationViewModel> model = m_model;
    co_return co_await model->clearHistoryMessage(*id, type);
}

void KIMUIKitConversationController::setSelectedConversation(
    std::optional<ChatConversation> conversation) {
    if (!checkModel("selectedConversation")) return;
    m_model->setSelectedConversation(std::move(conversation));
}

void KIMUIKitConversationController::scrollToConversation(ChatConversation conversation) {
    if (!checkModel("scrollToConversation")) return;
    m_model->setScrollToConversation(std::move(conversation));
}

// An empty answer can mean a missing model as well as a list with no conversations.
QList<ChatConversation> KIMUIKitConversationController::conversationList() const {
    if (!checkModel("conversationList")) return {};
    return m_model->conversationList();
}
