/*
 * Hands out one shared, empty list built on first call.
 */
#include "const.h"

const QList<CustomEmojiFaceData>& Const::emojiList() {
    static const QList<CustomEmojiFaceData> list;
    return list;
}
