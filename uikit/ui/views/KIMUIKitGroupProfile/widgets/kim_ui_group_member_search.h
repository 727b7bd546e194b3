#pragma once

#include "base_widgets/kim_uikit_state.h"

#include <QString>

#include <functional>

class QLineEdit;

// The search field above a group member list: "搜索" with a search icon on phones, the kit's
// desktop search input on the desktop; the text reaches onTextChange 300 ms after the last change.
class GroupMemberSearchTextField : public KIMUIKitState {
    Q_OBJECT
public:
    static inline const QString kHint = QStringLiteral("搜索");
    static constexpr int kDebounceMs = 300;

    explicit GroupMemberSearchTextField(std::function<void(const QString&)> onTextChange,
                                        QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    std::function<void(QString)> m_debounced;
    QLineEdit* m_field;
    QWidget* m_frame;
    bool m_desktop;
};
