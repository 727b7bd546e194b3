#pragma once

#include <QString>
#include <QWidget>

#include <functional>

// The application's profile page of one group.
class GroupProfilePage : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString groupID;
        // After the page cleared the group's history successfully.
        std::function<void()> onHistoryCleared;
        // When given the page shows a close button instead of a back arrow and calls this
        // instead of navigating: isLeave false from the close button, true after the user left
        // or dismissed the group.
        std::function<void(bool isLeave)> onClose;
    };

    explicit GroupProfilePage(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }

private:
    Options m_options;
};
