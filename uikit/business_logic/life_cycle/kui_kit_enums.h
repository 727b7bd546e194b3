#pragma once

// Small enums that the kit's screens and models share. They are compared for identity only;
// nothing depends on their order.

// The kind of group event the group listener model publishes.
enum class UpdateType {
    groupInfo,
    memberEnter,
    memberLeave,
    memberInfoChanged,
    kickedFromGroup,
    groupDismissed,
};

// History paging of the open chat.
enum class LoadDirection {
    previous,  // older messages
    latest,    // newer messages
};

// Where the message list shows its loading indicator.
enum class LoadingPlace { none, top };

// A scroll request to the message list.
enum class ScrollType { toIndex, toIndexBegin };

// Where the reaction emoji panel opens beside a message.
enum class SelectEmojiPanelPosition { up, down };

// The state of a row in the group join-application list.
enum class ApplicationStatus { none, accept, reject };
