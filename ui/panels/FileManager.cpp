#include "ui/panels/FileManager.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace bv
{
namespace
{
/** Starts `xdg-open path` from the PATH with its output discarded and reaps it on a thread of
    its own, so no zombie is left behind whatever the file manager takes. */
bool startXdgOpen (const juce::String& path)
{
    const std::string program = "xdg-open";
    const std::string argument = path.toStdString();
    char* argv[] = { const_cast<char*> (program.c_str()), const_cast<char*> (argument.c_str()), nullptr };

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init (&actions) != 0)
        return false;
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    pid_t pid = 0;
    const int failed = posix_spawnp (&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy (&actions);
    if (failed != 0)
        return false;

    std::thread ([pid] {
        int status = 0;
        while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }).detach();
    return true;
}
} // namespace

bool openFolder (const juce::File& folder)
{
    if (! folder.isDirectory())
        return false;
    return startXdgOpen (folder.getFullPathName());
}

bool revealInFileManager (const juce::File& target)
{
    if (target.isDirectory())
        return openFolder (target);
    if (target.existsAsFile())
        return openFolder (target.getParentDirectory());
    return false;
}
} // namespace bv
