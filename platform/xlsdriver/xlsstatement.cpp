/*
 * Parses one SQL statement from the driver's small dialect into an XlsStatement. A Lexer splits
 * the text into tokens on demand, and a recursive-descent Parser pulls them one at a time through
 * Advance, always keeping one token of lookahead in token_. Each statement form checks its own
 * keywords, fills the statement's kind, table, columns and values, and leaves token_ on the first
 * token after the statement. ParseStatement is the only entry point: it resets the outputs and
 * runs a fresh Parser, so no state survives between calls.
 */
#include "platform/xlsdriver/xlsstatement.h"

#include <cctype>

namespace xlsdriver {

namespace {

// For quoted tokens, text holds the content without its quotes. An End token has empty text.
struct Token {
    enum class Type { Word, Name, Text, Number, Symbol, End };
    Type type = Type::End;
    std::string text;
};

// Holds a reference to the SQL text, so that text must outlive the lexer.
class Lexer {
public:
    explicit Lexer(const std::string& sql) : sql_(sql) {}

    // Returns false only for an unclosed quote, and sets error then. At the end of input it
    // returns true with an End token, and it does so again on every later call.
    bool Next(Token& token, std::string& error)
    {
        while (pos_ < sql_.size() && std::isspace(static_cast<unsigned char>(sql_[pos_])))
            ++pos_;
        token = Token{};
        if (pos_ >= sql_.size())
            return true;
        const char c = sql_[pos_];
        if (c == '\'')
            return Quoted('\'', '\'', Token::Type::Text, token, error);
        if (c == '[')
            return Quoted('[', ']', Token::Type::Name, token, error);
        if (c == '"')
            return Quoted('"', '"', Token::Type::Name, token, error);
        if (c == '`')
            return Quoted('`', '`', Token::Type::Name, token, error);
        // A sign or a dot also starts a number, and a sign may follow e or E inside one. So
        // "-1.5E+3" is a single token, while "3-4" gives "3" and then "-4". Letters are swallowed
        // as well, so "12abc" becomes one Number token.
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
            std::size_t end = pos_ + 1;
            while (end < sql_.size()
                   && (std::isalnum(static_cast<unsigned char>(sql_[end])) || sql_[end] == '.'
                       || ((sql_[end] == '-' || sql_[end] == '+') && (sql_[end - 1] == 'e' || sql_[end - 1] == 'E'))))
                ++end;
            token.type = Token::Type::Number;
            token.text = sql_.substr(pos_, end - pos_);
            pos_ = end;
            return true;
        }
        // Bytes of 0x80 and above count as letters, so a name written in UTF-8 stays a single
        // Word.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80) {
            std::size_t end = pos_;
            while (end < sql_.size()
                   && (std::isalnum(static_cast<unsigned char>(sql_[end])) || sql_[end] == '_' || sql_[end] == '$'
                       || static_cast<unsigned char>(sql_[end]) >= 0x80))
                ++end;
            token.type = Token::Type::Word;
            token.text = sql_.substr(pos_, end - pos_);
            pos_ = end;
            return true;
        }
        // Any other character becomes a one-character Symbol, such as '(', ',', '*' or ';'.
        token.type = Token::Type::Symbol;
        token.text = std::string(1, c);
        ++pos_;
        return true;
    }

private:
    //! Text between open and close; a doubled close stands for itself.
    bool Quoted(char open, char close, Token::Type type, Token& token, std::string& error)
    {
        // A doubled closing character stands for one copy of itself. So 'it''s' gives it's, and
        // [a]]b] gives a]b.
        std::string text;
        std::size_t i = pos_ + 1;
        for (;;) {
            if (i >= sql_.size()) {
                error = std::string("Missing closing ") + close + " in the statement.";
                return false;
            }
            if (sql_[i] == close) {
                if (i + 1 < sql_.size() && sql_[i + 1] == close && open != '[') {
                    text += close;
                    i += 2;
                    continue;
                }
                if (open == '[' && i + 1 < sql_.size() && sql_[i + 1] == ']') {
                    text += ']';
                    i += 2;
                    continue;
                }
                break;
            }
            text += sql_[i++];
        }
        // Moves past the closing character.
        pos_ = i + 1;
        token.type = type;
        token.text = std::move(text);
        return true;
    }

    const std::string& sql_;
    std::size_t pos_ = 0;
};

// The word must be given in upper case. The match ignores the token's case but needs the same
// length, so "select" matches SELECT and "SELECTX" does not.
bool IsWord(const Token& token, const char* word)
{
    if (token.type != Token::Type::Word)
        return false;
    const std::string& t = token.text;
    std::size_t i = 0;
    for (; word[i]; ++i)
        if (i >= t.size() || std::toupper(static_cast<unsigned char>(t[i])) != word[i])
            return false;
    return i == t.size();
}

bool IsSymbol(const Token& token, char c) { return token.type == Token::Type::Symbol && token.text[0] == c; }

class Parser {
public:
    explicit Parser(const std::string& sql) : lexer_(sql) {}

    // Reads the first token, then dispatches on the leading keyword. After the statement, one ';'
    // may follow, and then nothing but the end of input.
    bool Parse(XlsStatement& st, std::string& error)
    {
        if (!Advance(error))
            return false;
        bool ok = false;
        if (IsWord(token_, "CREATE"))
            ok = Create(st, error);
        else if (IsWord(token_, "ALTER"))
            ok = Alter(st, error);
        else if (IsWord(token_, "INSERT"))
            ok = Insert(st, error);
        else if (IsWord(token_, "SELECT"))
            ok = Select(st, error);
        else
            return Fail("Invalid SQL statement; expected CREATE, ALTER, INSERT or SELECT.", error);
        if (!ok)
            return false;
        if (IsSymbol(token_, ';') && !Advance(error))
            return false;
        if (token_.type != Token::Type::End)
            return Fail("Characters found after end of SQL statement.", error);
        return true;
    }

private:
    bool Advance(std::string& error) { return lexer_.Next(token_, error); }

    // Keeps a message that is already set, so the lexer's error from a failed Advance is not
    // replaced by a later, vaguer one.
    bool Fail(const std::string& message, std::string& error)
    {
        if (error.empty())
            error = message;
        return false;
    }

    // On a match, moves to the next token, so the caller sees what follows the keyword.
    bool Expect(const char* word, std::string& error)
    {
        if (!IsWord(token_, word))
            return Fail(std::string("Syntax error: expected ") + word + ".", error);
        return Advance(error);
    }

    bool ExpectSymbol(char c, std::string& error)
    {
        if (!IsSymbol(token_, c))
            return Fail(std::string("Syntax error: expected '") + c + "'.", error);
        return Advance(error);
    }

    // Takes a bare Word or a quoted Name. A quoted empty name such as [] or "" is rejected.
    bool Name(std::string& name, std::string& error)
    {
        if (token_.type != Token::Type::Word && token_.type != Token::Type::Name)
            return Fail("Syntax error: expected a name.", error);
        if (token_.text.empty())
            return Fail("Syntax error: empty name.", error);
        name = token_.text;
        return Advance(error);
    }

    //! A column type: a word, optionally with a size in parentheses. Every
    //! column holds text whatever its type.
    bool Type(std::string& error)
    {
        if (token_.type != Token::Type::Word)
            return Fail("Syntax error in field definition.", error);
        if (!Advance(error))
            return false;
        // Accepts sizes such as VARCHAR(255) or DECIMAL(10,2). The numbers are checked for their
        // token type and then discarded.
        if (IsSymbol(token_, '(')) {
            do {
                if (!Advance(error))
                    return false;
                if (token_.type != Token::Type::Number)
                    return Fail("Syntax error in field definition.", error);
                if (!Advance(error))
                    return false;
            } while (IsSymbol(token_, ','));
            if (!ExpectSymbol(')', error))
                return false;
        }
        return true;
    }

    // Needs at least one column. For example, CREATE TABLE t (a TEXT, b NUMBER) yields table t and
    // columns {a, b}. Column types are parsed but not stored.
    bool Create(XlsStatement& st, std::string& error)
    {
        st.kind = XlsStatement::Kind::CreateTable;
        if (!Advance(error) || !Expect("TABLE", error) || !Name(st.table, error) || !ExpectSymbol('(', error))
            return false;
        for (;;) {
            std::string column;
            if (!Name(column, error) || !Type(error))
                return false;
            st.columns.push_back(column);
            if (IsSymbol(token_, ',')) {
                if (!Advance(error))
                    return false;
                continue;
            }
            return ExpectSymbol(')', error);
        }
    }

    bool Alter(XlsStatement& st, std::string& error)
    {
        st.kind = XlsStatement::Kind::AlterTableAdd;
        if (!Advance(error) || !Expect("TABLE", error) || !Name(st.table, error) || !Expect("ADD", error))
            return false;
        // The keyword COLUMN is optional, so ADD x TEXT and ADD COLUMN x TEXT parse alike.
        if (IsWord(token_, "COLUMN") && !Advance(error))
            return false;
        std::string column;
        if (!Name(column, error) || !Type(error))
            return false;
        st.columns.push_back(column);
        return true;
    }

    bool Insert(XlsStatement& st, std::string& error)
    {
        st.kind = XlsStatement::Kind::Insert;
        if (!Advance(error) || !Expect("INTO", error) || !Name(st.table, error))
            return false;
        // The column list is optional. Without it, st.columns stays empty.
        if (IsSymbol(token_, '(')) {
            do {
                std::string column;
                if (!Advance(error) || !Name(column, error))
                    return false;
                st.columns.push_back(column);
            } while (IsSymbol(token_, ','));
            if (!ExpectSymbol(')', error))
                return false;
        }
        if (!Expect("VALUES", error) || !ExpectSymbol('(', error))
            return false;
        for (;;) {
            // Each value is stored as its token text, so a number keeps its spelling, such as
            // "1.50". NULL becomes nullopt, which stays distinct from the empty text ''.
            if (token_.type == Token::Type::Text || token_.type == Token::Type::Number)
                st.values.emplace_back(token_.text);
            else if (IsWord(token_, "NULL"))
                st.values.emplace_back(std::nullopt);
            else
                return Fail("Syntax error in INSERT INTO statement: expected a value.", error);
            if (!Advance(error))
                return false;
            if (IsSymbol(token_, ',')) {
                if (!Advance(error))
                    return false;
                continue;
            }
            return ExpectSymbol(')', error);
        }
    }

    // Only SELECT * FROM name is accepted. Any column list, or a WHERE clause after the table
    // name, fails in Parse as trailing characters.
    bool Select(XlsStatement& st, std::string& error)
    {
        st.kind = XlsStatement::Kind::Select;
        if (!Advance(error) || !ExpectSymbol('*', error) || !Expect("FROM", error) || !Name(st.table, error))
            return false;
        return true;
    }

    Lexer lexer_;
    Token token_;
};

} // namespace

// Clears both outputs before parsing. On failure, statement may already be partly filled, for
// example with its kind and table, and error holds the first message raised.
bool ParseStatement(const std::string& sql, XlsStatement& statement, std::string& error)
{
    statement = XlsStatement{};
    error.clear();
    Parser parser(sql);
    return parser.Parse(statement, error);
}

} // namespace xlsdriver
