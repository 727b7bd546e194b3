#pragma once

#include "base_widgets/kim_uikit_stateless_widget.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class KUIKitSwitch;

// The named arguments of a settings row.
struct KIMUIKitOperationItemOptions {
    std::optional<QString> operationDescription;  // a smaller second line under the title
    std::optional<bool> operationValue;           // the switch's or check box's value
    // Phone: the trailing arrow; desktop: the edit hint may show.
    bool showAllowEditStatus = true;
    std::optional<QString> wideEditText;  // the desktop edit hint; "编辑" when none
    QWidget* operationRightWidget =
        nullptr;                             // the value part (taken over); an empty text when none
    QString type = QStringLiteral("arrow");  // "switch" draws a switch
    std::function<void(bool)> onSwitchChange;
    bool isUseCheckedBoxOnWide = false;  // desktop: a check box instead of the switch
    bool smallCardMode = false;          // desktop: no vertical inner space
};

// The kit's settings row: a title (with an optional description) and either a value part with
// a trailing arrow or a switch, laid out for the form factor; on the desktop the switch can be a
// check box. Every row is at least as high as a switch row.
class KIMUIKitOperationItem : public KIMUIKitStatelessWidget {
    Q_OBJECT
public:
    using Options = KIMUIKitOperationItemOptions;

    static inline const QString kSwitchType = QStringLiteral("switch");
    static inline const QString kDefaultEditText = QStringLiteral("编辑");

    KIMUIKitOperationItem(bool isEmpty, const QString& operationName, Options options = {},
                          QWidget* parent = nullptr);

    bool isEmpty() const { return m_isEmpty; }
    const QString& operationName() const { return m_operationName; }
    // Shows another value in the switch or check box.
    void setOperationValue(bool value);
    // The switch or check box, nullptr for other rows.
    KUIKitSwitch* switchControl() const { return m_switch; }

Q_SIGNALS:
    // A left click on the row outside its controls.
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void kuiBuild(const KUIKitBuildValue& value) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildDesktop(bool checkBox);
    void buildPhone();
    KUIKitSwitch* makeSwitch(bool checkBox);
    QWidget* takeRightWidget();

    bool m_isEmpty;
    QString m_operationName;
    Options m_options;
    bool m_desktop = false;
    KUIKitSwitch* m_switch = nullptr;
    class QLabel* m_title = nullptr;
    class QLabel* m_description = nullptr;
    class QLabel* m_editHint = nullptr;
    class QLabel* m_arrow = nullptr;
};
