#pragma once

#include "base_widgets/kim_uikit_state.h"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

class KUIGroupProfileModel;
class KUIKitPageTitleBar;
class QPlainTextEdit;
class QPushButton;

// The kit's page of a group's notice: one borderless multi-line field under the title "群公告",
// editable at first. "完成" sends the whole text and turns the page read-only whatever the
// answer; "编辑" makes it editable again. Leaving with the back arrow saves nothing.
class GroupProfileNotificationPage : public KIMUIKitState {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("群公告");
    static inline const QString kDoneText = QStringLiteral("完成");
    static inline const QString kEditText = QStringLiteral("编辑");

    GroupProfileNotificationPage(QString notification, KUIGroupProfileModel* model,
                                 QWidget* parent = nullptr);

    bool isReadOnly() const { return m_readOnly; }
    QPlainTextEdit* field() const { return m_field; }

Q_SIGNALS:
    // The back arrow.
    void popRequested();

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    QCoro::Task<> save();
    void refresh();

    QPointer<KUIGroupProfileModel> m_model;
    bool m_readOnly = false;
    bool m_saving = false;
    KUIKitPageTitleBar* m_titleBar;
    QPushButton* m_action;
    QPlainTextEdit* m_field;
};
