#pragma once

#include "src/widgets/verification_input_row.h"

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <optional>

class QPushButton;
class QVBoxLayout;

// The form the phone and e-mail pages share: rows of fields with code buttons on the settings
// background, the wide button under them, and the requests they send for the signed-in user.
// The session's phone is read once, when the page opens.
class AccountFormPage : public QWidget {
    Q_OBJECT
public:
    ~AccountFormPage() override;

protected:
    AccountFormPage(const QString& objectName, const QString& title, QWidget* parent);

    VerificationInputRow* addRow(const QString& rowName, const QString& fieldName,
                                 const QString& label, const QString& hint,
                                 VerificationInputRow::Keyboard keyboard,
                                 const QString& buttonText = {});
    // The wide button in the primary colour, 40 pixels under the rows.
    QPushButton* addButton(const QString& objectName, const QString& text);

    // Requests a code for `account` with the session's token; the row's countdown starts only
    // once the server accepted the request.
    QCoro::Task<> sendCode(QString account, QString accountType, QString scene,
                           VerificationInputRow* row, bool withErrorMessage);
    // Sends the form to `path` with the session's token. True once the server accepted it while
    // the page is still shown; a refusal is toasted (data.message, message, else `fallback`).
    QCoro::Task<bool> submit(QString path, nlohmann::ordered_json body, QString fallback);

    // The toast for a code that is empty or not 6 characters long (both after trimming).
    static std::optional<QString> codeProblem(const QString& code, const QString& missing,
                                              const QString& wrongLength);

    void mousePressEvent(QMouseEvent* event) override;
    void close();

    QString m_currentPhone;

private:
    QVBoxLayout* m_body = nullptr;
};
