#pragma once

#include <QString>

#include <exception>
#include <string>

namespace rt {

// Base of every failure the app and the host raise. `what()` is the UTF-8 message.
class Error : public std::exception {
public:
    explicit Error(QString message) : _message(std::move(message)), _utf8(_message.toStdString()) {}
    const QString& message() const { return _message; }
    const char* what() const noexcept override { return _utf8.c_str(); }

private:
    QString _message;
    std::string _utf8;
};

// A failure reported by the cloud, with its text code ("unavailable", "not-found", ...).
class CloudException : public Error {
public:
    CloudException(QString code, QString message, QString plugin = QStringLiteral("cloud_firestore"))
        : Error(std::move(message)), _code(std::move(code)), _plugin(std::move(plugin)) {}
    const QString& code() const { return _code; }
    const QString& plugin() const { return _plugin; }

private:
    QString _code;
    QString _plugin;
};

// An operation called at a time the object does not allow.
class StateError : public Error {
public:
    using Error::Error;
};

// Text that does not follow its format. `offset` is where reading stopped (-1 when unknown).
class FormatException : public Error {
public:
    explicit FormatException(QString message, qsizetype offset = -1) : Error(std::move(message)), _offset(offset) {}
    qsizetype offset() const { return _offset; }

private:
    qsizetype _offset;
};

// A value of the wrong kind where another kind was expected.
class TypeError : public Error {
public:
    using Error::Error;
};

// A waited-for operation did not finish in time.
class TimeoutException : public Error {
public:
    using Error::Error;
};

// The message of a failure: an rt::Error's own message, else what() of a
// standard exception.
inline QString errorText(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Error*>(&error)) return own->message();
    return QString::fromUtf8(error.what());
}

// The same for a caught failure; "Unknown error" for one that is no exception.
inline QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace rt
