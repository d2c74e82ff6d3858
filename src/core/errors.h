#pragma once

#include <QString>

#include <stdexcept>

namespace corvana {

// Base of the program's own errors; what() is the UTF-8 form of message().
class Exception : public std::runtime_error {
public:
    explicit Exception(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    // An error that the system reported with systemCode (errno).
    Exception(const QString& message, int systemCode)
        : std::runtime_error(message.toStdString()), message_(message), systemCode_(systemCode) {}
    const QString& message() const { return message_; }
    // The system's error number behind it; 0 when none.
    int systemCode() const { return systemCode_; }

private:
    QString message_;
    int systemCode_ = 0;
};

// A strict text-to-number conversion failed.
class EConvertError : public Exception {
    using Exception::Exception;
};

// A file that exists could not be opened.
class EFOpenError : public Exception {
    using Exception::Exception;
};

// A file could not be created.
class EFCreateError : public Exception {
    using Exception::Exception;
};

// Reading or writing an open file failed.
class EInOutError : public Exception {
    using Exception::Exception;
};

// An archive could not be opened or read as a whole.
class EZipError : public Exception {
    using Exception::Exception;
};

}  // namespace corvana
