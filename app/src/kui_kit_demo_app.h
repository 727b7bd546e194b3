#pragma once

#include <QMainWindow>
#include <QPointer>

class KorvaneChatApp;
class Navigator;

// The application frame: the one desktop window. It holds the root navigator, applies the
// application's font (scaled by the font-size setting: fontSize / 14, 16 when none is stored),
// hosts the loading overlay and the toasts, binds Ctrl+F to the global search, and starts
// KorvaneChatApp, whose launch page is the first screen.
class KUIKitDemoApp : public QMainWindow {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("lumora");
    // The application font's point size at the text scale 1.
    static constexpr double kBasePointSize = 10.5;
    static constexpr QSize kDefaultSize{1200, 800};

    // `startChat` false leaves the chat start to the caller (tests).
    explicit KUIKitDemoApp(bool startChat = true, QWidget* parent = nullptr);
    ~KUIKitDemoApp() override;

    Navigator* navigator() const { return m_navigator; }
    KorvaneChatApp* chatApp() const { return m_chatApp; }

    // fontSize / 14 from LocalSetting (16 / 14 when none is stored).
    static double textScale();
    // Applies the application font at the current text scale.
    static void applyTextScale();

    // Pushes the global search page (wide layout); its chosen result opens the chat page. Only
    // in a signed-in, unlocked session.
    static void openGlobalSearch();

    // Makes what the client writes private to the user, then hands the configuration's
    // message-text key to the kit's cipher; a missing configuration is logged and start-up goes
    // on.
    static void applyConfiguration();

protected:
    // Hidden (closed to the tray) or minimised: the lock comes now when the resume check would
    // show it, so the window shows again behind it.
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyTheme();

    Navigator* m_navigator;
    KorvaneChatApp* m_chatApp = nullptr;
};
