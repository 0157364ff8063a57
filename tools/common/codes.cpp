// The tools' reading of the protocol table: command lookup, value parsing against the table's
// ranges, event names and meanings, condition words.
#include "tools/common/codes.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Compares character by character after tolower, so both texts must have the same length.
bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view withoutPrefix(std::string_view n) {
    for (std::string_view p : {"kxcom_", "DyxCom_", "ZrlCom_"}) {
        // A prefix is cut only when more follows it, so "kxcom_" alone stays as it is. The first
        // prefix that matches wins.
        if (n.size() > p.size() && sameText(n.substr(0, p.size()), p)) return n.substr(p.size());
    }
    return n;
}

// A whole number: an optional sign, then decimal digits or 0x and hex digits. No octal: a
// leading zero is a decimal digit like any other.
std::optional<double> parseWhole(std::string_view t) {
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    int base = 10;
    // Hex needs at least one digit after "0x": "0x5" is 5, while "0x" alone stays decimal and
    // fails on the 'x'.
    if (t.size() - i > 2 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // An empty text or a lone sign has no digits and gives no number.
    if (i == t.size()) return std::nullopt;
    double v = 0;
    for (; i < t.size(); ++i) {
        const char ch = static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
        int d;
        if (ch >= '0' && ch <= '9')
            d = ch - '0';
        else if (base == 16 && ch >= 'a' && ch <= 'f')
            d = ch - 'a' + 10;
        else
            return std::nullopt;
        v = v * base + d;
        // Stopping at 1e12 keeps every step an exact whole number in a double. For example "0x1F"
        // gives 31 and "-010" gives -10.
        if (v > 1e12) return std::nullopt;  // far past every field
    }
    return negative ? -v : v;
}

// A real number in decimal notation (no hex floats, no inf or nan).
std::optional<double> parseReal(std::string_view t) {
    // The character filter turns away "inf", "nan", hex and spaces before strtod ever sees them.
    if (t.empty() || t.size() > 64) return std::nullopt;
    for (char ch : t)
        if (!(std::isdigit(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-' || ch == '+' ||
              ch == 'e' || ch == 'E'))
            return std::nullopt;
    const std::string s(t);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    // The whole text must be consumed and finite. "1.5e" stops at the 'e' and is refused; "1e999"
    // overflows to infinity and is refused.
    if (end == s.c_str() || *end != 0 || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The items of a value text, each without the spaces around it.
std::vector<std::string_view> splitCommas(std::string_view v) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t c = v.find(',', start);
        // Each comma makes an item. "1, ,3" gives three items with an empty middle one, and ""
        // gives one empty item.
        out.push_back(
            trimmed(v.substr(start, c == std::string_view::npos ? v.size() - start : c - start)));
        if (c == std::string_view::npos) break;
        start = c + 1;
    }
    return out;
}

// The field names of a layout, in order.
const char* const* fieldNames(uint8_t layout) {
    // Static arrays, so the returned pointers stay valid. A layout not listed gives nullptr.
    static const char *const b1[] = {"B1"}, *w1[] = {"w1"}, *i1[] = {"i1"}, *l1[] = {"l1"},
                             *r1[] = {"r1"}, *b1b2[] = {"B1", "B2"}, *w1w2[] = {"w1", "w2"},
                             *b1b2w2[] = {"B1", "B2", "w2"}, *w1b4[] = {"w1", "B4"},
                             *b2w2[] = {"B2", "w2"};
    switch (layout) {
        case kxp_B1:
            return b1;
        case kxp_w1:
            return w1;
        case kxp_i1:
            return i1;
        case kxp_l1:
            return l1;
        case kxp_r1:
            return r1;
        case kxp_B1B2:
            return b1b2;
        case kxp_w1w2:
            return w1w2;
        case kxp_B1B2w2:
            return b1b2w2;
        case kxp_w1B4:
            return w1b4;
        case kxp_B2w2:
            return b2w2;
        default:
            return nullptr;
    }
}

std::string number(double v) {
    char b[32];
    // %.10g prints 255 as "255" and 0.5 as "0.5", without trailing zeros.
    std::snprintf(b, sizeof b, "%.10g", v);
    return b;
}

// " (field 2 of 2,16)" for layouts with several fields.
std::string fieldOf(int fields, int i, std::string_view value) {
    // `value` is the whole value text, so field 2 of "1,300" reads " (field 2 of 1,300)".
    return fields > 1 ? " (field " + std::to_string(i + 1) + " of " + std::string(value) + ")" : "";
}

std::string rangeText(const kx_command_row& c, int i) {
    return std::string(fieldNames(c.layout)[i]) + " " + number(c.lo[i]) + ".." + number(c.hi[i]);
}

// The range of a field with its role where the command has several fields ("B1 0..255
// EEPROM address").
std::string fieldText(const kx_command_row& c, int i) {
    // A role is appended only when the command has a roles row and that field's entry is not
    // empty.
    const kx_roles_row* r = kx_find_roles(c.code);
    return rangeText(c, i) + (r && r->role[i][0] ? std::string(" ") + r->role[i] : "");
}

}  // namespace

std::string TCommandRef::Name() const {
    return row ? row->name : std::to_string(code);
}

std::optional<TCommandRef> FindCommand(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // A leading digit chooses the number path, "0x10" included. A text such as "+5" is looked up
    // as a name. The row may be nullptr, which makes a bare code.
    if (std::isdigit(static_cast<unsigned char>(text[0]))) {
        auto v = parseWhole(text);
        if (!v || *v < 1 || *v > 0xFFFF) return std::nullopt;
        const auto code = static_cast<uint16_t>(*v);
        return TCommandRef{kx_find_command(code), code};
    }
    // Commands are searched before aliases, so a name found in both resolves to the command's own
    // row.
    const std::string_view want = withoutPrefix(text);
    for (const kx_command_row& c : kx_commands)
        if (sameText(withoutPrefix(c.name), want)) return TCommandRef{&c, c.code};
    for (const kx_alias_row& a : kx_aliases)
        if (sameText(withoutPrefix(a.name), want))
            return TCommandRef{kx_find_command(a.code), a.code};
    return std::nullopt;
}

std::string RegistrationText(uint16_t result) {
    const kx_result_row* r = kx_find_result(result);
    // A result without a row reads "registration failed (n)".
    return (r ? std::string(r->meaning) : "registration failed") + " (" + std::to_string(result) +
           ")";
}

std::string EventName(uint8_t code) {
    const kx_event_row* e = kx_find_event(code);
    return e ? e->name : "event_" + std::to_string(code);
}

std::string EventMeaning(uint8_t code) {
    const kx_event_row* e = kx_find_event(code);
    return e ? e->meaning : "";
}

std::string ValueText(const kx_command_row& c) {
    if (c.layout == kxp_block) return "140-byte block (--block-file)";
    std::string out;
    // Each field's range and role, joined with ", ".
    for (int i = 0; i < kx_layout_fields(c.layout); ++i) out += (i ? ", " : "") + fieldText(c, i);
    return out;
}

std::optional<tparam> ParseParam(const TCommandRef& c, std::string_view value, std::string& error) {
    value = trimmed(value);
    tparam p{};
    if (!c.row) {  // a bare code: its raw parameter, if any
        // A bare code with a block or with no value gets a zero parameter. A value given to a
        // block code is an error.
        if (c.Block() || value.empty()) {
            if (!value.empty()) error = "a block command takes no value";
            return value.empty() ? std::optional<tparam>(p) : std::nullopt;
        }
        const auto v = parseWhole(value);
        // The range covers both signed and unsigned 32-bit values. Values above KX_I32_MAX keep
        // their bit pattern, so 0xFFFFFFFF becomes l1 = -1.
        if (!v || *v < KX_I32_MIN || *v > KX_U32_MAX) {
            error = "value " + std::string(value) + " is no 32-bit whole number";
            return std::nullopt;
        }
        p.l1 = *v > KX_I32_MAX ? static_cast<int32_t>(static_cast<uint32_t>(*v))
                               : static_cast<int32_t>(*v);
        return p;
    }
    const kx_command_row& row = *c.row;
    const int fields = kx_layout_fields(row.layout);
    if (fields == 0) {
        if (!value.empty()) {
            error = std::string(row.name) + " takes no value";
            return std::nullopt;
        }
        return p;
    }
    if (value.empty()) {
        error = std::string(row.name) + " needs a value: " + ValueText(row);
        return std::nullopt;
    }
    const auto parts = splitCommas(value);
    // The item count must match the field count exactly: "5," has two items and fails for a
    // one-field layout.
    if (parts.size() != static_cast<std::size_t>(fields)) {
        error = std::string(row.name) + ": value " + std::string(value) + ": expected " +
                ValueText(row);
        return std::nullopt;
    }
    // One flag chooses the parser for every field of the layout.
    const bool real = kx_field_is_real(row.layout);
    // Three slots, the most fields any layout in fieldNames has.
    double values[3] = {};
    for (int i = 0; i < fields; ++i) {
        const std::string_view t = parts[static_cast<std::size_t>(i)];
        const auto v = real ? parseReal(t) : parseWhole(t);
        if (!v) {
            error = std::string(row.name) + ": " +
                    (t.empty() ? std::string("empty value")
                               : "value " + std::string(t) +
                                     (real ? " is no number" : " is no whole number")) +
                    fieldOf(fields, i, value) + "; expected " + rangeText(row, i);
            return std::nullopt;
        }
        // Checked here so the error quotes the text as typed. MakeParam checks each value again.
        if (!kx_value_fits(&row, i, *v)) {
            error = std::string(row.name) + ": value " + std::string(t) +
                    fieldOf(fields, i, value) + " is outside the range " + rangeText(row, i);
            return std::nullopt;
        }
        values[i] = *v;
    }
    return MakeParam(row, std::span<const double>(values, static_cast<std::size_t>(fields)), error);
}

std::optional<tparam> MakeParam(const kx_command_row& c, std::span<const double> values,
                                std::string& error) {
    const int fields = kx_layout_fields(c.layout);
    // Block layouts and a wrong value count are refused before any field is set.
    if (c.layout == kxp_block || values.size() != static_cast<std::size_t>(fields)) {
        error = std::string(c.name) + (c.layout == kxp_block
                                           ? std::string(" takes a data block")
                                           : " takes " + std::to_string(fields) + " value(s)" +
                                                 (fields ? ": " + ValueText(c) : std::string()));
        return std::nullopt;
    }
    tparam p{};
    for (int i = 0; i < fields; ++i) {
        const double v = values[static_cast<std::size_t>(i)];
        // The same check as in ParseParam, repeated for callers that pass numbers directly.
        if (!kx_value_fits(&c, i, v)) {
            error = std::string(c.name) + ": value " + number(v) +
                    (fields > 1 ? " (field " + std::to_string(i + 1) + ")" : std::string()) +
                    " is outside the range " + rangeText(c, i);
            return std::nullopt;
        }
        kx_param_set_field(&c, &p, i, v);
    }
    return p;
}

std::string_view ShortName(const kx_command_row& c) {
    return withoutPrefix(c.name);
}

std::vector<const char*> ConditionTexts(const TKestranStatus& k, const TLaserStatus2* s2,
                                        bool warnings) {
    // A zeroed status stands in when s2 is null, so the table lookup always has a record to read.
    const TLaserStatus2 none{};
    // Sized to the whole table, so every active condition fits.
    const kx_condition_row* rows[KX_COUNT(kx_conditions)];
    const std::size_t n = kx_active_conditions(&k, s2 ? s2 : &none, rows, KX_COUNT(kx_conditions));
    std::vector<const char*> out;
    for (std::size_t i = 0; i < n; ++i)
        if ((rows[i]->kind == kxc_warning) == warnings) out.push_back(rows[i]->text);
    return out;
}

const TLaserStatus2* LaserStatus2Of(const tstatusrec& s) {
    tPointerArray pa;
    // The pointer table is copied out byte for byte, which needs no alignment of the record's
    // field.
    std::memcpy(&pa, s.PointerArray, sizeof pa);
    return pa.paf_LaserStatus2;
}

const char* OutcomeName(kx_outcome o) {
    switch (o) {
        case kxo_ok:
            return "ok";
        case kxo_refused:
            return "refused";
        case kxo_unknown:
            return "outcome unknown";
        case kxo_server_gone:
            return "no server";
        case kxo_pending:
            return "pending";
    }
    // Reached only for a value outside the enumeration.
    return "?";
}
