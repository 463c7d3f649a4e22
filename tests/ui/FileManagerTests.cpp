// Revealing and opening folders: `xdg-open` gets the folder as one argument, untouched by any
// shell, and never a file. A fake `xdg-open` first on PATH writes the arguments it was given.

#include "tests/support/AudioFiles.h"
#include "ui/panels/FileManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <map>
#include <optional>
#include <string>

namespace bv::test
{
namespace
{
class FileManager : public ::testing::Test
{
protected:
    FileManager()
    {
        root.createDirectory();
        bin.createDirectory();
        // One line per argument, then a line "end": the log is complete once "end" is there.
        const auto script = bin.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\n"
                                "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + log.getFullPathName() + "\"; done\n"
                                "echo end >> \"" + log.getFullPathName() + "\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);

        if (const char* path = std::getenv ("PATH"))
            oldPath = path;
        const auto newPath = bin.getFullPathName().toStdString() + (oldPath ? ":" + *oldPath : std::string());
        setenv ("PATH", newPath.c_str(), 1);
    }

    ~FileManager() override
    {
        if (oldPath)
            setenv ("PATH", oldPath->c_str(), 1);
        else
            unsetenv ("PATH");
        root.deleteRecursively();
    }

    /** The arguments the fake received, once it has finished (at most 10 s). */
    juce::StringArray received()
    {
        for (int i = 0; i < 1000; ++i)
        {
            juce::StringArray lines;
            lines.addLines (log.loadFileAsString());
            lines.removeEmptyStrings();
            if (lines.contains ("end"))
            {
                lines.removeString ("end");
                return lines;
            }
            juce::Thread::sleep (10);
        }
        return { "(xdg-open did not run)" };
    }

    /** Whether the fake ran at all within a short while. */
    bool ranWithin (int milliseconds)
    {
        for (int t = 0; t < milliseconds; t += 10, juce::Thread::sleep (10))
            if (log.existsAsFile())
                return true;
        return false;
    }

    // A folder of this process's own: tests run side by side, and a name merely free when asked
    // for could be taken by another test's folder, which that test then deletes.
    TempFolder temp;
    juce::File root = temp.dir.getChildFile ("reveal");
    juce::File bin = root.getChildFile ("bin");
    juce::File log = root.getChildFile ("xdg-open.log");
    std::optional<std::string> oldPath;
};

TEST_F (FileManager, AFolderNameArrivesAsOneArgumentUnexpanded)
{
    const auto marker = root.getChildFile ("expanded");
    const auto folder = root.getChildFile ("My \"Best\" Presets 'x' $(touch " + marker.getFullPathName() + ") `id` ; ls *");
    ASSERT_TRUE (folder.createDirectory());

    ASSERT_TRUE (openFolder (folder));
    EXPECT_EQ (received().joinIntoString ("|"), folder.getFullPathName());
    EXPECT_FALSE (marker.exists()) << "a shell ran the name";
}

TEST_F (FileManager, RevealingAFileOpensTheFolderThatHoldsIt)
{
    const auto folder = root.getChildFile ("Recordings");
    ASSERT_TRUE (folder.createDirectory());
    // An executable file with a name a shell would act on: it must be neither run nor opened.
    const auto file = folder.getChildFile ("take $(id).sh");
    ASSERT_TRUE (file.replaceWithText ("#!/bin/sh\ntouch \"" + root.getChildFile ("ran").getFullPathName() + "\"\n",
                                       false, false, "\n"));
    file.setExecutePermission (true);

    ASSERT_TRUE (revealInFileManager (file));
    EXPECT_EQ (received().joinIntoString ("|"), folder.getFullPathName());
    EXPECT_FALSE (root.getChildFile ("ran").exists());
}

TEST_F (FileManager, RevealingAFolderOpensItself)
{
    const auto folder = root.getChildFile ("Presets");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (revealInFileManager (folder));
    EXPECT_EQ (received().joinIntoString ("|"), folder.getFullPathName());
}

TEST_F (FileManager, NothingStartsForAFileOrAMissingPath)
{
    const auto file = root.getChildFile ("preset.vtpreset");
    ASSERT_TRUE (file.replaceWithText ("<x/>"));
    EXPECT_FALSE (openFolder (file));
    EXPECT_FALSE (openFolder (root.getChildFile ("missing")));
    EXPECT_FALSE (revealInFileManager (root.getChildFile ("missing")));
    EXPECT_FALSE (ranWithin (300));
}

/** The children of this process by process id, each with its state letter ('Z': ended and never
    waited for). */
std::map<int, char> children()
{
    std::map<int, char> found;
    const auto self = juce::String (getpid());
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        // /proc/<pid>/stat: "pid (name) state ppid ..."; the name may hold spaces, so read after ')'.
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
        if (fields.size() > 1 && fields[1] == self && fields[0].isNotEmpty())
            found[entry.getFile().getFileName().getIntValue()] = fields[0][0];
    }
    return found;
}

/** Waits (at most 10 s) until child `pid` has ended and waits to be reaped. */
bool becomesZombie (int pid)
{
    for (int i = 0; i < 1000; ++i, juce::Thread::sleep (10))
    {
        const auto now = children();
        const auto it = now.find (pid);
        if (it != now.end() && it->second == 'Z')
            return true;
    }
    return false;
}

TEST_F (FileManager, FinishedFileManagerStartsAreReaped)
{
    int previous = -1; // the child of the last start, ended
    for (int i = 0; i < 3; ++i)
    {
        const auto before = children();
        log.deleteFile();
        ASSERT_TRUE (openFolder (root));
        EXPECT_EQ (received().joinIntoString ("|"), root.getFullPathName());

        int started = -1;
        for (const auto& [pid, state] : children())
            if (before.count (pid) == 0)
                started = pid;
        ASSERT_NE (started, -1) << "start " << i << ": no new child";
        ASSERT_TRUE (becomesZombie (started)) << "start " << i << ": xdg-open did not end";

        // The earlier start had ended before this one: this start reaped it.
        if (previous != -1)
        {
            EXPECT_EQ (children().count (previous), 0u) << "start " << i << ": the earlier xdg-open was not reaped";
        }
        previous = started;
    }
}

TEST_F (FileManager, AMissingXdgOpenIsReportedAsFailure)
{
    setenv ("PATH", root.getChildFile ("empty").getFullPathName().toRawUTF8(), 1);
    EXPECT_FALSE (openFolder (root));
}
} // namespace
} // namespace bv::test
