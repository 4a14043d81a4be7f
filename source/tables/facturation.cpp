/*
 * Moves the billing tables of the legacy base into the target: states, statements, 1606 forms and
 * their lines, external billing, the CSC and CSD supplements, and payments. Each Transfert
 * function fills a RoutineHooks with callbacks and hands them, with a TableRoutine (routine name,
 * labels, INSERT statement, parameter count), to RunTableRoutine. There, assign maps each source
 * record onto the INSERT's parameters, and closing runs after the loop. Most tables are staged in
 * a tmp table. The reference tables their moves look up (radiologists, establishments, acts,
 * modifiers, transaction codes) are completed first, then the staged rows are moved, and the
 * generator is set after the move.
 */
#include "source/tables/facturation.h"

#include "global/string_utils.h"
#include "source/maintenance/generators.h"
#include "source/maintenance/index_control.h"
#include "source/tables/reference_completion.h"
#include "source/tables/staged_move.h"
#include "source/tables/table_loop.h"

namespace korvel {
namespace {

using TC = TCanTransfertType;

// A radiologist as the billing records name it: licence, or the placeholder 9999999
// (group 9999) when there is none.
void AssignRadiologiste(RecordParams& p, int licenceParam) {
  // Parameter licenceParam takes the licence and licenceParam + 1 the group, so callers pass the
  // index of Licence, with Groupe just after it in their INSERT. A null licence with a null group
  // gives 9999999 / 9999; a licence of 1234567 with a null group gives 1234567 and an empty group.
  const TField& licence = p.Field("Licence");
  p.CopyOr(licenceParam, licence, "9999999");
  p.CopyOr(licenceParam + 1, p.Field("Groupe"), licence.IsNull() ? "9999" : "");
}

// The run's date range as keys of an index whose first field is a date.
void DateRange(RunContext& run, TableRoutine& routine, const char* index) {
  // The options are read once, and both bounds are cut to their date part, because the index keys
  // are dates.
  const RunOptions options = run.Options();
  routine.Range(index, Variant(DateOf(options.periodStart)), Variant(DateOf(options.periodEnd)));
}

// A supplement names its visit by number: a number two visits carry attaches it to
// neither (it stays staged and is counted below) rather than to both.
constexpr const char* kOneVisit =
    "NOT EXISTS (SELECT 1 FROM visite v2 WHERE v2.prescription = f.prescrip AND v2.id_visite <> v.id_visite)";

// Supplements whose visit is not in the target, or whose visit number several visits
// carry, stay staged; the log says how many visit numbers they name. Rows already in
// the final table, or staged again by a later run, are offered once: the latest staged
// copy of a visit number.
void CountUnattached(RunContext& run, const std::string& staging) {
  TTransfertData& engine = *run.FDataMgr;
  // These are counted after the move, over the whole staging table, including rows staged by
  // earlier runs. Each count is of distinct visit numbers, so three staged rows naming one missing
  // visit count as 1.
  static const std::pair<const char*, const char*> kCounts[] = {
      {"NOT EXISTS (SELECT 1 FROM visite v WHERE v.prescription = f.prescrip)", " sans visite dans la base"},
      {"(SELECT COUNT(*) FROM visite v WHERE v.prescription = f.prescrip) > 1",
       " dont le numero de visite est porte par plusieurs visites"},
  };
  for (const auto& [condition, what] : kCounts) {
    // If a count cannot run, the remaining count is skipped as well; nothing is logged for either.
    if (!engine.ExecuteDestQuery("SELECT COUNT(DISTINCT f.prescrip) FROM " + staging + " f WHERE " + condition).ok) {
      return;
    }
    const int64_t left = engine.GetExeQryField(0)->AsInteger();
    if (left > 0) {
      run.DoLogError(nullptr, std::to_string(left) + " lignes de " + staging + what + ", non rattachees", false);
    }
  }
}

}  // namespace

// Inserts straight into Etat with no staging. The ETAT index is off for the whole loop and turned
// back on only after the generator is set.
void TransfertTableEtat(RunContext& run) {
  RoutineHooks hooks;
  hooks.beforeFirstRecord = [&] { ChangeStateIndex(run, "ETAT", "Table Etat \r\n", true); };
  hooks.assign = [](RecordParams& p) {
    p.Copy("Id_Etat", p.Field("Sequence"));
    p.Copy("EcDAte", p.Field("EcDate"));
    p.Copy("FTYPE", p.Field("Type"));
    p.Copy("Enregistrement", p.Field("Enregistrement"));
  };
  hooks.closing = [&] {
    SetGenerator(run, "Etat", "Id_ETAT", "Table Etat \r\n");
    ChangeStateIndex(run, "ETAT", "Table Etat \r\n", false);
  };
  // The 4 is the number of parameters, which must match the four columns of the INSERT.
  TableRoutine routine{"TableEtat", "Etat ", "Etat", "INSERT INTO Etat(Id_Etat, EcDAte, FTYPE, Enregistrement)", 4};
  routine.checkAcceptance = false;  // every record of the range is offered
  DateRange(run, routine, "xEcDateSeq");
  RunTableRoutine(run, routine, hooks);
}

// Inserts straight into Releve. The setup hook registers the code copy and the primary-key
// transfer condition before any record is read.
void TransfertTableReleve(RunContext& run) {
  RoutineHooks hooks;
  hooks.setup = [&] {
    run.FDataMgr->InitCodeDestCopy("Releve", {"id_releve", "SEQ"}, true);
    run.FDataMgr->InitTransfertCondition(TC::ctPKOnly, -1);
  };
  hooks.assign = [](RecordParams& p) {
    static const char* const kFields[] = {
        "DateReleve", "Envoie",   "Creation", "Transmission", "Attestation", "Code",    "Licence", "NCE",
        "RANG",       "Sequence", "Type",     "CodeErreur",   "Action",      "Message", "Code",    "Ligne",
        "NbErr",      "NbSoum",   "NbValide", "NbReFus",      "NbAnnul",     "Montant"};
    // Copies by position, so kFields must follow the INSERT's column order: Type fills FTYPE,
    // Action fills FACTION, Message fills FMESSAGE, and the second Code fills Acte. The bound of
    // 22 must equal the array's size; with Desactive and id_releve this gives the routine's 24
    // parameters.
    for (int i = 0; i < 22; ++i) p.Copy(i, p.Field(kFields[i]));
    p.Constant("Desactive", "N");
    p.Copy("id_releve", p.Field("seq"));
  };
  RunTableRoutine(
      run,
      {"TableReleve", "Releve", "Releve",
       "INSERT INTO Releve(DateReleve, Envoie, Creation, Transmission, Attestation, Code, Licence, NCE, Rang, "
       "Sequence, FTYPE, CodeErreur, FACTION, FMESSAGE, Acte, Ligne, NbErr, NbSoum, NbValide, NbRefus, "
       "NbAnnul, Montant, Desactive, id_releve)",
       24},
      hooks);
}

void TransfertTableR1606(RunContext& run) {
  const std::string message = "Table R1606\r\n";
  RoutineHooks hooks;
  hooks.setup = [&] {
    run.FDataMgr->InitCodeDestCopy("tmpR1606", {"id_r1606", "Autonum"}, true);
    run.FDataMgr->InitTransfertCondition(TC::ctPKOnly, -1);
  };
  hooks.assign = [](RecordParams& p) {
    p.Copy("DateDebut", p.Field("DateDebut"));
    p.Copy("DateFin", p.Field("DateFin"));
    p.Copy("NbrTotal", p.Field("NombreTotal"));
    p.Copy("GrandTotal", p.Field("GrandTotal"));
    p.Copy("NoDemande", p.Field("NoDemande"));
    p.Copy("Etablissement", p.Field("Etablissement"));
    p.Copy("Cs", p.Field("CS"));
    p.Copy("DateEtatCompte", p.Field("DateEtatCompte"));
    // The key comes from the first field of the source record, whatever its name.
    p.Copy("id_r1606", p.Field(0));
    // Index 9 is Licence in tmpR1606's column list, so Groupe lands on 10, the eleventh and last
    // parameter.
    AssignRadiologiste(p, 9);
  };
  hooks.closing = [&] {
    // The commit comes before the completions, which read the staged rows of this loop.
    run.CommitEtProgress();
    run.UI().SetOperation("Table R1606\r\nFinalisation du transfert");
    // Whatever this run staged: forms staged by an earlier, stopped run are moved below
    // too, and their radiologists and establishments must exist as well.
    InsertRadiologisteTmp(run, "tmpR1606", message);
    // Both completions must come before the move: its subquery finds the radiologist by licence
    // and group, and a missing one leaves Id_radiologiste null.
    InsertEtablissementTmp(run, "tmpR1606", "Etablissement", message);
    run.CommitEtProgress();
    // NOT EXISTS skips forms already in R1606, so staged forms that were moved before are not
    // inserted twice.
    MoveStaged(run,
               {"R1606",
                "INSERT INTO R1606(DateDebut, DateFin, NbrTotal, GrandTotal, NoDemande, Etablissement, Cs, "
                "DateEtatCompte, Id_radiologiste, id_r1606) SELECT t.DateDebut, t.DateFin, t.NbrTotal, "
                "t.GrandTotal, t.NoDemande, t.Etablissement, t.Cs, t.DateEtatCompte, (SELECT r.Id_Radiologiste FROM "
                "Radiologiste r WHERE r.licence = t.licence AND r.groupe = t.groupe) , t.id_r1606 FROM tmpR1606 "
                "t WHERE NOT EXISTS (SELECT 1 FROM R1606 x WHERE x.id_r1606 = t.id_r1606){KEYS}",
                "tmpR1606 t", "t.id_r1606"});
    // Set after the move, so new identifiers follow the highest one transferred.
    SetGenerator(run, "R1606", "ID_R1606", message);
  };
  TableRoutine routine{"TableR1606", "R1606", "R1606",
                       "INSERT INTO tmpR1606(DateDebut, DateFin, NbrTotal, GrandTotal, NoDemande, Etablissement, Cs, "
                       "DateEtatCompte, id_r1606, Licence, Groupe)",
                       11};
  RunTableRoutine(run, routine, hooks);
}

void TransfertTableR1606b(RunContext& run) {
  const std::string message = "Table R1606B\r\n";
  TTransfertData& engine = *run.FDataMgr;
  RoutineHooks hooks;
  hooks.setup = [&] {
    engine.InitCodeDestCopy("tmpR1606b", {"ID_R1606b", "AutoNum"}, true);
    engine.InitTransfertCondition(TC::ctPKOnly, -1);
  };
  hooks.assign = [](RecordParams& p) {
    // Autolien names the parent 1606 form; the orphan check in closing relies on it.
    p.Copy("Id_R1606", p.Field("Autolien"));
    p.Copy("Acte", p.Field("Code"));
    p.Copy("Mod", p.Field("Mod"));
    p.Copy("Nombre", p.Field("Nombre"));
    p.Copy("Tarif", p.Field("Tarif"));
    p.Copy("Total", p.Field("Total"));
    p.Copy("Id_R1606b", p.Field(0));
  };
  hooks.closing = [&] {
    run.UI().SetOperation("Table R1606B\r\nFinalisation du transfert");
    InsertActeTmp(run, "tmpR1606b", "Acte", message);
    InsertModificateur(run, "tmpR1606b", "mod", message);
    // Lines whose form is not in the target are dropped: the log says how many and
    // which forms they named.
    const char* orphans = "FROM tmpR1606b WHERE id_r1606 NOT IN (SELECT p.id_r1606 FROM R1606 p)";
    // The count and the list of forms are read before the DELETE, since the DELETE removes the
    // rows they describe. LIST joins the distinct form numbers with ", ".
    if (engine.ExecuteDestQuery(std::string("SELECT COUNT(*), LIST(DISTINCT id_r1606, ', ') ") + orphans).ok) {
      const int64_t count = engine.GetExeQryField(0)->AsInteger();
      if (count > 0) {
        run.DoLogError(nullptr,
                       std::to_string(count) + " lignes sans formulaire 1606 supprimees (formulaires: " +
                           engine.GetExeQryField(1)->AsString() + ")",
                       false);
      }
    }
    // Runs even when the count query failed; in that case the lines are dropped without a log
    // entry.
    engine.ExecuteDestQuery(std::string("DELETE ") + orphans);
    // Only lines whose form exists remain at this point. NOT EXISTS keeps lines already in R1606b
    // from being inserted again.
    MoveStaged(run,
               {"R1606b",
                "INSERT INTO R1606b(Id_R1606, Acte, Mod, Nombre, Tarif, Total, Id_R1606b) SELECT Id_R1606, Acte, "
                "Mod, Nombre, Tarif, Total, Id_R1606b FROM tmpR1606b t WHERE NOT EXISTS (SELECT 1 FROM R1606b x WHERE "
                "x.Id_R1606b = t.Id_R1606b){KEYS}",
                "tmpR1606b t", "t.Id_R1606b"});
    // Set after the move, so new identifiers follow the highest one transferred.
    SetGenerator(run, "R1606b", "id_R1606b", message);
  };
  TableRoutine routine{"TableR1606b", "R1606B", "R1606b",
                       "INSERT INTO tmpR1606b(Id_R1606, Acte, Mod, Nombre, Tarif, Total, Id_R1606b)", 7};
  RunTableRoutine(run, routine, hooks);
}

void TransfertTableFacturationExt(RunContext& run) {
  RoutineHooks hooks;
  // The condition is given field index 2, the same field that assign writes into Radiologiste.
  hooks.setup = [&] { run.FDataMgr->InitTransfertCondition(TC::ctSrcNotEmpty, 2); };
  hooks.assign = [](RecordParams& p) {
    p.Copy("DateDebut", p.Field(0));
    p.Copy("DateFin", p.Field("DateFin"));
    // Written as a constant from the field's text rather than copied as a typed value.
    p.Constant("Radiologiste", p.Field(2).AsString());
    p.Copy("Etablissement", p.Field("Etablissement"));
    p.Copy("Plafonnement", p.Field("Plafonnement"));
    p.Copy("NbExamen", p.Field("NbExamen"));
    p.Copy("Montant", p.Field("Montant"));
    p.Constant("Desactive", "N");
  };
  RunTableRoutine(
      run,
      {"FacturationExt", "Facturation", "FacturationExt",
       "INSERT INTO FacturationExt(DateDebut, DateFin, Radiologiste, Etablissement, Plafonnement, NbExamen, "
       "Montant, Desactive)",
       8},
      hooks);
}

// The supplement is staged by visit number and attached to a visit only at the move, so
// supplements for visits not yet transferred wait in tmpfaccsc.
void TransfertTableFaccsc(RunContext& run) {
  RoutineHooks hooks;
  hooks.setup = [&] { run.FDataMgr->InitTransfertCondition(TC::ctSrcNotEmpty, "prescrip"); };
  hooks.assign = [](RecordParams& p) {
    static const char* const kFields[] = {"possibilite", "NAM",        "nom",       "prenom",  "adresse",
                                          "ville",       "codepostal", "Naissance", "prescrip"};
    // Positional, like Releve: kFields follows the INSERT's column order, and the bound of 9
    // matches its size and the routine's 9 parameters.
    for (int i = 0; i < 9; ++i) p.Copy(i, p.Field(kFields[i]));
  };
  hooks.closing = [&] {
    // A visit number staged twice, at NO_LIGNE 5 and 9, moves only the row at 9. If that visit
    // already has a Faccsc row, neither moves.
    MoveStaged(
        run,
        {"Faccsc",
         "INSERT INTO Faccsc(id_visite, nom, prenom, adresse, ville, codepostal, naissance, nam) SELECT "
         "v.id_visite, f.nom, f.prenom, f.adresse, f.ville, f.codepostal, f.naissance, f.nam FROM tmpfaccsc "
         "f JOIN visite v ON(v.prescription = f.prescrip) WHERE NOT EXISTS (SELECT 1 FROM Faccsc x WHERE x.id_visite = "
         "v.id_visite) AND " +
             std::string(kOneVisit) +
             " AND NOT EXISTS (SELECT 1 FROM tmpfaccsc f2 WHERE f2.prescrip = f.prescrip AND "
             "f2.NO_LIGNE + 0 > f.NO_LIGNE){KEYS}",
         "tmpfaccsc f", "f.NO_LIGNE"});
    // Runs after the move, so its counts are of rows still unattachable rather than rows moved.
    CountUnattached(run, "tmpfaccsc");
  };
  RunTableRoutine(
      run,
      {"TableFaccsc", "Faccsc", "faccsc",
       "INSERT INTO tmpFaccsc(possibilite, nam, nom, prenom, adresse, ville, codepostal, naissance,prescrip)", 9},
      hooks);
}

void TransfertTableFaccsd(RunContext& run) {
  RoutineHooks hooks;
  hooks.setup = [&] { run.FDataMgr->InitTransfertCondition(TC::ctSrcNotEmpty, "prescrip"); };
  hooks.assign = [](RecordParams& p) {
    static const char* const kFields[] = {"prescrip", "adresse", "ville", "codepostal", "naSociale"};
    // Positional: the five names follow the INSERT's column order.
    for (int i = 0; i < 5; ++i) p.Copy(i, p.Field(kFields[i]));
  };
  hooks.closing = [&] {
    // The staged rows are committed before the move reads them.
    run.CommitEtProgress();
    // The same three filters as Faccsc: the visit has no faccsd row yet, its number belongs to one
    // visit only, and this is the latest staged copy.
    MoveStaged(
        run, {"faccsd",
              "INSERT INTO faccsd(id_visite, adresse, ville, codepostal, nas) SELECT v.id_visite, f.adresse, "
              "f.ville, f.codepostal, f.nasociale FROM tmpfaccsd f JOIN visite v ON(v.prescription = "
              "f.prescrip) WHERE NOT EXISTS (SELECT 1 FROM faccsd x WHERE x.id_visite = v.id_visite) AND " +
                  std::string(kOneVisit) +
                  " AND NOT EXISTS "
                  "(SELECT 1 FROM tmpfaccsd f2 WHERE f2.prescrip = f.prescrip AND f2.NO_LIGNE + 0 > f.NO_LIGNE){KEYS}",
              "tmpfaccsd f", "f.NO_LIGNE"});
    CountUnattached(run, "tmpfaccsd");
  };
  RunTableRoutine(
      run,
      {"TableFaccsd", "Faccsd", "faccsd", "INSERT INTO tmpFaccsd(prescrip, adresse, ville, codepostal, naSociale)", 5},
      hooks);
}

void TransfertTablePaiement(RunContext& run) {
  const std::string message = "Table Paiement\r\n";
  RoutineHooks hooks;
  std::string firstLine;
  // The staging indexes are rebuilt once after the loop rather than kept up record by
  // record: the payments arrive in date order, their identifiers anywhere in the index.
  hooks.beforeFirstRecord = [&] {
    // Captured before any row of this run is staged. StagedCopies receives it at the move.
    firstLine = FirstStagingLine(run);
    ChangeStateIndex(run, "TMPPAIEMENT", message, true);
  };
  hooks.assign = [](RecordParams& p) {
    p.Copy("EcDate", p.Field("EcDate"));
    p.Copy("Lot", p.Field("Lot"));
    p.Copy("NCE", p.Field("Nce"));
    p.Copy("Paye", p.Field("Paye"));
    p.Copy("Transac", p.Field("Transac"));
    p.Copy("MessagePaiement", p.Field("Message"));
    p.Copy("RecDate", p.Field("RecDate"));
    p.Copy("Cheque", p.Field("Cheque"));
    p.Copy("ID_Paiement", p.Field("AutoNum"));
    // Index 9 is Licence in tmpPaiement's columns (ID_Paiement is 8), so Groupe is 10.
    AssignRadiologiste(p, 9);
  };
  hooks.closing = [&] {
    run.CommitEtProgress();
    // The staging index is turned back on before the completions and the move, which read
    // tmpPaiement.
    ChangeStateIndex(run, "TMPPAIEMENT", message, false);
    // Radiologists and transaction codes must exist before the move: its subquery finds the
    // radiologist by licence and group.
    InsertRadiologisteTmp(run, "tmpPaiement", message);
    run.CommitEtProgress();
    InsertCodeTransacTmp(run, "tmpPaiement", "TRANSAC", message);
    run.CommitEtProgress();
    // The Paiement index stays off while the blocks are inserted and comes back on right after.
    ChangeStateIndex(run, "PAIEMENT", message, true);
    run.UI().SetOperation("Table Paiement\r\nFinalisation du transfert");
    // Blocks over the staged payments not in Paiement yet (the latest staged copy of
    // each): payments numbered below the highest one already there arrive too.
    MoveStagedBlocks(run,
                     {"Paiement",
                      "INSERT INTO Paiement(EcDate, ATTESTATION, NCE, Paye, Transac, MSG, RecDate, "
                      "Cheque,Id_Radiologiste, ID_Paiement) SELECT p.EcDate, p.Lot, p.NCE, p.Paye, p.Transac, "
                      "p.MessagePaiement, p.RecDate, p.Cheque, (SELECT r.Id_Radiologiste FROM Radiologiste r WHERE "
                      "r.licence = p.licence AND r.groupe = p.groupe), ID_Paiement FROM tmpPaiement p{WHERE_KEYS}",
                      "tmpPaiement p", "p.Id_paiement", "", "p.NO_LIGNE"},
                     StagedCopies{"Paiement", "ID_Paiement", "tmpPaiement", "p", "Id_paiement", firstLine});
    ChangeStateIndex(run, "PAIEMENT", message, false);
    SetGenerator(run, "Paiement", "id_Paiement", message);
  };
  TableRoutine routine{"TablePaiement", "Paiement", "Paiement",
                       "INSERT INTO tmpPaiement(EcDate, Lot, NCE, Paye, Transac, MessagePaiement, RecDate, Cheque, "
                       "ID_Paiement, Licence, Groupe)",
                       11};
  // Every payment in the date range is read.
  routine.checkAcceptance = false;
  // The range applies to xEcDate, an index whose first field is the payment date.
  DateRange(run, routine, "xEcDate");
  RunTableRoutine(run, routine, hooks);
}

}  // namespace korvel
