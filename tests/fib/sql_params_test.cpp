/*
 * Checks that ParseParams turns named parameters into positional markers only outside string
 * literals, quoted names and comments, and records each marker's name slot and its offset.
 */
#include <gtest/gtest.h>

#include "global/fib/sql_params.h"

namespace korvel::fib {
namespace {

TEST(ParseParams, NamesBecomePositionalOutsideQuotesAndComments) {
  struct Case {
    const char* sql;
    const char* expected;
    std::vector<std::string> names;
    std::vector<int> slots;
  };
  // In the second case ":b" takes slot 0 of "B", so names match in any letter case and keep their
  // first spelling. Each bare "?" gets an unnamed slot of its own.
  const Case cases[] = {
      {"INSERT INTO T VALUES(:param1, :param2)", "INSERT INTO T VALUES(?, ?)", {"param1", "param2"}, {0, 1}},
      {"WHERE a = :B AND b = :a AND c = :b", "WHERE a = ? AND b = ? AND c = ?", {"B", "a"}, {0, 1, 0}},
      {"SELECT ':x', \":y\" FROM T WHERE z = :z", "SELECT ':x', \":y\" FROM T WHERE z = ?", {"z"}, {0}},
      {"SELECT 'it''s :no' FROM T -- :c\nWHERE a = ? /* :d */",
       "SELECT 'it''s :no' FROM T -- :c\nWHERE a = ? /* :d */",
       {""},
       {0}},
      {"SELECT x FROM T WHERE a = ? AND b = ?", "SELECT x FROM T WHERE a = ? AND b = ?", {"", ""}, {0, 1}},
      {"SELECT '10:30' FROM T", "SELECT '10:30' FROM T", {}, {}},
  };
  for (const Case& c : cases) {
    const ParsedSql parsed = ParseParams(c.sql);
    EXPECT_EQ(parsed.sql, c.expected) << c.sql;
    EXPECT_EQ(parsed.names, c.names) << c.sql;
    EXPECT_EQ(parsed.slots, c.slots) << c.sql;
    // Each marker is found where it stands, so that a statement can be rewritten
    // around its markers (batches).
    ASSERT_EQ(parsed.marks.size(), parsed.slots.size()) << c.sql;
    // Marks are offsets into the rewritten text, not the input.
    for (const size_t mark : parsed.marks) EXPECT_EQ(parsed.sql[mark], '?') << c.sql;
  }
}

}  // namespace
}  // namespace korvel::fib
