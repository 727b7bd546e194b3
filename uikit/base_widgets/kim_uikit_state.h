#pragma once

#include "base_widgets/kui_kit_build_value.h"
#include "business_logic/life_cycle/kim_callback.h"

#include <QPointer>
#include <QWidget>

class CoreServicesImpl;
class KUIThemeViewModel;

// Base of the kit's widgets that keep state of their own. It hands the widget the colour set in
// force and rebuilds it on every theme change:
//  - subclasses create their children in their constructor and apply colours and texts in
//    kuiBuild(), which must be cheap to run again (update, don't recreate);
//  - the first build happens when the widget is polished (before it is first shown), or earlier
//    when the subclass calls kimBuild() itself at the end of its constructor;
//  - after that, every change of the theme view model runs kuiBuild() once with the new set.
class KIMUIKitState : public QWidget {
    Q_OBJECT
public:
    explicit KIMUIKitState(QWidget* parent = nullptr);
    ~KIMUIKitState() override;

    // Builds now with the current colour set.
    void kimBuild();
    bool isBuilt() const { return m_built; }

    // The colour set in force (the default set when the kit is not set up).
    KUITheme currentTheme() const;
    // The same for code that is no kit widget.
    static KUITheme kitTheme();

    // Hands a notice to the application through the core service (500 ms later).
    void onKIMCallback(const KIMCallback& notice);

protected:
    virtual void kuiBuild(const KUIKitBuildValue& value) = 0;

    // The kit's core service; nullptr when the kit is not set up.
    CoreServicesImpl* coreServices() const;
    bool event(QEvent* event) override;

private:
    QPointer<CoreServicesImpl> m_core;
    QPointer<KUIThemeViewModel> m_themeModel;
    bool m_built = false;
};
