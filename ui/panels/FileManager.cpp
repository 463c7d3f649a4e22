#include "ui/panels/FileManager.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <vector>

extern char** environ;

namespace bv
{
namespace
{
/** The xdg-open processes started and not yet reaped. Message thread. */
std::vector<pid_t>& unreaped()
{
    static std::vector<pid_t> pids;
    return pids;
}

/** Collects the exit status of every earlier xdg-open that has ended. They are reaped here
    rather than waited for on a thread: inside a plug-in such a thread could outlive the module
    that holds its code, should the host unload it while a file manager is still open. */
void reapFinished()
{
    auto& pids = unreaped();
    pids.erase (std::remove_if (pids.begin(), pids.end(),
                                [] (pid_t pid) {
                                    int status = 0;
                                    const auto result = waitpid (pid, &status, WNOHANG);
                                    return result > 0 || (result < 0 && errno == ECHILD); // ended, or not ours
                                }),
                pids.end());
}

/** Starts `xdg-open path` from the PATH with its input and output on /dev/null. */
bool startXdgOpen (const juce::String& path)
{
    reapFinished();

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

    unreaped().push_back (pid);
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
