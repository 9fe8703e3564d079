#pragma once

#include "platform/connectivity/connectivity_types.h"
#include "platform/runtime/clock.h"

#include <QList>
#include <QNetworkInterface>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkInformation;

namespace connectivity {

// Where the connection kinds come from. `changed` is emitted on the source's
// thread, only when the kinds differ from the last ones reported.
class ConnectivitySource : public QObject {
    Q_OBJECT
public:
    virtual QList<ConnectivityResult> current() = 0;

signals:
    void changed(const QList<ConnectivityResult>& results);
};

// One network interface as the fallback source sees it.
struct InterfaceState {
    QNetworkInterface::InterfaceType type = QNetworkInterface::Unknown;
    QNetworkInterface::InterfaceFlags flags;
    bool hasAddress = false;
};
using InterfaceLister = std::function<QList<InterfaceState>()>;

// The system's interfaces.
QList<InterfaceState> systemInterfaces();

// The kinds of the interfaces that are up, running, not loopback and hold an
// address, each kind once, in the enumeration's order; ["none"] when none is.
QList<ConnectivityResult> resultsFromInterfaces(const QList<InterfaceState>& interfaces);

// The fallback: reads the interface flags now and then, on the clock's timers.
class InterfaceConnectivitySource final : public ConnectivitySource {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultInterval{5000};

    InterfaceConnectivitySource(rt::Clock& clock, std::chrono::milliseconds interval = kDefaultInterval,
                                InterfaceLister lister = systemInterfaces);

    QList<ConnectivityResult> current() override;

private:
    void schedule();
    void poll();

    rt::Clock& _clock;
    std::chrono::milliseconds _interval;
    InterfaceLister _lister;
    QList<ConnectivityResult> _last;
    rt::Clock::TimerHandle _timer;
};

// Qt's network information, when a backend loads. Whether the device is
// connected comes from its reachability; the kind from its transport medium,
// or from the interfaces when the backend does not know the medium. Since a
// backend may know neither, the interfaces are also read on the clock's timers.
class NetworkInformationSource final : public ConnectivitySource {
    Q_OBJECT
public:
    // Nothing when no backend of Qt's network information loads.
    static std::unique_ptr<NetworkInformationSource> create(
        rt::Clock& clock, std::chrono::milliseconds interval = InterfaceConnectivitySource::kDefaultInterval,
        InterfaceLister lister = systemInterfaces);

    QList<ConnectivityResult> current() override;

private:
    NetworkInformationSource(QNetworkInformation* information, rt::Clock& clock, std::chrono::milliseconds interval,
                             InterfaceLister lister);
    QList<ConnectivityResult> read() const;
    void update();
    void schedule();

    QNetworkInformation* _information;
    rt::Clock& _clock;
    std::chrono::milliseconds _interval;
    InterfaceLister _lister;
    QList<ConnectivityResult> _last;
    rt::Clock::TimerHandle _timer;
};

// Qt's network information when it loads, else the interface fallback on `clock`.
std::unique_ptr<ConnectivitySource> makeSystemSource(rt::Clock& clock);

// A source made at the first question. Making the system's source loads a
// network backend, which need not hold up a window's first frame. Reports the
// made source's changes.
class DeferredConnectivitySource final : public ConnectivitySource {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<ConnectivitySource>()>;
    explicit DeferredConnectivitySource(Factory make) : _make(std::move(make)) {}

    QList<ConnectivityResult> current() override { return start().current(); }

private:
    // Makes the source unless it is made already.
    ConnectivitySource& start();

    Factory _make;
    std::unique_ptr<ConnectivitySource> _source;
};

// A source that reports what a test sets.
class FakeConnectivitySource final : public ConnectivitySource {
    Q_OBJECT
public:
    explicit FakeConnectivitySource(QList<ConnectivityResult> initial = {ConnectivityResult::wifi})
        : _results(std::move(initial)) {}

    QList<ConnectivityResult> current() override { return _results; }
    // Reports a change when `results` differ from the current kinds.
    void set(QList<ConnectivityResult> results) {
        if (results == _results) return;
        _results = std::move(results);
        emit changed(_results);
    }

private:
    QList<ConnectivityResult> _results;
};

}  // namespace connectivity
