/*
 * Lays out a placeholder page: a back button at the top left, then a heading and a notice line.
 */
#include "src/widgets/not_yet_page.h"

#include "src/navigator.h"
#include "ui/utils/kui_text_scale.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NotYetPage::NotYetPage(const QString& title, QWidget* parent) : QWidget(parent), m_title(title) {
    setObjectName(QStringLiteral("notYetPage"));
    // Without this the page would let whatever its parent shows come through.
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* back = new QPushButton(QStringLiteral("返回"), this);
    back->setObjectName(QStringLiteral("notYetBackButton"));
    back->setFlat(true);
    connect(back, &QPushButton::clicked, this, [this]() {
        // Looked up at the click, as the page may enter a navigator after construction; with none,
        // nothing happens.
        if (Navigator* navigator = Navigator::of(this)) navigator->pop();
    });
    layout->addWidget(back, 0, Qt::AlignLeft);
    // Of 300 spare pixels, 100 go here and 200 below the text.
    layout->addStretch(1);
    auto* heading = new QLabel(title, this);
    heading->setAlignment(Qt::AlignCenter);
    QFont font = heading->font();
    KUITextScale::setFont(heading, font, 18);
    layout->addWidget(heading);
    auto* line = new QLabel(QStringLiteral("暂未开放"), this);
    line->setObjectName(QStringLiteral("notYetLine"));
    line->setAlignment(Qt::AlignCenter);
    layout->addWidget(line);
    layout->addStretch(2);
}
