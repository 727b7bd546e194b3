#include "search.h"

#include "navigator.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

Search::Search(Options options, QWidget* parent) : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("searchPage"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* back = new QPushButton(QStringLiteral("返回"), this);
    back->setObjectName(QStringLiteral("searchBackButton"));
    back->setFlat(true);
    connect(back, &QPushButton::clicked, this, [this]() {
        if (Navigator* navigator = Navigator::of(this)) navigator->pop();
    });
    layout->addWidget(back, 0, Qt::AlignLeft);
    auto* input = new QLineEdit(this);
    input->setObjectName(QStringLiteral("searchInput"));
    input->setPlaceholderText(QStringLiteral("搜索"));
    input->setText(m_options.initKeyword);
    layout->addWidget(input);
    layout->addStretch(1);
    input->setFocus();
}

void Search::choose(const ChatConversation& conversation,
                    const std::optional<ChatMessage>& message) {
    if (m_options.onTapConversation) m_options.onTapConversation(conversation, message);
}
