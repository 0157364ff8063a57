// Test client program: drives the client library from commands on stdin, one per line, and
// answers each on one line of stdout. Built as a 64-bit program and, where possible, as a
// 32-bit one, so that tests can run several real clients and a stand-in server side by side.
//
//   open                      open a message port ("me" below is its handle)
//   reg|dyx|rel <h|me>        registerapplication / RegisterDyxApplication / releasedll
//   server                    registerkestran(0, me)
//   put <id> <l1> [nr]        putcommand with ApId = me
//   putblock <id> <byte>      putcommandblock with a 140-byte block filled with <byte>
//   putlow <id> <byte>        putcommand with the block's address in param.l1 (a block placed
//                             below 2 GiB, where the 32-bit value reproduces the address)
//   pointers                  checks the pointer fields of the private status copy
//   publish <com> <msg> <dat> <handle|me> <msgnr> <command> [initstat queuefill]
//                             kxcommand with a status buffer (size 6844, initstat, queuefill)
//   drain                     kxcommand 9: prints the taken commands
//   burst <n> <com> <msg>     n kxcommand calls without buffer; prints how many returned 0
//   read <ms>                 waits at most <ms> for one message
//   count                     reads every waiting message; prints how many
//   status | info | msgnum    getstatuspointer / kxcommand 2 / getmessagenumber
//   appl                      kxcommand 13: the registered handles, in slot order
//   holdmutex                 takes the block's mutex and dies holding it (SIGKILL)
//   crash | quit
#include "clientlib/kestlib.h"
#include "platform/shared_block.h"

#include <poll.h>
#include <sys/mman.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

int portFd = -1;
uint32_t me = 0;

uintptr_t handleArg(const std::string& s) {
    return s == "me" ? me : static_cast<uintptr_t>(std::strtoul(s.c_str(), nullptr, 0));
}

void answer(const std::string& s) {
    std::cout << s << std::endl;
}

std::string readOne(int ms) {
    struct pollfd p {
        portFd, POLLIN, 0
    };
    if (portFd < 0 || ::poll(&p, 1, ms) <= 0) return "none";
    uint32_t m = 0, w = 0, l = 0;
    if (readmessage(portFd, &m, &w, &l) != 1) return "none";
    return "msg " + std::to_string(m) + " " + std::to_string(w) + " " + std::to_string(l);
}

std::string drain() {
    tdllqueuerec q{};
    Tkxmsg m{};
    m.com = dllcom_getqueue;
    const int32_t r = kxcommand(&m, &q);
    std::ostringstream out;
    out << r << " " << q.queuein << " " << q.queueout;
    for (int i = q.queueout; i != q.queuein; i = (i + 1) % dllqueuesize) {
        if (i < 0 || i >= dllqueuesize) break;
        const TCommandMsg& c = q.commandqueue[i];
        out << " " << c.command.commandID << ":" << c.ApId << ":" << c.commandnr << ":"
            << c.command.param.l1 << ":" << static_cast<int>(static_cast<uint8_t>(q.RecBuf[i][0]))
            << ":" << static_cast<int>(static_cast<uint8_t>(q.RecBuf[i][139]));
    }
    return out.str();
}

std::string putLow(unsigned id, int fill) {
    // A 64-bit process can pass a block through the 32-bit l1 only from a low address.
    void* low = MAP_FAILED;
#ifdef MAP_32BIT
    low = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1,
                 0);
#else
    static unsigned char lowBlock[4096];
    low = lowBlock;
#endif
    if (low == MAP_FAILED) return "nomap";
    std::memset(low, fill, wDllSendBufferSize);
    TCommandMsg c{};
    c.ApId = static_cast<int32_t>(me);
    c.command.commandID = static_cast<uint16_t>(id);
    c.command.param.l1 = static_cast<int32_t>(reinterpret_cast<intptr_t>(low));
    return std::to_string(putcommand(&c));
}

std::string pointers() {
    tstatusrec* s = getstatuspointer();
    if (!s) return "pointers null";
    tPointerArray p;
    std::memcpy(&p, s->PointerArray, sizeof p);
    const auto* base = reinterpret_cast<const char*>(p.paf_LaserStatus2) - 6888;
    auto at = [&](const void* q) { return static_cast<const char*>(q) - base; };
    auto low = [](const void* q) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(q) & 0xFFFFFFFFu);
    };
    const bool ok = at(p.paf_InfoArray) == 4840 && at(p.paf_EnergyArray) == 11020 &&
                    at(p.paf_TimeLine) == 411024 && at(p.paf_EEBufferold) == 1212056 &&
                    at(p.paf_EnHistArray) == 1211032 && at(p.paf_LogData) == 1312057 &&
                    at(p.paf_EEBuffer) == 1212056 && !p.pdummy1 && !p.pdummy2 && !p.pdummy3 &&
                    !p.pdummy4 && s->kestran.paf_EnergyArray == low(p.paf_EnergyArray) &&
                    s->kestran.paf_TimeLine == low(p.paf_TimeLine) &&
                    s->kestran.paf_EnHistArray == low(p.paf_EnHistArray) &&
                    s->kestran.paf_EEBuffer == low(p.paf_EEBuffer);
    // The areas are the shared ones: what the block holds is what the pointers show.
    return std::string("pointers ") + (ok ? "ok " : "bad ") + std::to_string(sizeof p) + " " +
           std::to_string(static_cast<int>(p.paf_EEBuffer[0]));
}

std::string publish(std::istringstream& in) {
    unsigned com = 0, msg = 0, dat = 0, msgnr = 0, command = 0, initstat = 1, queuefill = 0;
    std::string handle;
    in >> com >> msg >> dat >> handle >> msgnr >> command;
    if (!(in >> initstat)) initstat = 1;
    if (!(in >> queuefill)) queuefill = 0;
    static tstatusrec st{};
    st.size = sizeof(tstatusrec);
    st.initstat = static_cast<uint8_t>(initstat);
    st.queuefill = static_cast<uint8_t>(queuefill);
    st.anzapp32 = 2;
    st.anzdock32 = 2;
    Tkxmsg m{};
    m.com = static_cast<uint8_t>(com);
    m.msg = static_cast<uint8_t>(msg);
    m.dat = static_cast<uint16_t>(dat);
    m.own.handle = static_cast<int32_t>(handleArg(handle));
    m.own.msgnr = static_cast<uint16_t>(msgnr);
    m.own.command = static_cast<uint16_t>(command);
    return std::to_string(kxcommand(&m, &st));
}

std::string status() {
    const tstatusrec* s = getstatuspointer();
    if (!s) return "status null";
    std::ostringstream out;
    out << "status " << int(s->initstat) << " " << int(s->queuefill) << " " << s->anzapp32 << " "
        << s->anzdock32 << " " << s->size;
    return out.str();
}

std::string info() {
    tinforec i{};
    Tkxmsg m{};
    m.com = dllcom_getinfo;
    const int32_t r = kxcommand(&m, &i);
    char ver[51] = {};
    std::memcpy(ver, i.dllver, sizeof i.dllver);
    std::ostringstream out;
    out << "info " << r << " " << int(i.anzapp) << " " << int(i.anzappDyx) << " " << i.anzdock
        << " " << ver;
    return out.str();
}

std::string appl() {
    tappl a{};
    Tkxmsg m{};
    m.com = dllcom_getappl;
    const int32_t r = kxcommand(&m, &a);
    std::ostringstream out;
    out << "appl " << r;
    for (uint32_t h : a)
        if (h != 0) out << " " << h;
    return out.str();
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "open") {
            portFd = openmessageport(&me);
            answer("port " + std::to_string(portFd < 0 ? 0 : me));
        } else if (cmd == "reg" || cmd == "dyx" || cmd == "rel") {
            std::string h;
            in >> h;
            const uintptr_t v = handleArg(h);
            const uint16_t r = cmd == "reg"   ? registerapplication(v)
                               : cmd == "dyx" ? RegisterDyxApplication(v)
                                              : releasedll(v);
            answer(std::to_string(r));
        } else if (cmd == "server") {
            answer(std::to_string(registerkestran(0, me)));
        } else if (cmd == "put" || cmd == "putblock") {
            unsigned id = 0;
            long arg = 0;
            unsigned nr = 0;
            in >> id >> arg >> nr;
            TCommandMsg c{};
            c.ApId = static_cast<int32_t>(me);
            c.commandnr = static_cast<uint16_t>(nr);
            c.command.commandID = static_cast<uint16_t>(id);
            if (cmd == "put") {
                c.command.param.l1 = static_cast<int32_t>(arg);
                answer(std::to_string(putcommand(&c)));
            } else {
                unsigned char block[wDllSendBufferSize];
                std::memset(block, static_cast<int>(arg), sizeof block);
                answer(std::to_string(putcommandblock(&c, block)));
            }
        } else if (cmd == "putlow") {
            unsigned id = 0;
            int fill = 0;
            in >> id >> fill;
            answer(putLow(id, fill));
        } else if (cmd == "pointers") {
            answer(pointers());
        } else if (cmd == "publish") {
            answer(publish(in));
        } else if (cmd == "drain") {
            answer(drain());
        } else if (cmd == "burst") {
            unsigned n = 0, com = 0, msg = 0;
            in >> n >> com >> msg;
            Tkxmsg m{};
            m.com = static_cast<uint8_t>(com);
            m.msg = static_cast<uint8_t>(msg);
            unsigned ok = 0;
            for (unsigned i = 0; i < n; ++i) {
                m.own.msgnr = static_cast<uint16_t>(i);
                ok += kxcommand(&m, nullptr) == 0 ? 1 : 0;
            }
            answer(std::to_string(ok));
        } else if (cmd == "count") {
            uint32_t a = 0, b = 0, c = 0, n = 0;
            bool ordered = true;
            while (portFd >= 0 && readmessage(portFd, &a, &b, &c) == 1) {
                ordered = ordered && b == (n & 0xFFFF);
                ++n;
            }
            answer(std::to_string(n) + (ordered ? " ordered" : " unordered"));
        } else if (cmd == "read") {
            int ms = 0;
            in >> ms;
            answer(readOne(ms));
        } else if (cmd == "status") {
            answer(status());
        } else if (cmd == "info") {
            answer(info());
        } else if (cmd == "appl") {
            answer(appl());
        } else if (cmd == "msgnum") {
            answer(std::to_string(getmessagenumber()));
        } else if (cmd == "holdmutex") {
            static kx::platform::SharedBlock block;
            if (block.attach(1422058, std::chrono::milliseconds(20000)) !=
                kx::platform::SharedBlock::Status::ok) {
                answer("noblock");
                continue;
            }
            block.mutex().lock(std::chrono::milliseconds(20000));
            answer("held");
            ::raise(SIGKILL);
        } else if (cmd == "crash") {
            ::raise(SIGKILL);
        } else if (cmd == "quit") {
            answer("bye");
            break;
        } else {
            answer("unknown");
        }
    }
    if (portFd >= 0) closemessageport(portFd);
    return 0;
}
