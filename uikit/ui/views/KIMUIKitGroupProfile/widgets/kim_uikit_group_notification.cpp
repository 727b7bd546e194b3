/*
 * Shows a group's notice in one text field, with a title bar button that switches between editing
 * and saving. m_readOnly decides both the button's text and what a click does: it either reopens
 * the field or starts save(), which sends the text through the model and then locks the field.
 * refresh() carries the flag over to the widgets and has to follow each change of it.
 */
#include "ui/views/KIMUIKitGroupProfile/widgets/kim_uikit_group_notification.h"

#include "business_logic/kui_group_profile_model.h"
#include "ui/widgets/page_title_bar.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

GroupProfileNotificationPage::GroupProfileNotificationPage(QString notification,
                                                           KUIGroupProfileModel* model,
                                                           QWidget* parent)
    : KIMUIKitState(parent),
      m_model(model),
      m_titleBar(new KUIKitPageTitleBar(kTitle, this)),
      m_action(nullptr),
      m_field(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("groupProfileNotificationPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QPushButton* back = m_titleBar->setLeadingBack(QStringLiteral("groupNoticeBack"));
    connect(back, &QPushButton::clicked, this, &GroupProfileNotificationPage::popRequested);
    m_action = m_titleBar->setTrailingText(QStringLiteral("groupNoticeAction"), kDoneText, 56);
    connect(m_action, &QPushButton::clicked, this, [this]() {
        if (m_readOnly) {
            m_readOnly = false;
            refresh();
        } else {
            save();
        }
    });
    column->addWidget(m_titleBar);
    m_field->setObjectName(QStringLiteral("groupNoticeField"));
    m_field->setFrameShape(QFrame::NoFrame);
    m_field->setPlaceholderText(QString());
    m_field->setPlainText(notification);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(8, 0, 8, 0);
    body->addWidget(m_field);
    column->addLayout(body, 1);
    refresh();
    // Focus is requested from the event loop, when the caller has had the chance to place the
    // page. The field is the timer's context, so destroying it cancels the call.
    QTimer::singleShot(0, m_field, [field = m_field]() { field->setFocus(Qt::OtherFocusReason); });
    setFocusProxy(m_field);
}

void GroupProfileNotificationPage::kuiBuild(const KUIKitBuildValue&) {
    refresh();
}

void GroupProfileNotificationPage::refresh() {
    m_action->setText(m_readOnly ? kEditText : kDoneText);
    m_field->setReadOnly(m_readOnly);
}

// m_saving drops further clicks while a request is under way. The text is read before the wait, so
// later typing is not part of what is sent. Without a model the page just turns read-only.
QCoro::Task<> GroupProfileNotificationPage::save() {
    if (m_saving) co_return;
    const QPointer<GroupProfileNotificationPage> self(this);
    m_saving = true;
    const QString text = m_field->toPlainText();
    if (m_model) {
        // GCC 12: named locals before co_await (see README, Contributing)
        auto task = m_model->setGroupNotification(text);
        co_await std::move(task);
    }
    if (!self) co_return;
    m_saving = false;
    // Read-only after every attempt; a refusal reaches the application as a notice.
    m_readOnly = true;
    refresh();
}
