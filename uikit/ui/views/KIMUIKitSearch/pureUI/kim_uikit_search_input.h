#pragma once

#include "base_widgets/kim_uikit_state.h"

#include <QColor>
#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;

class QToolButton;

// The search field of the kit's search screens: a filled, borderless one-line field with the
// hint "搜索" in a band, an optional icon in front and a clear button while it holds text. On the
// phone a "取消" text beside it closes the page that holds the field.
//
// The field itself is the text controller and focus node: a caller that keeps its own passes
// it in (it is placed inside the band; the caller keeps the right to read, focus and clear it).
class KIMUIKitSearchInput : public KIMUIKitState {
    Q_OBJECT
public:
    struct Options {
        std::optional<QString> initValue;
        QLineEdit* controller = nullptr;  // the caller's field; none: one of its own
        QString prefixIcon;               // a one-colour SVG resource; "" for none
        int prefixIconSize = 16;
        std::optional<QColor> prefixIconColor;  // none: the hint colour
        bool autoFocus = false;
    };

    static inline const QString kHint = QStringLiteral("搜索");
    static inline const QString kCancelText = QStringLiteral("取消");
    static constexpr int kDesktopFieldHeight = 30;
    static constexpr int kPhoneFieldHeight = 36;

    KIMUIKitSearchInput(std::function<void(const QString&)> onChange, const Options& options,
                        QWidget* parent = nullptr);
    explicit KIMUIKitSearchInput(std::function<void(const QString&)> onChange,
                                 QWidget* parent = nullptr)
        : KIMUIKitSearchInput(std::move(onChange), Options{}, parent) {}
    ~KIMUIKitSearchInput() override;

    QLineEdit* textEditingController() const { return m_field; }
    bool isEmpty() const { return m_isEmpty; }
    bool isDesktop() const { return m_desktop; }

Q_SIGNALS:
    // "取消" was tapped: the page holding the field should close.
    void popRequested();

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    void showEvent(QShowEvent* event) override;

private:
    void onEdited(const QString& text);
    void clear();

    std::function<void(const QString&)> m_onChange;
    Options m_options;
    bool m_desktop;
    bool m_isEmpty = true;
    bool m_focusGiven = false;
    QPointer<QLineEdit> m_field;
    QWidget* m_band;
    QLabel* m_prefix = nullptr;
    QToolButton* m_clearButton;
    QLabel* m_cancel = nullptr;
};
