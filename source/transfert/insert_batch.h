// One-row statements sent to the server many rows at a time. Firebird 3 has no batch
// interface: the rows of a batch go as the parameters of one EXECUTE BLOCK holding the
// statement once per row, so a batch costs one round trip instead of one per row
// (inserts above all, also the updates and inserts of steps that walk rows of the
// target). Each row's statement has its own handler: the first row the server refuses
// is undone alone and ends the block; it is sent again on its own, for the error the
// server gives it, and the rows after it follow in new blocks. Rows go in, and are
// refused, in their order, as one by one. Before that row is sent again, the
// generators its triggers use are set back to the values they had when it started in
// the block, so it meets exactly what it would one by one (a key a trigger makes from
// a generator included), and identifiers stay as they would be one by one (the
// migration is the target's only writer).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "global/database_error.h"
#include "global/fib/fib_query.h"
#include "global/variant.h"

namespace korvel {

// The generators a write into `table` may take values from: those its triggers for that
// kind of write (`update`: UPDATE, else INSERT) use, directly or through the procedures
// and functions they call and the triggers of the tables they write, as the server
// records them (RDB$DEPENDENCIES). Nothing (not batched) when that cannot be known for
// sure: an identity column (its values could not be given back), a package, or dynamic
// SQL, which the server does not record. `reached`, when given, gets `table` and every
// table those triggers and routines name: all such a write may change.
std::optional<std::vector<std::string>> TriggerGenerators(fib::TpFIBDatabase& database,
                                                          fib::TpFIBTransaction* transaction, const std::string& table,
                                                          bool update, std::vector<std::string>* reached = nullptr);

class InsertBatch {
 public:
  // A refused row: its tag (given to Add) and the server's error.
  using RefusedRow = std::function<void(int64_t tag, const EDatabaseError& error)>;
  // A row a failed flush could not send (neither in nor refused).
  using UnsentRow = std::function<void(int64_t tag)>;

  // `single` is the prepared one-row statement (a parameter may stand in it more than
  // once); `generators` those its table's triggers take values from (TriggerGenerators).
  // False (and nothing batched) when a parameter's type cannot be declared in a block or
  // the generators cannot be read: what a flush needs is known before the first row.
  bool Start(fib::TpFIBQuery* single, const std::vector<std::string>& generators);
  void Stop();
  bool Active() const { return single_ != nullptr; }
  // Rows added and not taken to be sent yet.
  size_t Pending() const { return waiting_; }
  // Enough rows wait for a flush of full blocks: the caller may send them ahead.
  bool Due() const;
  // Blocks the server ran whole.
  int64_t BlocksSent() const { return blocksSent_; }
  // Rows sent on their own: refused in a block, in a block refused whole, or left single.
  int64_t RowsSentAlone() const { return rowsSentAlone_; }

  // Keeps the one-row statement's current parameters as the next row. True when the
  // batch is full: the caller sends it.
  bool Add(int64_t tag);
  // Sends every pending row: Take, then Send.
  void Flush(const RefusedRow& refused, const UnsentRow& unsent) {
    Take();
    Send(refused, unsent);
  }
  // The rows added so far become the rows Send sends; rows added from now on wait for
  // the next Take. Send may then run on another thread while rows are added: the two
  // share nothing but the prepared statements, which only Send uses.
  void Take();
  // Sends the rows taken. Each ends in the target, or handed to `refused`. When
  // `refused` raises, or the server fails for a reason that is no row's (a lost
  // connection), the rows not sent yet go to `unsent` and are dropped; a server failure
  // then raises ERoutineFault (the table cannot go on), `refused`'s own error goes on.
  void Send(const RefusedRow& refused, const UnsentRow& unsent);
  // Takes the taken rows `drop` names out of them, unsent; the others keep their order.
  void Drop(const std::function<bool(int64_t tag)>& drop);
  // Forgets the rows taken, unsent.
  void Discard() { rows_ = 0; }
  // Forgets the rows waiting to be taken.
  void DiscardWaiting() { waiting_ = 0; }

 private:
  // Declares each text parameter as long as the pending rows need; sets the rows a block takes.
  void Fit();
  fib::TpFIBQuery& BlockOf(size_t rows);
  void SendRange(size_t first, size_t end, const RefusedRow& refused);
  // Sends rows [first, first + count) in one block; returns the first row not handled.
  size_t Send(size_t first, size_t count, const RefusedRow& refused);
  // Sends one row through the one-row statement.
  void SendAlone(size_t row, const RefusedRow& refused);
  // Sets the generators back to `values` (as read before a row ran in a block).
  void SetGenerators(const std::vector<int64_t>& values);
  std::vector<int64_t> GeneratorValues();

  fib::TpFIBQuery* single_ = nullptr;
  // Rows sent one by one go through a statement of their own: the one-row statement
  // may be half-filled with the next record when a log line sends the batch.
  std::unique_ptr<fib::TpFIBQuery> replay_;
  std::vector<std::string> generators_;
  std::unique_ptr<fib::TpFIBQuery> generatorQuery_;
  // The statement's text around its markers, and the parameter each marker takes.
  std::vector<std::string> pieces_;
  std::vector<int> marks_;
  std::vector<std::string> columnTypes_;  // each parameter's type as the statement declares it
  std::vector<std::string> types_;        // as a block declares it
  std::vector<size_t> columnChars_;       // a VARCHAR's width, else 0
  std::vector<size_t> declaredChars_;     // a VARCHAR's width in a block
  size_t width_ = 0;                      // parameters per row
  size_t rowText_ = 0;                    // a row's share of a block's text
  size_t serverRows_ = 0;                 // most rows a block holds: for the round trip, or as the server took
  size_t maxRows_ = 0;                    // rows per block, a power of two (0: not fitted yet)
  // Rows held before the batch is full: wide rows go in several blocks of one flush,
  // so that a record's further rows, sent after them, wait for as many records.
  size_t capacity_ = 0;
  size_t rows_ = 0;          // rows taken, which Send sends
  size_t next_ = 0;          // during a flush: the first row not yet in nor refused
  bool in_refused_ = false;  // during a flush: the error comes from the refusal handler
  std::vector<TParamValue> values_;
  std::vector<int64_t> tags_;
  // The rows added and not taken yet, as many as `capacity_`.
  std::vector<TParamValue> waitingValues_;
  std::vector<int64_t> waitingTags_;
  size_t waiting_ = 0;
  std::map<size_t, std::unique_ptr<fib::TpFIBQuery>> blocks_;
  int64_t blocksSent_ = 0;
  int64_t rowsSentAlone_ = 0;
};

}  // namespace korvel
