// Error replies and the frame check that both emulated devices share.
#include "Reply.h"

namespace lasersim {

void errorReply(char kind, Reply& reply) {
    reply.clear();
    reply.line.put(0x1B);
    reply.line.put(0x1B);
    reply.line.put(kind);
    reply.line.put('\r');
    reply.kind = ReplyKind::Error;
}

char checkFrame(std::string_view frame, std::string_view prefix) {
    if (frame.size() < prefix.size() + 3 || frame.substr(0, prefix.size()) != prefix) return '2';
    uint32_t cs = 0;
    if (!readHex(frame, frame.size() - 2, 2, cs) ||
        cs != byteSum(frame.substr(0, frame.size() - 2))) {
        return '1';
    }
    return 0;
}

}  // namespace lasersim
