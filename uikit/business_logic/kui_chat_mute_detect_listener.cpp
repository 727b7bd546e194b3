/*
 * Hands each new message to the watcher with the group ID fixed at construction; the watcher does
 * the filtering.
 */
#include "kui_chat_mute_detect_listener.h"

#include "kui_chat_mute_watcher.h"

#include <utility>

KUIChatMuteDetectListener::KUIChatMuteDetectListener(KUIChatMuteWatcher& watcher, QString groupID)
    : m_watcher(watcher), m_groupID(std::move(groupID)) {}

void KUIChatMuteDetectListener::onNewMessage(const ChatMessage& message) {
    m_watcher.onGroupTips(message, m_groupID);
}
