#pragma once

#include "base_widgets/kim_uikit_stateless_widget.h"
#include "ui/views/KIMUIKitSearch/pureUI/search_type.h"

#include <QList>

#include <functional>

class QLabel;

// The category selector shown when nothing is found: the header "搜索指定内容" over a thin
// divider, then the toggles of contact, group and history spread over the width. A toggle whose
// category is shown carries a check badge; a tap removes the category from the list, or appends
// it, and hands the list on.
class KIMUIKitSearchIndicator : public KIMUIKitStatelessWidget {
    Q_OBJECT
public:
    static inline const QString kHeaderText = QStringLiteral("搜索指定内容");
    static constexpr int kIconSize = 30;

    KIMUIKitSearchIndicator(const SearchTypeList& typeList,
                            std::function<void(const SearchTypeList&)> onChange,
                            QWidget* parent = nullptr);

    const SearchTypeList& typeList() const { return m_typeList; }
    // Shows another list (the caller's list changed).
    void setTypeList(const SearchTypeList& typeList);
    // The toggle of a category (object name "searchToggle_contact", "_group", "_history").
    QWidget* toggle(SearchType type) const;

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    class Toggle;

    QWidget* renderItemBox(SearchType type);
    void onToggle(SearchType type);

    SearchTypeList m_typeList;
    std::function<void(const SearchTypeList&)> m_onChange;
    QLabel* m_header;
    QWidget* m_divider;
    QList<Toggle*> m_toggles;
};
