#pragma once

// Every record of the chat client library in one include.
#include "records/chat_codes.h"
#include "records/chat_enums.h"
#include "records/chat_message.h"
#include "records/chat_result.h"
#include "records/conversation_records.h"
#include "records/group_records.h"
#include "records/message_elements.h"
#include "records/message_records.h"
#include "records/ordered_map.h"
#include "records/push_info.h"
#include "records/user_records.h"
