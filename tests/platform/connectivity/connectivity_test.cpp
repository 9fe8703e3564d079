/*
 * Checks how the states of network interfaces become a list of connectivity kinds, and how changes
 * of that list travel to an app. The conversions are tested alone first. A polling source is then
 * driven by a fake clock, and a whole chain runs from a settable source through the plugin, a
 * messenger pipe and the client. Across the pipe the tests wait with runTask or waitUntil before
 * they look at a result, while the sources themselves are checked right after each step.
 */
#include "platform/connectivity/connectivity_client.h"
#include "platform/connectivity/connectivity_plugin.h"
#include "platform/connectivity/connectivity_source.h"
#include "platform/engine/method_channel.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace connectivity;
using testing_support::FakeClock;
using testing_support::runTask;
using testing_support::waitUntil;
using Kinds = QList<ConnectivityResult>;

namespace {

constexpr auto kUpRunning = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;

// The defaults describe a usable interface (up, running, with an address), so a case spells out
// only what makes it differ.
InterfaceState iface(QNetworkInterface::InterfaceType type, QNetworkInterface::InterfaceFlags flags = kUpRunning,
                     bool hasAddress = true) {
    return InterfaceState{type, flags, hasAddress};
}

TEST(Connectivity, OfflineMeansNothingOrOnlyNone) {
    EXPECT_TRUE(isOffline({}));
    EXPECT_TRUE(isOffline({ConnectivityResult::none}));
    EXPECT_TRUE(isOffline({ConnectivityResult::none, ConnectivityResult::none}));
    EXPECT_FALSE(isOffline({ConnectivityResult::none, ConnectivityResult::wifi}));
    EXPECT_FALSE(isOffline({ConnectivityResult::other}));

    // A name that is not known maps to other instead of failing, so a new kind sent by the other
    // side still counts as being online.
    EXPECT_EQ(connectivityResultFromName("ethernet"), ConnectivityResult::ethernet);
    EXPECT_EQ(connectivityResultFromName("satellite"), ConnectivityResult::other);
    EXPECT_EQ(resultsFromEncodable(toEncodable(Kinds{ConnectivityResult::vpn, ConnectivityResult::mobile})),
              (Kinds{ConnectivityResult::vpn, ConnectivityResult::mobile}));
    // One element that is not a kind spoils the whole list: the result is no value, not a
    // shortened list.
    EXPECT_FALSE(resultsFromEncodable(engine::EncodableList{engine::EncodableValue(3)}));
}

TEST(Connectivity, KindsFromInterfaceFlags) {
    using I = QNetworkInterface;
    struct Case {
        const char* what;
        QList<InterfaceState> interfaces;
        Kinds expected;
    };
    // In the mixed case five interfaces give four kinds. The two Ethernet entries collapse into
    // one, and Virtual, though first in the input, does not put its kind first: the order of the
    // result is fixed by kind, not by input.
    const QList<Case> cases{
        {"no interfaces", {}, {ConnectivityResult::none}},
        {"loopback only", {iface(I::Loopback, kUpRunning | I::IsLoopBack)}, {ConnectivityResult::none}},
        {"down, not running or without an address",
         {iface(I::Ethernet, I::IsUp), iface(I::Wifi, {}), iface(I::Ethernet, kUpRunning, false)},
         {ConnectivityResult::none}},
        {"each kind once, in order",
         {iface(I::Virtual), iface(I::Wifi), iface(I::Ethernet), iface(I::Ethernet), iface(I::Ppp)},
         {ConnectivityResult::wifi, ConnectivityResult::ethernet, ConnectivityResult::mobile, ConnectivityResult::vpn}},
        {"unknown kinds count as other", {iface(I::Unknown)}, {ConnectivityResult::other}},
    };
    for (const Case& c : cases) EXPECT_EQ(resultsFromInterfaces(c.interfaces), c.expected) << c.what;
}

TEST(Connectivity, InterfaceFallbackReportsOnlyChangesOnItsTimer) {
    FakeClock clock;
    QList<InterfaceState> interfaces{iface(QNetworkInterface::Ethernet)};
    // The lambda reads the test's list by reference, so edits below are seen at the next tick. The
    // first tick reports nothing because the starting list already counts as known.
    InterfaceConnectivitySource source(clock, std::chrono::seconds(5), [&interfaces] { return interfaces; });
    QList<Kinds> reported;
    QObject::connect(&source, &ConnectivitySource::changed, [&reported](const Kinds& kinds) { reported.append(kinds); });

    clock.advance(std::chrono::seconds(5));
    EXPECT_TRUE(reported.isEmpty());  // unchanged

    interfaces.front().flags = QNetworkInterface::IsUp;  // cable pulled
    // The edit happens at 5 s. At 9 s it is still unseen, and the tick at 10 s reports it.
    clock.advance(std::chrono::seconds(4));
    EXPECT_TRUE(reported.isEmpty());
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(reported, QList<Kinds>{{ConnectivityResult::none}});

    interfaces.front().flags = kUpRunning;
    // Two ticks, one change: 15 s reports ethernet, 20 s finds the same kinds and stays silent.
    clock.advance(std::chrono::seconds(5));
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(reported, (QList<Kinds>{{ConnectivityResult::none}, {ConnectivityResult::ethernet}}));
    EXPECT_EQ(source.current(), Kinds{ConnectivityResult::ethernet});
}

TEST(Connectivity, AppChecksAndFollowsChangesOverTheChannels) {
    engine::MessengerPipe pipe;
    auto source = std::make_unique<FakeConnectivitySource>(Kinds{ConnectivityResult::wifi});
    // The source moves into the plugin on the next line, so this pointer is for use only until
    // plugin.reset().
    FakeConnectivitySource* fake = source.get();
    auto plugin = std::make_unique<ConnectivityPlugin>(pipe.hostEnd(), std::move(source));
    ConnectivityClient client(pipe.appEnd());

    EXPECT_EQ(runTask(client.checkConnectivity()), Kinds{ConnectivityResult::wifi});

    QList<Kinds> seen;
    ConnectivitySubscription subscription =
        client.onConnectivityChanged([&seen](const Kinds& kinds) { seen.append(kinds); });
    // Messages arrive in the order sent: once this answer is back, the listen has arrived.
    runTask(client.checkConnectivity());
    fake->set({ConnectivityResult::none});
    // The first list seen is the offline one, so listening does not by itself deliver the wifi
    // state that held before.
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    EXPECT_TRUE(isOffline(seen.back()));
    EXPECT_TRUE(isOffline(runTask(client.checkConnectivity())));

    fake->set({ConnectivityResult::ethernet, ConnectivityResult::vpn});
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen.back(), (Kinds{ConnectivityResult::ethernet, ConnectivityResult::vpn}));

    subscription.cancel();
    // The same ordering serves here: once this answer is back, the cancel has reached the host,
    // and the change below cannot overtake it.
    runTask(client.checkConnectivity());
    fake->set({ConnectivityResult::none});
    // That nothing arrives can only be checked for a bounded time, hence the short wait that is
    // expected to run out.
    EXPECT_FALSE(waitUntil([&] { return seen.size() > 2; }, std::chrono::milliseconds(50)));

    // A released plugin no longer answers.
    plugin.reset();
    EXPECT_THROW(runTask(client.checkConnectivity()), engine::MissingPluginException);
}

}  // namespace

namespace {

TEST(Connectivity, ADeferredSourceIsMadeOnceWhenFirstNeededAndReportsItsChanges) {
    int made = 0;
    // Filled in by the factory below, so it stays null until the first call of current().
    FakeConnectivitySource* fake = nullptr;
    DeferredConnectivitySource deferred([&] {
        ++made;
        auto source = std::make_unique<FakeConnectivitySource>(Kinds{ConnectivityResult::ethernet});
        fake = source.get();
        return source;
    });
    EXPECT_EQ(made, 0);
    EXPECT_EQ(deferred.current(), Kinds{ConnectivityResult::ethernet}) << "the first question makes it";
    deferred.current();
    EXPECT_EQ(made, 1);

    Kinds reported;
    // The listener is on the wrapper while the change is made on the inner source, so the wrapper
    // has to pass it on, and does so within set().
    QObject::connect(&deferred, &ConnectivitySource::changed, [&](const Kinds& kinds) { reported = kinds; });
    fake->set({ConnectivityResult::none});
    EXPECT_EQ(reported, Kinds{ConnectivityResult::none});
}

}  // namespace
