#include "chat.h"

#include "navigator.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

Chat::Chat(Options options, QWidget* parent) : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("chatPage"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* back = new QPushButton(QStringLiteral("返回"), this);
    back->setObjectName(QStringLiteral("chatBackButton"));
    back->setFlat(true);
    connect(back, &QPushButton::clicked, this, [this]() {
        if (Navigator* navigator = Navigator::of(this)) navigator->pop();
    });
    layout->addWidget(back, 0, Qt::AlignLeft);
    const QString name = m_options.conversation.showName.isEmpty()
                             ? m_options.conversation.conversationID
                             : m_options.conversation.showName;
    auto* title = new QLabel(name, this);
    title->setObjectName(QStringLiteral("chatTitle"));
    layout->addWidget(title);
    layout->addStretch(1);
}
