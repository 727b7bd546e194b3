#pragma once

#include "records/chat_result.h"
#include "records/group_records.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

// The items of a group profile page: twelve standard ones and five custom slots.
enum class GroupProfileWidgetEnum {
    detailCard,
    memberListTile,
    groupNotice,
    groupManage,
    searchMessage,
    operationDivider,
    groupTypeBar,
    groupJoiningModeBar,
    nameCardBar,
    muteGroupMessageBar,
    pinedConversationBar,
    buttonArea,
    customBuilderOne,
    customBuilderTwo,
    customBuilderThree,
    customBuilderFour,
    customBuilderFive,
};

// "GroupProfileWidgetEnum." followed by the value's name.
QString groupProfileWidgetEnumText(GroupProfileWidgetEnum value);

// The caller's drawing of each item; the page decides which items exist and what they receive.
// The operations handed in are the page model's: each starts at once and may be awaited.
struct GroupProfileWidgetBuilder {
    std::function<QWidget*(
        const GroupInfo& groupInfo,
        std::function<QCoro::Task<std::optional<ChatResult>>(QString)> setGroupName)>
        detailCard;
    std::function<QWidget*(const QList<GroupMemberInfo>& memberList)> memberListTile;
    std::function<QWidget*(const QString& notification, std::function<void()> toDefaultNoticePage,
                           std::function<QCoro::Task<>(QString)> setGroupNotification)>
        groupNotice;
    std::function<QWidget*(std::function<void()> toDefaultManagePage)> groupManage;
    std::function<QWidget*()> searchMessage;
    std::function<QWidget*()> operationDivider;
    std::function<QWidget*(const QString& groupType)> groupTypeBar;
    std::function<QWidget*(
        int addOpt, std::function<QCoro::Task<std::optional<ChatResult>>(int)> setGroupAddOpt)>
        groupJoiningModeBar;
    std::function<QWidget*(
        const QString& nameCard,
        std::function<QCoro::Task<std::optional<ChatResult>>(QString)> setNameCard)>
        nameCardBar;
    std::function<QWidget*(bool isDisturb, std::function<QCoro::Task<>(bool)> setMessageDisturb)>
        muteGroupMessageBar;
    std::function<QWidget*(bool isPinned,
                           std::function<QCoro::Task<ChatResult>(bool)> pinedConversation)>
        pinedConversationBar;
    std::function<QWidget*(const GroupInfo& groupInfo, const QList<GroupMemberInfo>& memberList)>
        buttonArea;
    std::function<QWidget*()> customBuilderOne;
    std::function<QWidget*()> customBuilderTwo;
    std::function<QWidget*()> customBuilderThree;
    std::function<QWidget*()> customBuilderFour;
    std::function<QWidget*()> customBuilderFive;
};
