#pragma once

// The statements the spreadsheet driver understands, parsed from SQL text:
//   CREATE TABLE t (c type, ...)
//   ALTER TABLE t ADD [COLUMN] c type
//   INSERT INTO t [(c, ...)] VALUES (v, ...)
//   SELECT * FROM t
// Names may be plain or quoted as [name], "name" or `name`; a table named
// "Sheet$" means the worksheet Sheet. Values are 'text' (apostrophes doubled),
// numbers or NULL.

#include <optional>
#include <string>
#include <vector>

namespace xlsdriver {

struct XlsStatement {
    enum class Kind { CreateTable, AlterTableAdd, Insert, Select };
    Kind kind = Kind::Select;
    std::string table;
    //! CREATE: the new columns; ALTER: the one added; INSERT: the column list (may be empty).
    std::vector<std::string> columns;
    //! INSERT: the values; NULL is none.
    std::vector<std::optional<std::string>> values;
};

//! Parses one statement (a trailing ";" is allowed). Returns false with a
//! message for anything else.
bool ParseStatement(const std::string& sql, XlsStatement& statement, std::string& error);

} // namespace xlsdriver
