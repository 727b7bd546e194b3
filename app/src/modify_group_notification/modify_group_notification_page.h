#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class PageAppBar;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

// A group's notice, and for those who may change it an editor: "编辑" opens the field, "完成"
// hands the text as typed to the submit callback and closes the page at once.
class ModifyGroupNotificationPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("群公告");
    static inline const QString kEmptyText = QStringLiteral("暂无公告");
    static inline const QString kHint = QStringLiteral("请输入群公告");

    ModifyGroupNotificationPage(QString notification, std::function<void(QString)> onSubmit,
                                bool editable, QWidget* parent = nullptr);

    bool isEditing() const { return m_editing; }
    QPushButton* actionButton() const { return m_action; }
    QPlainTextEdit* field() const { return m_field; }
    QLabel* shownText() const { return m_text; }

private:
    void onAction();
    void render();

    std::function<void(QString)> m_onSubmit;
    bool m_editable;
    bool m_editing = false;
    QString m_notification;
    QPushButton* m_action = nullptr;
    QStackedWidget* m_states = nullptr;
    QLabel* m_text = nullptr;
    QPlainTextEdit* m_field = nullptr;
};
