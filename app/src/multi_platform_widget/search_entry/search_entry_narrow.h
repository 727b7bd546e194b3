#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "theme/kui_default_colors.h"

#include <QPointer>
#include <QString>

#include <functional>

class KIMUIKitConversationController;
class QLabel;
class QLineEdit;
class QToolButton;
class SearchFieldBox;

// The phone form of the search entry: an inline search field that reports its trimmed text, or
// a search button that opens the search page.
class SearchEntryNarrow : public KIMUIKitState {
    Q_OBJECT
public:
    static constexpr int kPaddingH = 16;
    static constexpr int kPaddingV = 8;
    static constexpr QRgb kDefaultStripColor = KUIColors::kGreyFill;

    struct Options {
        KIMUIKitConversationController* controller = nullptr;
        std::function<void()> onClickSearch;
        bool isShowSearchField = false;
        QLineEdit* searchController = nullptr;  // none: one of the entry's own
        std::function<void(const QString&)> onSearchChanged;
    };

    explicit SearchEntryNarrow(Options options, QWidget* parent = nullptr);

    // The inline field; null in the button form.
    QLineEdit* searchField() const;
    QToolButton* clearButton() const;
    // The button form's box; null in the field form.
    QWidget* searchButton() const { return m_button; }
    // Whether the entry made its field itself (and so releases it).
    bool ownsSearchField() const;

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void reportText(const QString& text);

    Options m_options;
    QPointer<KIMUIKitConversationController> m_controller;
    SearchFieldBox* m_fieldBox = nullptr;
    QWidget* m_button = nullptr;
    QLabel* m_buttonGlyph = nullptr;
    QLabel* m_buttonText = nullptr;
};
