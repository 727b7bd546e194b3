#pragma once

#include "utils/custom_message/calling_message_data_provider.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;

// A one-to-one call record inside its bubble: the 16 px call icon and the record's text on one
// row, the icon first for incoming calls and last for outgoing ones; at most 240 px wide.
class CallMessageItem {
public:
    static constexpr int kMaxWidth = 240;
    static constexpr int kIconSize = 16;
    static constexpr int kGap = 4;
    static inline const QString kVoiceIcon =
        QStringLiteral(":/assets/calling_message/voice_call.png");
    static inline const QString kVideoIcon =
        QStringLiteral(":/assets/calling_message/video_call.png");
    static inline const QString kVideoSelfIcon =
        QStringLiteral(":/assets/calling_message/video_call_self.png");

    explicit CallMessageItem(const CallingMessageDataProvider& provider, int padding = 0);

    // Audio calls use the voice icon on both sides; video and unknown media the video icon,
    // its own-side variant for outgoing calls.
    static QString iconPathFor(const CallingMessageDataProvider& provider);
    QString iconPath() const { return m_icon; }
    QString text() const { return m_text; }
    bool iconAfterText() const { return m_outgoing; }

    QSize sizeFor(const QFont& font, int maxWidth) const;
    void paint(QPainter* painter, const QRect& rect, const QFont& font,
               const QColor& textColor) const;
    // Where the icon goes inside a rectangle of sizeFor's size.
    QRect iconRect(const QRect& rect, const QFont& font) const;

private:
    QString m_text;
    QString m_icon;
    bool m_outgoing = false;
    int m_padding = 0;
};
