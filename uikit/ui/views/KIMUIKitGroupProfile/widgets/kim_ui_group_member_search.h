#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "theme/kui_default_colors.h"

#include <QString>

#include <functional>

class KIMUIKitSearchInput;
class QLineEdit;

// The search field above a group member list: "搜索" with a search icon on phones, the kit's
// desktop search input on the desktop; the text reaches onTextChange 300 ms after the last change.
class GroupMemberSearchTextField : public KIMUIKitState {
    Q_OBJECT
public:
    static inline const QString kHint = QStringLiteral("搜索");
    static constexpr int kDebounceMs = 300;
    static constexpr int kDesktopIconSize = 16;
    static constexpr QRgb kDesktopIconColor = KUIColors::kHintGrey;

    explicit GroupMemberSearchTextField(std::function<void(const QString&)> onTextChange,
                                        QWidget* parent = nullptr);

    // The line edit the user types into (the kit search input's own on the desktop).
    QLineEdit* field() const { return m_field; }
    // The kit's search input; null on phones.
    KIMUIKitSearchInput* searchInput() const { return m_input; }

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    void buildPhoneField(class QVBoxLayout* column);

    std::function<void(QString)> m_debounced;
    bool m_desktop;
    QLineEdit* m_field = nullptr;
    QWidget* m_frame = nullptr;
    KIMUIKitSearchInput* m_input = nullptr;
};
