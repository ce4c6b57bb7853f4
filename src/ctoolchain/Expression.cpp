#include "ctoolchain/Expression.h"

#include <cctype>

namespace lumo::ctoolchain {

bool isNameStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '?';
}

bool isNamePart(char c) { return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// A number as the assemblers write them; nothing when `text` is none.
std::optional<std::int64_t> parseNumber(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    int base = 10;
    std::string_view digits = text;
    const auto quoted = [&](char prefix) {
        return text.size() >= 3 && std::toupper(static_cast<unsigned char>(text[0])) == prefix && text[1] == '\''
               && text.back() == '\'';
    };
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        digits = text.substr(2);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) {
        base = 2;
        digits = text.substr(2);
    } else if (quoted('H') || quoted('D') || quoted('B')) {
        base = text[0] == 'H' || text[0] == 'h' ? 16 : text[0] == 'D' || text[0] == 'd' ? 10 : 2;
        digits = text.substr(2, text.size() - 3);
    } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
        base = 16;
        digits = text.substr(0, text.size() - 1);
    } else if (!std::isdigit(static_cast<unsigned char>(text[0]))) {
        return std::nullopt;
    }
    if (digits.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        int digit = -1;
        if (std::isdigit(static_cast<unsigned char>(c)))
            digit = c - '0';
        else if (std::isalpha(static_cast<unsigned char>(c)))
            digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * base + digit;
        if (value > 0xFFFFFFFFLL)
            return std::nullopt;
    }
    return value;
}

struct Token {
    enum Kind { end, number, name, op } kind = end;
    std::string text;
    std::int64_t value = 0;
};

std::vector<Token> tokenise(std::string_view text, bool& ok)
{
    std::vector<Token> tokens;
    ok = true;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || ((c == 'H' || c == 'h' || c == 'D' || c == 'd' || c == 'B' || c == 'b')
                                                            && i + 1 < text.size() && text[i + 1] == '\'')) {
            std::size_t end = i;
            if (!std::isdigit(static_cast<unsigned char>(c))) {
                end = text.find('\'', i + 2);
                end = end == std::string_view::npos ? text.size() : end + 1;
            } else {
                while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end])))
                    ++end;
            }
            Token token{Token::number, std::string(text.substr(i, end - i))};
            const std::optional<std::int64_t> value = parseNumber(token.text);
            if (!value) {
                ok = false;
                return tokens;
            }
            token.value = *value;
            tokens.push_back(token);
            i = end;
            continue;
        }
        if (isNameStart(c)) {
            std::size_t end = i;
            while (end < text.size() && isNamePart(text[end]))
                ++end;
            tokens.push_back({Token::name, std::string(text.substr(i, end - i))});
            i = end;
            continue;
        }
        static constexpr std::string_view twoCharacter[] = {"<<", ">>"};
        bool matched = false;
        for (std::string_view op : twoCharacter) {
            if (text.substr(i, 2) == op) {
                tokens.push_back({Token::op, std::string(op)});
                i += 2;
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        if (std::string_view("+-*/%&|^~!()").find(c) != std::string_view::npos) {
            tokens.push_back({Token::op, std::string(1, c)});
            ++i;
            continue;
        }
        ok = false;
        return tokens;
    }
    tokens.push_back({});
    return tokens;
}

// Recursive descent over the tokens, C precedence.
class Parser {
public:
    Parser(std::vector<Token> tokens, const NameLookup& lookup) : tokens_(std::move(tokens)), lookup_(lookup) {}

    Evaluation run()
    {
        std::optional<std::int64_t> value = parseBinary(0);
        if (error_.empty() && tokens_[position_].kind != Token::end)
            error_ = "syntax";
        if (!error_.empty())
            return {std::nullopt, error_};
        return {value, {}};
    }

private:
    std::vector<Token> tokens_;
    const NameLookup& lookup_;
    std::size_t position_ = 0;
    std::string error_;
    // Parentheses and unary operators nest at most this deep.
    static constexpr int maximumDepth = 64;
    int depth_ = 0;

    const Token& peek() const { return tokens_[position_]; }
    bool takeOp(std::string_view op)
    {
        if (peek().kind == Token::op && peek().text == op) {
            ++position_;
            return true;
        }
        return false;
    }

    // Binary operators by level, loosest first.
    static int levelOf(const Token& token, std::string& op)
    {
        if (token.kind == Token::op)
            op = token.text;
        else if (token.kind == Token::name && (equalsIgnoringCase(token.text, "shl") || equalsIgnoringCase(token.text, "shr")))
            op = equalsIgnoringCase(token.text, "shl") ? "<<" : ">>";
        else
            return -1;
        if (op == "|")
            return 0;
        if (op == "^")
            return 1;
        if (op == "&")
            return 2;
        if (op == "<<" || op == ">>")
            return 3;
        if (op == "+" || op == "-")
            return 4;
        if (op == "*" || op == "/" || op == "%")
            return 5;
        return -1;
    }

    std::optional<std::int64_t> parseBinary(int level)
    {
        if (level > 5)
            return parseUnary();
        std::optional<std::int64_t> left = parseBinary(level + 1);
        for (;;) {
            std::string op;
            if (!error_.empty() || levelOf(peek(), op) != level)
                return left;
            ++position_;
            const std::optional<std::int64_t> right = parseBinary(level + 1);
            if (!error_.empty())
                return std::nullopt;
            if (!left || !right) {
                left = std::nullopt;
                continue;
            }
            const std::int64_t a = *left, b = *right;
            if ((op == "/" || op == "%") && b == 0) {
                error_ = "division by zero";
                return std::nullopt;
            }
            if (op == "|") left = a | b;
            else if (op == "^") left = a ^ b;
            else if (op == "&") left = a & b;
            else if (op == "<<") left = b >= 0 && b < 32 ? (a << b) : 0;
            else if (op == ">>") left = b >= 0 && b < 32 ? (a >> b) : 0;
            else if (op == "+") left = a + b;
            else if (op == "-") left = a - b;
            else if (op == "*") left = a * b;
            else if (op == "/") left = a / b;
            else left = a % b;
        }
    }

    std::optional<std::int64_t> parseUnary()
    {
        struct Nesting {
            int& depth;
            explicit Nesting(int& d) : depth(++d) {}
            ~Nesting() { --depth; }
        } nesting(depth_);
        if (depth_ > maximumDepth) {
            error_ = "syntax";
            return std::nullopt;
        }
        if (takeOp("-")) {
            const auto value = parseUnary();
            return value ? std::optional<std::int64_t>(-*value) : std::nullopt;
        }
        if (takeOp("+"))
            return parseUnary();
        if (takeOp("~")) {
            const auto value = parseUnary();
            return value ? std::optional<std::int64_t>(~*value) : std::nullopt;
        }
        if (takeOp("!")) {
            const auto value = parseUnary();
            return value ? std::optional<std::int64_t>(*value == 0 ? 1 : 0) : std::nullopt;
        }
        return parsePrimary();
    }

    std::optional<std::int64_t> parsePrimary()
    {
        const Token token = peek();
        if (token.kind == Token::number) {
            ++position_;
            return token.value;
        }
        if (token.kind == Token::op && token.text == "(") {
            if (++depth_ > maximumDepth) {
                error_ = "syntax";
                return std::nullopt;
            }
            ++position_;
            const auto value = parseBinary(0);
            if (!takeOp(")") && error_.empty())
                error_ = "syntax";
            --depth_;
            return value;
        }
        if (token.kind == Token::name) {
            ++position_;
            const bool high = equalsIgnoringCase(token.text, "high");
            const bool low = equalsIgnoringCase(token.text, "low");
            if ((high || low) && peek().kind == Token::op && peek().text == "(") {
                const auto value = parsePrimary();
                if (!value)
                    return value;
                return high ? (*value >> 8) & 0xFF : *value & 0xFF;
            }
            const std::optional<std::int64_t> value = lookup_ ? lookup_(token.text) : std::nullopt;
            if (!value && error_.empty())
                error_ = "undefined symbol '" + token.text + "'";
            return value;
        }
        if (error_.empty())
            error_ = "syntax";
        return std::nullopt;
    }
};

} // namespace

Evaluation evaluate(std::string_view text, const NameLookup& lookup)
{
    bool ok = true;
    std::vector<Token> tokens = tokenise(text, ok);
    if (!ok)
        return {std::nullopt, "syntax error in '" + std::string(text) + "'"};
    Evaluation result = Parser(std::move(tokens), lookup).run();
    if (result.error == "syntax")
        result.error = "syntax error in '" + std::string(text) + "'";
    return result;
}

namespace {

// Calls `visit` for every name that is a value (not a function or an
// operator word), with its position.
template <typename Visit> void forEachName(std::string_view text, Visit visit)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '\''))
                ++i;
            continue;
        }
        if ((c == 'H' || c == 'h' || c == 'D' || c == 'd' || c == 'B' || c == 'b') && i + 1 < text.size()
            && text[i + 1] == '\'') {
            const std::size_t end = text.find('\'', i + 2);
            i = end == std::string_view::npos ? text.size() : end + 1;
            continue;
        }
        if (isNameStart(c)) {
            std::size_t end = i;
            while (end < text.size() && isNamePart(text[end]))
                ++end;
            const std::string_view name = text.substr(i, end - i);
            std::size_t next = end;
            while (next < text.size() && text[next] == ' ')
                ++next;
            const bool function = (equalsIgnoringCase(name, "high") || equalsIgnoringCase(name, "low"))
                                  && next < text.size() && text[next] == '(';
            const bool operatorWord = equalsIgnoringCase(name, "shl") || equalsIgnoringCase(name, "shr");
            if (!function && !operatorWord)
                visit(i, name);
            i = end;
            continue;
        }
        ++i;
    }
}

} // namespace

std::vector<std::string> namesIn(std::string_view text)
{
    std::vector<std::string> names;
    forEachName(text, [&](std::size_t, std::string_view name) { names.emplace_back(name); });
    return names;
}

std::string renameNames(std::string_view text, const std::function<std::string(std::string_view)>& rename)
{
    std::string result;
    std::size_t copied = 0;
    forEachName(text, [&](std::size_t at, std::string_view name) {
        result.append(text.substr(copied, at - copied));
        result += rename(name);
        copied = at + name.size();
    });
    result.append(text.substr(copied));
    return result;
}

} // namespace lumo::ctoolchain
