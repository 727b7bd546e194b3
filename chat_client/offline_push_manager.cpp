/*
 * Sends the two application-state requests through the engine, awaiting each and returning its
 * result unchanged.
 */
#include "offline_push_manager.h"

#include "chat_engine.h"
#include "protocol/chat_protocol.h"
#include "request_args.h"

QCoro::Task<ChatResult> OfflinePushManager::reportForeground() {
    const ChatResult result = co_await m_engine.callForResult(ChatProtocol::Op::kReportForeground,
                                                              ordered_json::object());
    co_return result;
}

QCoro::Task<ChatResult> OfflinePushManager::reportBackground(qint64 unreadCount) {
    // The temporary RequestArgs gives up its object by move; a count of 3 becomes {"unreadCount":
    // 3}.
    const ChatResult result = co_await m_engine.callForResult(
        ChatProtocol::Op::kReportBackground, RequestArgs().add("unreadCount", unreadCount).json());
    co_return result;
}
