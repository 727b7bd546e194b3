#pragma once

// The kit's conversation kinds. The order matters: the chat client's conversation type number
// (1 one-to-one, 2 group) indexes this enum directly.
enum class ConvType {
    none,
    c2c,
    group,
};

// The kind of a chat client conversation type number; anything unknown is `none`.
constexpr ConvType convTypeOf(int conversationType) {
    switch (conversationType) {
        case 1:
            return ConvType::c2c;
        case 2:
            return ConvType::group;
        default:
            return ConvType::none;
    }
}
