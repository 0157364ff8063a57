// A real lasersim process on a real pseudo-terminal: the answers a server sees, the port
// symlink, closing and reopening of either side, the control channels and the help text.
#include "FrameHelpers.h"
#include "LaserModel.h"
#include "Options.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace lasersim {
namespace {

using test::laser;
using test::validData;
using test::validShort;

// A temporary folder, removed with its content.
struct TempDir {
    // mkdtemp fills in the X's in place; the result is copied into path before tmpl goes out of
    // scope.
    TempDir() {
        char tmpl[] = "/tmp/lasersim-testXXXXXX";
        path = mkdtemp(tmpl);
    }
    // The path is single-quoted for the shell.
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

// Runs the program as a child with its stdin and stdout on pipes, so tests send control commands
// and read its output lines. If the child is not waited for, the destructor kills it.
class Sim {
public:
    explicit Sim(std::vector<std::string> args, const std::string& configHome = "") {
        int in[2], out[2];
        // O_CLOEXEC keeps the test's own pipe ends out of the program. The dup2 copies don't carry
        // the flag, so stdin and stdout stay open across exec. If a pipe fails, pid_ stays -1.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            // Set only in the child; the port link is created under this folder.
            if (!configHome.empty()) setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
            std::vector<char*> argv;
            std::string prog = LASERSIM_PATH;
            argv.push_back(prog.data());
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(prog.c_str(), argv.data());
            // Leaves at once if exec fails, so the child never returns into the test runner.
            _exit(127);
        }
        // The parent drops the child's ends, so a read sees EOF once the program exits.
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~Sim() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (stdin_ >= 0) close(stdin_);
        if (stdout_ >= 0) close(stdout_);
    }

    // Next line of the program's standard output ("" after 10 s or at its end).
    std::string line() {
        // One 10 s deadline for the whole line, not for each read.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (true) {
            const std::size_t nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return l;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd p{stdout_, POLLIN, 0};
            // A partial line stays in buf_ for the next call.
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
            char b[256];
            const ssize_t n = read(stdout_, b, sizeof b);
            if (n <= 0) return "";
            buf_.append(b, static_cast<std::size_t>(n));
        }
    }
    // Everything the program writes until it ends.
    std::string rest() {
        // Blocks until EOF, so it is only for runs that end on their own, such as --help.
        std::string all = buf_;
        buf_.clear();
        char b[4096];
        ssize_t n;
        while ((n = read(stdout_, b, sizeof b)) > 0) all.append(b, static_cast<std::size_t>(n));
        return all;
    }
    void command(const std::string& text) {
        const std::string l = text + "\n";
        // An ASSERT in a void helper only returns from command(), not from the test.
        ASSERT_EQ(write(stdin_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
    }
    int stop() {
        // SIGTERM, then the exit status, or -1 if the program died by a signal. Tests expect 0, so
        // the program must exit normally on SIGTERM.
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1;
    std::string buf_;
    bool waited_ = false;
};

int openDevice(const std::string& path) {
    // With O_NOCTTY the pty never becomes the test's controlling terminal. cfmakeraw turns off
    // echo, CR/NL translation and line buffering, so frame bytes pass unchanged.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Writes the request and reads one reply line; "" when none comes within `ms`.
std::string transact(int fd, const std::string& request, int ms = 3000) {
    // The marker string shows up in the failing assertion's output.
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        return "write failed";
    std::string reply;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Stops when the data ends in CR, at the deadline, or at EOF; a partial reply is returned as
    // it is.
    while (reply.empty() || reply.back() != '\r') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char b[512];
        const ssize_t n = read(fd, b, sizeof b);
        if (n <= 0) break;
        reply.append(b, static_cast<std::size_t>(n));
    }
    return reply;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LasersimProcess, AnswersVersionStatusAndChecksumErrorsAndLogsThem) {
    TempDir dir;
    const std::string log = dir.path + "/frames.log";
    // Both unpaced and 9600 baud. The same log path serves both runs, and each run is checked for
    // its lines.
    for (const char* baud : {"0", "9600"}) {
        SCOPED_TRACE(baud);
        Sim sim({"--profile", "190", "--dye", "--baud", baud, "--log", log, "--no-stdin"});
        // The first output line is the pty path.
        const std::string path = sim.line();
        ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
        const int fd = openDevice(path);
        ASSERT_GE(fd, 0);

        const std::string ver = transact(fd, std::string("\x02") + "7E80\r");
        EXPECT_TRUE(validShort(ver)) << ver;
        EXPECT_EQ(ver.substr(1, 4), "7EBE");
        const std::string ut = transact(fd, laser("UT") + "\r");
        EXPECT_TRUE(validData(ut)) << ut;
        EXPECT_EQ(ut.substr(3, 2), "UT");
        // A bad checksum gets the '1' error reply, which is also the REP line expected in the log.
        EXPECT_EQ(transact(fd, "#!@UT2E\r"), test::errorReply('1'));
        EXPECT_EQ(transact(fd, test::dye("S") + "\r").substr(0, 4), "<@%S");
        close(fd);
        // Stopped before reading the log, so the log is complete.
        EXPECT_EQ(sim.stop(), 0);

        const std::string text = slurp(log);
        for (const char* want :
             {" REQ LAS \\x027E80\\r\n", " REQ LAS #!@UT2D\\r\n", " REQ LAS #!@UT2E\\r\n",
              " REP LAS \\x1B\\x1B1\\r\n", " REQ DYE #%@SDB\\r\n"})
            EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
    }
}

// The trigger-generator bit from the command line and from a control command, as the
// version reply carries it to the server.
TEST(LasersimProcess, DyeTriggerGeneratorBitFollowsOptionAndCommand) {
    Sim sim({"--dye", "2001", "--dye-trigger-generator", "--baud", "0"});
    const std::string path = sim.line();
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    const int fd = openDevice(path);
    ASSERT_GE(fd, 0);
    // The two expected version replies differ only in the configuration word, matching the control
    // command answers.
    const std::string on = test::dyeData('V',
                                         "0201"
                                         "00000055"
                                         "44595820322E30303100");
    const std::string off = test::dyeData('V',
                                          "0201"
                                          "00000015"
                                          "44595820322E30303100");
    EXPECT_EQ(transact(fd, test::dye("V") + "\r"), on);
    sim.command("dye-trigger-generator off");
    EXPECT_EQ(sim.line(), "ok dye-trigger-generator off (configuration 00000015)");
    EXPECT_EQ(transact(fd, test::dye("V") + "\r"), off);
    sim.command("dye-trigger-generator on");
    EXPECT_EQ(sim.line(), "ok dye-trigger-generator on (configuration 00000055)");
    EXPECT_EQ(transact(fd, test::dye("V") + "\r"), on);
    close(fd);
    EXPECT_EQ(sim.stop(), 0);
}

TEST(LasersimProcess, PortLinkFollowsTheDeviceThroughCloseAndIsRemovedAtExit) {
    TempDir home;
    // The config home points at the temp folder. --boot 0:0 starts boot mode at time 0 with no
    // end.
    Sim sim({"--port", "7", "--baud", "0", "--boot", "0:0"}, home.path);
    const std::string first = sim.line();
    ASSERT_FALSE(first.empty());
    // Port 7 becomes a link named COM7 in the ports folder under the config home.
    const std::string link = home.path + "/KORAMI-LASER/ports/COM7";
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(first, target);
    struct stat st {};
    ASSERT_EQ(stat((home.path + "/KORAMI-LASER/ports").c_str(), &st), 0);
    // The ports folder is private to the user.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Boot mode from the start: the loader announces itself until it is switched off.
    int fd = openDevice(link);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(transact(fd, std::string("\x02") + "7E80\r").substr(0, 3), "\x06~\xF5");
    sim.command("boot off");
    EXPECT_EQ(sim.line(), "ok boot off");
    EXPECT_TRUE(validShort(transact(fd, std::string("\x02") + "7E80\r")));

    // The device goes away: the server's side hangs up; a new device appears behind
    // the same link.
    sim.command("close 0");
    // "close 0" lasts until "open". The test's pty side must see a hangup within 5 s.
    EXPECT_EQ(sim.line(), "ok close until open");
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_TRUE(p.revents & (POLLHUP | POLLERR));
    close(fd);
    sim.command("open");
    EXPECT_EQ(sim.line(), "ok open");
    // After "ok open", the program prints the new pty path on the next line, and the link is
    // repointed to it.
    const std::string second = sim.line();
    ASSERT_EQ(second.rfind("/dev/pts/", 0), 0u) << second;
    std::memset(target, 0, sizeof target);
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(second, target);
    fd = openDevice(link);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(validData(transact(fd, laser("UT") + "\r")));
    close(fd);

    EXPECT_EQ(sim.stop(), 0);
    // lstat checks the link itself, not its target.
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "link removed at exit";
}

long cpuTicks(pid_t pid) {
    std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    // The command name in field 2 is in parentheses and may contain spaces or ')', so parsing
    // starts after the last ')'. The +2 skips ") " to reach field 3.
    const std::size_t paren = stat.rfind(')');
    std::istringstream in(stat.substr(paren + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) in >> skip;  // fields 3-13
    long utime = 0, stime = 0;
    in >> utime >> stime;
    return utime + stime;
}

TEST(LasersimProcess, ServerClosingAndReopeningTheDeviceCostsNoSpinning) {
    Sim sim({"--baud", "0", "--no-stdin"});
    const std::string path = sim.line();
    int fd = openDevice(path);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(validShort(transact(fd, std::string("\x02") + "7E80\r")));
    close(fd);

    // Nobody holds the device side: a spinning loop would burn most of this second.
    const long before = cpuTicks(sim.pid());
    // One idle second with nobody on the device side. Under a quarter of a second's worth of ticks
    // is allowed.
    usleep(1'000'000);
    const long used = cpuTicks(sim.pid()) - before;
    EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 4) << "CPU ticks while idle";

    // The same pty path opens again and answers.
    fd = openDevice(path);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(validData(transact(fd, laser("UT") + "\r")));
    close(fd);
}

TEST(LasersimProcess, ControlSocketSwitchesFaultsAndMustLiveInAPrivateFolder) {
    TempDir dir;
    // A group- or world-readable folder makes the program refuse the socket and exit with status
    // 2.
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    {
        Sim refused({"--control-socket", dir.path + "/ctl", "--no-stdin"});
        EXPECT_EQ(refused.wait(), 2);
    }
    ASSERT_EQ(chmod(dir.path.c_str(), 0700), 0);
    const std::string sock = dir.path + "/ctl";
    Sim sim({"--control-socket", sock, "--baud", "0", "--no-stdin"});
    const int fd = openDevice(sim.line());
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(stat(sock.c_str(), &st), 0);
    // The socket has no group or other permission bits.
    EXPECT_EQ(st.st_mode & 077, 0u);

    const int c = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr is zeroed, so strncpy with one byte short leaves the path NUL-terminated.
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Sends one command line and reads until the answer's newline or EOF.
    auto ask = [&](const std::string& cmd) {
        const std::string l = cmd + "\n";
        EXPECT_EQ(write(c, l.data(), l.size()), static_cast<ssize_t>(l.size()));
        std::string a;
        char b[512];
        while (a.find('\n') == std::string::npos) {
            const ssize_t n = read(c, b, sizeof b);
            if (n <= 0) break;
            a.append(b, static_cast<std::size_t>(n));
        }
        return a;
    };
    EXPECT_EQ(ask("corrupt 1"), "ok corrupt 1\n");
    EXPECT_FALSE(validData(transact(fd, laser("UT") + "\r")));
    EXPECT_EQ(ask("corrupt 0"), "ok corrupt 0\n");
    EXPECT_EQ(ask("silent 0"), "ok silent until off\n");
    // Only 300 ms is allowed, since no answer is expected.
    EXPECT_EQ(transact(fd, laser("UT") + "\r", 300), "") << "a pulled cable answers nothing";
    EXPECT_EQ(ask("silent off"), "ok silent off\n");
    EXPECT_TRUE(validData(transact(fd, laser("UT") + "\r")));
    // "quit" over the socket ends the program with status 0 and removes the socket.
    EXPECT_EQ(ask("quit"), "ok quit\n");
    close(c);
    close(fd);
    EXPECT_EQ(sim.wait(), 0);
    EXPECT_NE(lstat(sock.c_str(), &st), 0) << "socket removed at exit";
}

TEST(LasersimProcess, HelpDocumentsEveryOption) {
    Sim sim({"--help"});
    const std::string help = sim.rest();
    EXPECT_EQ(sim.wait(), 0);
    std::set<std::string> documented;
    // Collects each "--" token made of letters, digits and dashes. Set equality means no option
    // goes undocumented and the help names no other.
    for (std::size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
        std::size_t end = at + 2;
        while (end < help.size() &&
               (std::isalnum(static_cast<unsigned char>(help[end])) || help[end] == '-'))
            ++end;
        documented.insert(help.substr(at, end - at));
    }
    // Every option the program takes is in the help, and the help names no other.
    const std::set<std::string> options = {"--profile",
                                           "--dye",
                                           "--warmup",
                                           "--fault",
                                           "--logger-events",
                                           "--seed",
                                           "--port",
                                           "--baud",
                                           "--log",
                                           "--corrupt-rate",
                                           "--drop-rate",
                                           "--garbage-rate",
                                           "--delay",
                                           "--silent",
                                           "--boot",
                                           "--close",
                                           "--control-socket",
                                           "--no-stdin",
                                           "--help",
                                           "--version",
                                           "--dye-trigger-generator"};
    EXPECT_EQ(documented, options);
    for (const std::string& o : options) {
        Options parsed;
        std::string error;
        // Flags take no value; every other option gets a sample value that suits it.
        const bool flag = o == "--dye" || o == "--help" || o == "--no-stdin" || o == "--version" ||
                          o == "--dye-trigger-generator";
        std::vector<std::string> args = {"lasersim", o};
        if (o == "--silent" || o == "--boot" || o == "--close") {
            args.push_back("0:1");
        } else if (o == "--profile") {
            args.push_back("183");
        } else if (o == "--fault") {
            args.push_back("interlock");
        } else if (!flag) {
            args.push_back("1");
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        // Only the error text is checked: each option alone must parse without complaint.
        parseOptions(static_cast<int>(argv.size()), argv.data(), parsed, error);
        EXPECT_EQ(error, "") << o;
    }
    for (int i = 0; i < static_cast<int>(LaserFault::Count); ++i) {
        const std::string name = faultName(static_cast<LaserFault>(i));
        bool found = false;
        // Each laser fault name must appear after a space and before a comma, a newline or " (".
        for (const char* after : {",", "\n", " ("})
            found = found || help.find(" " + name + after) != std::string::npos;
        EXPECT_TRUE(found) << name;
    }
    // Each control command must appear indented by two spaces and followed by a space.
    for (const char* cmd : {"corrupt", "drop", "garbage", "delay", "silent", "boot", "close",
                            "fault", "dye-trigger-generator", "status", "quit"})
        EXPECT_NE(help.find(std::string("  ") + cmd + " "), std::string::npos) << cmd;
}

}  // namespace
}  // namespace lasersim
