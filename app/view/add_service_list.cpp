/*
 * Shows a form for a remark, a server ID and a default switch, and appends the entry to a JSON
 * array kept as text in the preferences. Edits re-evaluate the save button; a click parses the
 * stored array, adds the entry and writes the whole array back. Only after a successful write does
 * it store the default ID and pop the page, so a failure leaves the form open.
 */
#include "add_service_list.h"

#include "preferences.h"
#include "src/navigator.h"
#include "src/widgets/app_style.h"
#include "src/widgets/service_form_view.h"
#include "src/widgets/switch_button.h"
#include "theme/kui_default_colors.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

AddServiceListPage::AddServiceListPage(QWidget* parent)
    : QWidget(parent),
      m_form(new ServiceFormView(tr("新增服务"), tr("备注"), tr("服务器 ID"), this)) {
    setObjectName(QStringLiteral("addServiceListPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);

    m_save = new QPushButton(tr("保存"));
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setFixedHeight(48);
    AppStyle::setFont(m_save, 17, QFont::Medium);
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 8px; background: %1; "
                       "color: %2; } QPushButton:disabled { background: #d9d9d9; "
                       "color: %2; }")
            .arg(AppStyle::css(AppStyle::primary()), AppStyle::cssRgb(KUIColors::kWhite)));
    m_form->addButton(m_save);

    connect(m_form->remarkInput(), &QLineEdit::textChanged, this, &AddServiceListPage::refresh);
    connect(m_form->idInput(), &QLineEdit::textChanged, this, &AddServiceListPage::refresh);
    connect(m_save, &QPushButton::clicked, this, &AddServiceListPage::saveServiceToLocal);
    // Sets the button's first state, as no textChanged has arrived yet.
    refresh();
}

AddServiceListPage::~AddServiceListPage() = default;

// Blanks count: only an empty field blocks saving.
bool AddServiceListPage::canSave() const {
    return !m_form->remarkInput()->text().isEmpty() && !m_form->idInput()->text().isEmpty();
}

void AddServiceListPage::refresh() {
    m_save->setEnabled(canSave());
}

void AddServiceListPage::saveServiceToLocal() {
    if (!canSave()) return;
    Preferences& prefs = Preferences::instance();
    const std::optional<QString> stored = prefs.getString(Preferences::Key::kServiceList);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    if (stored && !stored->isEmpty()) {
        // With exceptions off, a parse error gives a discarded value, which is not an array and so
        // ends in the return below.
        list = nlohmann::ordered_json::parse(stored->toStdString(), nullptr, false);
        // A broken list is not overwritten: the page stays open with its fields as typed.
        if (!list.is_array()) return;
    }
    const bool makeDefault = m_form->defaultSwitch()->isChecked();
    const QString id = m_form->idInput()->text().trimmed();
    // Clearing the old marks before the new entry is added leaves it as the single default;
    // elements that are not objects pass through unchanged.
    if (makeDefault) {
        for (auto& element : list)
            if (element.is_object()) element["default"] = false;
    }
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["remark"] = m_form->remarkInput()->text().trimmed().toStdString();
    entry["id"] = id.toStdString();
    entry["default"] = makeDefault;
    list.push_back(std::move(entry));

    prefs.setString(Preferences::Key::kServiceList, QString::fromStdString(list.dump()));
    if (!prefs.lastWriteSucceeded()) return;
    // Written after the list, so the default ID does not name an entry that failed to be saved.
    if (makeDefault) prefs.setString(Preferences::Key::kDefaultServiceId, id);

    // Pops only while this page is on top; otherwise the page above it would be removed instead.
    if (Navigator* nav = Navigator::of(this); nav && nav->currentPage() == this) nav->pop(true);
}

void AddServiceListPage::mousePressEvent(QMouseEvent* event) {
    // A press that reaches the page itself takes the focus from the field being edited.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    QWidget::mousePressEvent(event);
}
