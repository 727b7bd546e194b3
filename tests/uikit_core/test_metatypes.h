#pragma once

#include "records/chat_message.h"

#include <QMetaType>
#include <QString>

#include <optional>

// Declared once for the folder: its test files are compiled together in a unity build, where a
// second declaration of the same type is a redefinition.
Q_DECLARE_METATYPE(ChatMessage)
Q_DECLARE_METATYPE(std::optional<QString>)
