#pragma once

#include "records/conversation_records.h"
#include "records/user_records.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class Contact;
class GroupList;
class KIMUIKitConversationController;
class MeAndKorvane;
class QStackedWidget;
class Search;
class SearchEntry;

// The two tabs above the contacts pane's lists: "联系人" and "群组", the selected label larger
// and in the primary colour over an indicator as wide as the label.
class ContactsTabBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;
    static constexpr int kSelectedPixelSize = 16;
    static constexpr int kOtherPixelSize = 15;
    static constexpr int kIndicatorHeight = 2;
    static constexpr int kTabPadding = 16;

    explicit ContactsTabBar(QWidget* parent = nullptr);

    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    QStringList labels() const { return m_labels; }
    // Where tab `index` is drawn (for clicks).
    QRect tabRect(int index) const;

Q_SIGNALS:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    QSize sizeHint() const override;

private:
    QFont labelFont(int index) const;

    QStringList m_labels;
    int m_current = 0;
};

// The desktop contacts pane: the search entry, the contact and group lists under their tabs and
// the details area picked by selectedItemID; while the me tab is selected it shows the me pane
// instead (both stay alive, so the details area survives).
class ContactsAndProfile : public QWidget {
    Q_OBJECT
public:
    static constexpr int kListColumnWidth = 280;
    static inline const QString kNewContactID = QStringLiteral("newContact");
    static inline const QString kBlackListID = QStringLiteral("blackList");

    ContactsAndProfile(std::function<void(const ChatConversation&)> onNavigateToChat,
                       bool isShowMe = false, QWidget* parent = nullptr);
    ~ContactsAndProfile() override;

    // The one-to-one record a tapped friend opens: "c2c_" + user ID, type 1, the remark, else
    // the nickname, else the user ID as its name (only a missing value moves on).
    static ChatConversation friendConversation(const FriendInfo& friendInfo);

    bool isShowMe() const { return m_isShowMe; }
    void setShowMe(bool show);
    bool isShowSearch() const { return m_isShowSearch; }
    const std::optional<QString>& selectedItemID() const { return m_selectedItemID; }
    void setSelectedItemID(const std::optional<QString>& id);

    KIMUIKitConversationController* controller() const { return m_controller; }
    SearchEntry* searchEntry() const { return m_searchEntry; }
    Search* searchPage() const;
    ContactsTabBar* tabBar() const { return m_tabBar; }
    Contact* contactList() const { return m_contact; }
    GroupList* groupList() const { return m_groupList; }
    // What the details area shows now (null while it shows nothing, for a "group_" ID; the error
    // screen when the details could not be built).
    QWidget* details() const { return m_details; }
    // Makes the details for a selected ID in place of the pane's own (none: the pane's); tests
    // hand in one that fails.
    using DetailsBuilder = std::function<QWidget*(const QString& id, QWidget* parent)>;
    static void setDetailsBuilderForTests(DetailsBuilder builder);
    MeAndKorvane* meAndKorvane() const { return m_me; }

    // The search entry's and the search page's callbacks, as the pane gives them.
    void openSearch();
    void chooseSearchResult(const ChatConversation& conversation);
    void closeSearch();

private:
    void setShowSearch(bool show);
    void rebuildDetails();
    void navigateToChat(const ChatConversation& conversation);
    void applyTheme();

    std::function<void(const ChatConversation&)> m_onNavigateToChat;
    bool m_isShowMe;
    bool m_isShowSearch = false;
    std::optional<QString> m_selectedItemID;
    KIMUIKitConversationController* m_controller;

    QStackedWidget* m_modes;
    QWidget* m_contactsRow;
    QWidget* m_listColumn;
    QWidget* m_listsBox;
    SearchEntry* m_searchEntry;
    ContactsTabBar* m_tabBar;
    QStackedWidget* m_tabPages;
    Contact* m_contact;
    GroupList* m_groupList;
    QPointer<Search> m_searchPage;
    QWidget* m_divider;
    QWidget* m_detailsArea;
    QPointer<QWidget> m_details;
    MeAndKorvane* m_me;
};
