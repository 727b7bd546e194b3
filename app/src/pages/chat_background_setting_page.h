#pragma once

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

// "聊天背景": the plain colour, the packaged wallpaper or a picture of the user's, with a
// 200 x 355 preview of the choice.
class ChatBackgroundSettingPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString kSystemPicture = QStringLiteral(":/assets/chat_bg.jpg");

    explicit ChatBackgroundSettingPage(QWidget* parent = nullptr);

    // Asks for one picture file; nullopt when the user cancelled. Replaceable by tests.
    static std::function<QCoro::Task<std::optional<QString>>(QWidget*)>& picker();

    QCoro::Task<> pickImage();
    QLabel* previewLabel() const { return m_preview; }
    // Whether a preview picture is shown.
    bool showsPreview() const;

private:
    void refresh();
    void applyTheme();

    QWidget* m_card = nullptr;
    QWidget* m_rows[3] = {};
    QLabel* m_marks[3] = {};
    QLabel* m_preview;
};
