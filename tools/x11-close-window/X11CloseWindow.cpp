// Sends WM_DELETE_WINDOW to one window of the display named by $DISPLAY. No window manager is
// needed: the message goes straight to the window's owner. Exit code 0 when it was sent.
//
// Without a window manager nobody creates the atoms WM_PROTOCOLS and WM_DELETE_WINDOW, and JUCE
// only uses them when they already exist as its window is made; "--prepare" creates them (run
// it before the application, on a server started with -noreset so that they stay).

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: x11-close-window <window id> | --prepare\n");
        return 2;
    }

    if (std::string_view (argv[1]) == "--prepare")
    {
        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
        {
            std::fprintf (stderr, "cannot open the display\n");
            return 1;
        }
        XInternAtom (display, "WM_PROTOCOLS", False);
        XInternAtom (display, "WM_DELETE_WINDOW", False);
        XSync (display, False);
        XCloseDisplay (display);
        return 0;
    }

    char* end = nullptr;
    const auto window = (Window) std::strtoul (argv[1], &end, 0);
    if (end == argv[1] || *end != '\0' || window == 0)
    {
        std::fprintf (stderr, "not a window id: %s\n", argv[1]);
        return 2;
    }

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "cannot open the display\n");
        return 1;
    }

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;

    const Status sent = XSendEvent (display, window, False, NoEventMask, &event);
    XSync (display, False);
    XCloseDisplay (display);
    return sent != 0 ? 0 : 1;
}
