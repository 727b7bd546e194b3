#pragma once

#include "def_theme.h"
#include "theme/kui_theme.h"

#include <QObject>

#include <functional>

// The application's theme model: holds the colour set the application's screens read and hands
// the same set to the kit, so both look alike. The light set is in force at all times: after
// loadTheme() a change of the system's colours changes nothing.
class DefaultThemeData : public QObject {
    Q_OBJECT
public:
    // Lays a colour set over the kit's default colours (the kit's core service does this).
    using KitThemeSink = std::function<void(const ThemeColorMap&)>;

    explicit DefaultThemeData(KitThemeSink applyToKit = {}, QObject* parent = nullptr);
    ~DefaultThemeData() override;

    // The model of the process, created on first use and loaded at once (loadTheme), handing
    // its colours to the kit's core service.
    static DefaultThemeData& instance();

    ThemeType themeType() const { return m_themeType; }
    const ThemeColorMap& theme() const { return m_theme; }
    // Stores the colour set and notifies.
    void setTheme(const ThemeColorMap& theme);

    // Selects the light set, hands it to the kit and stores it.
    void loadTheme();

    // Screens tell the dark set by its white app-bar text.
    bool isDark() const;

    // A colour set as the kit's typed record (a slot the set lacks stays empty).
    static KUITheme toKitTheme(const ThemeColorMap& colours);

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applySystemBrightness();

    KitThemeSink m_applyToKit;
    ThemeType m_themeType = ThemeType::system;
    ThemeColorMap m_theme;
};
