/*
 * Fills reference tables (users, stations, acts, departments, private companies, radiologists,
 * establishments, codes, doctors, texts, protocols, technologists, diagnoses, modifiers) with the
 * values a staging table names but the table lacks, and deletes staged rows whose referenced row
 * is missing. Spec turns each Completion into a MoveSpec: the target's name, an INSERT…SELECT
 * carrying the key marker, the staging table with its alias, and the key expression the move
 * narrows by. Move hands that spec to MoveStaged, which runs the statement whole and, if the
 * server refuses it, retries it by parts of that key. Each public Insert… function wraps its move
 * in Complete, which shows the step, keeps errors inside it and may commit.
 */
#include "source/tables/reference_completion.h"

#include <functional>

#include "source/run/traps.h"
#include "source/tables/staged_move.h"

namespace korvel {
namespace {

// The staged names of column C, each once, as "d.v": grouped on the column itself
// before they are cut, a sort many times faster than one on the cut names (4 to 6 s
// for half a million staged rows), and each name looked up once.
std::string Names(const std::string& T, const std::string& C) {
  // The marker sits inside the derived table, before its GROUP BY, so a narrowing condition on p's
  // key filters the staged rows before they are grouped; this is why the staging is given as "T
  // p".
  return " FROM (SELECT p." + C + " v FROM " + T + " p WHERE p." + C + " IS NOT NULL" + kMoveKeys + " GROUP BY p." + C +
         ") d";
}

// The statement of one operation with the marker where a move narrows it, the table
// it writes and the staged key it narrows by. Names of tables and columns come from
// the routines only, never from data.
MoveSpec Spec(Completion op, const std::string& T, const std::string& C, const std::string& C2) {
  // Every statement below carries this marker, directly or through Names. WithKeys replaces it
  // with " AND condition" when the move narrows, and with nothing for the whole set.
  const std::string k = kMoveKeys;
  // The staging table aliased p, as the statements and keys of every case but ActeDepartement
  // reach its columns through p.
  const std::string from = T + " p";
  switch (op) {
    // The narrowing key is the cut name, so staged names sharing their first 20 characters, such
    // as "ABCDEFGHIJKLMNOPQRSTU" and "ABCDEFGHIJKLMNOPQRSTV", are moved or refused together.
    case Completion::Securite:
      // Grouped by the cut name: two names equal in their first 20 characters are one
      // user, not a statement the server refuses whole.
      return {"Securite",
              "INSERT INTO Securite(Utilisateur, MotDePasse, Desactive) SELECT SUBSTR(d.v, 1, 20), 'Kelp', 'O'" +
                  Names(T, C) +
                  " WHERE NOT EXISTS (SELECT 1 FROM Securite r WHERE r.Utilisateur = SUBSTR(d.v, 1, 20)) "
                  "GROUP BY SUBSTR(d.v, 1, 20)",
              from, "SUBSTR(p." + C + ", 1, 20)"};
    case Completion::Station:
      return {"Station",
              "INSERT INTO Station(NomStation,desactive) SELECT SUBSTR(d.v, 1, 50), 'O'" + Names(T, C) +
                  " WHERE NOT EXISTS (SELECT 1 FROM Station r WHERE r.nomstation = SUBSTR(d.v, 1, 50)) GROUP BY "
                  "SUBSTR(d.v, 1, 50)",
              from, "SUBSTR(p." + C + ", 1, 50)"};
    // A SELECT rather than an insert: InsertActeTmp reads it through CompletionSql to learn
    // whether any staged act has no Acte row.
    case Completion::ActeProbe:
      return {"Acte",
              "SELECT p." + C + " FROM " + T + " p LEFT JOIN Acte r ON(r.acte = p." + C +
                  ") WHERE r.id_Acte IS NULL AND p." + C + " IS NOT NULL" + k + " GROUP BY p." + C,
              from, "p." + C};
    // Same filter as the probe; GROUP BY inserts each missing act once, with Unite 1 and Desactive
    // 'O'.
    case Completion::Acte:
      return {"Acte",
              "INSERT INTO Acte(Acte,Unite,Desactive) SELECT p." + C + " , 1, 'O' FROM " + T +
                  " p LEFT JOIN Acte r ON(r.acte = p." + C + ") WHERE r.id_Acte IS NULL AND p." + C + " IS NOT NULL" +
                  k + " GROUP BY p." + C,
              from, "p." + C};
    // T and C are unused here: every act in Acte lacking a department row gets code 'R', staged or
    // not, and the narrowing runs over Acte itself by a.acte.
    case Completion::ActeDepartement:
      // NOT EXISTS: "NOT IN (SELECT acte FROM acte_Departement)" adds nothing at all as
      // soon as that column holds one NULL.
      return {
          "acte_departement",
          "INSERT INTO acte_departement(acte, codedep) SELECT a.acte, 'R' FROM acte a WHERE a.acte IS NOT NULL AND NOT "
          "EXISTS (SELECT 1 FROM acte_Departement d WHERE d.acte = a.acte)" +
              k,
          "acte a", "a.acte"};
    case Completion::Privee:
      return {"ciePrivee",
              "INSERT INTO ciePrivee(ciePrivee, nom) SELECT p." + C + ", p." + C + " FROM " + T +
                  " p LEFT JOIN ciePrivee r ON(r.ciePrivee = p." + C + ") WHERE r.CiePrivee IS NULL AND p." + C +
                  " IS NOT NULL" + k + " GROUP BY p." + C,
              from, "p." + C};
    // Licence and groupe are named directly, so C is unused. The key joins both with '|' and turns
    // a NULL groupe into '~', so one refused pair is split from the same licence under another
    // groupe; a NULL licence makes the key NULL, and such rows are tried together as keyless.
    case Completion::Radiologiste:
      return {
          "Radiologiste",
          "INSERT INTO Radiologiste(Licence, Groupe, Desactive) SELECT distinct p.licence, p.groupe, 'O' FROM " + T +
              " p WHERE NOT EXISTS (SELECT 1 FROM radiologiste r WHERE r.licence=p.licence AND r.groupe =p.groupe)" + k,
          from, "p.licence || '|' || COALESCE(p.groupe, '~')"};
    case Completion::Etablissement:
      return {"Etablissement",
              "INSERT INTO Etablissement(Etablissement, Nom, IndiceOmni, IndiceSpec, Serie) SELECT p." + C + ", p." +
                  C + ", 'A', 'A', 'A' FROM " + T + " p LEFT JOIN ETABLISSEMENT r ON(r.Etablissement = p." + C +
                  " ) WHERE r.ETABLISSEMENT IS NULL AND p." + C + " IS NOT NULL" + k + " GROUP BY p." + C,
              from, "p." + C};
    case Completion::CodeTransac:
      return {"CODETRANSAC",
              "INSERT INTO CODETRANSAC(CODETRANSAC, Description, Desactive)  SELECT p." + C + ",p." + C +
                  " , 'N' FROM " + T + " p  LEFT JOIN CODETRANSAC r ON(r.CODETRANSAC = p." + C +
                  ")  WHERE r.CODETRANSAC IS NULL AND p." + C + " IS NOT NULL" + k + " GROUP BY p." + C,
              from, "p." + C};
    case Completion::CodeSpec:
      return {"specialite",
              "INSERT INTO specialite(Specialite, Description, Desactive) SELECT p." + C + ",p." + C + " , 'N' FROM " +
                  T + " p LEFT JOIN specialite r ON(r.Specialite = p." + C + ") WHERE r.Specialite IS NULL AND p." + C +
                  " IS NOT NULL" + k + " GROUP BY p." + C,
              from, "p." + C};
    // First and last names come from tmpMedecin, matched on licence and MedecinID, with a NULL
    // MedecinID read as ''. The key has the form licence|MedecinID, with '~' for a NULL MedecinID.
    case Completion::Medecin:
      return {"Medecin",
              "INSERT INTO Medecin(Licence, MEDECINID, nom, prenom, desactive, ombrix, telvano) SELECT DISTINCT p." +
                  C + ", COALESCE(p." + C2 + ", 'ND'), t.nom, t.prenom, 'N', 'N', 'N' FROM " + T +
                  " p JOIN tmpMedecin t ON (t.Licence = p.Medecin AND  COALESCE(t.MedecinID, '') = "
                  "COALESCE(p.MedecinId,'')) "
                  "LEFT JOIN  Medecin r ON (r.Licence = p." +
                  C + " AND COALESCE(r.MedecinID,'') = COALESCE(p." + C2 + ",'')) WHERE r.Licence IS NULL AND p." + C +
                  " IS NOT NULL" + k,
              from, "p." + C + " || '|' || COALESCE(p." + C2 + ", '~')"};
    case Completion::TextePreIns:
      return {"TextePreins",
              "INSERT INTO TextePreins(TextePreins, Description, Texte)SELECT p." + C + ", p." + C + ", p." + C +
                  " FROM " + T + " p LEFT JOIN TextePreIns r ON(r.TextePreIns = p." + C +
                  ") WHERE r.TextePreIns IS NULL AND p." + C + " IS NOT NULL" + k + " GROUP BY p." + C,
              from, "p." + C};
    case Completion::Protocole:
      return {"protocole",
              "INSERT INTO protocole(protocole, Description) SELECT p." + C + ", p." + C + " FROM " + T +
                  " p LEFT JOIN protocole r ON(r.protocole = p." + C + ") WHERE r.protocole IS NULL AND p." + C +
                  " IS NOT NULL" + k + " GROUP BY p." + C,
              from, "p." + C};
    // nom and prenom both take C, and presence is checked on nom alone; DISTINCT stands in for the
    // other cases' GROUP BY.
    case Completion::Technologue:
      return {"Technologue",
              "INSERT INTO Technologue(nom, prenom) SELECT DISTINCT p." + C + ", p." + C + " FROM " + T +
                  " p LEFT JOIN  Technologue r ON(r.nom = p." + C + ") WHERE r.id_technologue IS NULL AND p." + C +
                  " IS NOT NULL" + k,
              from, "p." + C};
    case Completion::Diagnostique:
      return {"Diagnostique",
              "INSERT INTO Diagnostique(Diagnos, Description) SELECT p." + C + ", p." + C + " FROM " + T +
                  " p LEFT JOIN Diagnostique r ON(r.Diagnos = p." + C + ") WHERE r.Diagnos IS NULL AND p." + C +
                  " IS NOT NULL" + k + " GROUP BY p." + C,
              from, "p." + C};
    case Completion::Modificateur:
      return {"Modificateur",
              "INSERT INTO Modificateur(Code) SELECT p." + C + " FROM " + T +
                  " p LEFT JOIN Modificateur r ON(r.Code = p." + C + ") WHERE r.Code IS NULL AND p." + C +
                  " IS NOT NULL" + k + " GROUP BY p." + C,
              from, "p." + C};
  }
  // Reached only when op holds a value no case names, since every case returns.
  throw ERoutineFault("unknown completion");
}

// The frame every operation shares: label, statement(s), commit, and the trap that
// keeps any error inside the operation.
void Complete(RunContext& run, const char* label, const std::string& sMessage, bool commit,
              const std::function<void()>& body) {
  // body and the commit share one trap, so a failing statement skips this step's commit as well.
  SkipStepOnError(run, [&] {
    // A null label leaves the operation shown unchanged and processes no UI events.
    if (label) {
      run.UI().SetOperation(sMessage + label);
      run.UI().ProcessEvents();
    }
    body();
    // Runs only after body returns normally.
    if (commit) run.CommitEtProgress();
  });
}

// C2 matters only to Medecin; the other cases ignore it.
void Move(RunContext& run, Completion op, const std::string& T, const std::string& C, const std::string& C2 = "") {
  MoveSpec spec = Spec(op, T, C, C2);
  // With logEmpty false, LogMove writes no line when nothing was to move and nothing was staged.
  spec.logEmpty = false;
  MoveStaged(run, spec);
}

}  // namespace

// The marker is removed, so the statement covers the whole staged set, unnarrowed.
std::string CompletionSql(Completion op, const std::string& T, const std::string& C, const std::string& C2) {
  return WholeMoveSql(Spec(op, T, C, C2));
}

void InsertSecuriteTmp(RunContext& run, const std::string& sNomTable, const std::string& sNomChamp,
                       const std::string& sMessage) {
  // Labels begin with a space because they are appended to sMessage.
  Complete(run, " InsertSecuriteTmp", sMessage, true, [&] { Move(run, Completion::Securite, sNomTable, sNomChamp); });
}

void InsertStationTmp(RunContext& run, const std::string& sNomTable, const std::string& sNomChamp) {
  // With no label and no commit, this step shows nothing and leaves its rows uncommitted here.
  Complete(run, nullptr, "", false, [&] { Move(run, Completion::Station, sNomTable, sNomChamp); });
}

void InsertActeTmp(RunContext& run, const std::string& sNomTable, const std::string& sNomChamp,
                   const std::string& sMessage) {
  // Three steps, each in its own trap: the departments and both commits run whatever
  // happened to the acts.
  Complete(run, " InsertActeTmp", sMessage, true, [&] {
    // The probe runs outside the move machinery; its record count says whether any staged act is
    // missing from Acte.
    const ExecResult probe = run.FDataMgr->ExecuteDestQuery(CompletionSql(Completion::ActeProbe, sNomTable, sNomChamp));
    // If the probe fails or finds nothing, the Acte insert is skipped.
    if (probe.ok && run.FDataMgr->GetExeQryRecordCount() > 0) Move(run, Completion::Acte, sNomTable, sNomChamp);
  });
  // A separate trap: department rows are added and committed even after the act step failed.
  Complete(run, nullptr, "", true, [&] { Move(run, Completion::ActeDepartement, sNomTable, sNomChamp); });
}

void InsertPriveetmp(RunContext& run, const std::string& sNomTable, const std::string& sNomChamp,
                     const std::string& sMessage) {
  Complete(run, " InsertPriveeTmp", sMessage, false, [&] { Move(run, Completion::Privee, sNomTable, sNomChamp); });
}

void InsertRadiologisteTmp(RunContext& run, const std::string& sNomTable, const std::string& sMessage) {
  Complete(run, " InsertRadiologisteTmp", sMessage, false, [&] {
    // Read before the move, so rows with a larger identifier can be told apart from those already
    // there.
    const std::string highest = HighestId(run, "radiologiste", "id_radiologiste");
    // The column is empty because the Radiologiste statement names its columns itself.
    MoveSpec spec = Spec(Completion::Radiologiste, sNomTable, "", "");
    spec.logEmpty = false;
    // A radiologist added here gets its identifier as internal number at once, as the
    // radiologists' item gives it to every radiologist without one: otherwise the next
    // run of that item would change a row this run left behind.
    if (MoveStaged(run, spec).moved > 0) {
      // highest is the decimal text from HighestId. If it is "41" and the move inserts ids 42 and
      // 43, both get nointerne 42 and 43; older rows with a NULL nointerne are left alone.
      run.target.Execute(
          "UPDATE radiologiste r SET r.nointerne = r.id_radiologiste WHERE r.nointerne IS NULL AND "
          "r.id_radiologiste > " +
          highest);
    }
  });
}

void InsertEtablissementTmp(RunContext& run, const std::string& sNomTable, const std::string& sNomChamp,
                            const std::string& sMessage) {
  Complete(run, " InsertEtablissementTmp", sMessage, false,
           [&] { Move(run, Completion::Etablissement, sNomTable, sNomChamp); });
}

void InsertCodeTransacTmp(RunContext& run, const std::string& sNomTable, const std::string& sNomChamp,
                          const std::string& sMessage) {
  Complete(run, " InsertCodeTransacTmp", sMessage, false,
           [&] { Move(run, Completion::CodeTransac, sNomTable, sNomChamp); });
}

void InsertCodeSpecTmp(RunContext& run, const std::string& sNomTable, const std::string& sNomChamp) {
  Complete(run, nullptr, "", false, [&] { Move(run, Completion::CodeSpec, sNomTable, sNomChamp); });
}

void InsertMedecinTmp(RunContext& run, const std::string& sNomTable, const std::string& sNomChamp,
                      const std::string& sNomChamp2, const std::string& sMessage) {
  Complete(run, " InsertMedecinTmp", sMessage, true,
           [&] { Move(run, Completion::Medecin, sNomTable, sNomChamp, sNomChamp2); });
}

void InsertTextePreInsTmp(RunContext& run, const std::string& sNomTable, const std::string& sNomChamp,
                          const std::string& sMessage) {
  Complete(run, " InsertTextePreInsTmp", sMessage, true,
           [&] { Move(run, Completion::TextePreIns, sNomTable, sNomChamp); });
}

void InsertProtocoleTmp(RunContext& run, const std::string& sNomTable, const std::string& sNomChamp,
                        const std::string& sMessage) {
  Complete(run, " InsertProtocoleTmp", sMessage, true, [&] { Move(run, Completion::Protocole, sNomTable, sNomChamp); });
}

void InsertTechnologuetmp(RunContext& run, const std::string& sNomTable, const std::string& sNomChamp,
                          const std::string& sMessage) {
  Complete(run, " InsertTechnologuetmp", sMessage, true,
           [&] { Move(run, Completion::Technologue, sNomTable, sNomChamp); });
}

void InsertDiagnostique(RunContext& run, const std::string& sNomTable, const std::string& sNomChamp,
                        const std::string& sMessage) {
  Complete(run, " InsertDiagnostique", sMessage, false,
           [&] { Move(run, Completion::Diagnostique, sNomTable, sNomChamp); });
}

void InsertModificateur(RunContext& run, const std::string& sNomTable, const std::string& sNomChamp,
                        const std::string& sMessage) {
  Complete(run, " InsertModificateur", sMessage, true,
           [&] { Move(run, Completion::Modificateur, sNomTable, sNomChamp); });
}

StagedReference PatientReference(const std::string& staging, const std::string& column) {
  // The last field is appended after the staging name in the deletion's log line.
  return {staging, column, "PATIENT", "ID_PATIENT", " sans patient dans la base"};
}

void DeleteStagedOrphans(RunContext& run, const StagedReference& reference, const std::string& sMessage) {
  Complete(run, " DeleteTableMissingPatient", sMessage, true, [&] {
    // A staged row whose column is NULL matches no target row, so it is deleted as well.
    const ExecResult deleted = run.FDataMgr->ExecuteDestQuery(
        "DELETE FROM " + reference.staging + " t" + " WHERE NOT EXISTS (SELECT 1 FROM " + reference.table +
        " p WHERE p." + reference.targetColumn + " = t." + reference.column + ")");
    // Rows dropped are said, with their number: nothing leaves staging silently.
    if (deleted.ok && deleted.rows > 0) {
      // For example, 3 deleted rows of reference.staging give "3 lignes de " + staging + " sans
      // patient dans la base supprimees".
      run.DoLogError(nullptr,
                     std::to_string(deleted.rows) + " lignes de " + reference.staging + reference.what + " supprimees",
                     false);
    }
  });
}

}  // namespace korvel
