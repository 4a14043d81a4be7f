#include "source/transfert/insert_batch.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "global/database_error.h"
#include "global/fib/fib_database.h"
#include "global/fib/fib_transaction.h"
#include "global/fib/sql_params.h"
#include "global/string_utils.h"

namespace korvel {
namespace {

// Rows per block. The server runs a block's rows a little slower the more a block holds
// (about a tenth slower per row at 128 rows than at 8 to 32, measured embedded), so
// blocks stay at 32 rows unless a round trip costs more than the rows save: across a
// network's latency they grow to 128, a round trip then being worth about 8 us a row.
constexpr size_t kMaxRows = 128;
constexpr size_t kNearRows = 32;
// A batch is sent once it holds a largest block's rows; it holds twice as many, so
// that the records read while it is sent (and their further rows) find room.
constexpr size_t kDueRows = kMaxRows;
constexpr size_t kCapacity = 2 * kMaxRows;
constexpr std::chrono::microseconds kRoundTripPerRow{8};
// The server limits a statement's parameter message, so wide rows take fewer. The text
// of a block may be far longer (10 MB through the client interface used here); its
// budget keeps the preparing of a block short.
constexpr size_t kMessageBudget = 48 * 1024;
constexpr size_t kTextBudget = 256 * 1024;
// Text parameters are declared at least this long, so that short texts do not make a
// block prepared again for each few characters more.
constexpr size_t kShortestText = 8;
// The characters a value not held as a text takes once the server writes it as one (a
// 64-bit integer, money, a double, a timestamp).
constexpr size_t kValueAsText = 32;

size_t DeclaredBytes(const std::string& type) {
  const size_t open = type.find('(');
  if (type.rfind("VARCHAR", 0) == 0 || type.rfind("CHAR", 0) == 0) {
    const size_t chars = std::stoul(type.substr(open + 1));
    return chars * (type.find("UTF8") != std::string::npos ? 4 : 1) + 4;
  }
  return 12;
}

size_t PowerOfTwoAtMost(size_t n) {
  size_t p = 1;
  while (p * 2 <= n) p *= 2;
  return p;
}

size_t PowerOfTwoAtLeast(size_t n) {
  size_t p = 1;
  while (p < n) p *= 2;
  return p;
}

// The characters `value` needs in a text parameter: its UTF-8 bytes are at least its
// characters.
size_t TextLength(const TParamValue& value) {
  if (value.IsNull()) return 0;
  const std::string* text = value.Value().string_if();
  return text ? text->size() : kValueAsText;
}

// The rows a block holds for the time a round trip to the server takes (the shortest of
// a few: the others met other work).
size_t RowsForRoundTrip(fib::TpFIBDatabase* database, fib::TpFIBTransaction* transaction) {
  fib::TpFIBQuery probe(database, transaction);
  if (!transaction->Active()) transaction->StartTransaction();
  probe.SetSQLText("SELECT 1 FROM RDB$DATABASE");
  probe.Prepare();
  auto shortest = std::chrono::steady_clock::duration::max();
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    probe.ExecSingleton();
    probe.Close();
    shortest = std::min(shortest, std::chrono::steady_clock::now() - start);
  }
  const auto rows = static_cast<size_t>(shortest / kRoundTripPerRow);
  return std::clamp(PowerOfTwoAtLeast(rows), kNearRows, kMaxRows);
}

}  // namespace

bool InsertBatch::Start(fib::TpFIBQuery* single, const std::vector<std::string>& generators) {
  Stop();
  const int params = single->ParamCount();
  const int slots = single->SlotCount();
  if (params <= 0) return false;
  // The statement's own text, cut at its markers: each row's copy names its values.
  const fib::ParsedSql parsed = fib::ParseParams(single->SQLText());
  if (parsed.marks.size() != static_cast<size_t>(slots)) return false;
  std::vector<std::string> pieces;
  std::vector<int> marks;
  size_t from = 0;
  for (int i = 0; i < slots; ++i) {
    const int param = single->ParamSlot(i);
    if (param < 0 || param >= params || parsed.slots[static_cast<size_t>(i)] != param) return false;
    pieces.push_back(parsed.sql.substr(from, parsed.marks[static_cast<size_t>(i)] - from));
    marks.push_back(param);
    from = parsed.marks[static_cast<size_t>(i)] + 1;
  }
  pieces.push_back(parsed.sql.substr(from));
  // Each parameter declared once, with the type of the first marker that takes it.
  std::vector<std::string> types(static_cast<size_t>(params));
  for (int i = 0; i < slots; ++i) {
    std::string& type = types[static_cast<size_t>(marks[static_cast<size_t>(i)])];
    if (!type.empty()) continue;
    type = single->ParamTypeDeclaration(i);
    if (type.empty()) return false;
  }
  size_t generator_text = 0;
  for (const std::string& g : generators) generator_text += 2 * g.size() + 40;
  // A row's text: the statement without its markers, about 16 characters a marker
  // (its name in the body, its declaration), the handler, the test of the rows given
  // and the generators' reads.
  size_t statement_text = 0;
  for (const std::string& piece : pieces) statement_text += piece.size();
  rowText_ = statement_text + 14 * static_cast<size_t>(slots) + 80 + generator_text;
  if (kTextBudget / rowText_ < 2) return false;
  single_ = single;
  replay_ = std::make_unique<fib::TpFIBQuery>(single->Database(), single->Transaction());
  replay_->SetSQLText(single->SQLText());
  generators_ = generators;
  if (!generators_.empty()) {
    std::string sql = "SELECT ";
    for (size_t g = 0; g < generators_.size(); ++g) sql += (g ? ", GEN_ID(" : "GEN_ID(") + generators_[g] + ", 0)";
    generatorQuery_ = std::make_unique<fib::TpFIBQuery>(single->Database(), single->Transaction());
    generatorQuery_->SetSQLText(sql + " FROM RDB$DATABASE");
    try {
      GeneratorValues();
    } catch (const EDatabaseError&) {
      Stop();
      return false;
    }
  }
  pieces_ = std::move(pieces);
  marks_ = std::move(marks);
  width_ = static_cast<size_t>(params);
  // A VARCHAR is declared in a block as long as the longest text it has held yet, not
  // its column's width (see Fit); other types as the statement declares them.
  columnTypes_ = std::move(types);
  types_ = columnTypes_;
  columnChars_.assign(width_, 0);
  declaredChars_.assign(width_, 0);
  for (size_t i = 0; i < width_; ++i) {
    if (columnTypes_[i].rfind("VARCHAR(", 0) == 0) columnChars_[i] = std::stoul(columnTypes_[i].substr(8));
  }
  try {
    serverRows_ = RowsForRoundTrip(single->Database(), single->Transaction());
  } catch (const EDatabaseError&) {
    Stop();
    return false;
  }
  maxRows_ = 0;
  capacity_ = kCapacity;
  values_.assign(capacity_ * width_, TParamValue());
  tags_.assign(capacity_, 0);
  waitingValues_.assign(capacity_ * width_, TParamValue());
  waitingTags_.assign(capacity_, 0);
  rows_ = 0;
  waiting_ = 0;
  return true;
}

void InsertBatch::Stop() {
  single_ = nullptr;
  replay_.reset();
  generatorQuery_.reset();
  generators_.clear();
  rows_ = 0;
  waiting_ = 0;
  blocks_.clear();
}

bool InsertBatch::Due() const { return waiting_ >= kDueRows; }

bool InsertBatch::Add(int64_t tag) {
  TParamValue* row = &waitingValues_[waiting_ * width_];
  for (size_t i = 0; i < width_; ++i) row[i].Assign(single_->Params(static_cast<int>(i)));
  waitingTags_[waiting_++] = tag;
  return waiting_ >= capacity_;
}

void InsertBatch::Take() {
  if (rows_ != 0) throw ERoutineFault("Envoi par lots: des lignes prises ne sont pas envoyees");
  values_.swap(waitingValues_);
  tags_.swap(waitingTags_);
  rows_ = waiting_;
  waiting_ = 0;
}

void InsertBatch::Send(const RefusedRow& refused, const UnsentRow& unsent) {
  if (rows_ == 0) return;
  next_ = 0;
  in_refused_ = false;
  const auto drop_unsent = [&] {
    const size_t first = next_, end = rows_;
    rows_ = 0;  // never sent twice
    for (size_t r = first; r < end; ++r) unsent(tags_[r]);
    return end - first;
  };
  try {
    Fit();
    SendRange(0, rows_, refused);
  } catch (const EDatabaseError& e) {
    if (in_refused_) {
      drop_unsent();
      throw;
    }
    const size_t dropped = drop_unsent();
    throw ERoutineFault("Envoi par lots interrompu, " + std::to_string(dropped) +
                        " enregistrements non envoyes: " + e.what());
  } catch (...) {
    drop_unsent();
    throw;
  }
  rows_ = 0;
}

void InsertBatch::Drop(const std::function<bool(int64_t tag)>& drop) {
  size_t kept = 0;
  for (size_t r = 0; r < rows_; ++r) {
    if (drop(tags_[r])) continue;
    if (kept != r) {
      for (size_t i = 0; i < width_; ++i) values_[kept * width_ + i].Assign(values_[r * width_ + i]);
      tags_[kept] = tags_[r];
    }
    ++kept;
  }
  rows_ = kept;
}

// The server sizes a block's parameter message by its declarations, so a VARCHAR
// declared at its column's width (often far longer than its texts) would leave room for
// few rows. Each is declared at the longest text the batch has held, rounded up to a
// power of two and never beyond its column. A declaration only grows: blocks are
// prepared again only when a longer text than any before comes. A text too long for its
// column keeps the column's width; its block is then refused before any row runs and
// each row goes alone, as with any value a block cannot take.
void InsertBatch::Fit() {
  bool grown = false;
  for (size_t i = 0; i < width_; ++i) {
    const size_t column = columnChars_[i];
    if (column == 0 || declaredChars_[i] == column) continue;
    size_t longest = kShortestText;
    for (size_t r = 0; r < rows_; ++r) longest = std::max(longest, TextLength(values_[r * width_ + i]));
    const size_t declared = std::min(column, PowerOfTwoAtLeast(longest));
    if (declared <= declaredChars_[i]) continue;
    declaredChars_[i] = declared;
    const std::string& type = columnTypes_[i];
    types_[i] = "VARCHAR(" + std::to_string(declared) + type.substr(type.find(')'));
    grown = true;
  }
  if (!grown && maxRows_ != 0) return;
  blocks_.clear();
  size_t row_bytes = 0;
  for (const std::string& type : types_) row_bytes += DeclaredBytes(type);
  maxRows_ = PowerOfTwoAtMost(std::min(
      {serverRows_, std::max<size_t>(1, kMessageBudget / row_bytes), std::max<size_t>(1, kTextBudget / rowText_)}));
}

void InsertBatch::SendRange(size_t first, size_t end, const RefusedRow& refused) {
  while (first < end) {
    next_ = first;
    const size_t count = std::min(end - first, maxRows_);
    if (count == 1) {
      SendAlone(first, refused);
      ++first;
    } else {
      first = Send(first, count, refused);
    }
  }
  next_ = end;
}

// Each row's insert is a block of its own with a handler: the first row the server
// refuses is undone alone and ends the block, which returns its position (-1 when
// every row went in). The rows before it are in, in order; that row is sent again on
// its own for its error, and the rows after it follow in new blocks, as they would one
// by one. The block yields exactly one row, which comes back with the execution: one
// round trip per block (a cursor would cost a fetch more). Its first parameter says how
// many of its rows are given: a batch's last rows go in the same block, whatever their
// number, in one round trip (blocks of each smaller size would cost one each).
fib::TpFIBQuery& InsertBatch::BlockOf(size_t rows) {
  std::unique_ptr<fib::TpFIBQuery>& block = blocks_[rows];
  if (!block) {
    std::string sql = "EXECUTE BLOCK (N INTEGER = ?, ";
    std::string body;
    // Before each row, the generators' values: a refused row reports those it started
    // from, which are set back before it is sent again on its own.
    std::string read_generators;
    std::string returns = "F INTEGER";
    for (size_t g = 0; g < generators_.size(); ++g) {
      read_generators += "G" + std::to_string(g) + " = GEN_ID(" + generators_[g] + ", 0); ";
      returns += ", G" + std::to_string(g) + " BIGINT";
    }
    for (size_t r = 0; r < rows; ++r) {
      const std::string row = "P" + std::to_string(r) + "_";
      for (size_t i = 0; i < width_; ++i) {
        sql += row + std::to_string(i) + " " + types_[i] + " = ?" + (r + 1 == rows && i + 1 == width_ ? "" : ", ");
      }
      if (r > 1) body += "IF (N = " + std::to_string(r) + ") THEN BEGIN SUSPEND; EXIT; END\n";
      body += read_generators + "BEGIN " + pieces_[0];
      for (size_t m = 0; m < marks_.size(); ++m) body += ":" + row + std::to_string(marks_[m]) + pieces_[m + 1];
      body += "; WHEN ANY DO BEGIN F = " + std::to_string(r) + "; SUSPEND; EXIT; END END\n";
    }
    sql += ") RETURNS (" + returns + ") AS BEGIN\nF = -1;\n" + body + "SUSPEND;\nEND";
    block = std::make_unique<fib::TpFIBQuery>(single_->Database(), single_->Transaction());
    block->SetNamedParams(false);
    block->SetSQLText(sql);
  }
  return *block;
}

size_t InsertBatch::Send(size_t first, size_t count, const RefusedRow& refused) {
  const size_t size = maxRows_;
  fib::TpFIBQuery& block = BlockOf(size);
  try {
    block.Prepare();
  } catch (const EDatabaseError& e) {
    if (e.NotAboutARow()) throw;
    // A block this large is beyond what the server takes: halve it from now on.
    blocks_.erase(size);
    serverRows_ = size / 2;
    maxRows_ = std::min(maxRows_, serverRows_);
    return first;
  }
  int64_t failed = -1;
  std::vector<int64_t> started;  // the generators' values when the failed row started
  try {
    block.Params(0).SetValue(Variant(static_cast<int64_t>(count)));
    for (size_t r = 0; r < size; ++r) {
      for (size_t i = 0; i < width_; ++i) {
        TParamValue& param = block.Params(static_cast<int>(1 + r * width_ + i));
        if (r < count) {
          param.Assign(values_[(first + r) * width_ + i]);
        } else {
          param.Clear();  // not run: sent as NULL
        }
      }
    }
    block.ExecSingleton();
    failed = block.Fields(0).AsInteger();
    if (failed >= 0) {
      for (size_t g = 0; g < generators_.size(); ++g)
        started.push_back(block.Fields(static_cast<int>(g + 1)).AsInteger());
    }
    block.Close();
  } catch (const EDatabaseError& e) {
    if (e.NotAboutARow()) throw;  // the flush ends: no row would fare better alone
    // Refused before any row ran (a value its parameter cannot take): nothing is in,
    // each row goes on its own.
    block.Close();
    for (size_t r = first; r < first + count; ++r) {
      next_ = r;
      SendAlone(r, refused);
    }
    return first + count;
  }
  if (failed < 0) {
    ++blocksSent_;
    return first + count;
  }
  const size_t row = first + static_cast<size_t>(failed);
  next_ = row;
  SetGenerators(started);
  SendAlone(row, refused);
  return row + 1;
}

std::vector<int64_t> InsertBatch::GeneratorValues() {
  std::vector<int64_t> values;
  if (generators_.empty()) return values;
  fib::TpFIBQuery& query = *generatorQuery_;
  query.ExecQuery();
  for (size_t g = 0; g < generators_.size(); ++g) values.push_back(query.Fields(static_cast<int>(g)).AsInteger());
  query.Close();
  return values;
}

void InsertBatch::SendAlone(size_t row, const RefusedRow& refused) {
  ++rowsSentAlone_;
  try {
    for (size_t i = 0; i < width_; ++i) replay_->Params(static_cast<int>(i)).Assign(values_[row * width_ + i]);
    replay_->ExecQuery();
  } catch (const EDatabaseError& e) {
    replay_->ClearParams();
    if (e.NotAboutARow()) throw;
    next_ = row + 1;
    in_refused_ = true;
    refused(tags_[row], e);
    in_refused_ = false;
    return;
  }
  replay_->ClearParams();
  next_ = row + 1;
}

// The generators' increments made by a row that the block undid stay (generators live
// outside transactions): they are taken back, so the row starts again where it did.
void InsertBatch::SetGenerators(const std::vector<int64_t>& values) {
  if (values.empty()) return;
  const std::vector<int64_t> now = GeneratorValues();
  for (size_t g = 0; g < generators_.size(); ++g) {
    if (now[g] == values[g]) continue;
    fib::TpFIBQuery back(single_->Database(), single_->Transaction());
    back.SetSQLText("SELECT GEN_ID(" + generators_[g] + ", " + std::to_string(values[g] - now[g]) +
                    ") FROM RDB$DATABASE");
    back.ExecQuery();
    back.Close();
  }
}

std::optional<std::vector<std::string>> TriggerGenerators(fib::TpFIBDatabase& database,
                                                          fib::TpFIBTransaction* transaction, const std::string& table,
                                                          bool update, std::vector<std::string>* reached) {
  // Object types of RDB$DEPENDENCIES.
  constexpr int64_t kRelation = 0, kTrigger = 2, kProcedure = 5, kGenerator = 14, kFunction = 15;
  constexpr int64_t kPackageHeader = 18, kPackageBody = 19;
  fib::TpFIBQuery query(&database, transaction);
  if (!query.Transaction()->Active()) query.Transaction()->StartTransaction();
  query.SetSQLText(
      "SELECT COUNT(*) FROM RDB$RELATION_FIELDS f WHERE f.RDB$RELATION_NAME = :T AND f.RDB$IDENTITY_TYPE IS NOT NULL");
  query.ExecWithParams({Variant(table)});
  const bool identity = query.Fields(0).AsInteger() > 0;
  query.Close();
  if (identity) return std::nullopt;

  std::vector<std::pair<std::string, int64_t>> pending, seen;
  auto push = [&](const std::string& name, int64_t type) {
    const std::pair<std::string, int64_t> object{Trim(name), type};
    if (std::find(seen.begin(), seen.end(), object) != seen.end()) return;
    seen.push_back(object);
    pending.push_back(object);
  };
  // Its active triggers (for the table itself, those of the write's kind; a trigger of
  // several kinds counts for each) and whether any of them runs dynamic SQL.
  bool dynamic = false;
  auto triggers_of = [&](const std::string& relation, bool own) {
    query.SetSQLText(std::string("SELECT t.RDB$TRIGGER_NAME, t.RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS t WHERE "
                                 "t.RDB$RELATION_NAME = :T AND COALESCE(t.RDB$TRIGGER_INACTIVE, 0) = 0") +
                     (!own     ? ""
                      : update ? " AND (t.RDB$TRIGGER_TYPE IN (3, 4) OR t.RDB$TRIGGER_TYPE > 6)"
                               : " AND (t.RDB$TRIGGER_TYPE IN (1, 2) OR t.RDB$TRIGGER_TYPE > 6)"));
    query.ExecWithParams({Variant(relation)});
    for (; !query.Eof(); query.Next()) {
      push(query.Fields(0).AsString(), kTrigger);
      if (!query.Fields(1).IsNull() &&
          UpperCase(query.Fields(1).AsString()).find("EXECUTE STATEMENT") != std::string::npos) {
        dynamic = true;
      }
    }
    query.Close();
  };
  triggers_of(table, true);

  std::vector<std::string> generators;
  std::vector<std::string> relations = {table};
  fib::TpFIBQuery sources(&database, transaction);
  while (!pending.empty() && !dynamic) {
    const auto [name, type] = pending.back();
    pending.pop_back();
    if (type == kProcedure || type == kFunction) {
      sources.SetSQLText(type == kProcedure
                             ? "SELECT RDB$PROCEDURE_SOURCE FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = :N"
                             : "SELECT RDB$FUNCTION_SOURCE FROM RDB$FUNCTIONS WHERE RDB$FUNCTION_NAME = :N");
      sources.ExecWithParams({Variant(name)});
      for (; !sources.Eof(); sources.Next()) {
        if (!sources.Fields(0).IsNull() &&
            UpperCase(sources.Fields(0).AsString()).find("EXECUTE STATEMENT") != std::string::npos) {
          dynamic = true;
        }
      }
      sources.Close();
    }
    query.SetSQLText(
        "SELECT d.RDB$DEPENDED_ON_NAME, d.RDB$DEPENDED_ON_TYPE FROM RDB$DEPENDENCIES d WHERE d.RDB$DEPENDENT_NAME = :N "
        "AND d.RDB$DEPENDENT_TYPE = :T");
    query.ExecWithParams({Variant(name), Variant(type)});
    std::vector<std::pair<std::string, int64_t>> found;
    for (; !query.Eof(); query.Next())
      found.emplace_back(Trim(query.Fields(0).AsString()), query.Fields(1).AsInteger());
    query.Close();
    for (const auto& [on, on_type] : found) {
      if (on_type == kGenerator) {
        if (std::find(generators.begin(), generators.end(), on) == generators.end()) generators.push_back(on);
      } else if (on_type == kProcedure || on_type == kFunction) {
        push(on, on_type);
      } else if (on_type == kPackageHeader || on_type == kPackageBody) {
        return std::nullopt;
      } else if (on_type == kRelation && std::find(relations.begin(), relations.end(), on) == relations.end()) {
        relations.push_back(on);
        triggers_of(on, false);
      }
    }
  }
  if (dynamic) return std::nullopt;
  if (reached) *reached = relations;
  // Quoted as the server stores them, so that any name reads back.
  for (std::string& name : generators) {
    std::string quoted = "\"";
    for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    name = quoted + "\"";
  }
  return generators;
}

}  // namespace korvel
