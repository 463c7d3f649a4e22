/*
 * Switches the tempo link on and off around one kept session, so switchOn and switchOff can
 * alternate after a single createSession.
 */
#include "engine/QspSync.h"

#include <cmath>

namespace bv
{

QspSync::QspSync() = default;

QspSync::~QspSync()
{
    enabled = false;
    if (session != nullptr)
        session->stop();
    session.reset();
}

// The prefix takes 10 characters, so a computer name longer than 21 loses at least the closing
// bracket.
juce::String QspSync::sessionName (const juce::String& computerName)
{
    // juce::String counts characters, so a multi-byte name is never cut inside a character.
    return ("Vantoria (" + computerName + ")").substring (0, sessionNameLength);
}

void QspSync::createSession (const juce::String& computerName)
{
    qsp::Session::Config config;
    config.name = sessionName (computerName).toStdString();
    config.tempo = defaultTempo;
    config.port = port;
    config.group = group;
    session = std::make_unique<qsp::Session> (std::move (config));
}

bool QspSync::switchOn (double bpm)
{
    if (enabled.load() || session == nullptr)
        return enabled.load();

    session->setTempo (bpm);
    if (session->start())
    {
        // With -1 in both, the next timer tick adopts the session's tempo before any local change
        // can be sent.
        lastLocalBpm = -1.0f;
        lastNetTempo = -1.0;
        enabled = true;
    }
    return enabled.load();
}

void QspSync::switchOff()
{
    enabled = false;
    if (session != nullptr)
        session->stop();
}

void QspSync::setOffsetMs (double milliseconds)
{
    // The finite test comes first because NaN fails both of jlimit's comparisons and would pass
    // through unclamped.
    offsetMs = std::isfinite (milliseconds) ? juce::jlimit (-100.0, 100.0, milliseconds) : 0.0;
}

} // namespace bv
