// kestran32, the laser server: one instance per user (an exclusive lock in the runtime
// folder), a small window on Qt's loop on a display, or none and a plain poll loop without
// one (also with --headless), the client library bound at run time, the clients' messages
// read from the server's message port on the main thread, and an orderly shutdown on
// SIGTERM/SIGINT as on closing the window. Without a display the serial line's traffic log
// goes to kestran32-traffic.log.
#include <QApplication>
#include <QCoreApplication>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "platform/info_options.h"
#include "platform/message_number.h"
#include "platform/message_port.h"
#include "platform/paths.h"
#include "platform/server_log.h"
#include "platform/unique_fd.h"
#include "server/app/form1.h"
#include "server/app/headlessui.h"
#include "server/app/kestranserver.h"
#include "server/app/qteventloop.h"
#include "server/app/trafficlog.h"
#include "server/transport/polleventloop.h"

namespace {

constexpr uint32_t kServerMessage = kx::platform::messageNumber("wm_kestrandll32");
int gSignalFd = -1;

void onSignal(int) {
    const char c = 1;
    if (gSignalFd >= 0) {
        ssize_t r = ::write(gSignalFd, &c, 1);
        (void)r;
    }
}

std::string programDir() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    std::string p(buf, static_cast<std::size_t>(n));
    return p.substr(0, p.rfind('/') + 1);
}

constexpr const char* kHelp =
    "usage: kestran32 [--headless]\n"
    "\n"
    "The laser server: owns the serial lines of the laser controller and the dye module and\n"
    "serves the clients of the client library (libKestlib32.so / libKestlib64.so). It is\n"
    "normally started by the library on a client's first registration and ends by itself\n"
    "when no client is left; one instance runs per user.\n"
    "\n"
    "Options:\n"
    "  --headless   run without windows even when a display is present (also the case\n"
    "               when DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are all unset);\n"
    "               messages then go to standard error\n"
    "  --help       this text\n"
    "  --version    the program's version\n"
    "\n"
    "Files:\n"
    "  $XDG_CONFIG_HOME/KORAMI-LASER/kestran32.INI   the options (default ~/.config)\n"
    "  $XDG_CONFIG_HOME/KORAMI-LASER/kestran32.log   the log of a server a client started\n"
    "                                                (kept to 1 MiB, the older part in .log.1)\n"
    "  $XDG_RUNTIME_DIR/kestran/                     locks and message ports (without\n"
    "                                                XDG_RUNTIME_DIR: /run/user/<uid>/kestran\n"
    "                                                when private, else /tmp/kestran-<uid>)\n"
    "\n"
    "The client library libKestlib32.so is loaded from beside the program, from ../lib or\n"
    "from ../lib/<multiarch>.\n";

// True when `fd` is the file `path`.
bool isFile(int fd, const std::string& path) {
    struct stat a {
    }, b{};
    return !path.empty() && ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The local date and time, "YYYY-MM-DD hh:mm:ss".
std::string startTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = "?";
    if (::localtime_r(&now, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

bool wantHeadless(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--headless") == 0) return true;
    const char* d = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    const char* q = std::getenv("QT_QPA_PLATFORM");
    return (!d || !*d) && (!w || !*w) && (!q || !*q);
}

}  // namespace

int main(int argc, char** argv) {
    if (const int rc =
            kx::platform::answerInfoOptions(argc, argv, "kestran32 " KESTRAN_VERSION, kHelp);
        rc >= 0)
        return rc;
    // Single instance: a second start ends at once, silently.
    std::string why;
    const std::string runtime = kx::platform::runtimeDir(&why);
    if (runtime.empty()) {
        ServerLog("no private runtime folder: " + why);
        return 1;
    }
    // Like every file of the runtime folder: never through a symbolic link, only a plain
    // file of this user (a link in its place is refused, its target left untouched).
    kx::platform::UniqueFd lock(::open((runtime + "/KestranWinInstance.lock").c_str(),
                                       O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    struct stat lockStat {};
    if (!lock.valid() || ::fstat(lock.get(), &lockStat) != 0 || !S_ISREG(lockStat.st_mode) ||
        lockStat.st_uid != ::geteuid()) {
        ServerLog("cannot open the instance lock");
        return 1;
    }
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return 0;
    // Started by a client, the server writes into its log file (platform/server_log.h): kept
    // bounded from here on, and each run begins with a line of its own.
    if (const std::string log = kx::platform::serverLogPath(); isFile(2, log)) {
        SetServerLogFile(log);
        ServerLog("started " + startTime() + ", pid " + std::to_string(::getpid()));
    }
    // The running instance's process id, for operators and test harnesses.
    if (::ftruncate(lock.get(), 0) == 0) {
        const std::string pid = std::to_string(::getpid()) + "\n";
        ssize_t w = ::write(lock.get(), pid.data(), pid.size());
        (void)w;
    }

    ::signal(SIGPIPE, SIG_IGN);
    // Without windows the server needs no GUI loop: its own poll loop carries the serial
    // line, the message port and the timers at a fraction of the cost per wake-up.
    const bool headless = wantHeadless(argc, argv);
    std::unique_ptr<QApplication> app;
    std::unique_ptr<TQueuedEventLoop> loop;
    TPollEventLoop* pollLoop = nullptr;
    if (headless) {
        auto own = std::make_unique<TPollEventLoop>();
        pollLoop = own.get();
        loop = std::move(own);
    } else {
        app = std::make_unique<QApplication>(argc, argv);
        QCoreApplication::setApplicationName("KESTRAN");
        loop = std::make_unique<TQtEventLoop>();
    }
    const auto quit = [pollLoop] {
        if (pollLoop)
            pollLoop->Quit();
        else
            QCoreApplication::quit();
    };

    std::unique_ptr<TForm1> form;
    std::unique_ptr<TServerUi> headlessUi;
    std::unique_ptr<TKestranServer> server;
    TServerUi* ui = nullptr;
    if (headless) {
        headlessUi = std::make_unique<THeadlessUi>([&server, &loop, quit] {
            ServerLog(server->systemstop() ? "closing" : "event 112 announced, closing");
            loop->Post([&server, quit] {
                if (server->FormClose()) quit();
            });
        });
        ui = headlessUi.get();
    } else {
        form = std::make_unique<TForm1>();
        ui = form.get();
    }
    server = std::make_unique<TKestranServer>(*loop, *ui);
    // The options create the application-data folder and report a failure to the operator.
    if (!server->FormCreate(kx::platform::applicationDataPath(), programDir())) return 1;
    if (form) form->SetServer(server.get());
    std::unique_ptr<TTrafficLogFile> traffic;
    if (headless) {
        // No window to show the traffic log in: it stays closed, and while it is enabled its
        // lines go to a file beside the options.
        const std::string& ini = server->Options().IniFileName;
        traffic = std::make_unique<TTrafficLogFile>(ini.substr(0, ini.rfind('/') + 1));
        TComprot& log = server->Shell().ProtocolWindow();
        log.OnShow = [](TComprot* p) {
            ServerLog("protocol window requested, no display");
            p->close();
        };
        log.OnLineAdded = [&traffic](TComprot*, const std::string& line) { traffic->Write(line); };
    }

    kx::platform::MessagePort port;
    if (!port.open(runtime)) {
        ui->Message("cannot open the server's message port", "Error");
        return 1;
    }
    TLoopNotifier portWatch(*loop, [&] {
        kx::platform::PortMessage m{};
        // A bounded number per wake-up keeps the loop responsive to a flooding sender.
        for (int i = 0; i < 64 && port.read(m) == 1; ++i) {
            if (m.msg == kServerMessage) server->takecommands(m.wparam);
        }
    });
    portWatch.Watch(port.fd());

    // SIGTERM and SIGINT close the server like its window: announced, then ended.
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sv) != 0) return 1;
    kx::platform::UniqueFd sigRead(sv[0]), sigWrite(sv[1]);
    gSignalFd = sigWrite.get();
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    TLoopNotifier sigWatch(*loop, [&] {
        char buf[16];
        while (::read(sigRead.get(), buf, sizeof buf) > 0) {
        }
        if (form)
            form->close();
        else if (server->FormClose())
            quit();
    });
    sigWatch.Watch(sigRead.get());

    server->init(port.id());
    int rc = 0;
    if (form) {
        form->show();
        rc = app->exec();
    } else {
        pollLoop->Run();
    }
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    gSignalFd = -1;
    sigWatch.Stop();
    portWatch.Stop();
    server.reset();
    form.reset();
    return rc;
}
