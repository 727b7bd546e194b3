#pragma once

#include "app_server_env.h"

using ConversationEnv = AppServerEnv;
