/*
 * Works out the connection kinds and emits a change when they differ from the last ones seen. One
 * source polls the network interfaces; the other asks Qt's network information first and falls
 * back to the interfaces where that gives no kind. Both keep the last result in _last, compare
 * each fresh read with it, and run a timer that re-arms itself through rearm. makeSystemSource
 * picks between them, and the deferred source puts that choice off until it is first needed.
 */
#include "platform/connectivity/connectivity_source.h"

#include "platform/runtime/logger.h"

#include <QNetworkInformation>

#include <algorithm>

namespace connectivity {

namespace {

ConnectivityResult kindOf(QNetworkInterface::InterfaceType type) {
    switch (type) {
        case QNetworkInterface::Ethernet:
        case QNetworkInterface::Fddi:
            return ConnectivityResult::ethernet;
        case QNetworkInterface::Wifi:
            return ConnectivityResult::wifi;
        case QNetworkInterface::Ppp:
        case QNetworkInterface::Phonet:
        case QNetworkInterface::Ieee80216:
            return ConnectivityResult::mobile;
        case QNetworkInterface::Virtual:
            return ConnectivityResult::vpn;
        default:
            return ConnectivityResult::other;
    }
}

// Replaces `timer` with a new one. The replaced timer may be the one whose
// callback is running, so it is released from the event loop afterwards.
void rearm(QObject* owner, rt::Clock& clock, std::chrono::milliseconds interval, rt::Clock::TimerHandle& timer,
           std::function<void()> callback) {
    // The new timer is armed before the old handle is let go. The queued empty lambda exists only
    // to hold the old handle until the event loop has run it; on the first call there is no old
    // handle and nothing is queued.
    rt::Clock::TimerHandle previous = std::exchange(timer, clock.schedule(interval, std::move(callback)));
    if (previous) QMetaObject::invokeMethod(owner, [previous] {}, Qt::QueuedConnection);
}

}  // namespace

QList<InterfaceState> systemInterfaces() {
    QList<InterfaceState> states;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces())
        states.append(InterfaceState{i.type(), i.flags(), !i.addressEntries().isEmpty()});
    return states;
}

// Gives each kind once, in enumerator order, so two reads compare equal whatever order the system
// lists its interfaces in. Two wired adapters and one Wi-Fi adapter in use give two entries,
// ethernet and wifi.
QList<ConnectivityResult> resultsFromInterfaces(const QList<InterfaceState>& interfaces) {
    QList<ConnectivityResult> found;
    for (const InterfaceState& i : interfaces) {
        // An interface that is up but has no address, such as a card still waiting for one, does
        // not count as a connection.
        const bool usable = i.flags.testFlag(QNetworkInterface::IsUp) && i.flags.testFlag(QNetworkInterface::IsRunning) &&
                            !i.flags.testFlag(QNetworkInterface::IsLoopBack) &&
                            i.type != QNetworkInterface::Loopback && i.hasAddress;
        if (usable && !found.contains(kindOf(i.type))) found.append(kindOf(i.type));
    }
    // The list is never empty: no usable interface is reported as the single kind none.
    if (found.isEmpty()) return {ConnectivityResult::none};
    std::sort(found.begin(), found.end());
    return found;
}

InterfaceConnectivitySource::InterfaceConnectivitySource(rt::Clock& clock, std::chrono::milliseconds interval,
                                                         InterfaceLister lister)
    : _clock(clock), _interval(interval), _lister(std::move(lister)) {
    // The first read only sets the baseline; a change is emitted from the next differing read on.
    _last = resultsFromInterfaces(_lister());
    schedule();
}

QList<ConnectivityResult> InterfaceConnectivitySource::current() {
    // A fresh read, which also reports a change the next poll would have found.
    poll();
    return _last;
}

void InterfaceConnectivitySource::schedule() {
    rearm(this, _clock, _interval, _timer, [this] {
        // Polls before re-arming, so the next interval starts once this read and its signal are
        // done.
        poll();
        schedule();
    });
}

void InterfaceConnectivitySource::poll() {
    QList<ConnectivityResult> now = resultsFromInterfaces(_lister());
    if (now == _last) return;
    // Stored before the signal, so a slot that calls current() compares against the new kinds and
    // does not emit the same change again.
    _last = std::move(now);
    emit changed(_last);
}

std::unique_ptr<NetworkInformationSource> NetworkInformationSource::create(rt::Clock& clock,
                                                                           std::chrono::milliseconds interval,
                                                                           InterfaceLister lister) {
    // An instance that already exists is reused; a backend is loaded only when there is none. Null
    // is returned if loading fails or the backend cannot report reachability, and the caller then
    // has to use another source.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend()) return nullptr;
    QNetworkInformation* information = QNetworkInformation::instance();
    if (!information || !information->supports(QNetworkInformation::Feature::Reachability)) return nullptr;
    return std::unique_ptr<NetworkInformationSource>(
        new NetworkInformationSource(information, clock, interval, std::move(lister)));
}

NetworkInformationSource::NetworkInformationSource(QNetworkInformation* information, rt::Clock& clock,
                                                   std::chrono::milliseconds interval, InterfaceLister lister)
    : _information(information), _clock(clock), _interval(interval), _lister(std::move(lister)) {
    connect(_information, &QNetworkInformation::reachabilityChanged, this, &NetworkInformationSource::update);
    connect(_information, &QNetworkInformation::transportMediumChanged, this, &NetworkInformationSource::update);
    _last = read();
    // The timer runs beside the two signals because read() may depend on the interfaces, whose
    // changes need not raise either signal.
    schedule();
}

QList<ConnectivityResult> NetworkInformationSource::current() {
    update();
    return _last;
}

void NetworkInformationSource::schedule() {
    rearm(this, _clock, _interval, _timer, [this] {
        update();
        schedule();
    });
}

// Disconnected wins over whatever the interfaces show. With any known reachability, even a merely
// local one, a recognised medium gives exactly one kind. An unknown reachability skips the medium
// and leaves the answer to the interfaces, which may then say none.
QList<ConnectivityResult> NetworkInformationSource::read() const {
    using R = QNetworkInformation::Reachability;
    using M = QNetworkInformation::TransportMedium;
    const R reachability = _information->reachability();
    if (reachability == R::Disconnected) return {ConnectivityResult::none};
    if (reachability != R::Unknown) {
        switch (_information->transportMedium()) {
            case M::Ethernet: return {ConnectivityResult::ethernet};
            case M::WiFi: return {ConnectivityResult::wifi};
            case M::Cellular: return {ConnectivityResult::mobile};
            case M::Bluetooth: return {ConnectivityResult::bluetooth};
            default: break;
        }
    }
    const QList<ConnectivityResult> fromInterfaces = resultsFromInterfaces(_lister());
    // Connected by Qt's account: the interfaces only name the kind.
    if (reachability != R::Unknown && isOffline(fromInterfaces)) return {ConnectivityResult::other};
    return fromInterfaces;
}

// Shared by both signals, the timer and current(). When one switch of network raises both signals,
// the second call finds equal kinds and emits nothing.
void NetworkInformationSource::update() {
    QList<ConnectivityResult> now = read();
    if (now == _last) return;
    _last = std::move(now);
    emit changed(_last);
}

std::unique_ptr<ConnectivitySource> makeSystemSource(rt::Clock& clock) {
    if (auto information = NetworkInformationSource::create(clock)) return information;
    rt::logDebug(QStringLiteral("No network information backend loaded; polling the network interfaces"));
    return std::make_unique<InterfaceConnectivitySource>(clock);
}

// Makes the real source on the first call and returns the same one afterwards. Its changes are
// re-emitted as this object's own, so listeners can connect before the real source exists.
ConnectivitySource& DeferredConnectivitySource::start() {
    if (!_source) {
        _source = _make();
        connect(_source.get(), &ConnectivitySource::changed, this, &ConnectivitySource::changed);
    }
    return *_source;
}

}  // namespace connectivity
