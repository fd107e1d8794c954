// SPDX-License-Identifier: MIT
// bench_mapwatch [--settle MS] -- COMMAND [ARG...]
//
// Starts COMMAND in a process group of its own and waits for the first
// top-level window to be mapped on $DISPLAY (Xvfb, no window manager), and
// then for the first frame drawn into it: the first XDamage report of that
// window (a damage object is made for every top-level window as soon as it
// is created, before the program can map or draw it; Qt gives its windows no
// background, so mapping alone draws nothing). Then lets the program settle
// for MS milliseconds (default 1000), reads its peak RSS (VmHWM), ends the
// group and prints one JSON line:
//   {"map_ms": ..., "frame_ms": ..., "peak_rss_kib": ...}
// frame_ms is -1 if nothing was drawn within 5 s of the map. Exit status 1
// if no window appeared within 30 s.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

long peakRssKib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

void endGroup(pid_t pid)
{
    kill(-pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            break;
        usleep(10000);
        if (i == 199) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    kill(-pid, SIGKILL); // whatever the program started and left behind
}

} // namespace

int main(int argc, char *argv[])
{
    int settleMs = 1000;
    int i = 1;
    for (; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--settle") && i + 1 < argc)
            settleMs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--")) {
            ++i;
            break;
        }
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: bench_mapwatch [--settle MS] -- COMMAND [ARG...]\n");
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench_mapwatch: cannot open display\n");
        return 2;
    }
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
        std::fprintf(stderr, "bench_mapwatch: the X server has no DAMAGE extension\n");
        return 2;
    }
    // Subscribed before the fork, so no creation or map can be missed.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const double start = nowMs();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        execvp(argv[i], argv + i);
        _exit(127);
    }
    setpgid(pid, pid);

    double mapped = -1, drawn = -1;
    Window mappedWindow = 0;
    const int fd = ConnectionNumber(display);
    while (drawn < 0 && nowMs() - start < 30000 && (mapped < 0 || nowMs() - mapped < 5000)) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == CreateNotify) {
                XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty);
                XFlush(display);
            } else if (event.type == MapNotify && mapped < 0) {
                mapped = nowMs();
                mappedWindow = event.xmap.window;
            } else if (event.type == damageEvent + XDamageNotify) {
                const auto *damage = reinterpret_cast<const XDamageNotifyEvent *>(&event);
                if (mapped >= 0 && damage->drawable == mappedWindow && drawn < 0)
                    drawn = nowMs();
                XDamageSubtract(display, damage->damage, None, None);
            }
        }
        if (drawn >= 0 || waitpid(pid, nullptr, WNOHANG) == pid)
            break;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        timeval tv{0, 20000};
        select(fd + 1, &fds, nullptr, nullptr, &tv);
    }
    if (mapped < 0) {
        endGroup(pid);
        std::fprintf(stderr, "bench_mapwatch: no window mapped\n");
        return 1;
    }
    usleep(settleMs * 1000);
    const long rss = peakRssKib(pid);
    endGroup(pid);
    std::printf("{\"map_ms\": %.2f, \"frame_ms\": %.2f, \"peak_rss_kib\": %ld}\n", mapped - start,
                drawn < 0 ? -1.0 : drawn - start, rss);
    XCloseDisplay(display);
    return 0;
}
