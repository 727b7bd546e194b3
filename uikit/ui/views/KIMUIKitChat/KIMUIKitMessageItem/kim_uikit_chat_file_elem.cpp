/*
 * Shows a file message as a card that doubles as its download's progress bar, and opens or queues
 * the file on a tap. m_progress holds the percent a card draws: hasFile sets it from what is on
 * disk, and onProgress moves it forward from the store's signal. m_shown keeps the latest message
 * per ID, because that signal carries just an ID while a repaint needs the message. onShown runs
 * hasFile when a row appears, so that a later tap finds the percent already settled.
 */
#include "kim_uikit_chat_file_elem.h"

#include "KIMUIKitMessageReaction/kim_uikit_message_reaction_show_panel.h"
#include "KIMUIKitMessageReaction/kim_uikit_message_reaction_wrapper.h"
#include "business_logic/kui_chat_global_model.h"
#include "data_services/service_locator.h"
#include "kim_uikit_chat_file_icon.h"
#include "kim_uikit_media_files.h"
#include "theme/kui_default_colors.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/widgets/custom_text.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
QFont nameFont() {
    return KIMUIKitElementStyle::font(16);
}
QFont sizeFont() {
    return KIMUIKitElementStyle::font(14);
}
}  // namespace

KIMUIKitFileElem::KIMUIKitFileElem(KUIChatGlobalModel* store, QObject* parent)
    : QObject(parent), m_store(store) {
    // With no store there is no progress signal; cards then change through hasFile alone.
    if (KUIChatGlobalModel* s = this->store())
        connect(s, &KUIChatGlobalModel::messageProgressChanged, this,
                &KIMUIKitFileElem::onProgress);
}

KUIChatGlobalModel* KIMUIKitFileElem::store() const {
    return m_store ? m_store.data() : serviceLocator.get<KUIChatGlobalModel>();
}

// Units step at powers of 1024, with two decimals from KB upwards: 1023 gives "1023B" and 1536
// gives "1.50KB".
QString KIMUIKitFileElem::showFileSize(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral("B");
    if (bytes < 1048576) return QString::number(bytes / 1024.0, 'f', 2) + QStringLiteral("KB");
    if (bytes < 1073741824)
        return QString::number(bytes / 1048576.0, 'f', 2) + QStringLiteral("MB");
    return QString::number(bytes / 1073741824.0, 'f', 2) + QStringLiteral("GB");
}

QString KIMUIKitFileElem::localCopy(const ChatMessage& message) const {
    QString candidate;
    // The next candidate is taken only when the one before it is empty; existence is checked once,
    // on the candidate finally chosen.
    if (KUIChatGlobalModel* s = store()) candidate = s->getFileMessageLocation(message.msgID);
    if (candidate.isEmpty() && message.fileElem)
        candidate = message.fileElem->localUrl.value_or(QString());
    if (candidate.isEmpty() && message.fileElem) candidate = message.fileElem->path;
    return KIMUIKitMediaFiles::exists(candidate) ? candidate : QString();
}

bool KIMUIKitFileElem::hasFile(const ChatMessage& message) {
    if (message.msgID.isEmpty()) return false;
    const QString copy = localCopy(message);
    KUIChatGlobalModel* s = store();
    if (!copy.isEmpty()) {
        // Written only on a change, so showing a finished card again causes no further repaint
        // from here.
        if (m_progress.value(message.msgID) != 100) {
            m_progress.insert(message.msgID, 100);
            repaint(message);
        }
        if (s && s->getMessageProgress(message.msgID) != 100)
            s->setMessageProgress(message.msgID, 100);
        return true;
    }
    // A copy deleted after its download shows the download state again.
    if (m_progress.value(message.msgID) == 100) {
        // The one place where a card's percent goes down; onProgress refuses lower values.
        m_progress.insert(message.msgID, 0);
        repaint(message);
    }
    // A message in the waiting list keeps the percent the store has for it, so checking the file
    // does not reset a queued download.
    if (s && !s->isWaiting(message.msgID)) s->setMessageProgress(message.msgID, 0);
    return false;
}

void KIMUIKitFileElem::onProgress(const QString& msgID, int percent) {
    // Only the card of that message moves, and only forwards.
    if (!m_shown.contains(msgID)) return;
    const int current = m_progress.value(msgID, 0);
    // Anything from 100 up is stored as exactly 100, because hasFile and onTap compare with that
    // value. Below it, a late 35 after a 40 is dropped without a repaint.
    if (percent >= 100) {
        m_progress.insert(msgID, 100);
    } else if (percent > current) {
        m_progress.insert(msgID, percent);
    } else {
        return;
    }
    repaint(m_shown.value(msgID));
}

bool KIMUIKitFileElem::tryOpenFile(const ChatMessage& message, const QString& path) {
    const QFileInfo info(path);
    // A path that is not a file fails silently; an empty file, or a message of status 3, fails
    // with a notice.
    if (!info.isFile()) return false;
    if (info.size() == 0 || message.status == 3) {
        notifyInfo(kZeroSize);
        return false;
    }
    const QString own = message.fileElem ? message.fileElem->path : QString();
    return KIMUIKitMediaFiles::openDownloadedFile(path, own);
}

// The message is taken by value because the coroutine can outlive the caller's reference.
QCoro::Task<> KIMUIKitFileElem::onTap(ChatMessage message) {
    // Read before hasFile, which may raise it to 100. A card at 40 whose copy has just appeared
    // therefore answers that it is still downloading, and the next tap opens the file.
    const int progressOfBuild = m_progress.value(message.msgID, 0);
    if (hasFile(message)) {
        if (progressOfBuild == 100) {
            tryOpenFile(message, localCopy(message));
        } else {
            notifyInfo(kDownloading);
        }
        co_return;
    }
    KUIChatGlobalModel* s = store();
    if (s == nullptr || message.msgID.isEmpty()) {
        notifyInfo(kFailed);
        co_return;
    }
    // A second tap on a queued file just repeats the notice and adds no second entry.
    if (s->isWaiting(message.msgID)) {
        notifyInfo(kQueued);
        co_return;
    }
    // Must come before downloadFile, which takes no argument and so is not told about this message
    // directly. Nothing after the await touches the element; code added there would have to allow
    // for it having been destroyed meanwhile.
    s->addWaitingList(message.msgID);
    // The queue starts the next download itself unless one runs, so a card never waits on an
    // entry that is not moving and one file is never fetched twice at once.
    co_await s->downloadFile();
}

int KIMUIKitFileElem::nameMaxWidth() {
    return KUITextScale::grown(kNameMaxWidth);
}

QSize KIMUIKitFileElem::cardSize(const ChatMessage& message, int maxWidth) {
    // Text larger than at the default size widens the card with it (within the row), so the
    // name keeps as many letters; smaller text keeps the 170.
    const int width = std::clamp(KUITextScale::grown(kWidth), kWidth, std::max(kWidth, maxWidth));
    // The icon and the padding decide the height, within the card's limit of 72, unless the
    // two lines of text need more.
    const bool hasSize = message.fileElem && message.fileElem->fileSize.has_value();
    const int text =
        QFontMetrics(nameFont()).height() + (hasSize ? QFontMetrics(sizeFont()).height() : 0);
    // The icon gives min(72, 50 + 16) = 66. Text of 40 px needs 56, so the card stays at 66; text
    // of 60 px needs 76 and exceeds the 72.
    return QSize(
        width, std::max(std::min(kMaxHeight, static_cast<int>(KIMUIKitFileIcon::kDefaultSize) + 16),
                        text + 16));
}

QSize KIMUIKitFileElem::sizeFor(const ChatMessage& message, int maxWidth,
                                const KIMUIKitElementContext& context) {
    // Recorded as soon as the row is measured, since onProgress ignores messages it does not find
    // here.
    m_shown.insert(message.msgID, message);
    return KIMUIKitMessageReactionWrapper::sizeFor(cardSize(message, maxWidth), message, context);
}

void KIMUIKitFileElem::paint(QPainter* painter, const QRect& rect, const ChatMessage& message,
                             const KIMUIKitElementContext& context) {
    m_shown.insert(message.msgID, message);
    // Has to be the same call as in hitTest, or clicks would no longer match the drawn card.
    const QSize card = cardSize(message, rect.width());
    const int progress = m_progress.value(message.msgID, 0);
    const KUITheme& theme = context.theme;
    KIMUIKitMessageReactionWrapper::paint(
        painter, rect, card, message, context, [&](const QRect& box) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            // The half-pixel inset puts the 1 px outline on pixel centres, which keeps its
            // straight edges sharp.
            shape.addRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
            // The fills below are plain rectangles; the clip gives them the rounded corners.
            painter->setClipPath(shape);
            // The card is its own progress bar; a finished download turns it into a plain card.
            painter->fillRect(box, progress >= 100
                                       ? theme.weakBackgroundColor.value_or(
                                             QColor::fromRgba(KUIColors::kWeakBackground))
                                       : QColor(Qt::white));
            if (progress > 0 && progress < 100) {
                QRect fill = box;
                // Multiplying first keeps the integer division useful: 170 * 40 / 100 is 68,
                // whereas 40 / 100 alone would be 0.
                fill.setWidth(box.width() * progress / 100);
                painter->fillRect(fill, KIMUIKitElementStyle::lightPrimary50(theme));
            }
            // The outline straddles the path, so with the clip still on its outer half would be
            // cut away.
            painter->setClipping(false);
            painter->setPen(QPen(KIMUIKitElementStyle::weakDivider(theme), 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(shape);
            const QRect content = box.adjusted(12, 8, -12, -8);
            // QRect::right() is one less than left plus width, hence the + 1 to reach the true
            // edge.
            const QRectF icon(content.right() + 1 - KIMUIKitFileIcon::kDefaultSize,
                              content.center().y() - KIMUIKitFileIcon::kDefaultSize / 2,
                              KIMUIKitFileIcon::kDefaultSize, KIMUIKitFileIcon::kDefaultSize);
            const QString name = message.fileElem ? message.fileElem->fileName : QString();
            // The name ends 4 px before the icon. In a 170 px card at x = 0 the content starts at
            // 12 and the icon at 108, leaving 92, which is below the limit of 160.
            const int nameWidth =
                std::min(nameMaxWidth(), static_cast<int>(icon.left()) - content.left() - 4);
            const QString shown =
                CustomText::countTextSize(name, nameWidth, nameFont()).value_or(name);
            const QFontMetrics nameMetrics(nameFont());
            const bool hasSize = message.fileElem && message.fileElem->fileSize.has_value();
            const int textHeight =
                nameMetrics.height() + (hasSize ? QFontMetrics(sizeFont()).height() : 0);
            // Name and size are centred as one block, so a message without a size gets its name in
            // the middle.
            int y = content.center().y() - textHeight / 2;
            painter->setFont(nameFont());
            painter->setPen(theme.darkTextColor.value_or(QColor(0x44, 0x44, 0x44)));
            painter->drawText(QRect(content.left(), y, nameWidth, nameMetrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, shown);
            y += nameMetrics.height();
            if (hasSize) {
                painter->setFont(sizeFont());
                painter->setPen(KIMUIKitElementStyle::weakText(theme));
                painter->drawText(
                    QRect(content.left(), y, nameWidth, QFontMetrics(sizeFont()).height()),
                    Qt::AlignLeft | Qt::AlignVCenter, showFileSize(*message.fileElem->fileSize));
            }
            KIMUIKitFileIcon::paint(painter, icon, KIMUIKitFileIcon::extensionOf(name));
            painter->restore();
        });
}

QString KIMUIKitFileElem::hitTest(const ChatMessage& message, const QRect& rect, const QPoint& pos,
                                  const KIMUIKitElementContext& context) {
    const QString reaction = KIMUIKitMessageReactionWrapper::hitTestReactions(
        rect, cardSize(message, rect.width()), message, pos, context);
    if (!reaction.isEmpty()) return reaction;
    // Space in the row beside or below the card yields "", so a click there starts no download.
    return KIMUIKitMessageReactionWrapper::contentRect(rect, cardSize(message, rect.width()),
                                                       message, context)
                   .contains(pos)
               ? QStringLiteral("file")
               : QString();
}

void KIMUIKitFileElem::onClick(const ChatMessage& message, const QString& part, QWidget* host,
                               const KIMUIKitElementContext& context) {
    if (part.startsWith(QLatin1String("reaction"))) {
        KIMUIKitMessageReactionShowPanel::onClick(message, part, host, context);
        return;
    }
    // The returned task is dropped on purpose of nothing here waiting for it; a QCoro task starts
    // at once and runs on without its handle.
    if (part == QLatin1String("file")) onTap(message);
}

void KIMUIKitFileElem::onShown(const ChatMessage& message, const KIMUIKitElementContext&) {
    m_shown.insert(message.msgID, message);
    // Called for its effect on the percent; the result is not needed.
    hasFile(message);
}
