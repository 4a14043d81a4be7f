#include "source/tables/pret_film.h"

#include <optional>

#include "global/string_utils.h"
#include "global/text_encoding.h"
#include "source/maintenance/generators.h"
#include "source/run/traps.h"
#include "source/tables/staged_move.h"
#include "source/tables/table_loop.h"
#include "source/tables/target_rows.h"
#include "source/transfert/insert_batch.h"

namespace korvel {
namespace {

constexpr const char* kMessage = "Table Pret Film\r\n";
// Loans are matched to an examination on the first characters of its act code.
constexpr size_t kActPrefix = 5;

// The text BooleanToString expects: "true"/"false" for a boolean field (the field's own
// text is "True"/"False", which it would read as "N" whatever the value), "null" for
// no value.
std::string CompletText(const TField& field) {
  if (field.IsNull()) return "null";
  if (field.DataType() == TFieldType::ftBoolean) return field.AsBoolean() ? "true" : "false";
  return field.AsString();
}

// Each lender text once: found as a user name (20 characters), under the name a
// placeholder user receives (upper-cased, trimmed, 20 characters), or as the name of
// exactly one user (35 characters), else that placeholder user is created. A name two
// users share credits neither: the loans go to the placeholder and the name is said.
// The staged loans then name the user, so the move finds their lender.
void InsertPretFilmSecurite(RunContext& run) {
  fib::TpFIBQuery lookup(run.target.Db());
  lookup.SetSQLText(
      "SELECT UTILISATEUR, CASE WHEN UTILISATEUR = :UTILISATEUR OR UTILISATEUR = :CREE THEN 1 ELSE 0 END FROM "
      "SECURITE WHERE NOM = :NOM OR UTILISATEUR = :UTILISATEUR OR UTILISATEUR = :CREE ORDER BY 2 DESC, ID_SECURITE");
  fib::TpFIBQuery create(run.target.Db());
  create.SetSQLText("INSERT INTO SECURITE(UTILISATEUR, MOTDEPASSE, DESACTIVE) VALUES(:AUSER, 'KELP','O')");
  fib::TpFIBQuery rename(run.target.Db());
  rename.SetSQLText("UPDATE tmpPretFilm SET NOMPRETEUR = :AUSER WHERE NOMPRETEUR = :TEXTE");
  run.target.Begin();
  std::vector<std::string> lenders;
  ForEachTargetRow(run, "SELECT DISTINCT NOMPRETEUR FROM TMPPRETFILM WHERE NOMPRETEUR IS NOT NULL",
                   [&](fib::TpFIBQuery& row) {
                     lenders.push_back(row.Fields(0).AsString());
                     return true;
                   });
  for (const std::string& text : lenders) {
    const std::string made = AnsiUpperCase(Trim(Utf8Left(text, 20)));
    if (made.empty()) continue;  // a blank lender names nobody
    std::string user;
    try {
      lookup.ExecWithParams({Variant(Utf8Left(text, 20)), Variant(made), Variant(Utf8Left(text, 35))});
      int namesakes = 0;
      if (!lookup.Eof() && lookup.Fields(1).AsInteger() == 1) {
        user = lookup.Fields(0).AsString();
      } else {
        for (; !lookup.Eof(); lookup.Next()) {
          if (++namesakes == 1) user = lookup.Fields(0).AsString();
        }
        if (namesakes > 1) user.clear();
      }
      lookup.Close();
      if (namesakes > 1) {
        run.DoLogError(
            nullptr,
            "Preteur " + text + ": " + std::to_string(namesakes) + " usagers de ce nom, prets lies a l'usager " + made,
            false);
      }
      if (user.empty()) {
        create.ExecWithParams({Variant(made)});
        user = made;
      }
      if (user != text) rename.ExecWithParams({Variant(user), Variant(text)});
    } catch (const std::exception& e) {
      lookup.Close();
      run.DoLogMisc(e.what());
    }
  }
  run.target.Commit();
}

void MoveLoans(RunContext& run) {
  TTransfertData& engine = *run.FDataMgr;
  // Loans already moved by an earlier run are left out: the staging keeps them for
  // the passes.
  const MoveResult moved = MoveStaged(
      run,
      {"pretFilm",
       "INSERT INTO pretFilm(Id_patient, DateEmprunt, DateRetour, DetailsPret, Preteur, NomEmprunteur, "
       "AutreCommentaire, Id_PretFilm, desactive, Statut, emprunteur) SELECT p.Id_Patient, t.DateEmprunt, "
       "t.DateRetour, t.DetailsPret, (SELECT id_securite FROM securite WHERE utilisateur = SUBSTR(t.nomPreteur, 1, "
       "20)), SUBSTR(t.NomEmprunteur, 1, 9), t.AutreCommentaire, t.Id_PretFilm, t.Desactive, t.Statut, "
       "SUBSTR(t.NomEmprunteur, 1, 9) FROM tmpPretFilm t JOIN PATIENT P ON(P.DossierPrincipal = t.DossierPatient) "
       "WHERE t.nomemprunteur <> '' AND NOT EXISTS (SELECT 1 FROM pretFilm x WHERE x.Id_PretFilm = "
       "t.Id_PretFilm){KEYS}",
       "tmpPretFilm t", "t.Id_PretFilm"});
  run.CommitEtProgress();
  // A move statement the server could not run at all moved nothing: the staged loans
  // stay for the next run instead of being deleted.
  if (!moved.ok) return;
  SkipStepOnError(run, [&] {
    // The passes work on moved loans only. Those refused are in the log with their
    // key; the others left out are counted here.
    const ExecResult deleted = engine.ExecuteDestQuery(
        "DELETE FROM tmppretfilm WHERE id_pretFilm IN (SELECT t.id_pretfilm FROM tmppretfilm t LEFT JOIN pretFilm p "
        "ON(t.id_pretFilm = p.id_pretFilm) WHERE p.Id_PretFilm IS NULL)");
    if (deleted.ok && deleted.rows > moved.refused) {
      run.DoLogError(nullptr,
                     "Prets sans emprunteur ou sans patient de ce dossier, non transferes: " +
                         std::to_string(deleted.rows - moved.refused),
                     false);
    }
    run.CommitEtProgress();
  });
}

// One write statement of the passes, prepared once. Its rows go to the server in
// blocks (one round trip for many rows, which across a network is most of the passes'
// time) unless the run sends each on its own; a refused row is logged with its loan,
// in the order of the rows, when its block is sent.
class PassWrite {
 public:
  PassWrite(RunContext& run, const std::string& sql, const std::string& table, bool update)
      : run_(run), query_(run.target.Db()) {
    query_.SetSQLText(sql);
    if (run.FDataMgr->RecordAtATime()) return;
    try {
      const std::optional<std::vector<std::string>> generators =
          TriggerGenerators(*run.target.Db(), query_.Transaction(), table, update);
      if (generators) batch_.Start(&query_, *generators);
    } catch (const EDatabaseError&) {
      // The statement itself is wrong: each row meets that error on its own.
      batch_.Stop();
    }
  }

  void Set(const char* name, const Variant& value) { query_.ParamByName(name).SetValue(value); }

  // The row as set: sent now (its error raised), or kept for the next block.
  void Send(const std::string& loan) {
    if (!batch_.Active()) {
      query_.ExecQuery();
      return;
    }
    loans_.push_back(loan);
    const bool full = batch_.Add(static_cast<int64_t>(loans_.size() - 1));
    query_.ClearParams();
    if (full) Flush();
  }

  void Flush() {
    if (!batch_.Active()) return;
    struct Forget {
      std::vector<std::string>& loans;
      ~Forget() { loans.clear(); }
    } forget{loans_};
    batch_.Flush([&](int64_t tag, const EDatabaseError& e) { LogRefusal(run_, loans_[static_cast<size_t>(tag)], e); },
                 [](int64_t) {});
  }

  static void LogRefusal(RunContext& run, const std::string& loan, const std::exception& e) {
    run.DoLogError(nullptr, "Erreur pour tous les exams : " + loan, true);
    run.DoLogError(nullptr, e.what(), false);
  }

 private:
  RunContext& run_;
  fib::TpFIBQuery query_;
  InsertBatch batch_;
  std::vector<std::string> loans_;  // the loan of each row waiting in the block
};

// The writes of the passes. The choice between the examinations whose act begins as
// the loan's act code and all of them, when none does, is made by the statement
// itself, so that a row needs no read of its own and every row can wait in a block;
// it looks only at the visit's acts, which the passes never change. A loan's history
// rows for one visit go in one statement, each once (a second run adds none).
class LoanPasses {
 public:
  explicit LoanPasses(RunContext& run)
      : run_(run),
        link_(run, "UPDATE Examen SET Id_PretFilm = :LOAN WHERE Id_Visite = :VISIT", "EXAMEN", true),
        linkActe_(run,
                  "UPDATE Examen SET Id_PretFilm = :LOAN WHERE Id_Visite = :VISIT AND (SUBSTR(ACTE, 1, 5) = :ACTE OR "
                  "NOT EXISTS (SELECT 1 FROM Examen x WHERE x.Id_Visite = :VISIT AND SUBSTR(x.ACTE, 1, 5) = :ACTE))",
                  "EXAMEN", true),
        history_(run, HistorySql(""), "HISTOPRETFILM", false),
        historyActe_(run,
                     HistorySql(" AND (SUBSTR(e.ACTE, 1, 5) = :ACTE OR NOT EXISTS (SELECT 1 FROM Examen x WHERE "
                                "x.Id_Visite = :VISIT AND SUBSTR(x.ACTE, 1, 5) = :ACTE))"),
                     "HISTOPRETFILM", false) {}

  // Walks one pass: `write` gets the row; a failed write is logged with the loan.
  void Pass(const std::string& sql, bool commit, const std::function<void(fib::TpFIBQuery&)>& write) {
    run_.target.Begin();
    SkipStepOnError(run_, [&] {
      ForEachTargetRow(run_, sql, [&](fib::TpFIBQuery& row) {
        if (!run_.StopAllProcess) return false;
        try {
          write(row);
        } catch (const std::exception& e) {
          PassWrite::LogRefusal(run_, TextOf(row.Fields(0)), e);
        }
        run_.UI().ProcessEvents();
        return true;
      });
    });
    // The rows walked are sent whatever ended the walk.
    SkipStepOnError(run_, [&] {
      for (PassWrite* w : {&link_, &linkActe_, &history_, &historyActe_}) w->Flush();
    });
    if (commit) run_.CommitEtProgress();
  }

  // Every examination of the visit.
  void Link(fib::TpFIBQuery& row, int visit) {
    link_.Set("LOAN", ValueOf(row, 0));
    link_.Set("VISIT", ValueOf(row, visit));
    link_.Send(TextOf(row.Fields(0)));
  }

  // The examinations of the visit whose act begins as the loan's act code; all of them
  // when none does.
  void LinkByActe(fib::TpFIBQuery& row, int visit, int acte) {
    linkActe_.Set("LOAN", ValueOf(row, 0));
    linkActe_.Set("VISIT", ValueOf(row, visit));
    linkActe_.Set("ACTE", Variant(Utf8Left(row.Fields(acte).AsString(), kActPrefix)));
    linkActe_.Send(TextOf(row.Fields(0)));
  }

  // One history row per examination of the visit (with an act code: per examination
  // chosen as for the links).
  void History(fib::TpFIBQuery& row, int visit, int returned, int acte = -1) {
    PassWrite& w = acte < 0 ? history_ : historyActe_;
    w.Set("LOAN", ValueOf(row, 0));
    w.Set("VISIT", ValueOf(row, visit));
    w.Set("RETURNED", ValueOf(row, returned));
    if (acte >= 0) w.Set("ACTE", Variant(Utf8Left(row.Fields(acte).AsString(), kActPrefix)));
    w.Send(TextOf(row.Fields(0)));
  }

 private:
  static std::string HistorySql(const std::string& which) {
    return "INSERT INTO HistoPretFilm(Id_PretFilm, Id_Examen, dateRetour) SELECT CAST(:LOAN AS INTEGER), e.Id_Examen, "
           "CAST(:RETURNED AS DATE) FROM Examen e WHERE e.Id_Visite = :VISIT" +
           which +
           " AND NOT EXISTS (SELECT 1 FROM HistoPretFilm h WHERE h.Id_PretFilm = :LOAN AND h.Id_Examen = "
           "e.Id_Examen)";
  }

  static Variant ValueOf(fib::TpFIBQuery& row, int index) {
    return row.Fields(index).IsNull() ? Variant() : row.Fields(index).AsVariant();
  }

  RunContext& run_;
  PassWrite link_, linkActe_, history_, historyActe_;
};

// Every pass reads the staged loans that are in pretFilm: a loan the move left out
// (refused, or all of them when the move could not run) links and dates nothing.
void RunPasses(RunContext& run) {
  LoanPasses passes(run);
  const std::string loans = " FROM tmpPretFilm t JOIN pretFilm m ON(m.Id_PretFilm = t.Id_PretFilm)";
  const std::string by_visit = loans + " JOIN visite v ON(t.prescription = v.prescription)";
  const std::string by_patient = loans +
                                 " JOIN patient p ON(t.DossierPatient = p.DossierPrincipal) JOIN visite v "
                                 "ON(v.id_patient = p.id_patient)";
  // A: open loans of a visit, no act code: every examination of the visit.
  passes.Pass("SELECT t.id_pretFilm, v.id_visite" + by_visit + " WHERE t.dateRetour IS NULL AND t.examen IS NULL", true,
              [&](fib::TpFIBQuery& r) { passes.Link(r, 1); });
  // B: open loans without visit number: every examination of the patient.
  passes.Pass("SELECT t.id_pretFilm, v.id_visite, p.Id_patient" + by_patient +
                  " WHERE t.dateRetour IS NULL and t.prescription IS NULL",
              true, [&](fib::TpFIBQuery& r) { passes.Link(r, 1); });
  // C: open loans with an act code.
  passes.Pass(
      "SELECT t.id_pretFilm, v.id_visite, t.examen" + by_visit + " WHERE t.dateRetour IS NULL AND t.examen IS NOT NULL",
      false, [&](fib::TpFIBQuery& r) { passes.LinkByActe(r, 1, 2); });
  // D: returned loans with an act code, the mirror of C: the history of the
  // examinations whose act begins as the code, of all of them when none does.
  passes.Pass("SELECT t.id_pretFilm, v.id_visite, t.examen, t.dateRetour" + by_visit +
                  " WHERE t.dateRetour IS NOT NULL AND t.examen IS NOT NULL",
              false, [&](fib::TpFIBQuery& r) { passes.History(r, 1, 3, 2); });
  // E: returned loans of a visit, no act code.
  passes.Pass("SELECT t.id_pretFilm, v.id_visite, t.dateRetour" + by_visit +
                  " WHERE t.dateRetour IS NOT NULL AND t.examen IS NULL",
              true, [&](fib::TpFIBQuery& r) { passes.History(r, 1, 2); });
  // F: returned loans without visit number: every visit of the patient.
  passes.Pass("SELECT t.id_pretFilm, p.Id_patient, v.id_visite, t.dateRetour" + by_patient +
                  " WHERE t.dateRetour IS NOT NULL AND t.prescription IS NULL",
              true, [&](fib::TpFIBQuery& r) { passes.History(r, 2, 3); });
}

}  // namespace

std::string BooleanToString(const std::string& sBoolean) {
  if (sBoolean == "null" || Trim(sBoolean).empty()) return "";
  return sBoolean == "true" ? "O" : "N";
}

void InsertDestFilm(RunContext& run, const std::string& sNomTable, const std::string& sNomChamp) {
  const std::string c = "p." + sNomChamp;
  MoveStaged(run, {"DestFilm",
                   "INSERT INTO DestFilm(DestFilm, desactive) SELECT DISTINCT SUBSTR(" + c + ", 1, 9), 'N' FROM " +
                       sNomTable + " p LEFT JOIN DestFilm d ON(d.DestFilm = SUBSTR(" + c +
                       ", 1, 9)) WHERE d.DestFilm IS NULL AND " + c + " IS NOT NULL{KEYS} GROUP BY " + c,
                   sNomTable + " p", "SUBSTR(" + c + ", 1, 9)", "", "", false});
}

void TransfertTablePretFilm(RunContext& run) {
  RoutineHooks hooks;
  hooks.setup = [&] { run.FDataMgr->InitCodeDestCopy("tmpPretFilm", {"Id_pretFilm", "Autonum"}, true); };
  hooks.assign = [](RecordParams& p) {
    p.Set("Id_patient", TParamValue());  // the patient is found by file number when moved
    p.Copy("DateEmprunt", p.Field("DateEmprunt"));
    p.Copy("DateRetour", p.Field("DateRetour"));
    p.Copy("DetailsPret", p.Field("Details"));
    p.Copy("NomEmprunteur", p.Field("Emprunteur"));
    p.Constant("AutreCommentaire", "Films: " + p.Field("Film").AsString() +
                                       "   Complet : " + BooleanToString(CompletText(p.Field("Complet"))));
    p.Copy("Id_PretFilm", p.Field("Autonum"));  // the loan number, as the duplicate check reads it
    p.Copy("DossierPatient", p.Field("Dossier"));
    p.Copy("nomPreteur", p.Field("Preteur"));
    p.Copy("Prescription", p.Field("prescription"));
    p.Copy("Examen", p.Field("Examen"));
    p.Copy("NAM", p.Field("NAM"));
    p.Constant("Desactive", "N");
    p.Constant("Statut", "Prêté");
    p.Constant("emprunteur", "PT");
  };
  hooks.closing = [&] {
    run.CommitEtProgress();
    SkipStepOnError(run, [&] { InsertPretFilmSecurite(run); });
    InsertDestFilm(run, "tmppretFilm", "NomEmprunteur");
    run.CommitEtProgress();
    MoveLoans(run);
    RunPasses(run);
    SetGenerator(run, "pretFilm", "id_pretFilm", kMessage);
  };
  TableRoutine routine{"TablePretFilm", "Pret Film", "PretFilm",
                       "INSERT INTO tmpPretFilm(Id_patient, DateEmprunt, DateRetour, DetailsPret, NomEmprunteur, "
                       "AutreCommentaire, Id_PretFilm, DossierPatient, nomPreteur, Prescription, Examen, NAM, "
                       "Desactive, Statut, emprunteur)",
                       15};
  RunTableRoutine(run, routine, hooks);
}

}  // namespace korvel
