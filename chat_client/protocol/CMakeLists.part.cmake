# Records, their JSON codec and the wire protocol: shared by the chat client library and the chat
# service, so it needs nothing beyond QtCore and nlohmann-json.
set(LUMORA_CHAT_PROTOCOL_DIR "${CMAKE_CURRENT_LIST_DIR}/..")

add_library(lumora_chat_protocol STATIC
    ${LUMORA_CHAT_PROTOCOL_DIR}/records/chat_codes.h
    ${LUMORA_CHAT_PROTOCOL_DIR}/records/chat_enums.h
    ${LUMORA_CHAT_PROTOCOL_DIR}/records/chat_message.h
    ${LUMORA_CHAT_PROTOCOL_DIR}/records/chat_records.h
    ${LUMORA_CHAT_PROTOCOL_DIR}/records/chat_result.h
    ${LUMORA_CHAT_PROTOCOL_DIR}/records/conversation_records.h
    ${LUMORA_CHAT_PROTOCOL_DIR}/records/group_records.h
    ${LUMORA_CHAT_PROTOCOL_DIR}/records/message_elements.h
    ${LUMORA_CHAT_PROTOCOL_DIR}/records/message_records.h
    ${LUMORA_CHAT_PROTOCOL_DIR}/records/ordered_map.h
    ${LUMORA_CHAT_PROTOCOL_DIR}/records/push_info.h
    ${LUMORA_CHAT_PROTOCOL_DIR}/records/user_records.h
    ${LUMORA_CHAT_PROTOCOL_DIR}/protocol/records_json.h
    ${LUMORA_CHAT_PROTOCOL_DIR}/protocol/records_json.cpp
    ${LUMORA_CHAT_PROTOCOL_DIR}/protocol/chat_protocol.h
    ${LUMORA_CHAT_PROTOCOL_DIR}/protocol/chat_protocol.cpp
)
target_include_directories(lumora_chat_protocol PUBLIC ${LUMORA_CHAT_PROTOCOL_DIR})
target_link_libraries(lumora_chat_protocol PUBLIC Qt6::Core nlohmann_json::nlohmann_json)
