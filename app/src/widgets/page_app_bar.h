#pragma once

#include "ui/widgets/page_title_bar.h"

#include <QString>

class QToolButton;

// The kit's page bar as the application's pages use it: a back arrow at the left that closes the
// page in its navigator (only while the page this bar belongs to is the current one, so a late
// click cannot close another page), the centred title and optional actions at the right. The
// account pages' bar is in the colour set's app-bar colours with a 17 px title (and follows a
// change of the set); the sign-in pages' bar is white with an 18 px title and a black arrow.
class PageAppBar : public KUIKitPageTitleBar {
    Q_OBJECT
public:
    enum class Style { account, signIn };

    explicit PageAppBar(const QString& title, QWidget* parent = nullptr);
    PageAppBar(const QString& title, Style style, QWidget* parent = nullptr);

    void setBoldTitle(bool bold);
    void setBackVisible(bool visible);
    // Adds a widget to the right-hand action area.
    void addAction(QWidget* action) { addTrailing(action); }
    QToolButton* backButton() const { return m_back; }

Q_SIGNALS:
    // The back arrow was pressed (the page is popped right after, when it has a navigator).
    void backPressed();

protected:
    // The colours come from the application's colour set, not from the kit's theme.
    void kuiBuild(const KUIKitBuildValue&) override {}
    void textColourChanged(const QColor& text) override;

private:
    void applyColours();

    bool m_account;
    QToolButton* m_back;
};
