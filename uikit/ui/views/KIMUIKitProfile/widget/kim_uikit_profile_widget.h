#pragma once

#include "records/conversation_records.h"
#include "records/user_records.h"
#include "theme/kui_theme.h"

#include <QColor>
#include <QMargins>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The sections of the kit's profile pages, built by static functions; each returns a new widget
// for the caller to place. The bars align their values to the end on the phone form factor and
// to the start on the desktop, as decided at the first use of isDesktopScreen().
class KIMUIKitProfileWidget {
public:
    KIMUIKitProfileWidget() = delete;

    static inline const QString kUnsetText = QStringLiteral("未填写");

    // Whether the form factor was the desktop at the first call; never asked again.
    static bool isDesktopScreen();
    // For tests only: the next call decides again.
    static void resetForTests();

    // An outlined button of at least 160 x 40 with the label in `textColor`, inside a box with
    // `margin` (10 above and below by default).
    static QWidget* wideButton(const QColor& textColor, std::function<void()> onPressed,
                               const QString& label, std::optional<QMargins> margin = std::nullopt);
    static QWidget* operationDivider(const QColor& color, const QMargins& margin, int height);
    // The friend button of the phone form: relation not 0: "删除好友"; relation 0 and not
    // blocked: "加为好友"; otherwise nothing (an empty box). The conversation is not consulted.
    static QWidget* addAndDeleteArea(const ChatConversation& conversation, int relationType,
                                     bool isBlocked, const KUITheme& theme,
                                     std::function<void()> onAdd, std::function<void()> onDelete);
    static QWidget* addAndDeleteAreaWide(const ChatConversation& conversation, int relationType,
                                         bool isBlocked, const KUITheme& theme,
                                         std::function<void()> onAdd,
                                         std::function<void()> onDelete);
    // "yyyy-MM-dd" of a yyyyMMdd value; "未填写" when unset, 0 or not a calendar date.
    static QString birthdayText(std::optional<int> birthday);
    // 1 "男", 2 "女", anything else "未填写".
    static QString genderText(int gender);

    static QWidget* birthdayBar(std::optional<int> birthday);
    static QWidget* genderBar(int gender);
    static QWidget* signatureBar(const QString& signature);
    static QWidget* userAccountBar(const QString& account);
    static QWidget* nicknameBar(const QString& nickName);
    static QWidget* portraitBar(QWidget* portrait);
    // A 48 x 48 avatar of the user (an empty box without a user).
    static QWidget* defaultPortraitWidget(const std::optional<UserInfo>& userInfo);
    static QWidget* messageDisturb(bool value, std::function<void(bool)> onChange);
    static QWidget* pinConversationBar(bool value, std::function<void(bool)> onChange);
    static QWidget* addToBlackListBar(bool value, std::function<void(bool)> onChange);

private:
    static QWidget* valueBar(const QString& name, const QString& value, bool isEmpty,
                             bool showAllowEditStatus, bool selectable = false);
    static QWidget* switchBar(const QString& name, bool value, std::function<void(bool)> onChange);
};
