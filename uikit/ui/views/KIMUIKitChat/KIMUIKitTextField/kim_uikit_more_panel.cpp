/*
 * Lays out a row of icon cells, one for each entry of itemList(), and turns a click into a send.
 * The click passes the entry's id to onFeatureTap, which starts a coroutine that waits for the
 * file picker and then hands the chosen path to the model. The coroutines keep their own copies of
 * what they need, since the panel can be destroyed while they wait. The constructor fixes the
 * cells, resizeEvent spreads them over the width, and kuiBuild supplies colours and icons from the
 * theme.
 */
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_more_panel.h"

#include "business_logic/korvane_cloud_chat_log.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "theme/color.h"
#include "theme/kui_default_colors.h"
#include "ui/utils/korvane_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/utils/message_utils.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_file_picker.h"
#include "ui/widgets/tinted_svg.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

MorePanel::MorePanel(QString conversationID, ConvType type, std::optional<MorePanelConfig> config,
                     KUIChatSeparateViewModel* model, QWidget* parent)
    : KIMUIKitState(parent),
      m_conversationID(std::move(conversationID)),
      m_type(type),
      m_config(config.value_or(MorePanelConfig{})),
      m_model(model) {
    setObjectName(QStringLiteral("morePanel"));
    setFixedHeight(kHeight);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(20, 20, 20, 0);
    layout->setVerticalSpacing(20);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    int column = 0;
    for (const MorePanelItem& item : itemList()) {
        // 64 by 94: the icon's 64-pixel box, a gap of 4, the title.
        auto* cell = new QWidget(this);
        // The title gets what the button and the gap leave: 94 - 64 - 4 = 26 pixels.
        cell->setFixedSize(64, 94);
        auto* cellLayout = new QVBoxLayout(cell);
        cellLayout->setContentsMargins(0, 0, 0, 0);
        cellLayout->setSpacing(4);
        auto* button = new QToolButton(cell);
        button->setObjectName(QStringLiteral("morePanelItem_%1").arg(item.id));
        // Only the resource path is kept here; kuiBuild reads it back to draw the icon in the
        // theme's colour.
        button->setProperty("iconResource", item.icon);
        button->setIconSize(QSize(32, 32));
        button->setFixedSize(64, 64);
        auto* title = new QLabel(item.title, cell);
        title->setObjectName(QStringLiteral("morePanelTitle"));
        title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        cellLayout->addWidget(button);
        cellLayout->addWidget(title, 1);
        // `item` refers into the temporary list of this loop, so the click handler needs its own
        // copy of the id.
        const QString id = item.id;
        connect(button, &QToolButton::clicked, this, [this, id] { onFeatureTap(id); });
        layout->addWidget(cell, 0, column++);
    }
    // resizeEvent uses m_grid without a null check, so it must be set before the first resize
    // arrives.
    m_grid = layout;
    // A starting value until the first resize: (416 - 40 - 256) / 3 = 40.
    layout->setHorizontalSpacing(static_cast<int>(itemSpacingFor(416)));
    kimBuild();
}

void MorePanel::resizeEvent(QResizeEvent* event) {
    // Below 296 pixels the formula turns negative, and a grid layout does not take a negative
    // spacing as a gap, hence the floor of 0. A width of 375 gives 26.33, cut to 26.
    KIMUIKitState::resizeEvent(event);
    // Four items fill a row of the panel, which is as wide as the screen.
    m_grid->setHorizontalSpacing(std::max(0, static_cast<int>(itemSpacingFor(width()))));
}

double MorePanel::itemSpacingFor(double width) {
    // 40 is the left and right margin of 20 each, 256 is four cells of 64, and four cells have
    // three gaps between them.
    return (width - 40 - 256) / 3;
}

QList<MorePanelItem> MorePanel::itemList() const {
    QList<MorePanelItem> items{{QCoreApplication::translate("MorePanel", "照片"),
                                QStringLiteral("photo"), QStringLiteral(":/images/photo.svg")}};
    if (m_config.showFileItem) {
        items.append({QCoreApplication::translate("MorePanel", "文件"), QStringLiteral("file"),
                      QStringLiteral(":/images/file.svg")});
    }
    return items;
}

void MorePanel::onFeatureTap(const QString& id) {
    // An id other than these two does nothing. The returned task is dropped, which does not stop
    // the coroutine: it runs on by itself after the click returns.
    if (id == QStringLiteral("photo")) sendImageMessage();
    if (id == QStringLiteral("file")) sendFile();
}

QCoro::Task<> MorePanel::sendImageMessage() {
    // The values of the press: the panel may close while the picker is open.
    QPointer<KUIChatSeparateViewModel> model(m_model);
    const QString id = m_conversationID;
    const ConvType type = m_type;
    // GCC 12: named locals before co_await (see README, Contributing)
    auto picking = KIMUIKitFilePicker::pickFile(window(), KIMUIKitFilePicker::Kind::media);
    const std::optional<QString> path = co_await picking;
    if (!path) {
        outputLogger.i(QStringLiteral("err: nothing chosen"));
        co_return;
    }
    if (!model) co_return;
    // Keeps the part before the slash, so "image/png" becomes "image". A file of neither kind
    // below is not sent.
    const QString kind = KorvaneUtils::getFileType(QFileInfo(*path).suffix().toLower())
                             .section(QLatin1Char('/'), 0, 0);
    if (kind == QStringLiteral("image")) {
        MessageUtils::handleMessageError(model->sendImageMessage(id, type, *path));
    } else if (kind == QStringLiteral("video")) {
        MessageUtils::handleMessageError(model->sendVideoMessage(id, type, *path));
    }
}

QCoro::Task<> MorePanel::sendFile() {
    // Needed only for the notice at the end; the send itself works without the panel.
    QPointer<MorePanel> self(this);
    QPointer<KUIChatSeparateViewModel> model(m_model);
    const QString id = m_conversationID;
    const ConvType type = m_type;
    // GCC 12: named locals before co_await (see README, Contributing)
    auto picking = KIMUIKitFilePicker::pickFile(window(), KIMUIKitFilePicker::Kind::any);
    const std::optional<QString> path = co_await picking;
    if (!path) {
        outputLogger.i(QStringLiteral("_sendFileErr: nothing chosen"));
        co_return;
    }
    outputLogger.i(QCoreApplication::translate("MorePanel", "选择成功") + *path);
    if (!model) co_return;
    const qint64 size = QFileInfo(*path).size();
    // The limit itself is excluded: 104857599 bytes are sent, 104857600 are refused.
    if (size < MorePanelConfig::FILE_MAX_SIZE) {
        MessageUtils::handleMessageError(
            model->sendFileMessage(id, type, *path, std::nullopt, size));
        co_return;
    }
    if (self) {
        KIMCallback notice;
        notice.type = KIMCallbackType::INFO;
        notice.infoText = QCoreApplication::translate("MorePanel", "文件大小超出了限制");
        self->onKIMCallback(notice);
    }
}

void MorePanel::kuiBuild(const KUIKitBuildValue& value) {
    // Without this attribute a plain QWidget subclass does not paint the border its style sheet
    // asks for.
    setAttribute(Qt::WA_StyledBackground);
    // White app bar text is taken as the sign of a dark theme.
    const bool dark = value.theme.appbarTextColor == QColor(Qt::white);
    const QColor iconColor =
        dark ? QColor(Qt::white) : value.theme.weakTextColor.value_or(QColor(0x5C, 0x61, 0x68));
    KUITextScale::setStyleSheet(
        this,
        QStringLiteral("#morePanel{border-top:1px solid %1;}"
                       "QToolButton{border:none;border-radius:5px;background:%2;}"
                       "#morePanelTitle{font-size:12px;color:%3;}")
            .arg(dark ? kuiCssRgb(KUIColors::kDarkText)
                      : value.theme.weakDividerColor
                            .value_or(QColor::fromRgba(KUIColors::kWeakDivider))
                            .name(),
                 dark ? QStringLiteral("#3A3A3A") : kuiCssRgb(KUIColors::kWhite),
                 dark ? QStringLiteral("#E8E8E8")
                      : value.theme.darkTextColor.value_or(QColor::fromRgba(KUIColors::kDarkText))
                            .name()));
    // Works on the buttons present now, so a button added later has no icon until the next build.
    for (QToolButton* button : findChildren<QToolButton*>()) {
        button->setIcon(QIcon(kuiTintedSvg(button->property("iconResource").toString(),
                                           QSize(32, 32), iconColor, 2)));
    }
}
