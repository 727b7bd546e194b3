#include "data_services/service_locator.h"

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_model_tools.h"
#include "business_logic/kui_conversation_view_model.h"
#include "business_logic/kui_friendship_view_model.h"
#include "business_logic/kui_group_listener_model.h"
#include "business_logic/kui_search_view_model.h"
#include "business_logic/kui_self_info_view_model.h"
#include "business_logic/kui_setting_model.h"
#include "business_logic/kui_theme_view_model.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/services/conversation_services_impl.h"
#include "data_services/services/friendship_services_impl.h"
#include "data_services/services/group_services_impl.h"
#include "data_services/services/message_service_impl.h"

#include <QCoreApplication>

ServiceLocator serviceLocator;

namespace {

bool g_setupDone = false;
bool g_postRoutineAdded = false;

}  // namespace

ServiceLocator::~ServiceLocator() {
    reset();
}

void ServiceLocator::reset() {
    // Unregister each entry before destroying it, so that a destructor asking the locator for
    // itself or a later entry finds nothing instead of a half-destroyed object.
    while (!m_entries.empty()) {
        Entry entry = std::move(m_entries.back());
        m_entries.pop_back();
        for (auto it = m_index.begin(); it != m_index.end(); ++it) {
            if (it->second == m_entries.size()) {
                m_index.erase(it);
                break;
            }
        }
        entry.destroy();
    }
    m_index.clear();
}

void setupServiceLocator() {
    if (g_setupDone) return;
    // Each constructor may fetch what was registered before it, hence the fixed order.
    serviceLocator.registerSingleton(std::make_unique<KUISettingModel>());
    auto* core = serviceLocator.registerSingleton(std::make_unique<CoreServicesImpl>());
    serviceLocator.registerSingleton(std::make_unique<KUISelfInfoViewModel>());
    serviceLocator.registerSingleton<ConversationService>(
        std::make_unique<ConversationServicesImpl>(core));
    serviceLocator.registerSingleton<MessageService>(std::make_unique<MessageServiceImpl>());
    serviceLocator.registerSingleton<FriendshipServices>(
        std::make_unique<FriendshipServicesImpl>(core));
    serviceLocator.registerSingleton<GroupServices>(std::make_unique<GroupServicesImpl>(core));
    serviceLocator.registerSingleton(std::make_unique<KUIChatGlobalModel>());
    serviceLocator.registerSingleton(std::make_unique<KUIChatModelTools>());
    serviceLocator.registerSingleton(std::make_unique<KUIConversationViewModel>());
    serviceLocator.registerSingleton(std::make_unique<KUIFriendShipViewModel>());
    serviceLocator.registerSingleton(std::make_unique<KUIThemeViewModel>());
    serviceLocator.registerSingleton(std::make_unique<KUISearchViewModel>());
    serviceLocator.registerSingleton(std::make_unique<KUIGroupListenerModel>());
    g_setupDone = true;
    // The kit lives as long as the process, but its objects must go while Qt still runs (before
    // the application object's children, the kit's chat client among them).
    if (!g_postRoutineAdded && QCoreApplication::instance() != nullptr) {
        qAddPostRoutine(&resetServiceLocator);
        g_postRoutineAdded = true;
    }
}

void resetServiceLocator() {
    serviceLocator.reset();
    g_setupDone = false;
}

bool isServiceLocatorSetUp() {
    return g_setupDone;
}
