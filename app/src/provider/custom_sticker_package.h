#pragma once

// The application's sticker packages are the kit's sticker package records: one definition of
// each name in the program, as the kit's input box and the application share the program.
#include "ui/views/KIMUIKitChat/kim_uikit_chat_config.h"
