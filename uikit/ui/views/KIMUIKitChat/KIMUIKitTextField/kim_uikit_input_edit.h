#pragma once

#include "ui/views/KIMUIKitChat/KIMUIKitTextField/special_text/default_special_text_span_builder.h"

#include <QStringList>
#include <QTextEdit>

#include <functional>
#include <optional>

class QMimeData;

// The message field: a QTextEdit, so input methods compose in it as in any editor, that shows
// known sticker tokens as pictures. Its text, as the rest of the input works with it, is the
// "token text": every picture counts as its token ("[" + name + "]"), so offsets, drafts, sends
// and copies all see the tokens. With links on, a marked URL shows as the URL alone in the link
// colour: each marker is an invisible object that counts as its ten characters. Paste and drop go
// through canInsertFromMimeData / insertFromMimeData; dropped files are not the field's (the chat's
// drop area takes them).
class KIMUIKitInputEdit : public QTextEdit {
    Q_OBJECT
public:
    static constexpr int kTokenProperty = QTextFormat::UserProperty + 1;
    // Set on the characters of a URL drawn as a link.
    static constexpr int kLinkProperty = QTextFormat::UserProperty + 2;

    explicit KIMUIKitInputEdit(QTextDocument* document, QWidget* parent = nullptr);

    // How tokens and links are drawn (the layouts' settings).
    void setSpanBuilder(DefaultSpecialTextSpanBuilder builder);
    const DefaultSpecialTextSpanBuilder& spanBuilder() const { return m_builder; }

    // The text with pictures as their tokens.
    QString tokenText() const;
    // Replaces the whole text; the caret goes to `caret` (a token-text offset; the end when
    // none or out of range).
    void setTokenText(const QString& text, std::optional<int> caret = std::nullopt);

    // Caret and selection in token-text offsets.
    int caretOffset() const;
    int anchorOffset() const;
    void setCaretOffset(int offset);
    // Token-text offset of a document position and back.
    int tokenOffsetOf(int documentPosition) const;
    int documentPositionOf(int tokenOffset) const;

    // Line height of every paragraph as a percentage of the font's (100: the font's own).
    void setLineHeightPercent(int percent);
    int lineHeightPercent() const { return m_lineHeightPercent; }

    // True while an input method holds an uncommitted composition.
    bool isComposing() const { return m_composing; }

    // Runs first for every key press; true means the key was handled.
    void setKeyHandler(std::function<bool(QKeyEvent*)> handler) {
        m_keyHandler = std::move(handler);
    }
    // Takes every paste and text or image drop; without one, plain text is inserted.
    void setMimeHandler(std::function<void(const QMimeData*)> handler) {
        m_mimeHandler = std::move(handler);
    }

    // Whether `source` carries local files (those belong to the chat's drop area).
    static bool carriesLocalFiles(const QMimeData* source);

Q_SIGNALS:
    // The token text changed (typing, commits, programmatic changes).
    void tokenTextChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    void onContentsChanged();
    // Redraws the text when it no longer matches its spans (a token typed or pasted, a link
    // marker typed or deleted), keeping the caret.
    void convertTypedTokens();
    void insertSpans(QTextCursor& cursor, const QString& text);
    void applyLineHeight();
    // One entry per document character: what it stands for (a token, a link character, plain).
    QStringList documentShape() const;
    QStringList spansShape(const QString& text) const;

    DefaultSpecialTextSpanBuilder m_builder{false, true};
    std::function<bool(QKeyEvent*)> m_keyHandler;
    std::function<void(const QMimeData*)> m_mimeHandler;
    int m_lineHeightPercent = 100;
    bool m_composing = false;
    bool m_rebuilding = false;
};
