#pragma once

#include "base_widgets/kim_uikit_stateless_widget.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QLabel;

// A message text with its web addresses shown as links (0xFF015FFF); a click on one opens it
// through LinkUtils::launchURL. Soft-wraps; font size 16 unless a font is given.
class LinkText : public KIMUIKitStatelessWidget {
    Q_OBJECT

public:
    static constexpr int kDefaultFontPixelSize = 16;

    // One run of the shown text: plain text, or an address to open.
    struct Span {
        QString text;
        bool isLink = false;
        bool operator==(const Span&) const = default;
    };

    LinkText(const QString& messageText, const std::optional<QFont>& font = std::nullopt,
             const std::optional<QColor>& colour = std::nullopt, bool isUseDefaultEmoji = true,
             const QList<CustomEmojiFaceData>& customEmojiStickerList = {},
             QWidget* parent = nullptr);

    QString messageText() const { return m_messageText; }
    // The text as shown: every address between two markers.
    QString displayText() const;
    // The shown text cut into runs: the text between two markers is a link (markers removed).
    static QList<Span> spans(const QString& markedText);
    const QList<Span>& currentSpans() const { return m_spans; }

    // Opens the link run with this index (what a click on it does).
    void activateLink(int spanIndex);

    QLabel* label() const { return m_label; }

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    QString m_messageText;
    std::optional<QFont> m_font;
    std::optional<QColor> m_colour;
    bool m_isUseDefaultEmoji;
    QList<CustomEmojiFaceData> m_customStickers;
    QList<Span> m_spans;
    QLabel* m_label;
};
