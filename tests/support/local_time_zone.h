#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <time.h>

namespace testing_support {

// Puts the process in another device time zone while it lives and back
// afterwards, also when a failed assertion ends the test early.
class LocalTimeZone {
public:
    explicit LocalTimeZone(const char* zone) : _had(qEnvironmentVariableIsSet("TZ")), _previous(qgetenv("TZ")) {
        set(zone);
    }
    ~LocalTimeZone() {
        if (_had)
            qputenv("TZ", _previous);
        else
            qunsetenv("TZ");
        tzset();
    }
    LocalTimeZone(const LocalTimeZone&) = delete;
    LocalTimeZone& operator=(const LocalTimeZone&) = delete;

    // Moves to another zone while the guard lives.
    void set(const char* zone) {
        qputenv("TZ", zone);
        tzset();
    }

private:
    bool _had;
    QByteArray _previous;
};

}  // namespace testing_support
