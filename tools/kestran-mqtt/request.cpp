// The bridge's rules without the network: options, filters, command messages, replies.
#include "tools/kestran-mqtt/request.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "tools/common/codes.h"
#include "tools/common/statusjson.h"

namespace {

// Splits at every comma and trims spaces only, keeping empty items: "a, b ,,c" gives "a", "b", "",
// "c", and an empty text gives one empty item.
std::vector<std::string_view> splitCommas(std::string_view v) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t c = v.find(',', start);
        std::string_view item = v.substr(start, c == std::string_view::npos ? v.npos : c - start);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        out.push_back(item);
        if (c == std::string_view::npos) break;
        start = c + 1;
    }
    return out;
}

// A leading digit is required, so signs and spaces that strtol would skip are refused; base 0
// reads "0x20" as 32 and "010" as octal 8; the whole text must be used and the value must lie
// within lo..hi.
std::optional<long> number(std::string_view t, long lo, long hi) {
    const std::string s(t);
    if (s.empty() || !std::isdigit(static_cast<unsigned char>(s[0]))) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 0);
    if (errno || *end || v < lo || v > hi) return std::nullopt;
    return v;
}

// Compares byte by byte with tolower on unsigned values, so only the case of letters is ignored.
bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Tries codes 0 to 255 in order and returns the first match, against either the full name or the
// name past its six-character "event_" prefix, so "rx_ok" finds event_RX_OK; a code whose
// EventName is the fallback "event_<n>" has no name and is skipped.
std::optional<uint8_t> eventByName(std::string_view t) {
    for (int c = 0; c < 256; ++c) {
        const std::string n = EventName(static_cast<uint8_t>(c));
        if (n == "event_" + std::to_string(c)) continue;  // no name
        if (sameText(n, t) || sameText(std::string_view(n).substr(6), t))
            return static_cast<uint8_t>(c);
    }
    return std::nullopt;
}

// A flat JSON object: keys to values, each value kept as its kind and text (a string's text
// unescaped, a number's text as written).
struct TJsonValue {
    enum Kind { String, Number, Literal } kind;
    std::string text;
};

// Holds a view of the text, not a copy, so the text must outlive the parse; fp is the read
// position the private helpers advance, and flast is the literal matched last.
class TFlatJson {
public:
    explicit TFlatJson(std::string_view t) : ft(t) {}

    // Nested objects and arrays fall to the last value branch and are refused; a key given twice
    // is refused rather than letting one copy win. On failure `error` holds the first problem, and
    // `out` may keep the pairs read before it.
    bool parse(std::map<std::string, TJsonValue>& out, std::string& error) {
        space();
        if (!take('{')) return fail(error, "not a JSON object");
        space();
        if (take('}')) return end(error);
        for (;;) {
            space();
            std::string key;
            if (!string(key)) return fail(error, "bad JSON: a key must be a string");
            space();
            if (!take(':')) return fail(error, "bad JSON: ':' expected");
            space();
            TJsonValue v{TJsonValue::String, {}};
            if (peek() == '"') {
                if (!string(v.text)) return fail(error, "bad JSON string");
            } else if (peek() == '-' || std::isdigit(static_cast<unsigned char>(peek()))) {
                v.kind = TJsonValue::Number;
                if (!numberText(v.text)) return fail(error, "bad JSON number");
            } else if (literal("true") || literal("false") || literal("null")) {
                v.kind = TJsonValue::Literal;
                v.text = flast;
            } else {
                return fail(error, "bad JSON: values must be strings, numbers or literals");
            }
            if (out.count(key)) return fail(error, "bad JSON: key " + key + " given twice");
            out.emplace(std::move(key), std::move(v));
            space();
            if (take(',')) continue;
            if (take('}')) return end(error);
            return fail(error, "bad JSON: ',' or '}' expected");
        }
    }

private:
    // Returns '\0' past the end, so callers can test the next character without checking the size.
    char peek() const { return fp < ft.size() ? ft[fp] : '\0'; }
    bool take(char c) {
        // The size test stops take('\0') from succeeding at the end, where peek also gives '\0'.
        if (peek() != c || fp >= ft.size()) return false;
        ++fp;
        return true;
    }
    void space() {
        while (fp < ft.size() &&
               (ft[fp] == ' ' || ft[fp] == '\t' || ft[fp] == '\n' || ft[fp] == '\r'))
            ++fp;
    }
    // Only whitespace may follow the closing brace.
    bool end(std::string& error) {
        space();
        return fp == ft.size() || fail(error, "bad JSON: text after the object");
    }
    static bool fail(std::string& error, std::string text) {
        error = std::move(text);
        return false;
    }
    bool literal(const char* w) {
        const std::string_view s(w);
        if (ft.substr(fp, s.size()) != s) return false;
        fp += s.size();
        flast = w;
        return true;
    }
    // Follows the JSON number grammar and keeps the text as written: "01" takes only "0", and the
    // "1" left then fails as ',' or '}' expected; "1." and "1e" are refused.
    bool numberText(std::string& out) {
        const std::size_t start = fp;
        take('-');
        if (take('0')) {
        } else if (std::isdigit(static_cast<unsigned char>(peek()))) {
            while (std::isdigit(static_cast<unsigned char>(peek()))) ++fp;
        } else {
            return false;
        }
        if (take('.')) {
            if (!std::isdigit(static_cast<unsigned char>(peek()))) return false;
            while (std::isdigit(static_cast<unsigned char>(peek()))) ++fp;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++fp;
            if (peek() == '+' || peek() == '-') ++fp;
            if (!std::isdigit(static_cast<unsigned char>(peek()))) return false;
            while (std::isdigit(static_cast<unsigned char>(peek()))) ++fp;
        }
        out.assign(ft.substr(start, fp - start));
        return true;
    }
    // Strings of printable ASCII with the simple escapes; \u only for ASCII.
    bool string(std::string& out) {
        // Control bytes and bytes above 126 are refused, raw or escaped; \n, \t, \b, \f and \r
        // fall to the default case and are refused too. A text that ends before the closing quote
        // fails.
        if (!take('"')) return false;
        while (fp < ft.size()) {
            const auto c = static_cast<unsigned char>(ft[fp++]);
            if (c == '"') return true;
            if (c < 32 || c > 126) return false;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (fp >= ft.size()) return false;
            const char e = ft[fp++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'u': {
                    if (fp + 4 > ft.size()) return false;
                    const auto v = number("0x" + std::string(ft.substr(fp, 4)), 32, 126);
                    if (!v) return false;
                    out += static_cast<char>(*v);
                    fp += 4;
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

    std::string_view ft;
    std::size_t fp = 0;
    const char* flast = "";
};

// The allowed set has no '/', '+' or '#', the MQTT level separator and wildcards.
bool goodId(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    for (const char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
            return false;
    return true;
}

// Each field is added only when non-zero and starts with its own comma, so it must follow another
// field.
std::string withMsg(const TEventFields& e) {
    std::string out;
    if (e.command) out += ",\"command\":" + std::to_string(e.command);
    if (e.msgnr) out += ",\"msgnr\":" + std::to_string(e.msgnr);
    return out;
}

// Opens the object and leaves a comma after every field it writes, so the caller must write
// "result" next; a field appears only once it is set, so a refusal made before the command is
// known carries at most the id.
std::string replyHead(const TCommandRequest& r) {
    std::string out = "{";
    if (!r.id.empty()) out += "\"id\":" + JsonText(r.id) + ",";
    if (!r.name.empty()) out += "\"command\":" + JsonText(r.name) + ",";
    if (r.code) out += "\"code\":" + std::to_string(r.code) + ",";
    return out;
}

}  // namespace

std::bitset<256> DefaultEvents() {
    std::bitset<256> b;
    // Starts from all 256 codes and clears the ten named ones.
    b.set();
    for (const uint8_t c : {event_blink1, event_blink2, event_TX_Flash_on, event_TX_Flash_off,
                            event_RX_Flash_on, event_RX_Flash_off, event_Dyx_TX_Flash_on,
                            event_Dyx_TX_Flash_off, event_Dyx_RX_Flash_on, event_Dyx_RX_Flash_off})
        b.reset(c);
    return b;
}

std::optional<std::bitset<256>> ParseEvents(std::string_view text, std::string& error) {
    std::bitset<256> b;
    // "all" matches in any case, and then no item is read.
    if (sameText(text, "all")) return b.set();
    for (std::string_view item : splitCommas(text)) {
        // A dash marks a range; both ends must lie in 0..255 with lo <= hi, so "96-133" sets 38
        // codes while "133-96" is refused.
        const std::size_t dash = item.find('-');
        if (dash != std::string_view::npos) {
            const auto lo = number(item.substr(0, dash), 0, 255);
            const auto hi = number(item.substr(dash + 1), 0, 255);
            if (!lo || !hi || *lo > *hi) {
                error = "bad range of event codes: " + std::string(item);
                return std::nullopt;
            }
            for (long c = *lo; c <= *hi; ++c) b.set(static_cast<std::size_t>(c));
        } else if (const auto n = number(item, 0, 255)) {
            b.set(static_cast<std::size_t>(*n));
        } else if (const auto e = eventByName(item)) {
            b.set(*e);
        } else {
            error = "unknown event: " + std::string(item);
            return std::nullopt;
        }
    }
    return b;
}

std::optional<std::set<uint16_t>> ParseAllowList(std::string_view text, std::string& error) {
    std::set<uint16_t> out;
    for (std::string_view item : splitCommas(text)) {
        // An empty item, or one starting with a digit, skips the lookup and is refused, so codes
        // cannot be given as numbers and a stray comma fails.
        const auto c = item.empty() || std::isdigit(static_cast<unsigned char>(item[0]))
                           ? std::nullopt
                           : FindCommand(item);
        if (!c) {
            error = "not a command name: " + std::string(item) + " (see 'kestranctl list')";
            return std::nullopt;
        }
        if (c->Block()) {
            error = "block commands cannot be sent through the bridge: " + std::string(item);
            return std::nullopt;
        }
        out.insert(c->code);
    }
    return out;
}

TCommandRequest ReadCommandRequest(std::string_view payload, const std::set<uint16_t>& allowed) {
    TCommandRequest r;
    std::map<std::string, TJsonValue> m;
    TFlatJson json(payload);
    if (!json.parse(m, r.error)) return r;
    // The id is stored before any other check, so the refusals below still carry it in their
    // reply.
    if (const auto id = m.find("id"); id != m.end()) {
        if (id->second.kind != TJsonValue::String || !goodId(id->second.text)) {
            r.error = "bad id: 1 to 64 characters of A-Z, a-z, 0-9, '_', '-', '.'";
            return r;
        }
        r.id = id->second.text;
    }
    for (const auto& [key, v] : m) {
        if (key != "id" && key != "command" && key != "value" && key != "time") {
            r.error = "unknown key " + key;
            return r;
        }
    }
    if (const auto t = m.find("time"); t != m.end()) {
        // Any JSON number; strtod reads every form the reader lets through.
        const double s = std::strtod(t->second.text.c_str(), nullptr);
        if (t->second.kind != TJsonValue::Number || !std::isfinite(s) || s <= 0) {
            r.error = "bad time: seconds since 1970-01-01 UTC, a positive number";
            return r;
        }
        r.time = s;
    }
    const auto cmd = m.find("command");
    if (cmd == m.end() || cmd->second.kind != TJsonValue::String) {
        r.error = "no command name";
        return r;
    }
    const std::string& name = cmd->second.text;
    // An unknown name and a known name missing from the allow-list give the same refusal.
    const auto info = name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))
                          ? std::nullopt
                          : FindCommand(name);
    if (!info || !allowed.count(info->code)) {
        r.error = "command not allowed: " + name;
        return r;
    }
    // The reply names the command by its full name, even when the message used a short form.
    r.name = info->Name();
    r.code = info->code;
    std::string value;
    // A string or number is passed to ParseParam as its text; with no value, ParseParam gets an
    // empty string.
    if (const auto v = m.find("value"); v != m.end()) {
        if (v->second.kind == TJsonValue::Literal) {
            r.error = "bad value: a number or a string of comma-separated numbers";
            return r;
        }
        value = v->second.text;
    }
    std::string err;
    const auto param = ParseParam(*info, value, err);
    if (!param) {
        r.error = err;
        return r;
    }
    r.param = *param;
    return r;
}

bool CommandWithoutAnswer(uint16_t code) {
    // An unknown code gives false.
    const kx_command_row* c = kx_find_command(code);
    return c && c->answer == kxans_none;
}

kx_outcome CommandOutcome(uint16_t code, uint8_t event, uint8_t datum) {
    const kx_command_row* c = kx_find_command(code);
    // An unknown code is reported as still pending rather than as settled.
    return c ? kx_command_outcome(c, event, datum) : kxo_pending;
}

std::string EventJson(const TEventFields& e) {
    // The keys are written in a fixed order, and withMsg appends the command and message number
    // only when they are non-zero.
    return "{\"event\":" + std::to_string(e.code) + ",\"name\":\"" + EventName(e.code) +
           "\",\"datum\":" + std::to_string(e.datum) + withMsg(e) + "}";
}

std::string ReplyJson(const TCommandRequest& r, const TEventFields& e) {
    // The result is what the command's table rule says of this event and datum.
    return replyHead(r) + "\"result\":\"" + OutcomeName(CommandOutcome(r.code, e.code, e.datum)) +
           "\",\"event\":" + std::to_string(e.code) + ",\"name\":\"" + EventName(e.code) +
           "\",\"datum\":" + std::to_string(e.datum) + "}";
}

std::string ReplyJson(const TCommandRequest& r, std::string_view result, std::string_view error) {
    // result and error pass through JsonText; the error key is written only when the error is
    // non-empty.
    std::string out = replyHead(r) + "\"result\":" + JsonText(result);
    if (!error.empty()) out += ",\"error\":" + JsonText(error);
    return out + "}";
}
