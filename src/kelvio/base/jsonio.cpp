/*
 * Turns JSON values into text and text into values under one shared depth limit. dump() grows a
 * single string through write_value(), which recurses once per level and hands texts and floats to
 * their own writers. parse() first scans the raw text with nesting_within() and only then calls
 * the nlohmann parser. Both directions report a refused value as InvalidValue, so callers do not
 * meet the library's own parse errors.
 */
#include "kelvio/base/jsonio.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string_view>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"

namespace kelvio::json {

namespace {

// Bytes from 0x80 up pass through untouched, so UTF-8 stays as it is and is not validated here.
// The cast to unsigned matters: as a signed char such a byte would be negative, pass the test
// against 0x20 and index before the start of hex.
void write_string(std::string& out, const std::string& s) {
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 15]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

// Both special cases are taken first, so format_repr only sees finite numbers.
void write_float(std::string& out, double x) {
    if (std::isnan(x)) {
        out += "NaN";
    } else if (std::isinf(x)) {
        out += x < 0 ? "-Infinity" : "Infinity";
    } else {
        out += text::format_repr(x);
    }
}

void newline(std::string& out, int indent, int depth) {
    out.push_back('\n');
    out.append(static_cast<std::size_t>(indent * depth), ' ');
}

// The outermost value has depth 0 and an array or object at depth 512 is refused, so 512 nested
// levels pass, and a plain value inside the innermost is still written. nesting_within() applies
// the same bound, so depth never stops a parsed value from being dumped. A throw leaves `out` half
// written; dump() drops it.
void write_value(std::string& out, const Json& v, int indent, int depth) {
    if (depth >= MAX_DEPTH && (v.is_array() || v.is_object()))
        throw InvalidValue("JSON yazılamadı: değer çok derin iç içe");
    switch (v.type()) {
        case Json::value_t::null: out += "null"; break;
        case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
        case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
        case Json::value_t::number_float: write_float(out, v.get<double>()); break;
        case Json::value_t::string: write_string(out, v.get_ref<const std::string&>()); break;
        case Json::value_t::array: {
            if (v.empty()) {
                out += "[]";
                break;
            }
            out.push_back('[');
            bool first = true;
            for (const auto& item : v) {
                if (!first) out += indent < 0 ? ", " : ",";
                first = false;
                if (indent >= 0) newline(out, indent, depth + 1);
                write_value(out, item, indent, depth + 1);
            }
            if (indent >= 0) newline(out, indent, depth);
            out.push_back(']');
            break;
        }
        case Json::value_t::object: {
            if (v.empty()) {
                out += "{}";
                break;
            }
            out.push_back('{');
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += indent < 0 ? ", " : ",";
                first = false;
                if (indent >= 0) newline(out, indent, depth + 1);
                write_string(out, it.key());
                out += ": ";
                write_value(out, it.value(), indent, depth + 1);
            }
            if (indent >= 0) newline(out, indent, depth);
            out.push_back('}');
            break;
        }
        // JSON text has no form for these two kinds, so they end up as null.
        case Json::value_t::binary:
        case Json::value_t::discarded:
            out += "null";
            break;
    }
}

// Whether the arrays and objects of `text` nest at most `limit` deep. Exact for
// valid JSON (brackets inside texts do not count); for other text the parser
// refuses it anyway.
bool nesting_within(std::string_view text, int limit) {
    int depth = 0;
    bool in_text = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_text) {
            // The byte after a backslash is skipped whatever it is, so an escaped quote does not
            // end the text, while a quote after an escaped backslash does.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_text = false;
            }
            continue;
        }
        switch (c) {
            case '"': in_text = true; break;
            case '[':
            case '{':
                if (++depth > limit) return false;
                break;
            case ']':
            case '}':
                // A stray closing bracket must not take the count below zero, or later opening
                // ones would get extra room.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return true;
}

}  // namespace

std::string dump(const Json& value, int indent) {
    std::string out;
    write_value(out, value, indent, 0);
    return out;
}

Json parse(const std::string& text, const std::string& what) {
    // The parser itself keeps its own stack, but the copies, comparisons and
    // writes of what it returns recurse: a file nested past the limit is
    // refused before it is parsed.
    if (!nesting_within(text, MAX_DEPTH)) throw InvalidValue(what + " okunamadı: geçersiz JSON");
    // ordered_json shares its exception class with nlohmann::json, so the handler catches its
    // parse errors; the message is the same as for text nested too deep.
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::exception&) {
        throw InvalidValue(what + " okunamadı: geçersiz JSON");
    }
}

}  // namespace kelvio::json
