// The main deck's start-up switching the tempo link on from the settings. The link only ever
// talks inside a private network namespace made for this test process.

#include "support/ProcessorHarness.h"

#include "netsync/PrivateNetwork.h"

#include <gtest/gtest.h>

using bv::test::Host;
using bv::test::ProcessorHarness;

namespace
{
// The namespace must be entered before any thread exists, so before the first test.
struct PrivateNetworkFirst : ::testing::Environment
{
    void SetUp() override { qsp_test::enterPrivateNetwork(); }
};
const auto* const privateNetwork = ::testing::AddGlobalTestEnvironment (new PrivateNetworkFirst());

void switchLinkOnInSettings (const ProcessorHarness& harness)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    const auto file = harness.home.configHome.getChildFile ("Tevrin/Vantoria/settings.xml");
    file.getParentDirectory().createDirectory();
    juce::PropertiesFile settings (file, options);
    settings.setValue ("qspEnabled", true);
    ASSERT_TRUE (settings.save());
}
} // namespace

TEST (TempoLinkStartup, LinkSwitchedOnInTheSettingsStartsWithTheDecksOwnTempo)
{
    QSP_REQUIRE_PRIVATE_NETWORK();
    ProcessorHarness harness;
    switchLinkOnInSettings (harness);

    auto deck = harness.create (Host::standalone);
    ASSERT_NE (deck->qspSync, nullptr);
    auto& sync = *deck->qspSync;
    ASSERT_TRUE (sync.enabled.load()) << sync.session->lastError();
    EXPECT_TRUE (sync.session->running.load());
    EXPECT_EQ (sync.session->captureTimeline().tempo, 134.0) << "the default tempo, not the session's 120";
    EXPECT_EQ (sync.lastLocalBpm, -1.0f);
    EXPECT_EQ (sync.lastNetTempo, -1.0);

    // Switching on again while on changes nothing; off stops the session.
    EXPECT_TRUE (sync.switchOn (90.0));
    EXPECT_EQ (sync.session->captureTimeline().tempo, 134.0);
    sync.switchOff();
    EXPECT_FALSE (sync.enabled.load());
    EXPECT_FALSE (sync.session->running.load());
}

TEST (TempoLinkStartup, APlugInHostNeverStartsTheLink)
{
    QSP_REQUIRE_PRIVATE_NETWORK();
    ProcessorHarness harness;
    switchLinkOnInSettings (harness);
    auto deck = harness.create (Host::plugin);
    EXPECT_EQ (deck->qspSync, nullptr);
}
