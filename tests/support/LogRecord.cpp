#include "LogRecord.h"

#include <arpa/inet.h>

#include <charconv>
#include <map>

namespace quarventa::testing {

namespace {

// Just enough JSON for the simulator's flat objects: strings, numbers, booleans and arrays of
// strings.
class FlatJson {
  public:
    explicit FlatJson(std::string_view text) : m_text(text) {}

    bool Parse() {
        if (!Expect('{')) return false;
        if (Peek() == '}') return true;
        do {
            std::string key;
            if (!String(key) || !Expect(':')) return false;
            if (Peek() == '[') {
                if (!Array(m_arrays[key])) return false;
            } else if (!Scalar(m_values[key])) {
                return false;
            }
        } while (Accept(','));
        return Expect('}');
    }

    std::string Value(const std::string& key) const {
        const auto it = m_values.find(key);
        return it == m_values.end() ? std::string() : it->second;
    }
    std::vector<std::string> ArrayValue(const std::string& key) const {
        const auto it = m_arrays.find(key);
        return it == m_arrays.end() ? std::vector<std::string>() : it->second;
    }

  private:
    char Peek() {
        while (m_at < m_text.size() && m_text[m_at] == ' ') ++m_at;
        return m_at < m_text.size() ? m_text[m_at] : '\0';
    }
    bool Accept(char c) {
        if (Peek() != c) return false;
        ++m_at;
        return true;
    }
    bool Expect(char c) { return Accept(c); }

    bool String(std::string& out) {
        if (!Expect('"')) return false;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_at >= m_text.size()) return false;
            const char e = m_text[m_at++];
            if (e == 'u') {
                unsigned code = 0;
                if (m_at + 4 > m_text.size()) return false;
                std::from_chars(m_text.data() + m_at, m_text.data() + m_at + 4, code, 16);
                m_at += 4;
                out += static_cast<char>(code);  // the simulator escapes single bytes only
            } else {
                out += e;
            }
        }
        return false;
    }

    bool Scalar(std::string& out) {
        if (Peek() == '"') return String(out);
        const size_t start = m_at;
        while (m_at < m_text.size() && m_text[m_at] != ',' && m_text[m_at] != '}') ++m_at;
        out = std::string(m_text.substr(start, m_at - start));
        return !out.empty();
    }

    bool Array(std::vector<std::string>& out) {
        if (!Expect('[')) return false;
        if (Accept(']')) return true;
        do {
            std::string item;
            if (!String(item)) return false;
            out.push_back(item);
        } while (Accept(','));
        return Expect(']');
    }

    std::string_view m_text;
    size_t m_at = 0;
    std::map<std::string, std::string> m_values;
    std::map<std::string, std::vector<std::string>> m_arrays;
};

uint32_t Address(const std::string& text) {
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1 ? ntohl(a.s_addr) : 0;
}

template <typename T>
T Number(const std::string& text) {
    T value{};
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::vector<uint8_t> Bytes(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        uint8_t b = 0;
        std::from_chars(hex.data() + i, hex.data() + i + 2, b, 16);
        bytes.push_back(b);
    }
    return bytes;
}

}  // namespace

std::optional<LogRecord> LogRecord::Parse(std::string_view text) {
    FlatJson json(text);
    if (!json.Parse() || json.Value("direction").empty()) {
        return std::nullopt;
    }
    LogRecord r;
    r.time = Number<double>(json.Value("time"));
    r.direction = json.Value("direction");
    r.local = Address(json.Value("local"));
    r.localPort = Number<uint16_t>(json.Value("localPort"));
    r.peer = Address(json.Value("peer"));
    r.peerPort = Number<uint16_t>(json.Value("peerPort"));
    r.bytes = Bytes(json.Value("bytes"));
    r.error = json.Value("error");
    r.seq = Number<uint64_t>(json.Value("seq"));
    r.line = json.Value("line");
    r.ok = json.Value("ok") == "true";
    r.message = json.Value("message");
    r.units = json.ArrayValue("units");
    return r;
}

}  // namespace quarventa::testing
