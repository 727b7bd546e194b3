#pragma once

#include <QWidget>
#include <qcoro/qcorotask.h>

class RegisterViewModel;
class AuthFormView;

// Creates an account by phone or e-mail with a verification code, a password and a service ID.
// Pushed by the login page; closes itself after a successful registration (it does not sign in).
class RegisterPage : public QWidget {
    Q_OBJECT
public:
    explicit RegisterPage(QWidget* parent = nullptr);
    ~RegisterPage() override;

    RegisterViewModel* viewModel() const { return m_viewModel; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refresh();

    RegisterViewModel* m_viewModel = nullptr;
    AuthFormView* m_form = nullptr;
};
