#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat_config.h"

#include <QList>

class QListView;
class QStandardItemModel;
class QToolButton;
class QHBoxLayout;

// The sticker and emoji panel: one tab per sticker package, a grid of its pictures, a delete
// key and (on phones) a send key. It only reports what was chosen.
class KIMUIKitStickerPanel : public KIMUIKitState {
    Q_OBJECT
public:
    KIMUIKitStickerPanel(QList<CustomStickerPackage> packages, bool withSendButton,
                         QWidget* parent = nullptr);

    void selectPackage(int index);
    int currentPackage() const { return m_current; }
    QListView* grid() const { return m_grid; }
    // The phone form (a send key, the input's bottom-area colours) or the desktop card.
    bool isPhoneForm() const { return m_phone; }
    // Reports the entry at `row` of the current package as a click would.
    void choose(int row);

Q_SIGNALS:
    void emojiChosen(char32_t codePoint);
    void stickerChosen(const QString& fileName);  // a face of a token set
    void customFaceChosen(int index, const QString& path);
    void deletePressed();
    void sendPressed();

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    QList<CustomStickerPackage> m_packages;
    int m_current = -1;
    QStandardItemModel* m_model = nullptr;
    QListView* m_grid = nullptr;
    QHBoxLayout* m_tabs = nullptr;
    QList<QToolButton*> m_tabButtons;
    QToolButton* m_delete = nullptr;
    bool m_phone = false;
};
