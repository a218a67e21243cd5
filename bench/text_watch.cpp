// Starts a program and watches the X server for its window: from exec to the first moment the
// mapped top-level window shows text (dark pixels on the light window), seen from outside as
// the user sees it. One X client, woken by the server's events only (map and damage).
//   text_watch PROGRAM
// Prints "exec_ns=... shown_ns=... maxrss_kb=..." (CLOCK_MONOTONIC; the program's peak
// resident memory at that moment), then ends the program.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
int childEnded[2] = {-1, -1}; // written to when the program ends: wakes the wait below

void onChild(int)
{
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = write(childEnded[1], "x", 1);
    errno = saved;
}

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

long peakRssKb(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", int(pid));
    FILE* status = std::fopen(path, "r");
    if (!status)
        return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1)
            break;
    std::fclose(status);
    return kb;
}

// Text is drawn dark on the window's light background. A window not yet painted shows the
// server's black (or what was under it), so the light background must cover most of the window
// before a dark pixel counts as text.
bool showsText(Display* display, Window window)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    XImage* image =
        XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return false;
    long light = 0, darkPixels = 0;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const unsigned sum = ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff);
            if (sum < 3 * 0x60)
                ++darkPixels;
            else if (sum > 3 * 0xc0)
                ++light;
        }
    const long all = long(image->width) * image->height;
    const bool dark = darkPixels > 0 && light * 2 > all;
    if (const char* dump = std::getenv("TEXT_WATCH_DUMP"); dump && dark) {
        // What was seen, as a PPM picture: to check that the text found is the program's own.
        if (FILE* out = std::fopen(dump, "wb")) {
            std::fprintf(out, "P6 %d %d 255\n", image->width, image->height);
            for (int y = 0; y < image->height; ++y)
                for (int x = 0; x < image->width; ++x) {
                    const unsigned long p = XGetPixel(image, x, y);
                    const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                                  static_cast<unsigned char>(p >> 8),
                                                  static_cast<unsigned char>(p)};
                    std::fwrite(rgb, 1, 3, out);
                }
            std::fclose(out);
        }
    }
    XDestroyImage(image);
    return dark;
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: text_watch PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "text_watch: no X display\n");
        return 2;
    }
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
        std::fprintf(stderr, "text_watch: the X server has no DAMAGE extension\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    if (pipe(childEnded) != 0)
        return 2;
    std::signal(SIGCHLD, onChild);

    const long long exec = monotonicNs();
    const pid_t child = fork();
    if (child == 0) {
        close(ConnectionNumber(display));
        execv(argv[1], argv + 1);
        _exit(127);
    }
    Window window = 0;
    Damage damage = 0;
    for (;;) {
        if (!XPending(display)) {
            pollfd wait[2] = {{ConnectionNumber(display), POLLIN, 0}, {childEnded[0], POLLIN, 0}};
            if (poll(wait, 2, 60000) <= 0 && errno != EINTR) {
                std::fprintf(stderr, "text_watch: %s showed no text in a minute\n", argv[1]);
                kill(child, SIGKILL);
                return 1;
            }
            if (wait[1].revents & POLLIN) {
                std::fprintf(stderr, "text_watch: %s ended before showing text\n", argv[1]);
                return 1;
            }
            if (!XPending(display))
                continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && !window && !event.xmap.override_redirect) {
            window = event.xmap.window;
            if (std::getenv("TEXT_WATCH_VERBOSE"))
                std::fprintf(stderr, "mapped 0x%lx after %.1f ms\n", window,
                             double(monotonicNs() - exec) / 1e6);
            damage = XDamageCreate(display, window, XDamageReportNonEmpty);
            if (showsText(display, window))
                break;
        } else if (window && event.type == damageEvent + XDamageNotify) {
            XDamageSubtract(display, damage, None, None);
            if (showsText(display, window))
                break;
        }
    }
    const long long shown = monotonicNs();
    const long rss = peakRssKb(child);
    std::signal(SIGCHLD, SIG_DFL);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::printf("exec_ns=%lld shown_ns=%lld maxrss_kb=%ld\n", exec, shown, rss);
    return 0;
}
