// The emulator's program side: the pseudo-terminal with its port symlink, standard input
// and the control socket, the signal handling, and the poll loop that feeds the line and
// writes its replies at the time they are due.
#pragma once

#include "LineDevice.h"
#include "Options.h"

#include <array>
#include <string>

namespace lasersim {

class PtyHost {
public:
    PtyHost(const Options& options, LineDevice& line);
    ~PtyHost();
    PtyHost(const PtyHost&) = delete;
    PtyHost& operator=(const PtyHost&) = delete;

    // Runs until a quit command or a signal; returns the exit status.
    int run();

private:
    struct Client {
        int fd = -1;
        std::string in;
    };

    Micros now() const;
    bool openPty();
    void closePty();
    void announce() const;
    bool linkPort();
    void unlinkPort();
    bool openControlSocket();
    void acceptClient();
    // Reads from fd into the buffer and executes complete lines; false at end of input.
    bool readCommands(int fd, std::string& buffer, int answerFd);
    void writeOut(Micros t);

    const Options& options_;
    LineDevice& line_;
    int64_t start_ = 0;
    int master_ = -1;
    std::string slavePath_;
    std::string portLink_;
    int signalFd_ = -1;
    int listenFd_ = -1;
    bool stdinOpen_ = false;
    std::string stdinBuf_;
    std::array<Client, 4> clients_{};
    bool hangup_ = false;  // nobody holds the device side open
    bool quit_ = false;
    std::array<uint8_t, 4096> out_{};
    std::size_t outLen_ = 0;
};

}  // namespace lasersim
