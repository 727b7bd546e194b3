/*
 * Loads the stored service entries into a list page and lets a tap either return an entry's ID to
 * the opener or open it for editing. ServiceListStore turns the stored JSON text into display
 * entries, and the page keeps them in m_entries, from which rebuildList draws one button per
 * entry. The first show queues the first load; later loads follow an add or edit page that reports
 * a save. The edit flag decides both what a tap does and whether rows carry a chevron, so toggling
 * it redraws the list.
 */
#include "service_list.h"

#include "add_service_list.h"
#include "edit_service_list.h"
#include "preferences.h"
#include "src/navigator.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "theme/kui_default_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

std::optional<QList<ServiceDisplayEntry>> ServiceListStore::load() {
    const std::optional<QString> stored =
        Preferences::instance().getString(Preferences::Key::kServiceList);
    if (!stored || stored->isEmpty()) return std::nullopt;
    // With exceptions off, malformed text such as "[1," yields a discarded value instead of
    // throwing, and the array check below turns that into nullopt. A valid "[]" is different: it
    // gives an empty list, which clears the page.
    const auto decoded =
        nlohmann::ordered_json::parse(stored->toStdString(), nullptr, /*allow_exceptions=*/false);
    if (!decoded.is_array()) return std::nullopt;
    QList<ServiceDisplayEntry> entries;
    // Elements that are not objects still add a blank entry, so the position in the list stays
    // equal to the position in the stored array.
    for (const auto& element : decoded) entries.append(displayEntry(element));
    return entries;
}

QString ServiceListStore::idText(const nlohmann::ordered_json& id) {
    if (id.is_string()) return QString::fromStdString(id.get<std::string>());
    if (id.is_number_integer() || id.is_number_unsigned()) return QString::fromStdString(id.dump());
    if (id.is_number_float()) {
        // 18.0 is still the service 18.
        const double value = id.get<double>();
        // A whole number stored as a float would dump with its fraction, 18.0 as "18.0", so it is
        // printed through qint64 as "18". A value like 18.5 fails the comparison and keeps its
        // dumped form.
        if (value == static_cast<double>(static_cast<qint64>(value)))
            return QString::number(static_cast<qint64>(value));
        return QString::fromStdString(id.dump());
    }
    return {};
}

// Reads each key on its own, so one missing or wrongly typed key leaves just that field at its
// default. A "default" of 1 or "true" is not a boolean and leaves isDefault false.
ServiceDisplayEntry ServiceListStore::displayEntry(const nlohmann::ordered_json& element) {
    ServiceDisplayEntry entry;
    if (!element.is_object()) return entry;
    if (const auto it = element.find("remark"); it != element.end() && it->is_string())
        entry.remark = QString::fromStdString(it->get<std::string>());
    if (const auto it = element.find("id"); it != element.end()) entry.id = idText(*it);
    if (const auto it = element.find("default"); it != element.end() && it->is_boolean())
        entry.isDefault = it->get<bool>();
    return entry;
}

ServiceListPage::ServiceListPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("serviceListPage"));
    // A QWidget subclass paints a style sheet background only with this attribute set; the object
    // name in the selector keeps the colour off child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#serviceListPage { background: %1; }")
                      .arg(AppStyle::cssRgb(KUIColors::kWhite)));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* bar = new PageAppBar(tr("服务列表"), PageAppBar::Style::signIn, this);
    const QString actionStyle =
        QStringLiteral(
            "QPushButton { border: none; background: transparent; color: %1; "
            "padding: 6px 8px; }")
            .arg(AppStyle::css(AppStyle::primary()));
    m_editButton = new QPushButton(tr("编辑"), bar);
    m_editButton->setObjectName(QStringLiteral("editButton"));
    auto* add = new QPushButton(tr("新增"), bar);
    add->setObjectName(QStringLiteral("addButton"));
    for (QPushButton* button : {m_editButton, add}) {
        button->setFlat(true);
        AppStyle::setFont(button, 16);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(actionStyle);
        bar->addAction(button);
    }
    connect(m_editButton, &QPushButton::clicked, this, &ServiceListPage::toggleEditMode);
    connect(add, &QPushButton::clicked, this, [this] { openAddPage(); });
    root->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    QWidget* column = AppStyle::centredColumn(scroll, QStringLiteral("serviceCanvas"),
                                              AppStyle::cssRgb(KUIColors::kWhite));
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    auto* listHost = new QWidget(column);
    listHost->setObjectName(QStringLiteral("serviceList"));
    m_listLayout = new QVBoxLayout(listHost);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    columnLayout->addWidget(listHost);
    // Takes up the spare height so that a short list stays at the top instead of spreading its
    // rows.
    columnLayout->addStretch(1);
    root->addWidget(scroll, 1);
}

ServiceListPage::~ServiceListPage() = default;

// A page can be shown more than once, for instance after being hidden, so m_started limits the
// automatic load to the first show.
void ServiceListPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_started) return;
    m_started = true;
    // After the first frame.
    QMetaObject::invokeMethod(this, &ServiceListPage::fetchServiceList, Qt::QueuedConnection);
}

void ServiceListPage::fetchServiceList() {
    if (m_loading) return;
    m_loading = true;
    // A missing or broken list keeps what is shown.
    if (auto entries = ServiceListStore::load()) {
        m_entries = *entries;
        rebuildList();
    }
    m_loading = false;
    // Emitted even when nothing could be loaded, so a listener learns that the attempt has
    // finished, not that the entries differ.
    Q_EMIT entriesChanged();
}

void ServiceListPage::toggleEditMode() {
    m_editMode = !m_editMode;
    m_editButton->setText(m_editMode ? tr("完成") : tr("编辑"));
    rebuildList();
}

QCoro::Task<> ServiceListPage::openAddPage() {
    Navigator* nav = Navigator::of(this);
    if (!nav) co_return;
    // The page may be destroyed while the coroutine is suspended, so it is reached through a
    // QPointer afterwards, never through a bare `this`.
    QPointer<ServiceListPage> self(this);
    const Navigator::PageBuilder build = []() -> QWidget* { return new AddServiceListPage(); };
    const QString route = QStringLiteral("/addServiceList");
    // GCC 12: named locals before co_await (see README, Contributing)
    const QVariant saved = co_await nav->pushForResult(build, route);
    // Going back without a result gives an invalid QVariant, whose toBool() is false, so the list
    // is reloaded only after a reported save.
    if (self && saved.toBool()) self->fetchServiceList();
}

// Takes the entry by value because the coroutine frame then owns its copy; a reference into
// m_entries could dangle once a reload replaces the list. The builder captures a copy of its own
// for the same reason.
QCoro::Task<> ServiceListPage::openEditPage(ServiceDisplayEntry entry) {
    Navigator* nav = Navigator::of(this);
    if (!nav) co_return;
    QPointer<ServiceListPage> self(this);
    const Navigator::PageBuilder build = [entry]() -> QWidget* {
        return new EditServiceListPage(entry);
    };
    const QString route = QStringLiteral("/editServiceList");
    // GCC 12: named locals before co_await (see README, Contributing)
    const QVariant saved = co_await nav->pushForResult(build, route);
    if (self && saved.toBool()) self->fetchServiceList();
}

// Handles a row's click by mode: the edit page in edit mode, otherwise a pop with the entry's ID.
// With three entries, rows 0 to 2 are accepted and 3 is ignored.
void ServiceListPage::onEntryTapped(int row) {
    if (row < 0 || row >= m_entries.size()) return;
    const ServiceDisplayEntry entry = m_entries.at(row);
    if (m_editMode) {
        openEditPage(entry);
        return;
    }
    Navigator* nav = Navigator::of(this);
    // Pops only while this page is the current one, so a late tap cannot close a different page.
    if (nav && nav->currentPage() == this) nav->pop(entry.id);
}

// Discards all rows and builds them again from m_entries and m_editMode. It must run after either
// changes, because each button remembers only its row index and has to match the entry now at that
// index.
void ServiceListPage::rebuildList() {
    AppStyle::clearLayout(m_listLayout);
    QWidget* host = m_listLayout->parentWidget();
    const QString badgeStyle = AppStyle::signInBadgeStyle();
    for (int row = 0; row < m_entries.size(); ++row) {
        const ServiceDisplayEntry& entry = m_entries.at(row);
        auto* item = new QPushButton(host);
        item->setObjectName(QStringLiteral("serviceItem_%1").arg(row));
        item->setFlat(true);
        item->setCursor(Qt::PointingHandCursor);
        item->setStyleSheet(
            QStringLiteral(
                "QPushButton { border: none; border-bottom: 1px solid #ededed; background: %1; "
                "text-align: left; } QPushButton:pressed { background: %2; }")
                .arg(AppStyle::cssRgb(KUIColors::kWhite),
                     AppStyle::cssRgb(AppStyle::kPressedFill)));
        auto* layout = new QHBoxLayout(item);
        layout->setContentsMargins(16, 12, 16, 12);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(4);
        auto* titleRow = new QHBoxLayout();
        titleRow->setSpacing(8);
        auto* remark = new QLabel(entry.remark, item);
        remark->setObjectName(QStringLiteral("remarkLabel"));
        AppStyle::setFont(remark, 17, QFont::Medium);
        remark->setStyleSheet(
            QStringLiteral("color: %1;").arg(AppStyle::cssRgb(AppStyle::kSignInInk)));
        titleRow->addWidget(remark);
        if (entry.isDefault) {
            auto* badge = new QLabel(tr("默认"), item);
            badge->setObjectName(QStringLiteral("defaultBadge"));
            AppStyle::setFont(badge, 12);
            badge->setStyleSheet(badgeStyle);
            titleRow->addWidget(badge);
        }
        titleRow->addStretch(1);
        texts->addLayout(titleRow);
        auto* id = new QLabel(QStringLiteral("ID: ") + entry.id, item);
        id->setObjectName(QStringLiteral("idLabel"));
        AppStyle::setFont(id, 14);
        id->setStyleSheet(QStringLiteral("color: %1;").arg(AppStyle::cssRgb(KUIColors::kWeakText)));
        texts->addWidget(id);
        layout->addLayout(texts, 1);
        // The chevron belongs to the choosing mode only; in edit mode the texts get the whole
        // width.
        if (!m_editMode) {
            auto* chevron = new QLabel(item);
            chevron->setObjectName(QStringLiteral("chevron"));
            chevron->setPixmap(AppStyle::iconPixmap(QStringLiteral("chevron_right"), 20,
                                                    QColor(0x99, 0x99, 0x99), devicePixelRatioF()));
            layout->addWidget(chevron);
        }
        // Labels lie on top of the button, so they let mouse events through and a press anywhere
        // in the row reaches the button. This has to come after the last label is created, or that
        // one would be left out.
        for (QLabel* label : item->findChildren<QLabel*>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // QPushButton computes its size hint from its own text and icon, which are empty here, and
        // not from the layout inside it. Without this minimum the row could be too low for its two
        // lines of text.
        item->setMinimumHeight(layout->sizeHint().height());
        connect(item, &QPushButton::clicked, this, [this, row] { onEntryTapped(row); });
        m_listLayout->addWidget(item);
    }
}
