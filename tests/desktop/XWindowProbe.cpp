// What a window manager asks of a window, for the X tests' scripts:
//   x_window_probe ping WINDOW            exit 0 when it answers _NET_WM_PING
//                                         within a second
//   x_window_probe expose WINDOW          clears it, so that it must repaint
//   x_window_probe grab WINDOW X Y W H    prints a digest of that area's pixels
//   x_window_probe close WINDOW           asks it to close (WM_DELETE_WINDOW)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

// A client message to window of the kind a window manager sends.
void sendProtocol(Display* display, Window window, Atom protocol, Window echoTo) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(display, "WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(protocol);
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = static_cast<long>(echoTo);
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

int ping(Display* display, Window window) {
    const Window root = DefaultRootWindow(display);
    // Answers go to the root window with one mask or the other.
    XSelectInput(display, root, SubstructureNotifyMask | StructureNotifyMask);
    const Atom pingAtom = atom(display, "_NET_WM_PING");
    sendProtocol(display, window, pingAtom, window);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            // The answer comes back to the root window, the ping's own data.
            if (event.type == ClientMessage && event.xclient.window == root &&
                static_cast<Atom>(event.xclient.data.l[0]) == pingAtom &&
                static_cast<Window>(event.xclient.data.l[2]) == window)
                return 0;
        }
        struct timespec pause {
            0, 5'000'000
        };
        nanosleep(&pause, nullptr);
    }
    std::fprintf(stderr, "no answer to _NET_WM_PING within a second\n");
    return 1;
}

// FNV-1a over the area's pixel values: equal areas, equal digests.
int grab(Display* display, Window window, int x, int y, unsigned width, unsigned height) {
    XImage* image = XGetImage(display, window, x, y, width, height, AllPlanes, ZPixmap);
    if (!image) return 1;
    std::uint64_t digest = 1469598103934665603ull;
    for (unsigned row = 0; row < height; ++row)
        for (unsigned column = 0; column < width; ++column) {
            digest ^= XGetPixel(image, static_cast<int>(column), static_cast<int>(row));
            digest *= 1099511628211ull;
        }
    XDestroyImage(image);
    std::printf("%016llx\n", static_cast<unsigned long long>(digest));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ping|expose|grab|close WINDOW [X Y W H]\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    const std::string command = argv[1];
    const auto window = static_cast<Window>(std::strtoul(argv[2], nullptr, 0));
    int status = 2;
    if (command == "ping") {
        status = ping(display, window);
    } else if (command == "expose") {
        XClearArea(display, window, 0, 0, 0, 0, True);
        XFlush(display);
        status = 0;
    } else if (command == "grab" && argc == 7) {
        status = grab(display, window, std::atoi(argv[3]), std::atoi(argv[4]),
                      static_cast<unsigned>(std::atoi(argv[5])), static_cast<unsigned>(std::atoi(argv[6])));
    } else if (command == "close") {
        sendProtocol(display, window, atom(display, "WM_DELETE_WINDOW"), None);
        status = 0;
    }
    XCloseDisplay(display);
    return status;
}
