#pragma once

// Points HOME at a fresh temporary folder (a random name, since tests run in parallel processes) (and clears XDG_DATA_HOME) for the life of the object,
// so that settings and presets go there; the old environment comes back afterwards.

#include <cstdlib>
#include <optional>
#include <string>

#include <juce_core/juce_core.h>

namespace bv::test
{

class TempHome
{
public:
    TempHome()
    {
        home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("vantoria-home-" + juce::String (juce::Time::currentTimeMillis()) + "-"
                                  + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        home.createDirectory();
        remember ("HOME", oldHome);
        remember ("XDG_DATA_HOME", oldDataHome);
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::unsetenv ("XDG_DATA_HOME");
    }

    ~TempHome()
    {
        restore ("HOME", oldHome);
        restore ("XDG_DATA_HOME", oldDataHome);
        home.deleteRecursively (false);
    }

    TempHome (const TempHome&) = delete;
    TempHome& operator= (const TempHome&) = delete;

    juce::File home;

private:
    static void remember (const char* name, std::optional<std::string>& into)
    {
        if (const char* value = std::getenv (name))
            into = value;
    }

    static void restore (const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }

    std::optional<std::string> oldHome, oldDataHome;
};

} // namespace bv::test
