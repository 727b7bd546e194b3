#include "src/multi_platform_widget/search_entry/search_entry.h"

#include <QHBoxLayout>
#include <QLineEdit>

SearchEntry::SearchEntry(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("searchEntry"));
    auto* layout = new QHBoxLayout(this);
    m_searchField = new QLineEdit(this);
    m_searchField->setPlaceholderText(QStringLiteral("搜索"));
    layout->addWidget(m_searchField);
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_options.onSearchChanged) m_options.onSearchChanged(text);
    });
}
