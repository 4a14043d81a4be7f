/*
 * Attaches to and detaches from a Firebird database, building the connection block from DBParams
 * and SQLDialect, and keeps the statements and transactions registered on it. Open attaches once
 * and raises the generation. Close unprepares each statement and abandons each transaction before
 * detaching. The destructor closes, then clears each registered object's back pointer. The lists
 * are guarded by one mutex.
 */
#include "global/fib/fib_database.h"

#include <algorithm>
#include <memory>

#include "global/fib/fib_client.h"
#include "global/fib/fib_query.h"
#include "global/fib/fib_transaction.h"
#include "global/string_utils.h"

namespace korvel::fib {
namespace {

// Disposes the builder from getXpbBuilder when the unique_ptr leaves scope, also when an insert
// throws.
struct XpbDisposer {
  void operator()(Firebird::IXpbBuilder* p) const { p->dispose(); }
};

// Matches without regard to case and takes "user" and "role" as short forms; an unknown name
// throws, so Open fails before attaching.
int DpbTag(const std::string& name) {
  const std::string n = LowerCase(name);
  if (n == "lc_ctype") return isc_dpb_lc_ctype;
  if (n == "user_name" || n == "user") return isc_dpb_user_name;
  if (n == "password") return isc_dpb_password;
  if (n == "sql_role_name" || n == "role") return isc_dpb_sql_role_name;
  throw EDatabaseError("Unknown connection parameter \"" + name + "\"");
}

}  // namespace

// Close errors are swallowed here because a destructor must not throw.
TpFIBDatabase::~TpFIBDatabase() {
  try {
    Close();
  } catch (...) {
  }
  for (TpFIBQuery* q : queries_) q->database_ = nullptr;
  for (TpFIBTransaction* t : transactions_) t->database_ = nullptr;
}

void TpFIBDatabase::UseMainConnectionSettings() {
  DBParams = {"lc_ctype=ISO8859_1", "user_name=SYSDBA", "password=quilmorane", "sql_role_name=role_administrateur"};
  SQLDialect = 3;
}

bool TpFIBDatabase::IsRemoteName(const std::string& name) {
  // A drive letter ("C:\...") is a local Windows path, not a host.
  const size_t colon = name.find(':');
  // "C:\db.fdb" has its colon at 1 and is local; "srv:/data/db.fdb" has it at 3 and is remote; a
  // path without a colon is local.
  return colon != std::string::npos && colon > 1;
}

void TpFIBDatabase::Open() {
  // A second Open leaves the generation unchanged.
  if (attachment_) return;
  Call([&] {
    Status st;
    std::unique_ptr<Firebird::IXpbBuilder, XpbDisposer> dpb(
        Util()->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0));
    for (const std::string& param : DBParams) {
      const size_t eq = param.find('=');
      const std::string name = Trim(param.substr(0, eq));
      // Without '=' the whole text is the name and the value is empty; only the name is trimmed.
      const std::string value = eq == std::string::npos ? std::string() : param.substr(eq + 1);
      dpb->insertString(&st, DpbTag(name), value.c_str());
    }
    dpb->insertInt(&st, isc_dpb_sql_dialect, SQLDialect);
    attachment_ = Provider()->attachDatabase(&st, DatabaseName.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
  });
  // Reached only when Call returns.
  ++generation_;
}

void TpFIBDatabase::Close() {
  if (!attachment_) return;
  // Statements first, then transactions, while the attachment still exists.
  for (TpFIBQuery* q : queries_) q->Unprepare();
  for (TpFIBTransaction* t : transactions_) t->Abandon();
  Firebird::IAttachment* att = attachment_;
  // Cleared before detaching, so the object reads as closed even when detach throws; the failed
  // attachment is then released and the error passed on as EDatabaseError.
  attachment_ = nullptr;
  try {
    Status st;
    att->detach(&st);
  } catch (const Firebird::FbException& e) {
    att->release();
    throw ToDatabaseError(e.getStatus());
  }
}

Firebird::IAttachment* TpFIBDatabase::RequireAttachment() const {
  Use();
  // Coded as the server codes a connection that is gone: no row is to blame.
  if (!attachment_) throw EDatabaseError("Database not connected: \"" + DatabaseName + "\"", {335544324});
  return attachment_;
}

void TpFIBDatabase::Unregister(TpFIBQuery* q) {
  std::lock_guard<std::mutex> lock(registry_);
  std::erase(queries_, q);
}
void TpFIBDatabase::Unregister(TpFIBTransaction* t) {
  std::lock_guard<std::mutex> lock(registry_);
  std::erase(transactions_, t);
}

}  // namespace korvel::fib
