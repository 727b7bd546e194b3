#pragma once

#include "src/pages/cross_platform/wide_screen/navigation_bar_data.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class ChatClient;
class Conversation;
class KIMUIKitConversationController;
class KorvanePage;
class QLabel;
class QToolButton;

// The phone-layout home screen: a title bar, the page of the selected tab (messages, contacts,
// me) and the bottom bar. The "+" menu on the first two tabs adds friends, joins and creates
// groups; a second quick tap on the messages tab jumps to the next unread conversation. The
// quiet update check runs once its first frame is drawn.
class HomePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDoubleTapMs = 300;
    static constexpr int kFadeMs = 200;
    static constexpr int kTitleBarHeight = 56;
    static constexpr int kTitlePixelSize = 17;
    static constexpr int kTabIconBox = 48;
    static constexpr int kSelectedIconSize = 26;
    static constexpr int kIdleIconSize = 32;
    static constexpr int kTabBadgeSide = 18;
    // The badge sits this far above and to the right of the icon box's top-right corner.
    static constexpr int kTabBadgeOffset = 2;
    // Room around a tab icon's box for its badge.
    static constexpr int kTabIconRoom = 4;
    static constexpr int kBottomBarHeight = 84;
    static constexpr int kMenuImageSize = 20;
    static constexpr QRgb kPrimaryFallback = 0xFF2F80ED;

    struct MenuItem {
        QString id;
        QString asset;
        QString label;
    };

    explicit HomePage(int tab = 0, QWidget* parent = nullptr);
    ~HomePage() override;

    // The current tab: 0 messages, 1 contacts, 2 me.
    int tab() const { return m_tab; }
    // What the page wrapper carries: "" at first, "concat" after choosing tab 1, "userProfile"
    // after choosing tab 2.
    QString pageName() const { return m_pageName; }
    bool isTappedRecently() const { return m_isTappedRecently; }

    // The "+" menu: add a friend, join a group, create a group.
    static const QList<MenuItem>& menuItems();
    // The three tabs with their icons, titles and pages.
    QList<NavigationBarData> getBottomNavigatorList();
    // A 48 x 48 tab icon: selected, the drawing white in a circle of the primary colour;
    // otherwise the drawing larger in the weak text colour. The badge overflows the corner.
    static QWidget* buildTabIcon(bool selected, const QString& icon, QWidget* badge,
                                 QWidget* parent);

    // The bottom bar's tap on tab `index`.
    void tapTab(int index);
    // Opens the "+" menu under its button (nothing when it is open).
    void showTooltip();
    void closeTooltip();
    // What a "+" menu entry does: pushes its page; an unknown id does nothing.
    void handleTapTooltipItem(const QString& id);

    QWidget* body() const { return m_page; }
    Conversation* conversationPage() const;
    KIMUIKitConversationController* controller() const { return m_controller; }
    QToolButton* plusButton() const { return m_plusButton; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QWidget* tooltip() const { return m_tooltip; }
    QWidget* bottomBar() const { return m_bottomBar; }
    KorvanePage* korvanePage() const { return m_korvanePage; }

Q_SIGNALS:
    // The first frame was drawn and the update check started.
    void updateCheckStarted();
    // A second quick tap on the messages tab asked the list for the next unread conversation.
    void nextUnreadRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void changePage(int index);
    void rebuildBody(bool fade);
    void rebuildBottomBar();
    void refreshTitle();
    void rewrapPage();
    void applyTheme();

    int m_tab;
    QString m_pageName;
    bool m_isTappedRecently = false;
    bool m_firstFrameSeen = false;
    ChatClient* m_client = nullptr;
    KIMUIKitConversationController* m_controller;
    QPointer<Conversation> m_conversationPage;
    QPointer<QWidget> m_tooltip;

    KorvanePage* m_korvanePage = nullptr;
    QWidget* m_scaffold;
    QWidget* m_titleBar;
    QLabel* m_titleLabel;
    QToolButton* m_plusButton;
    QWidget* m_bodyHost;
    QPointer<QWidget> m_page;
    QWidget* m_bottomBar;
};
