#pragma once

#include <QString>

#include <exception>

// An error raised below the window (a refused list insert, a failed settings write).
// Handlers do not catch it: the guard around every handler shows it in the default error box.
class TError : public std::exception {
public:
    explicit TError(QString message) : m_message(std::move(message)) {}
    const QString& Message() const { return m_message; }
    const char* what() const noexcept override { return "TError"; }

private:
    QString m_message;
};
