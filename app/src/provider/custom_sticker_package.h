#pragma once

// The application's sticker packages are the kit's sticker panel records, so the chat page hands
// them to the kit as they are (one definition of each record in the whole program).
#include "ui/views/KIMUIKitChat/kim_uikit_chat_config.h"
