/*
 * Checks the legacy-to-database transfer of clinical data: slot lookup by visit text, splitting a
 * province out of a city, and the patient, visit and examination transfers. Each fixture test
 * writes legacy rows with WriteRows, runs one Transfert* function on the shared ctx, and checks
 * the target tables with Select and Count and the logs with ReadLog. Tests that read the final
 * report call EndTransfertLog first. Visit tests seed an establishment, two patients and physician
 * mappings, and examination tests run the prescription transfer first. Stop tests call
 * btnStopClick from the ui.on_events hook, then run again with StopAllProcess set back to true.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "source/tables/examen.h"
#include "source/tables/patient.h"
#include "source/tables/visite.h"
#include "source/transfert/plage_horaire.h"
#include "support/run_fixture.h"
#include "tools/legacy_layouts.h"

namespace korvel {
namespace {

using V = Variant;
using Values = testing::LegacyValues;

// IndexOfVisit must match the whole text of a visit id. "10" must not find 100, and "009" or "+9"
// must not find 9 even though they equal it as numbers. Empty or non-numeric text gives -1.
TEST(PlageHoraireTest, SlotsAreFoundUnderTheExactTextOfTheirVisit) {
  TPlageHoraireList list;
  // Ids 9, 10 and 100 share leading digits, so a prefix or numeric match would return the wrong
  // slot.
  for (const auto& [id, slot] : {std::pair{9, 1}, {10, 2}, {100, 3}}) list.AddPlageHoraire({"", id, slot});
  const TTransfertPlageHoraire lookup(std::move(list));
  const std::pair<const char*, int> cases[] = {{"9", 1},   {"10", 2}, {"100", 3},  {"009", -1},
                                               {"+9", -1}, {"", -1},  {"abc", -1}, {"11", -1}};
  for (const auto& [text, slot] : cases) {
    const int index = lookup.IndexOfVisit(text);
    // A negative index is turned into -1, so one int column holds both the found slot and the
    // not-found case.
    EXPECT_EQ(index < 0 ? -1 : lookup.GetPlageHoraire(index)->PlageHoraire, slot) << text;
  }
  // GetPlageHoraire gives a false value for -1 and for Count(), which is one past the last slot,
  // rather than reading out of range.
  EXPECT_FALSE(lookup.GetPlageHoraire(-1));
  EXPECT_FALSE(lookup.GetPlageHoraire(lookup.Plages().Count()));
}

// Every Québec spelling (", QC", "(Québec)", "P.Q.", lowercase "québec") gives QC. "Toronto ON"
// and "Moncton, N.B." give ON and NB. "Ottawa Ont." and a bare "QC" are left whole with no
// province.
TEST(CityCleanerTest, TheProvinceIsTakenOutOfTheCityInEveryWrittenForm) {
  CityCleaner cleaner;
  struct Case {
    const char* city;
    const char* cleaned;
    const char* province;
  };
  const Case cases[] = {
      {"Montréal, QC", "Montréal", "QC"},       {"Laval (Québec)", "Laval", "QC"},
      {"Sherbrooke, P.Q.", "Sherbrooke", "QC"}, {"Gatineau, québec", "Gatineau", "QC"},
      {"Toronto ON", "Toronto", "ON"},          {"Ottawa Ont.", "Ottawa Ont.", ""},
      {"Moncton, N.B.", "Moncton", "NB"},       {"QC", "QC", ""},
      {"Trois-Rivières", "Trois-Rivières", ""},
  };
  for (const Case& c : cases) {
    // Starting from "avant" shows that CleanCity overwrites the province even when it finds none,
    // and sets it to an empty string.
    std::string province = "avant";
    EXPECT_EQ(cleaner.CleanCity(c.city, province), c.cleaned) << c.city;
    EXPECT_EQ(province, c.province) << c.city;
  }
}

class ClinicalTest : public testing::RunFixture {
 protected:
  // The base SetUp must run before Connect, and the transfer log must be started before any
  // Transfert* call writes to it.
  void SetUp() override {
    RunFixture::SetUp();
    Connect();
    ctx->FLogMgr.StartTransfertLog();
  }

  // Range(2010, 2010) gives "20100101-000" to "20101231-999", so the bounds span the whole year.
  void Range(int from, int to) {
    ctx->numeroPrescripDebut = std::to_string(from) + "0101-000";
    ctx->numeroPrescripFin = std::to_string(to) + "1231-999";
  }

  // rfind(prefix, 0) == 0 is a starts-with test. It scans the folder of the database file for a
  // backup whose name begins with the prefix, whatever suffix follows.
  bool BackupExists(const std::string& prefix) const {
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(database).parent_path())) {
      if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  std::string Report() const { return ReadLog("RAPPORT FINAL"); }
};

TEST_F(ClinicalTest, PatientsFromTheThresholdWithTheirFreeFieldsAndProvince) {
  ui.options.firstPatientNumber = "100";
  WriteRows("patient",
            {{{"AutoNum", V(int64_t{99})}, {"Nom", V("Avant")}, {"Variable1", V("x")}, {"Ville", V("Laval, QC")}},
             {{"AutoNum", V(int64_t{100})},
              {"Nom", V("Seuil")},
              {"Sexe", V("m")},
              {"Langue", V("f")},
              {"Ville", V(" Sherbrooke, P.Q. ")},
              {"Variable2", V("v2")},
              {"Conjoint", V("Roy Marie")}},
             {{"AutoNum", V(int64_t{101})},
              {"Nom", V("Deux")},
              {"Sexe", V("h")},
              {"Langue", V("A")},
              {"Ville", V("Ottawa Ont.")}},
             {{"AutoNum", V(int64_t{102})}, {"Nom", V("Trois")}, {"Sexe", V(" ")}, {"Ville", V("Toronto ON")}},
             {{"AutoNum", V(int64_t{103})}, {"Nom", V("Quatre")}, {"Sexe", V("X")}}});
  // The log is ended so that the "RAPPORT FINAL" report with the transfer count exists before
  // Report() reads it.
  TransfertTablePatient(*ctx);
  ctx->FLogMgr.EndTransfertLog();

  struct Case {
    std::string sql;
    Variant expected;
  };
  // The generator is expected at 103, the highest patient id moved, not at the number of rows.
  const Case cases[] = {
      {"SELECT COUNT(*) FROM PATIENT", V(int64_t{4})},  // 99 is below the threshold
      {"SELECT SEXE || LANGUE || VILLE || ETABLISSEMENT || DESACTIVE FROM PATIENT WHERE ID_PATIENT = 100",
       V("MFRSherbrookeCLI01N")},
      {"SELECT CONJOINTNOM || '|' || CONJOINTPRENOM FROM PATIENT WHERE ID_PATIENT = 100", V("Roy | Marie")},
      {"SELECT SEXE || LANGUE || VILLE FROM PATIENT WHERE ID_PATIENT = 101", V("MENOttawa Ont.")},
      {"SELECT SEXE || LANGUE || VILLE FROM PATIENT WHERE ID_PATIENT = 102", V("IFRToronto")},
      {"SELECT SEXE || COALESCE(VILLE, 'NULL') FROM PATIENT WHERE ID_PATIENT = 103", V("FNULL")},
      {"SELECT COALESCE(CHARVAR1, 'NULL') || CHARVAR2 FROM PATIENT_VAR WHERE ID_PATIENT = 100", V("NULLv2")},
      {"SELECT COUNT(*) FROM PATIENT_VAR", V(int64_t{1})},
      {"SELECT LIST(ID_PATIENT || PROVINCE, ',') FROM (SELECT ID_PATIENT, PROVINCE FROM PATIENTSUPPLEMENT ORDER BY 1)",
       V("100QC,102ON")},
      {"SELECT GEN_ID(GEN_ID_PATIENT, 0) FROM RDB$DATABASE", V(int64_t{103})},
  };
  for (const Case& c : cases) EXPECT_EQ(Select(c.sql), c.expected) << c.sql;
  EXPECT_NE(Report().find("TablePatient, Nombre total de Record de transferer : 4/5"), std::string::npos) << Report();
  EXPECT_TRUE(BackupExists("RIS_APRES_PATIENT_"));
}

// A threshold with a letter in it stops only this table. The same refusal line must appear both in
// the table's log and in the generic log.
TEST_F(ClinicalTest, AThresholdThatIsNotANumberRefusesOnlyThePatients) {
  ui.options.firstPatientNumber = "22863A";
  WriteRows("patient", {{{"AutoNum", V(int64_t{300000})}, {"Nom", V("Roy")}}});
  TransfertTablePatient(*ctx);
  EXPECT_EQ(Count("PATIENT"), 0);
  const std::string line = "Numero de patient de depart invalide: '22863A', la table Patient n'est pas transferee";
  EXPECT_NE(ReadLog("TablePatient").find(line), std::string::npos) << ReadLog("TablePatient");
  EXPECT_NE(ReadLog("Log Generique").find(line), std::string::npos);
}

// The mappings cover three cases. L1 has a new licence 1000001 and id M1, L2 keeps its old licence
// and has id M2, and L3 has a new licence but no id. TMPMEDECIN lists physicians under their final
// licence.
class VisitsTest : public ClinicalTest {
 protected:
  void SetUp() override {
    ClinicalTest::SetUp();
    Exec("INSERT INTO ETABLISSEMENT (ETABLISSEMENT, NOM) VALUES ('CLI01', 'Clinique')");
    Exec("INSERT INTO PATIENT (ID_PATIENT, NOM) VALUES (1, 'Un')");
    Exec("INSERT INTO PATIENT (ID_PATIENT, NOM) VALUES (2, 'Deux')");
    Exec("INSERT INTO TMPMEDECINFF (LICENCE, NOUVELLE_LICENCE, NOUVEAU_MEDECINID) VALUES ('L1', '1000001', 'M1')");
    Exec("INSERT INTO TMPMEDECINFF (LICENCE, NOUVELLE_LICENCE, NOUVEAU_MEDECINID) VALUES ('L2', NULL, 'M2')");
    Exec("INSERT INTO TMPMEDECINFF (LICENCE, NOUVELLE_LICENCE, NOUVEAU_MEDECINID) VALUES ('L3', '1000003', NULL)");
    Exec("INSERT INTO TMPMEDECIN (LICENCE, MEDECINID, NOM, PRENOM) VALUES ('1000001', 'M1', 'Bouchard', 'Luc')");
    Exec("INSERT INTO TMPMEDECIN (LICENCE, MEDECINID, NOM, PRENOM) VALUES ('L2', 'M2', 'Pelletier', 'Anne')");
    ctx->CommitEtProgress();
  }

  // The extra fields are appended after the defaults, so a caller can add columns such as Referant
  // or PlageHoraire to a standard visit.
  Values Visit(int autonum, const char* numero, int patient, Values more = {}) {
    Values v = {{"AutoNum", V(int64_t{autonum})},
                {"Numero", V(numero)},
                {"Autolien", V(int64_t{patient})},
                {"Opr", V("JTREMBLAY")},
                {"DateModif", V(EncodeDate(2010, 5, 5))}};
    v.insert(v.end(), more.begin(), more.end());
    return v;
  }
};

// Visits 12 and 13 fall one day outside the 2010 range on each side. Visit 14 names a missing
// patient. Visit 15 has a non-numeric slot, so it is kept without one. Only 10, 11 and 15 must
// reach VISITE.
TEST_F(VisitsTest, TheRangeBothEndsIncludedPhysiciansSlotsAndRefusalsAlone) {
  WriteRows("Prescrip", {Visit(10, "20100101-000", 1,
                               {{"Referant", V("L1")},
                                {"Referant1", V("L2")},
                                {"Referant2", V("L3")},
                                {"Referant3", V("L1")},  // the main physician named again as another
                                {"PlageHoraire", V("3")},
                                {"HeureInscrit", V(EncodeTime(9, 30, 0))}}),
                         Visit(11, "20101231-999", 2, {{"Referant1", V("L1")}, {"Radiologiste", V("1234567")}}),
                         Visit(12, "20091231-999", 1), Visit(13, "20110101-000", 1),
                         Visit(14, "20100615-001", 99),                               // no such patient
                         Visit(15, "20100615-002", 1, {{"PlageHoraire", V("x")}})});  // migrates without slot
  Range(2010, 2010);
  TransfertTablePrescription(*ctx);
  ctx->FLogMgr.EndTransfertLog();

  struct Case {
    std::string sql;
    Variant expected;
  };
  // DATEEXAMEN takes its date from the prescription number and its time from HeureInscrit:
  // "20100101-000" with 9:30 gives 2010-01-01 09:30.
  const Case cases[] = {
      {"SELECT LIST(ID_VISITE, ',') FROM (SELECT ID_VISITE FROM VISITE ORDER BY 1)", V("10,11,15")},
      {"SELECT PRESCRIPTION || '|' || CAST(DATEEXAMEN AS VARCHAR(24)) FROM VISITE WHERE ID_VISITE = 10",
       V("20100101-000|2010-01-01 09:30:00.0000")},
      // No radiologist: licence 9999999, group 9999, added by the completion.
      {"SELECT r.LICENCE || r.GROUPE FROM VISITE v JOIN RADIOLOGISTE r ON r.ID_RADIOLOGISTE = v.ID_RADIOLOGISTE WHERE "
       "v.ID_VISITE = 10",
       V("99999999999")},
      {"SELECT COUNT(*) FROM VISITE_MED", V(int64_t{2})},  // L3 has no id; visit 11 has no first physician
      {"SELECT REFERANT FROM VISITE_MED WHERE MEDECIN = '1000001'", V("O")},
      {"SELECT REFERANT || MEDECINID FROM VISITE_MED WHERE MEDECIN = 'L2'", V("NM2")},
      {"SELECT COUNT(*) FROM NOPRESCRIPTION", V(int64_t{3})},
      {"SELECT s.UTILISATEUR FROM VISITE v JOIN SECURITE s ON s.ID_SECURITE = v.CREATIONID WHERE v.ID_VISITE = 11",
       V("JTREMBLAY")},
  };
  // SECURITE must hold the legacy Opr as the user who created visit 11.
  for (const Case& c : cases) EXPECT_EQ(Select(c.sql), c.expected) << c.sql;
  // The transfer leaves a slot manager on ctx. Visit 10's slot "3" must be stored as 3, and visit
  // 15 must have no entry because "x" was refused.
  ASSERT_TRUE(ctx->FPlageMgr);
  const int slot = ctx->FPlageMgr->IndexOfVisit("10");
  ASSERT_GE(slot, 0);
  EXPECT_EQ(ctx->FPlageMgr->GetPlageHoraire(slot)->PlageHoraire, 3);
  const std::string log = ReadLog("TablePrescription");
  EXPECT_EQ(ctx->FPlageMgr->IndexOfVisit("15"), -1);
  EXPECT_NE(log.find("AutoNum 15: PlageHoraire 'x' n'est pas un nombre, valeur ignoree"), std::string::npos) << log;
  EXPECT_NE(log.find("1 lignes de tmpVisite sans patient dans la base supprimees"), std::string::npos) << log;
  // "PRIMARY" must not appear, meaning no primary-key error was logged.
  EXPECT_EQ(log.find("PRIMARY"), std::string::npos) << log;
  EXPECT_NE(Report().find("TablePrescription, Nombre total de Record de transferer : 4/4"), std::string::npos)
      << Report();
  EXPECT_TRUE(BackupExists("RIS_APRES_VISITE_"));

  // An earlier range later: its visit has an identifier below the highest one moved.
  WriteRows("Prescrip", {Visit(5, "20091231-999", 2), Visit(10, "20100101-000", 1)});
  // Widening the range to 2009 reads visit 5, whose id is below the highest already moved. It must
  // still be inserted. Visit 10 is read again but must not be inserted twice.
  Range(2009, 2010);
  TransfertTablePrescription(*ctx);
  EXPECT_EQ(Select("SELECT LIST(ID_VISITE, ',') FROM (SELECT ID_VISITE FROM VISITE ORDER BY 1)"), V("5,10,11,15"));
  EXPECT_EQ(Count("VISITE_MED"), 2);  // visit 10's physicians staged again, not copied twice
}

// The physicians go over in one statement; a row the target refuses sends them row by
// row, so that only that row is left out, and logged.
TEST_F(VisitsTest, APhysicianRowTheTargetRefusesIsLoggedAndTheOthersAreCopied) {
  // A check constraint on MEDECINID makes the target refuse M2, which forces the row-by-row path.
  Exec("ALTER TABLE VISITE_MED ADD CONSTRAINT CK_NOT_M2 CHECK (MEDECINID <> 'M2')");
  ctx->CommitEtProgress();
  WriteRows("Prescrip", {Visit(10, "20100101-000", 1, {{"Referant", V("L1")}, {"Referant1", V("L2")}}),
                         Visit(11, "20100102-000", 2, {{"Referant", V("L1")}})});
  Range(2010, 2010);
  TransfertTablePrescription(*ctx);
  ctx->FLogMgr.EndTransfertLog();
  // Only the L1 rows survive, under the new licence 1000001, for visits 10 and 11. The refused L2
  // row is logged with its licence and id.
  EXPECT_EQ(Select("SELECT LIST(ID_VISITE || MEDECIN, ',') FROM (SELECT * FROM VISITE_MED ORDER BY 1)"),
            V("101000001,111000001"));
  const std::string log = ReadLog("TablePrescription");
  EXPECT_NE(log.find("Licence: L2 MedecinId: M2"), std::string::npos) << log;
}

TEST_F(VisitsTest, AStoppedRunMovesNothingAndTheNextRunMovesEverythingOnce) {
  std::vector<Values> visits;
  // The numbers stay unique across days. i = 999 gives "20100301-999", i = 1000 gives
  // "20100302-000", and i = 2600 gives "20100303-600". Patients alternate between 2 and 1.
  for (int i = 1; i <= 2600; ++i) {
    char numero[16];
    std::snprintf(numero, sizeof numero, "201003%02d-%03d", 1 + i / 1000, i % 1000);
    visits.push_back(Visit(i, numero, 1 + i % 2));
  }
  WriteRows("Prescrip", visits);
  Range(2010, 2010);
  // The hook fires only while StopAllProcess is true and at least 2500 records have been tried, so
  // it stops the run once, partway through the reading.
  ui.on_events = [&] {
    if (ctx->StopAllProcess && ctx->FDataMgr->NbTried() >= 2500) run->btnStopClick();
  };
  TransfertTablePrescription(*ctx);
  // After a stop nothing reaches VISITE, even though staging has been filled.
  EXPECT_EQ(Count("VISITE"), 0);
  EXPECT_EQ(Count("TMPVISITE"), 2501);  // the record read when the stop was seen is staged too
  EXPECT_NE(ReadLog("TablePrescription").find("Transfert arrete"), std::string::npos);

  ui.on_events = nullptr;
  // StopAllProcess is set back to true before running again. The hook is cleared so this run goes
  // to the end.
  ctx->StopAllProcess = true;
  TransfertTablePrescription(*ctx);
  EXPECT_EQ(Count("VISITE"), 2600);
  // 5101 is the 2501 rows left from the stopped run plus 2600 from this one. The absence of
  // "Refuse par" lines shows no visit was rejected as a duplicate.
  EXPECT_EQ(Count("TMPVISITE"), 5101);  // staging keeps both copies; each visit moved once
  EXPECT_EQ(ReadLog("TablePrescription").find("Refuse par"), std::string::npos) << ReadLog("TablePrescription");
}

TEST_F(VisitsTest, AStopDuringTheExaminationsKeepsTheTranscriberTheNextRunCannotPutBack) {
  // The visit is moved first so the examinations have a parent. Its transcriber is then set by
  // hand to see whether the examination transfer keeps or clears it.
  WriteRows("Prescrip", {Visit(10, "20100101-001", 1)});
  Range(2010, 2010);
  TransfertTablePrescription(*ctx);
  Exec("UPDATE VISITE SET TRANSCRIPTEUR = 5 WHERE ID_VISITE = 10");
  ctx->CommitEtProgress();
  // 2 600 examinations of the visit, read in act order; the last ten are dictated, and
  // the stop (seen at the first commit, after 2 500) leaves them unread.
  std::vector<Values> exams;
  // Codes "C0001" to "C2600" keep acts distinct. Only i from 2591 to 2600 get a Dictee value.
  for (int i = 1; i <= 2600; ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "C%04d", i);
    exams.push_back({{"AutoNum", V(int64_t{i})},
                     {"Autolien", V(int64_t{10})},
                     {"Prescription", V("20100101-001")},
                     {"Code", V(code)},
                     {"Dictee", i > 2590 ? V("oui") : V()}});
  }
  WriteRows("Examen", exams);
  ui.on_events = [&] {
    if (ctx->StopAllProcess && ctx->FDataMgr->NbTried() >= 2500) run->btnStopClick();
  };
  // The stop leaves no dictated row staged. The visit keeps transcriber 5 and is not deactivated,
  // even though it is short of its examinations.
  TransfertTableExamen(*ctx);
  EXPECT_EQ(Count("TMPEXAMEN", "DICTEE IS NOT NULL"), 0);
  EXPECT_EQ(Select("SELECT TRANSCRIPTEUR FROM VISITE WHERE ID_VISITE = 10"), V(int64_t{5}));
  EXPECT_EQ(Select("SELECT DESACTIVE FROM VISITE WHERE ID_VISITE = 10"), V("N"));

  // The run made again reads the dictated examination: the visit is reported, its
  // transcriber still there.
  ui.on_events = nullptr;
  ctx->StopAllProcess = true;
  // The second run reads all 2600 examinations, including the dictated ones. The visit gets status
  // 494 while keeping transcriber 5.
  TransfertTableExamen(*ctx);
  EXPECT_EQ(Count("EXAMEN"), 2600);
  EXPECT_EQ(Select("SELECT TRANSCRIPTEUR || '|' || ID_STATUTRAPPORT FROM VISITE WHERE ID_VISITE = 10"), V("5|494"));
}

TEST_F(VisitsTest, ExaminationsGetTheirVisitsSlotsRefusalsAreRegisteredAndVisitsTheirStatus) {
  // Visit 10 has slot 3. Visit 11 has no slot, so its examination has none. Visit 12 gets no
  // examination, so the transfer should deactivate it.
  WriteRows("Prescrip", {Visit(10, "20100101-001", 1, {{"PlageHoraire", V("3")}}), Visit(11, "20100101-002", 2),
                         Visit(12, "20100101-003", 1)});
  Range(2010, 2010);
  TransfertTablePrescription(*ctx);
  // FImpExamenNonLu is cleared before the run, so the flag's value when TransfertTableExamen runs
  // is fixed.
  ctx->FImpExamenNonLu = false;
  WriteRows("Examen", {{{"AutoNum", V(int64_t{100})},
                        {"Autolien", V(int64_t{10})},
                        {"Prescription", V("20100101-001")},
                        {"Code", V("A1")},
                        {"Dictee", V("oui")},
                        {"Lot", V("L7")},
                        {"Role1", V("2")},
                        {"Role7", V("0")},
                        {"InitTech", V("Martin")},
                        // A user name longer than the 20 characters a user name keeps.
                        {"ConcilOpr", V("responsable_de_facturation")},
                        {"AnnulOpr", V("jroy")}},
                       {{"AutoNum", V(int64_t{101})},
                        {"Autolien", V(int64_t{11})},
                        {"Prescription", V("20100101-002")},
                        // No act: "ERR"; in a lot, not dictated: "S.O."; a technologist's name two share.
                        {"Lot", V("L8")},
                        {"Protocole", V("R")},
                        {"InitTech", V("Roy")}},
                       {{"AutoNum", V(int64_t{102})},
                        {"Prescription", V("20100101-002")},
                        {"Code", V("O'B")},
                        {"Role1", V("2,5")},
                        {"Role7", V(" 2.5 ")}}});  // no visit, a quote in its act, roles as texts
  // Two technologists share the family name the legacy examination gives.
  Exec("INSERT INTO TECHNOLOGUE (ID_TECHNOLOGUE, NOM, PRENOM) VALUES (501, 'Roy', 'Marie')");
  Exec("INSERT INTO TECHNOLOGUE (ID_TECHNOLOGUE, NOM, PRENOM) VALUES (502, 'Roy', 'Jean')");
  ctx->CommitEtProgress();
  // The technologist rows are committed before the transfer so that the name lookup sees both
  // "Roy" entries.
  TransfertTableExamen(*ctx);

  struct Case {
    std::string sql;
    Variant expected;
  };
  // Examination 102 has no Autolien but still lands in EXAMEN. Its Role1 "2,5" is not a number, so
  // it becomes NULL with FACROLE1 N. Its Role7 " 2.5 " is trimmed and kept as 2.5 with FACROLE7 O.
  // For examination 100, Role1 "2" gives O and Role7 "0" gives N.
  const Case cases[] = {
      {"SELECT COUNT(*) FROM EXAMEN", V(int64_t{3})},
      // A role that is not a number is left empty; one that is a number is kept.
      {"SELECT COALESCE(ROLE1, -1) || '|' || FACROLE1 || '|' || ROLE7 || '|' || FACROLE7 FROM EXAMEN WHERE ID_EXAMEN = "
       "102",
       V("-1.0000|N|2.5000|O")},
      {"SELECT PLAGEHORAIRE || FACROLE1 || FACROLE7 || TEXTEPREINS || ATTESTATION FROM EXAMEN WHERE ID_EXAMEN = 100",
       V("3ONDICTEEL7")},
      {"SELECT COALESCE(PLAGEHORAIRE, 0) || ACTE || TEXTEPREINS FROM EXAMEN WHERE ID_EXAMEN = 101", V("0ERRS.O.")},
      {"SELECT t.NOM FROM EXAMEN e JOIN TECHNOLOGUE t ON t.ID_TECHNOLOGUE = e.TECHNOLOGUE1 WHERE e.ID_EXAMEN = 100",
       V("Martin")},
      {"SELECT COUNT(*) FROM EXAMEN WHERE ID_EXAMEN = 101 AND TECHNOLOGUE1 IS NULL", V(int64_t{1})},
      // Users by the name their completion gave them; an act made by the completion has
      // the unit 1.
      {"SELECT c.UTILISATEUR || '|' || a.UTILISATEUR || '|' || COALESCE(e.ID_SECURITEREFAC, 0) || '|' || "
       "CAST(e.UNITE AS INTEGER) FROM EXAMEN e JOIN SECURITE c ON c.ID_SECURITE = e.ID_SECURITECONCIL JOIN SECURITE a "
       "ON a.ID_SECURITE = e.ID_SECURITEANNUL WHERE e.ID_EXAMEN = 100",
       V("responsable_de_factu|jroy|0|1")},
      {"SELECT COUNT(*) FROM TECHNOLOGUE WHERE NOM = 'Roy'", V(int64_t{2})},
      {"SELECT COUNT(*) FROM ACTE WHERE ACTE IN ('A1', 'ERR')", V(int64_t{2})},
      {"SELECT COUNT(*) FROM TMPDELEXAMEN", V(int64_t{0})},
      // Visit 10: a dictated examination, status 494; visit 11: protocol R, interrupted;
      // visit 12: no examination, deactivated.
      {"SELECT ID_STATUTRAPPORT FROM VISITE WHERE ID_VISITE = 10", V(int64_t{494})},
      {"SELECT RAPPORTINTERROMPU || RAPPORTINTERROMPUREMARQUE FROM VISITE WHERE ID_VISITE = 11", V("OTRANSFERT")},
      {"SELECT DESACTIVE FROM VISITE WHERE ID_VISITE = 12", V("O")},
      {"SELECT DESACTIVE FROM VISITE WHERE ID_VISITE = 10", V("N")},
  };
  // The concil user is cut to its first 20 characters, "responsable_de_factu". A missing refac
  // user gives a NULL id, shown as 0. The acts A1 and ERR each exist once in ACTE.
  for (const Case& c : cases) EXPECT_EQ(Select(c.sql), c.expected) << c.sql;
  // The role refusal is logged with the AutoNum, the field and the raw text "2,5". This lets the
  // value be traced back to the legacy row.
  EXPECT_NE(ReadLog("TableExamen").find("AutoNum 102: Role1 '2,5' n'est pas un nombre, valeur ignoree"),
            std::string::npos)
      << ReadLog("TableExamen");
  // A name shared by two technologists is not resolved to either one. The examination is left
  // without a technologist, and the count of matches is logged.
  EXPECT_NE(ReadLog("TableExamen").find("Technologue Roy: 2 technologues de ce nom, examens laisses sans technologue"),
            std::string::npos)
      << ReadLog("TableExamen");
}

}  // namespace
}  // namespace korvel
