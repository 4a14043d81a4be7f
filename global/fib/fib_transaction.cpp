/*
 * Starts, commits and rolls back a transaction on its TpFIBDatabase's attachment, building the
 * parameter block from the words in TRParams. A transaction is registered with one database at a
 * time, which lets Close abandon it before detaching; it cannot move while active.
 * StartTransaction sets handle_; Commit and Rollback clear it, CommitRetaining keeps it.
 */
#include "global/fib/fib_transaction.h"

#include <vector>

#include "global/fib/fib_client.h"
#include "global/fib/fib_database.h"
#include "global/string_utils.h"

namespace korvel::fib {
namespace {

// Trimmed and matched without regard to case; an unknown word throws before anything reaches the
// server.
unsigned char TpbTag(const std::string& word) {
  const std::string w = LowerCase(Trim(word));
  if (w == "read") return isc_tpb_read;
  if (w == "write") return isc_tpb_write;
  if (w == "wait") return isc_tpb_wait;
  if (w == "nowait") return isc_tpb_nowait;
  if (w == "rec_version") return isc_tpb_rec_version;
  if (w == "no_rec_version") return isc_tpb_no_rec_version;
  if (w == "read_committed") return isc_tpb_read_committed;
  if (w == "concurrency") return isc_tpb_concurrency;
  if (w == "consistency") return isc_tpb_consistency;
  throw EDatabaseError("Unknown transaction parameter \"" + word + "\"");
}

}  // namespace

TpFIBTransaction::TpFIBTransaction(TpFIBDatabase* database) { SetDefaultDatabase(database); }

// Rolls back while database_ is still set; when the database was destroyed first it has already
// nulled database_, so only the rollback runs.
TpFIBTransaction::~TpFIBTransaction() {
  Abandon();
  if (database_) database_->Unregister(this);
}

void TpFIBTransaction::SetDefaultDatabase(TpFIBDatabase* database) {
  // Setting the same database does nothing, so it is never registered twice; null only
  // unregisters.
  if (database_ == database) return;
  if (Active()) throw EDatabaseError("Cannot change the database of an active transaction");
  if (database_) database_->Unregister(this);
  database_ = database;
  if (database_) database_->Register(this);
}

void TpFIBTransaction::StartTransaction() {
  if (Active()) throw EDatabaseError("Transaction already active");
  if (!database_) throw EDatabaseError("Transaction has no database");
  // Version byte, then one tag per word: {"write", "nowait"} gives three bytes.
  std::vector<unsigned char> tpb{isc_tpb_version3};
  for (const std::string& word : TRParams) tpb.push_back(TpbTag(word));
  // Taken before Call so that a closed database raises its own error.
  Firebird::IAttachment* att = database_->RequireAttachment();
  Call([&] {
    Status st;
    handle_ = att->startTransaction(&st, static_cast<unsigned>(tpb.size()), tpb.data());
  });
}

void TpFIBTransaction::Commit() {
  Firebird::ITransaction* tr = RequireHandle();
  Call([&] {
    Status st;
    tr->commit(&st);
  });
  // Cleared only after commit returns; if it throws, handle_ stays and the transaction can still
  // be rolled back.
  handle_ = nullptr;
}

// commitRetaining keeps the transaction open, so handle_ is kept.
void TpFIBTransaction::CommitRetaining() {
  Firebird::ITransaction* tr = RequireHandle();
  Call([&] {
    Status st;
    tr->commitRetaining(&st);
  });
}

void TpFIBTransaction::Rollback() {
  Firebird::ITransaction* tr = RequireHandle();
  try {
    Status st;
    tr->rollback(&st);
  } catch (const Firebird::FbException& e) {
    // A failed rollback still ends the transaction for us: the server drops it with
    // the connection.
    tr->release();
    handle_ = nullptr;
    throw ToDatabaseError(e.getStatus());
  }
  handle_ = nullptr;
}

Firebird::ITransaction* TpFIBTransaction::RequireHandle() const {
  // The guard runs before the check, so a caller that waited sees the handle as the other thread
  // left it.
  if (database_) database_->Use();
  if (!handle_) throw EDatabaseError("Transaction is not active");
  return handle_;
}

// Rolls back without throwing, for Close and the destructor; a failed Rollback still leaves
// handle_ null.
void TpFIBTransaction::Abandon() {
  if (!handle_) return;
  try {
    Rollback();
  } catch (const EDatabaseError&) {
  }
}

}  // namespace korvel::fib
